/*
 * Keeps the topic items, the clients' conversations and their links, independent of how calls
 * arrive. connect must come first, since requests, links, pokes and commands from an unknown
 * conversation are refused. A value comes from the item's function, runs inside the guard if one
 * is set, and leaves as an ANSI string with a closing NUL. Each item's compare value decides about
 * updates: check hands out advices only when the new key differs from it, and a poke overwrites
 * it.
 */
#include "dde/linkserver.h"

#include "util/codepage.h"

namespace vd::dde {

const char* const kUnicodeRefused =
    "\"unformatierter Unicodetext\" wir nicht unterstützt, ändert Sie bitte die DDE-Verknüpfung auf "
    "\"unformatierter Text\"";
const char* const kUnicodeRefusedTitle = "DDE-Textformat-Fehler";

// The number is accepted as text too, so "1" means the same as "CF_TEXT". The match is
// case-sensitive; any other name becomes Other, which adviseStart does not refuse.
Format formatOf(std::string_view name) {
    if (name == "CF_TEXT" || name == "1") return Format::Text;
    if (name == "CF_UNICODETEXT" || name == "13") return Format::UnicodeText;
    return Format::Other;
}

std::string answerText(Answer a, std::string_view topic, std::string_view item) {
    switch (a) {
    case Answer::Ok: return {};
    case Answer::UnknownConversation:
        return "Keine Verbindung: zuerst Connect mit dem Thema aufrufen.";
    case Answer::UnknownItem:
        return "Unbekanntes Element \"" + std::string(topic) + "/" + std::string(item) + "\".";
    case Answer::FormatRefused: return kUnicodeRefused;
    case Answer::Busy: return "Die Datenbank wird gerade reorganisiert; bitte später noch einmal.";
    case Answer::TooLarge:
        return "Die Daten sind zu groß (höchstens " + std::to_string(kMaxIncoming) + " Bytes).";
    }
    return {};
}

// Only NULs at the end are cut: the bytes A, B, NUL, NUL become "AB", while a NUL between other
// characters stays. Data made up of NULs alone becomes an empty string.
std::string readIncoming(std::string_view data) {
    while (!data.empty() && data.back() == '\0') data.remove_suffix(1);
    return std::string(data);
}

LinkServer::LinkServer(std::vector<LinkItem> items) : items_(std::move(items)) {
    // An empty list gets one placeholder item, so the server has at least one topic to connect to.
    if (items_.empty())
        items_.push_back({"dummy", "dummy", [](const std::string&) { return std::string("dummy"); }, ""});
}

bool LinkServer::hasTopic(std::string_view topic) const {
    for (const auto& it : items_)
        if (it.topic == topic) return true;
    return false;
}

// A conversation has one topic at a time; connecting again replaces it and leaves its links alone.
// A refused connect changes nothing, not even an existing conversation.
bool LinkServer::connect(const std::string& conversation, std::string_view topic) {
    if (topic.empty() || !hasTopic(topic)) return false;
    conversations_[conversation] = std::string(topic);
    return true;
}

void LinkServer::disconnect(const std::string& conversation) {
    conversations_.erase(conversation);
    // The links must go as well, because check looks only at links_ and would go on producing
    // advices for the departed client.
    for (auto it = links_.begin(); it != links_.end();) {
        if (it->first == conversation)
            it = links_.erase(it);
        else
            ++it;
    }
}

bool LinkServer::isConnected(const std::string& conversation) const {
    return conversations_.count(conversation) != 0;
}

std::vector<std::string> LinkServer::conversations() const {
    std::vector<std::string> r;
    for (const auto& c : conversations_) r.push_back(c.first);
    return r;
}

// The match is exact in case. The pointer leads into items_, so poke and check can change the
// compare value in place.
LinkItem* LinkServer::find(std::string_view topic, std::string_view item) {
    for (auto& it : items_)
        if (it.topic == topic && it.item == item) return &it;
    return nullptr;
}

// An item without a value function counts as empty text and gives a single NUL; the text "Ulm"
// gives 4 bytes.
std::string LinkServer::valueOf(LinkItem& it, const std::string& data) {
    auto run = [&] { return it.value ? it.value(data) : std::string(); };
    std::string v = guard_ ? guard_(run) : run();
    return utf8ToAnsi(v) + std::string(1, '\0');
}

Answer LinkServer::request(const std::string& conversation, std::string_view topic, std::string_view item,
                           std::string& data) {
    if (!isConnected(conversation)) return Answer::UnknownConversation;
    LinkItem* it = find(topic, item);
    if (!it) return Answer::UnknownItem;
    // Asked after the lookups, so a wrong item is reported as unknown even during a
    // reorganisation. data is written only on the way to Ok.
    if (available_ && !available_()) return Answer::Busy;
    data = valueOf(*it, {});
    return Answer::Ok;
}

// No value is computed here, so links can be set up even while the tables are unavailable. The
// client gets no value from this call, only from a request or the next changed key.
Answer LinkServer::adviseStart(const std::string& conversation, std::string_view topic, std::string_view item,
                               Format format) {
    if (!isConnected(conversation)) return Answer::UnknownConversation;
    if (format == Format::UnicodeText) return Answer::FormatRefused;
    if (!find(topic, item)) return Answer::UnknownItem;
    links_.insert({conversation, std::string(topic) + "/" + std::string(item)});
    return Answer::Ok;
}

Answer LinkServer::adviseStop(const std::string& conversation, std::string_view topic, std::string_view item) {
    if (!isConnected(conversation)) return Answer::UnknownConversation;
    if (!find(topic, item)) return Answer::UnknownItem;
    // Stopping a link that was never started is not an error and also answers Ok.
    links_.erase({conversation, std::string(topic) + "/" + std::string(item)});
    return Answer::Ok;
}

Answer LinkServer::poke(const std::string& conversation, std::string_view topic, std::string_view item,
                        std::string_view data, uint32_t& ack) {
    // Set before the first return, so a refusal leaves a defined ack.
    ack = DDE_FNOTPROCESSED;
    if (!isConnected(conversation)) return Answer::UnknownConversation;
    // The limit is inclusive: exactly kMaxIncoming bytes still pass.
    if (data.size() > kMaxIncoming) return Answer::TooLarge;
    LinkItem* it = find(topic, item);
    if (!it) return Answer::UnknownItem;
    if (available_ && !available_()) return Answer::Busy;
    // The poked text becomes the compare value, so a following check with that same key sends
    // nothing.
    it->compare = readIncoming(data);
    if (it->value) {
        // The function works on its own copy, which stays the same even if compare changes while
        // it runs.
        const std::string d = it->compare;
        auto run = [&] { return it->value(d); };
        // The returned text is not used; the function is run for its effects alone.
        guard_ ? guard_(run) : run();
    }
    ack = DDE_FACK;
    return Answer::Ok;
}

Answer LinkServer::execute(const std::string& conversation, std::string_view data, uint32_t& ack) {
    ack = DDE_FNOTPROCESSED;
    auto c = conversations_.find(conversation);
    if (c == conversations_.end()) return Answer::UnknownConversation;
    if (data.size() > kMaxIncoming) return Answer::TooLarge;
    if (available_ && !available_()) return Answer::Busy;
    // The command names no item, so the first one listed under the conversation's topic receives
    // it and the loop ends there. With the address items that is "an1".
    for (auto& it : items_) {
        if (it.topic != c->second) continue;
        if (it.value) {
            const std::string d = readIncoming(data);
            auto run = [&] { return it.value(d); };
            guard_ ? guard_(run) : run();
        }
        break;
    }
    ack = DDE_FACK;
    return Answer::Ok;
}

std::vector<Advice> LinkServer::check(std::string_view topic, std::string_view item, const std::string& key) {
    std::vector<Advice> out;
    LinkItem* it = find(topic, item);
    if (!it || it->compare == key) return out;
    // Leaving before compare is updated keeps the change pending: a later check with the same key
    // still sees a difference.
    if (available_ && !available_()) return out;
    // The key is stored even when nobody is linked, so a client that links afterwards hears of the
    // next change, not of this one.
    it->compare = key;
    const std::string name = std::string(topic) + "/" + std::string(item);
    std::string data;
    // The value is computed at the first matching link and then shared: three linked clients cost
    // one computation, no clients cost none.
    bool computed = false;
    for (const auto& l : links_) {
        if (l.second != name) continue;
        if (!computed) {
            data = valueOf(*it, {});
            computed = true;
        }
        out.push_back({l.first, it->topic, it->item, data});
    }
    return out;
}

std::vector<Advice> LinkServer::checkTopic(std::string_view topic, const std::string& key) {
    std::vector<Advice> out;
    // The names are copied first, so the loop below does not walk items_ while value functions
    // run.
    std::vector<std::string> names;
    for (const auto& it : items_)
        if (it.topic == topic) names.push_back(it.item);
    for (const auto& n : names)
        for (auto& a : check(topic, n, key)) out.push_back(std::move(a));
    return out;
}

// Counts across all conversations; an unknown item simply gives 0.
size_t LinkServer::linkCount(std::string_view topic, std::string_view item) const {
    const std::string name = std::string(topic) + "/" + std::string(item);
    size_t n = 0;
    for (const auto& l : links_)
        if (l.second == name) ++n;
    return n;
}

}  // namespace vd::dde
