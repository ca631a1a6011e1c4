#pragma once
// Publishing the data stock to a CardDAV address book: one vCard 4.0 card per address and per
// contact person (the cards of the vCard export), sent with conditional PUT and DELETE and kept
// incremental by a state file in the data directory that remembers what was sent. A card that
// someone changed on the server since is left alone and reported, unless forced.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace vd::dav {

struct HttpResponse {
    long status = 0;                             // 0: no answer (error says why)
    std::map<std::string, std::string> headers;  // lower-case names
    std::string body;
    std::string error;  // transport failure, German
};

// One HTTP exchange. Implementations never log credentials.
class Transport {
public:
    virtual ~Transport();
    virtual HttpResponse request(const std::string& method, const std::string& url,
                                 const std::vector<std::string>& headers, const std::string& body) = 0;
};

// libcurl with the system's certificates; user "" sends no credentials.
std::unique_ptr<Transport> makeCurlTransport(const std::string& user, const std::string& password);

// ---- Cards --------------------------------------------------------------------------------

struct Card {
    std::string uid;    // "urn:uuid:..."
    std::string href;   // resource name inside the address book ("<uuid>.vcf")
    std::string text;   // the vCard, CRLF lines
    std::string hash;   // of text, 16 hex digits
    std::string key;    // what the card stands for (address or contact person), for matching
    std::string label;  // its FN, for reports
};

// 64-bit FNV-1a of the text as 16 hex digits (change detection, not security).
std::string contentHash(const std::string& text);

// ---- State of what was sent ---------------------------------------------------------------

struct SentCard {
    std::string href, etag, hash, key, label;
};

struct State {
    std::string url;   // the URL the user gave
    std::string book;  // the address book found from it
    std::map<std::string, SentCard> cards;  // by uid
    std::map<std::string, std::string> sentText;  // uid -> card text as sent
};

// The state files of a data directory (dir with '/').
std::string stateFile(const std::string& dataDir);
std::string sentCardsFile(const std::string& dataDir);
// A missing file is an empty state; a damaged one throws std::runtime_error (German).
State loadState(const std::string& dataDir);
// Written to temporary files renamed into place.
void saveState(const std::string& dataDir, const State& s);

// The cards of every address and contact person of the open data stock (the application
// object's tables). Contact persons keep the UID they were sent with: matched by address,
// record and creation date, else by address, creation date and name.
std::vector<Card> buildCards(const State& previous);

// ---- Push and report ----------------------------------------------------------------------

struct Conflict {
    enum class Kind { ChangedOnServer, DeletedOnServer, OnlyOnServer };
    Kind kind;
    std::string uid, href, label;
};

struct PushOptions {
    bool force = false;   // overwrite or delete server copies that differ from what was sent
    bool dryRun = false;  // decide, send nothing changing, keep the state
    std::function<void(const std::string& line)> progress;  // German lines, may be empty
    // Called after every 100 cards that went through, so a killed run loses little of its state.
    std::function<void()> checkpoint;
};

struct PushResult {
    bool ok = false;        // false: nothing or not everything was sent (message says why)
    std::string message;    // German summary or the failure
    std::string book;       // address book URL
    int created = 0, updated = 0, deleted = 0, unchanged = 0, failed = 0;
    std::vector<Conflict> conflicts;  // left alone
    std::vector<std::string> errors;  // one German line per failed card
};

// Finds the address book from a server, principal or address book URL (PROPFIND on
// current-user-principal and addressbook-home-set). Throws std::runtime_error (German).
std::string discoverAddressBook(Transport& t, const std::string& url);

// cards: the current set (buildCards). The state is updated in place for every card that
// went through; the caller saves it.
PushResult push(Transport& t, const std::string& url, State& state, const std::vector<Card>& cards,
                const PushOptions& opt = {});

// The cards whose server copy differs from what was last sent, as German lines for a person to
// decide: per card a heading line and the differing properties. Throws std::runtime_error.
std::vector<std::string> pullReport(Transport& t, const std::string& url, State& state);

// ---- Pieces (for tests) -------------------------------------------------------------------

struct DavResource {
    std::string href;  // as the server wrote it, resolved against the request URL
    std::string etag;
    bool collection = false, addressbook = false;
    std::string principal, home;  // current-user-principal, addressbook-home-set
};
// Parses a 207 multistatus body (only the 200 propstats). Throws std::runtime_error.
std::vector<DavResource> parseMultistatus(const std::string& xml, const std::string& requestUrl);
// href resolved against base ("/a/b" keeps base's scheme and host).
std::string resolveUrl(const std::string& base, const std::string& href);
// The unfolded content lines of a card that differ: "-" lines only in a, "+" lines only in b.
std::vector<std::string> cardDifferences(const std::string& a, const std::string& b);

}  // namespace vd::dav
