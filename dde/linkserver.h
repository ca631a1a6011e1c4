#pragma once
// dde/: the live links other programs read addresses through.
// Uses search and below, never notes or exchange; the bus side is in dde/gui.
//
// The live-link server's rules without the bus: conversations (one per client), the registered
// items of each topic, and advise links. A link belongs to one conversation and one item, so
// one client ending its link leaves every other client's link running.
//
// Values leave the server as the text format of the links: the item's text in the Windows
// ANSI code page followed by one NUL byte.
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vd::dde {

constexpr uint32_t DDE_FACK = 0x8000;
constexpr uint32_t DDE_FNOTPROCESSED = 0;
// Poke and execute data larger than this are refused.
constexpr size_t kMaxIncoming = 4096;

enum class Format { Text, UnicodeText, Other };
// "CF_TEXT" (or "1"), "CF_UNICODETEXT" (or "13"); any other name counts as another format.
Format formatOf(std::string_view name);

struct LinkItem {
    std::string topic;
    std::string item;
    // UTF-8 value; the argument is the data of a poke or execute ("" for a request).
    std::function<std::string(const std::string& data)> value;
    std::string compare;  // the last change key
};

enum class Answer {
    Ok,
    UnknownConversation,  // the client never connected (or has gone)
    UnknownItem,          // topic or item not registered
    FormatRefused,        // advise in Unicode text
    TooLarge,             // poke or execute data above kMaxIncoming
    Busy,                 // the tables are away (reorganisation)
};

// The German text for an answer other than Ok.
std::string answerText(Answer a, std::string_view topic = {}, std::string_view item = {});

// The message the user sees when a client asks for a link in Unicode text.
extern const char* const kUnicodeRefused;
extern const char* const kUnicodeRefusedTitle;

// One advised value for one conversation.
struct Advice {
    std::string conversation;
    std::string topic;
    std::string item;
    std::string data;  // ANSI text + NUL
};

class LinkServer {
public:
    // No items: one item "dummy" in topic "dummy" that answers "dummy".
    explicit LinkServer(std::vector<LinkItem> items);

    const std::vector<LinkItem>& items() const { return items_; }
    bool hasTopic(std::string_view topic) const;

    // Connect and confirm in one: true when the topic is registered (no wildcard).
    bool connect(const std::string& conversation, std::string_view topic);
    // The client left: its conversation and every link of it end.
    void disconnect(const std::string& conversation);
    bool isConnected(const std::string& conversation) const;
    std::vector<std::string> conversations() const;

    // The item's value as ANSI text + NUL, whatever format was asked for.
    Answer request(const std::string& conversation, std::string_view topic, std::string_view item,
                   std::string& data);
    Answer adviseStart(const std::string& conversation, std::string_view topic, std::string_view item,
                       Format format);
    Answer adviseStop(const std::string& conversation, std::string_view topic, std::string_view item);
    // The data (trailing NULs removed) becomes the item's change key and goes to its value
    // function; ack DDE_FACK, or DDE_FNOTPROCESSED for an unknown item.
    Answer poke(const std::string& conversation, std::string_view topic, std::string_view item,
                std::string_view data, uint32_t& ack);
    // The first item of the conversation's topic gets the command.
    Answer execute(const std::string& conversation, std::string_view data, uint32_t& ack);

    // DdeCheck: when the key differs from the item's last one, keep it and give the new value
    // to every conversation linked to the item (computed once).
    std::vector<Advice> check(std::string_view topic, std::string_view item, const std::string& key);
    // The check for every item of a topic, in registration order.
    std::vector<Advice> checkTopic(std::string_view topic, const std::string& key);

    // Links of an item (tests, the state shown to the user).
    size_t linkCount(std::string_view topic, std::string_view item) const;

    // False while the values cannot be computed (requests answer Busy, checks wait).
    void setAvailable(std::function<bool()> available) { available_ = std::move(available); }

    // Wraps every value computation (the address items keep the tables' places with it).
    void setValueGuard(std::function<std::string(const std::function<std::string()>&)> guard) {
        guard_ = std::move(guard);
    }

private:
    LinkItem* find(std::string_view topic, std::string_view item);
    std::string valueOf(LinkItem& it, const std::string& data);

    std::vector<LinkItem> items_;
    std::map<std::string, std::string> conversations_;  // conversation -> its topic
    std::set<std::pair<std::string, std::string>> links_;  // (conversation, topic + "/" + item)
    std::function<std::string(const std::function<std::string()>&)> guard_;
    std::function<bool()> available_;
};

// Incoming data as the server reads it: trailing NUL bytes removed.
std::string readIncoming(std::string_view data);

}  // namespace vd::dde
