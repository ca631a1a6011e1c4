/*
 * Publishes addresses and contact persons as vCards to a CardDAV address book and remembers what
 * was sent. The remembered State ties the steps together: loadState reads it, buildCards uses it
 * to give contact persons the UIDs they had before, push compares content hashes against it and
 * updates it, and saveState writes it back. The address book is found once through WebDAV queries
 * and then kept in the state for as long as the URL stays the same. Changes on the server are
 * noticed through ETags: push makes its requests conditional on them, and pullReport compares them
 * with a fresh listing and fetches the cards that differ.
 */
#include "exchange/carddav.h"

#include <fcntl.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>

#include "exchange/vcard.h"
#include "search/select.h"

namespace vd::dav {

Transport::~Transport() = default;

// Folds the text byte by byte into 64 bits, xor first and then multiply, with overflow wrapping
// modulo 2^64. The result is stored in the state file and also feeds contactUid, so changing the
// arithmetic would make all noted cards look changed and would derive other UIDs for contact
// persons not matched to an earlier card.
std::string contentHash(const std::string& text) {
    uint64_t h = 1469598103934665603ULL;
    // Read as unsigned, because a negative char would be sign-extended and flip the upper bits of
    // h as well.
    for (unsigned char c : text) {
        h ^= c;
        h *= 1099511628211ULL;
    }
    // 16 hexadecimal digits, zero-padded, plus the terminating NUL.
    char buf[17];
    std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(h));
    return buf;
}

// ---- State --------------------------------------------------------------------------------

namespace {

const char* kStateHead = "VARDENO-CARDDAV 1";

// The state file holds one record per line with tab-separated fields, so a tab or line break
// inside a value would split it. The contact keys are built with this too, so names have to go
// through it before they are compared with a stored key.
std::string oneLine(std::string s) {
    for (auto& c : s)
        if (c == '\t' || c == '\r' || c == '\n') c = ' ';
    return s;
}

// Starts with one empty field, so f[0] exists even for empty input, and empty fields are kept:
// "a\t\tb" gives "a", "" and "b". loadState relies on that, since a card noted without an ETag
// must still have its seven fields.
std::vector<std::string> splitTabs(const std::string& line) {
    std::vector<std::string> out(1);
    for (char c : line) {
        if (c == '\t')
            out.emplace_back();
        else
            out.back() += c;
    }
    return out;
}

// Writes a temporary file beside the target and renames it over the target. Both are in the same
// directory, so the rename replaces the old file in one step, and a failure before that leaves the
// old content in place. Errors are thrown after the temporary file has been removed.
void writeReplacing(const std::string& file, const std::string& data) {
    const std::string tmp = file + ".neu";
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) throw std::runtime_error("Die Datei " + tmp + " kann nicht geschrieben werden: " + std::strerror(errno));
    size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            // A signal interrupted the call before anything was written, so the same stretch is
            // tried again. Short writes are covered by the loop, which goes on from done.
            if (errno == EINTR) continue;
            // Kept because close and unlink may overwrite errno before the message is built.
            int e = errno;
            ::close(fd);
            ::unlink(tmp.c_str());
            throw std::runtime_error("Die Datei " + tmp + " kann nicht geschrieben werden: " + std::strerror(e));
        }
        done += static_cast<size_t>(n);
    }
    // The data must reach the disk before the rename, otherwise a crash could leave the new name
    // pointing at incomplete content.
    bool synced = ::fsync(fd) == 0;
    ::close(fd);
    if (!synced || ::rename(tmp.c_str(), file.c_str()) != 0) {
        int e = errno;
        ::unlink(tmp.c_str());
        throw std::runtime_error("Die Datei " + file + " kann nicht geschrieben werden: " + std::strerror(e));
    }
}

// A file that cannot be opened and an empty file both give "", and exists tells them apart.
// loadState needs the difference: the first means nothing was published yet, the second is a state
// file without its head line.
std::string readAll(const std::string& file, bool& exists) {
    std::ifstream in(file, std::ios::binary);
    exists = bool(in);
    if (!in) return {};
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The UID line of a card ("UID:urn:uuid:..."), "" without one.
std::string uidOf(const std::string& card) {
    // The leading line break ties the match to the start of a line, so "UID:" inside another value
    // is not found. The 6 below is the length of this pattern.
    size_t p = card.find("\r\nUID:");
    if (p == std::string::npos) return {};
    p += 6;
    size_t e = card.find("\r\n", p);
    return card.substr(p, e == std::string::npos ? std::string::npos : e - p);
}

// The cards of a text, split at BEGIN:VCARD.
std::vector<std::string> splitCards(const std::string& text) {
    std::vector<std::string> out;
    size_t p = text.find("BEGIN:VCARD");
    while (p != std::string::npos) {
        // The search goes on after the 11 characters of the marker just found. Text before the
        // first marker is dropped, and whatever follows a card up to the next marker stays with
        // that card.
        size_t n = text.find("BEGIN:VCARD", p + 11);
        out.push_back(text.substr(p, n == std::string::npos ? std::string::npos : n - p));
        p = n;
    }
    return out;
}

}  // namespace

// The name is appended directly, so dataDir has to end with its path separator.
std::string stateFile(const std::string& dataDir) { return dataDir + "CARDDAV.STA"; }
std::string sentCardsFile(const std::string& dataDir) { return dataDir + "CARDDAV.VCF"; }

// Without a state file the result is an empty State, as before a first push. A wrong head line, an
// unknown record or a wrong number of fields throws instead of being skipped, because a silently
// lost card record would make push treat that card as new.
State loadState(const std::string& dataDir) {
    State s;
    bool exists = false;
    const std::string text = readAll(stateFile(dataDir), exists);
    if (!exists) return s;
    std::istringstream in(text);
    std::string line;
    if (!std::getline(in, line) || line != kStateHead)
        throw std::runtime_error("Die Datei " + stateFile(dataDir) + " ist keine Veröffentlichungsliste dieses Programms.");
    int lineNo = 1;
    while (std::getline(in, line)) {
        ++lineNo;
        if (line.empty()) continue;
        auto f = splitTabs(line);
        if (f[0] == "url" && f.size() == 2) {
            s.url = f[1];
        } else if (f[0] == "book" && f.size() == 2) {
            s.book = f[1];
        } else if (f[0] == "card" && f.size() == 7 && !f[1].empty()) {
            // The order is href, etag, hash, key, label and must stay the same as in saveState.
            // With the word "card" and the UID that makes seven fields.
            s.cards[f[1]] = SentCard{f[2], f[3], f[4], f[5], f[6]};
        } else {
            throw std::runtime_error("Die Datei " + stateFile(dataDir) + " ist beschädigt (Zeile " +
                                     std::to_string(lineNo) + ").");
        }
    }
    const std::string sent = readAll(sentCardsFile(dataDir), exists);
    for (auto& card : splitCards(sent)) {
        std::string uid = uidOf(card);
        // Texts whose UID has no record in the state are dropped. They can be left over when the
        // card file was replaced but the state file was not.
        if (!uid.empty() && s.cards.count(uid)) s.sentText[uid] = std::move(card);
    }
    return s;
}

// Walks the card records, so a text in sentText without such a record is not written. The two
// files are replaced one after the other, not as a unit.
void saveState(const std::string& dataDir, const State& s) {
    std::string out = std::string(kStateHead) + "\n";
    out += "url\t" + oneLine(s.url) + "\n";
    out += "book\t" + oneLine(s.book) + "\n";
    std::string sent;
    for (const auto& [uid, c] : s.cards) {
        out += "card\t" + oneLine(uid) + "\t" + oneLine(c.href) + "\t" + oneLine(c.etag) + "\t" + oneLine(c.hash) +
               "\t" + oneLine(c.key) + "\t" + oneLine(c.label) + "\n";
        auto it = s.sentText.find(uid);
        if (it != s.sentText.end()) sent += it->second;
    }
    // The cards first: a state that names a card always has its text.
    writeReplacing(sentCardsFile(dataDir), sent);
    writeReplacing(stateFile(dataDir), out);
}

// ---- Cards --------------------------------------------------------------------------------

namespace {

// UIDs without the "urn:uuid:" prefix come back unchanged. The result becomes the resource name on
// the server.
std::string uuidPart(const std::string& uid) {
    const std::string pre = "urn:uuid:";
    return uid.rfind(pre, 0) == 0 ? uid.substr(pre.size()) : uid;
}

// A contact person's new UID: from its address, record and creation date, so the same data
// stock makes the same UIDs.
std::string contactUid(int number, uint32_t recno, const std::string& created) {
    // Takes in the record number and creation date as well as the address number, so several
    // persons of one address normally get different UIDs. matchContact deals with the collisions
    // that remain.
    const std::string h = contentHash(std::to_string(number) + "/" + std::to_string(recno) + "/" + created);
    char buf[64];
    // Ten of the 16 hash digits are used, four for the fourth group and six for the start of the
    // last. The address number fills the remaining six places: 42 becomes 000042, and 1234567 is
    // cut to 234567.
    std::snprintf(buf, sizeof buf, "urn:uuid:56617264-656e-4f01-%s-%s%06d", h.substr(0, 4).c_str(),
                  h.substr(4, 6).c_str(), number % 1000000);
    return buf;
}

// Replaces the value of the first line that starts with prefix and returns the card unchanged if
// there is none. The line must end in CRLF, because the rest of the card is taken from that
// position on.
std::string replaceLine(const std::string& card, const std::string& prefix, const std::string& value) {
    size_t p = card.find("\r\n" + prefix);
    if (p == std::string::npos) return card;
    p += 2;
    size_t e = card.find("\r\n", p);
    return card.substr(0, p) + prefix + value + card.substr(e);
}

// Reads the formatted name as a label for messages, "" if the card has none. A folded value is
// joined first: "FN:Mus", CRLF, " ter" gives "Muster".
std::string fnOf(const std::string& card) {
    size_t p = card.find("\r\nFN:");
    if (p == std::string::npos) return {};
    p += 5;
    std::string v;
    // Unfold; escapes stay as they are (labels are for reading).
    while (p < card.size()) {
        size_t e = card.find("\r\n", p);
        v += card.substr(p, e - p);
        // A value continues only when the next line begins with a space. The step of 3 below skips
        // CRLF and that space.
        if (e == std::string::npos || e + 2 >= card.size() || card[e + 2] != ' ') break;
        p = e + 3;
    }
    std::string r;
    for (size_t i = 0; i < v.size(); ++i) {
        // Drops the escaping backslash and keeps the character after it, so "Muster\, Eva" reads
        // "Muster, Eva". A single backslash at the very end stays.
        if (v[i] == '\\' && i + 1 < v.size()) ++i;
        r += v[i];
    }
    return r;
}

// Turns the selection's entries into Card records. The vCard text itself comes from an inner
// VCardSink; this class cuts out what each entry added, gives contact persons a lasting UID and
// fills in key, href, label and hash. It appends to a vector owned by the caller, which must
// outlive it.
class CardSink : public sel::SelectionSink {
public:
    CardSink(const State& previous, std::vector<Card>& out) : out_(out) {
        // Contact persons sent before, for matching: by their address, so that matching stays
        // within one address's persons.
        for (const auto& [uid, c] : previous.cards) {
            // Keys starting with K belong to contact persons. Address cards, with A, need no
            // matching because they keep the UID that VCardSink wrote.
            if (c.key.rfind("K", 0) != 0) continue;
            auto p = keyParts(c.key);
            sent_[p[0]].push_back({uid, p[1], p[2], p[3], p[4]});
            pending_.insert(uid);
        }
    }

    void entry(const sel::Entry& e) override {
        if (e.number != number_) {
            // A new address number starts a new inner sink with empty text, so taken_ has to
            // return to 0 with it. An old offset beyond the end of the new text would make substr
            // throw.
            number_ = e.number;
            inner_ = std::make_unique<xch::VCardSink>();
            taken_ = 0;
        }
        inner_->entry(e);
        const std::string& text = inner_->text();
        // The inner text keeps growing while the address stays the same, so only the part behind
        // taken_ is new. One entry may yield no card, one or several.
        auto cards = splitCards(text.substr(taken_));
        taken_ = text.size();
        for (auto& t : cards) {
            Card c;
            // The RELATED property is what marks a contact person's card here; a card without it
            // is treated as the address itself.
            const bool contact = t.find("\r\nRELATED") != std::string::npos;
            if (contact) {
                c.key = "K" + std::to_string(e.number) + "/" + std::to_string(e.contactRecno) + "/" + e.anlage + "/" +
                        oneLine(e.name) + "/" + oneLine(e.vorname);
                c.uid = matchContact(e);
                // The UID has to be in place before the hash is taken below. Otherwise the hash
                // would not describe the text that is sent and noted.
                t = replaceLine(t, "UID:", c.uid);
            } else {
                c.key = "A" + std::to_string(e.number);
                c.uid = uidOf(t);
            }
            // The resource name follows from the UID, so a person who keeps the UID also keeps the
            // place on the server.
            c.href = uuidPart(c.uid) + ".vcf";
            c.label = fnOf(t);
            c.hash = contentHash(t);
            // Moved last, since label and hash are still read from t above.
            c.text = std::move(t);
            out_.push_back(std::move(c));
        }
    }

private:
    // A contact person's card from the previous state, split from its key. An empty uid means that
    // it has already been matched in this run.
    struct Sent {
        std::string uid, recno, created, name, firstName;
    };
    // "K<number>/<record>/<created>/<name>/<first name>" in its five parts.
    static std::vector<std::string> keyParts(const std::string& key) {
        std::vector<std::string> p(1);
        for (char ch : key.substr(1)) {
            if (ch == '/')
                p.emplace_back();
            else
                p.back() += ch;
        }
        // Guarantees five parts, so the constructor can index p[0] to p[4] even for a shortened
        // key. Missing parts become empty strings.
        p.resize(5);
        return p;
    }

    // Finds the UID under which this person was sent before, or derives a new one. Candidates come
    // from the same address only, and each can be given out once, so two persons never share a
    // UID.
    std::string matchContact(const sel::Entry& e) {
        const std::string rec = std::to_string(e.contactRecno);
        auto group = sent_.find(std::to_string(e.number));
        auto take = [&](auto pred) -> std::string {
            if (group == sent_.end()) return {};
            for (auto& s : group->second) {
                // Skips candidates already given out; clearing the uid further down is what marks
                // them.
                if (s.uid.empty() || !pred(s)) continue;
                std::string u = std::move(s.uid);
                s.uid.clear();
                pending_.erase(u);
                used_.insert(u);
                return u;
            }
            return {};
        };
        // Record number and creation date together identify the person first, so someone whose
        // name was corrected keeps the UID and the card is updated, not deleted and created again.
        std::string u = take([&](const Sent& s) { return s.recno == rec && s.created == e.anlage; });
        // Second attempt for a person whose record number has changed: creation date and both
        // names must agree. The names go through oneLine because the stored key was built that
        // way.
        if (u.empty())
            u = take([&](const Sent& s) {
                return s.created == e.anlage && s.name == oneLine(e.name) && s.firstName == oneLine(e.vorname);
            });
        if (u.empty()) {
            // The derived UID may be taken. Say Eva was sent from record 3 and has moved to record
            // 5 while a new person with the same creation date now sits in record 3: both derive
            // the same UID. The loop then hashes the date with "#1", "#2" and so on until the UID
            // is free. Checking pending_ too keeps a new person from taking over the card of
            // someone not matched yet.
            u = contactUid(e.number, e.contactRecno, e.anlage);
            // Another contact person holds that UID, now or from before: derive a fresh one.
            for (int n = 1; used_.count(u) || pending_.count(u); ++n)
                u = contactUid(e.number, e.contactRecno, e.anlage + "#" + std::to_string(n));
            used_.insert(u);
        }
        return u;
    }

    std::vector<Card>& out_;
    std::map<std::string, std::vector<Sent>> sent_;  // by address number
    std::set<std::string> pending_;                  // UIDs sent before and not matched yet
    // UIDs given to contact persons in this run, whether matched or newly derived.
    std::set<std::string> used_;
    std::unique_ptr<xch::VCardSink> inner_;
    // Length of the part of inner_->text() that has already been cut into cards.
    size_t taken_ = 0;
    // The first entry has to differ from this value, because the change of number is what creates
    // inner_.
    int number_ = -1;
};

}  // namespace

// Expects the state of the last push. With an empty State contact persons get freshly derived
// UIDs, which may differ from those already on the server, for instance after a record has moved.
std::vector<Card> buildCards(const State& previous) {
    std::vector<Card> cards;
    CardSink sink(previous, cards);
    sel::Criteria c;
    sel::Options o;
    o.mode = sel::Mode::Export;
    o.withNote = true;
    sel::NBR_SELECT(c, o, sink);
    return cards;
}

// ---- XML ----------------------------------------------------------------------------------

namespace {

const char* kDav = "DAV:";
const char* kCardDav = "urn:ietf:params:xml:ns:carddav";

// Compares the namespace URI and the local name, not the prefix, since servers are free to choose
// their prefixes. Null is accepted and never matches.
bool is(const xmlNode* n, const char* ns, const char* name) {
    return n && n->type == XML_ELEMENT_NODE && n->ns && n->ns->href &&
           std::strcmp(reinterpret_cast<const char*>(n->ns->href), ns) == 0 &&
           std::strcmp(reinterpret_cast<const char*>(n->name), name) == 0;
}
// Looks at direct children only and returns the first match. A null parent gives null, so lookups
// can be chained without a check in between.
const xmlNode* child(const xmlNode* n, const char* ns, const char* name) {
    for (const xmlNode* c = n ? n->children : nullptr; c; c = c->next)
        if (is(c, ns, name)) return c;
    return nullptr;
}
// Surrounding white space is cut off because servers may indent their XML, and a line break within
// an href or ETag would spoil later requests and comparisons. A null node gives "".
std::string textOf(const xmlNode* n) {
    if (!n) return {};
    xmlChar* t = xmlNodeGetContent(n);
    std::string s = t ? reinterpret_cast<const char*>(t) : "";
    xmlFree(t);
    size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return {};
    return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

// Decodes in a single pass: "a%20b" becomes "a b", and "%2541" becomes "%41", not "A". A percent
// sign without two hexadecimal digits behind it is copied as it is.
std::string percentDecode(const std::string& s) {
    std::string r;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
            r += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            r += s[i];
        }
    }
    return r;
}

// The last path segment of a URL, decoded ("" for a collection ending in '/').
std::string lastSegment(const std::string& url) {
    std::string path = url;
    // Query and fragment go first, since they may contain slashes. Decoding comes last, so an
    // encoded slash does not split the name.
    size_t q = path.find_first_of("?#");
    if (q != std::string::npos) path.resize(q);
    size_t s = path.find_last_of('/');
    return percentDecode(s == std::string::npos ? path : path.substr(s + 1));
}

std::string withSlash(std::string u) {
    if (u.empty() || u.back() != '/') u += '/';
    return u;
}

}  // namespace

std::string resolveUrl(const std::string& base, const std::string& href) {
    if (href.rfind("http://", 0) == 0 || href.rfind("https://", 0) == 0) return href;
    size_t scheme = base.find("://");
    size_t hostEnd = scheme == std::string::npos ? std::string::npos : base.find('/', scheme + 3);
    const std::string origin = hostEnd == std::string::npos ? base : base.substr(0, hostEnd);
    if (!href.empty() && href[0] == '/') return origin + href;
    std::string dir = base;
    size_t q = dir.find_first_of("?#");
    if (q != std::string::npos) dir.resize(q);
    size_t slash = dir.find_last_of('/');
    // The last slash counts only if it belongs to the path. For a base without a path it would be
    // one of the two in "://", and then the href goes directly below the host.
    if (slash != std::string::npos && slash >= (hostEnd == std::string::npos ? dir.size() : hostEnd)) dir.resize(slash + 1);
    else dir = origin + "/";
    return dir + href;
}

// Gives one DavResource per response element, with its hrefs made absolute against requestUrl.
// Properties that the server did not report keep the defaults of DavResource. Text that is not
// XML, or that has another root element, throws.
std::vector<DavResource> parseMultistatus(const std::string& xml, const std::string& requestUrl) {
    // No network, no entity substitution, no DTD loading: the server's text is data.
    xmlDocPtr doc = xmlReadMemory(xml.data(), static_cast<int>(xml.size()), "multistatus.xml", nullptr,
                                  XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (!doc) throw std::runtime_error("Die Antwort des Servers ist kein gültiges XML.");
    std::vector<DavResource> out;
    const xmlNode* root = xmlDocGetRootElement(doc);
    if (!is(root, kDav, "multistatus")) {
        // The document is a plain libxml2 pointer without an owner, so it must be freed before the
        // exception leaves.
        xmlFreeDoc(doc);
        throw std::runtime_error("Die Antwort des Servers ist keine WebDAV-Statusliste.");
    }
    for (const xmlNode* r = root->children; r; r = r->next) {
        if (!is(r, kDav, "response")) continue;
        DavResource res;
        res.href = resolveUrl(requestUrl, textOf(child(r, kDav, "href")));
        for (const xmlNode* ps = r->children; ps; ps = ps->next) {
            if (!is(ps, kDav, "propstat")) continue;
            const std::string status = textOf(child(ps, kDav, "status"));
            // A server groups properties by status, and those it does not know come in a propstat
            // with 404 and no content. The space before 200 matches the code in "HTTP/1.1 200 OK".
            if (status.find(" 200") == std::string::npos) continue;
            const xmlNode* prop = child(ps, kDav, "prop");
            if (!prop) continue;
            // The ETag keeps its quotation marks, because push sends it back literally in
            // If-Match.
            if (const xmlNode* e = child(prop, kDav, "getetag")) res.etag = textOf(e);
            if (const xmlNode* rt = child(prop, kDav, "resourcetype")) {
                res.collection = child(rt, kDav, "collection") != nullptr;
                res.addressbook = child(rt, kCardDav, "addressbook") != nullptr;
            }
            if (const xmlNode* p = child(prop, kDav, "current-user-principal"))
                if (const xmlNode* h = child(p, kDav, "href")) res.principal = resolveUrl(requestUrl, textOf(h));
            if (const xmlNode* p = child(prop, kCardDav, "addressbook-home-set"))
                if (const xmlNode* h = child(p, kDav, "href")) res.home = resolveUrl(requestUrl, textOf(h));
        }
        out.push_back(std::move(res));
    }
    xmlFreeDoc(doc);
    return out;
}

// ---- Requests -----------------------------------------------------------------------------

namespace {

const char* kXmlType = "Content-Type: application/xml; charset=utf-8";

// Status 0 stands for a request that got no HTTP answer, so the transport's own error text is
// shown in that case.
std::string httpFailure(const HttpResponse& r, const std::string& what) {
    if (r.status == 0) return what + ": " + r.error;
    if (r.status == 401) return what + ": Der Server lehnt Benutzername oder Kennwort ab (401).";
    if (r.status == 403) return what + ": Der Server verweigert den Zugriff (403).";
    if (r.status == 404) return what + ": Die Adresse gibt es auf dem Server nicht (404).";
    return what + ": Der Server antwortet mit dem Status " + std::to_string(r.status) + ".";
}

struct NotFound : std::runtime_error {
    using std::runtime_error::runtime_error;
};
// 401 and 403: asking elsewhere on the same server would not help.
struct Refused : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// props is inserted into the XML as it is and must use the prefixes d and card, which are declared
// here. Depth 0 asks about the resource itself, depth 1 also about its direct members. Only 207
// counts as success; the other statuses become exceptions, with 401 and 403 as Refused so that
// discoverAddressBook can give up at once.
std::vector<DavResource> propfind(Transport& t, const std::string& url, int depth, const std::string& props) {
    const std::string body = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                             "<d:propfind xmlns:d=\"DAV:\" xmlns:card=\"urn:ietf:params:xml:ns:carddav\"><d:prop>" +
                             props + "</d:prop></d:propfind>";
    HttpResponse r = t.request("PROPFIND", url, {kXmlType, "Depth: " + std::to_string(depth)}, body);
    if (r.status == 404) throw NotFound(httpFailure(r, "Abfrage von " + url));
    if (r.status == 401 || r.status == 403) throw Refused(httpFailure(r, "Abfrage von " + url));
    if (r.status != 207) throw std::runtime_error(httpFailure(r, "Abfrage von " + url));
    return parseMultistatus(r.body, url);
}

// Picks the entry for the requested URL, ignoring a trailing slash. If the server names it
// differently the first entry is taken, and null is returned only for an empty list. The pointer
// leads into rs and is valid no longer than that vector.
const DavResource* self(const std::vector<DavResource>& rs, const std::string& url) {
    for (const auto& r : rs)
        if (withSlash(r.href) == withSlash(url)) return &r;
    return rs.empty() ? nullptr : &rs.front();
}

// Takes the first address book in the order of the server's answer, "" if there is none.
std::string findBookBelow(Transport& t, const std::string& home) {
    auto rs = propfind(t, home, 1, "<d:resourcetype/>");
    for (const auto& r : rs)
        if (r.addressbook) return withSlash(r.href);
    return {};
}

// The header is looked up under its lower-case name. An empty result makes etagAfter in push ask
// the server for the ETag.
std::string etagOf(const HttpResponse& r) {
    auto it = r.headers.find("etag");
    return it == r.headers.end() ? std::string() : it->second;
}

}  // namespace

// Goes from the given URL to an address book in steps: the URL may be the book itself, otherwise
// it leads to the home set, directly or through the user's principal, and the home is searched for
// a book. The result ends in "/", so that push can append resource names. Throws when nothing is
// found.
std::string discoverAddressBook(Transport& t, const std::string& url) {
    const std::string props = "<d:resourcetype/><d:current-user-principal/><card:addressbook-home-set/>";
    std::vector<DavResource> rs;
    std::string base = url;
    try {
        rs = propfind(t, url, 0, props);
    } catch (const Refused&) {
        // Refused is derived from runtime_error, so its handler has to stand before the general
        // one, or a rejected password would lead to a second request.
        throw;
    } catch (const std::runtime_error&) {
        // A bare server address: the well-known entry point leads on.
        std::string wk = resolveUrl(url, "/.well-known/carddav");
        // The fallback applies only when the URL is the root of the server. With a path given, the
        // original error is more useful and is passed on.
        if (withSlash(url) == withSlash(resolveUrl(url, "/")) && wk != url) {
            rs = propfind(t, wk, 0, props);
            // self() has to look for the address that was actually asked.
            base = wk;
        } else {
            throw;
        }
    }
    const DavResource* me = self(rs, base);
    if (!me) throw std::runtime_error("Der Server beschreibt die Adresse " + url + " nicht.");
    if (me->addressbook) return withSlash(me->href);
    std::string home = me->home;
    if (home.empty() && !me->principal.empty()) {
        auto prs = propfind(t, me->principal, 0, "<card:addressbook-home-set/>");
        if (const DavResource* p = self(prs, me->principal)) home = p->home;
    }
    // No home set was announced, so the collection itself is searched for an address book among
    // its members.
    if (home.empty() && me->collection) home = withSlash(me->href);
    if (!home.empty()) {
        std::string book = findBookBelow(t, home);
        if (!book.empty()) return book;
    }
    throw std::runtime_error("Unter " + url + " wurde kein Adressbuch gefunden.");
}

namespace {

struct ServerList {
    std::map<std::string, std::string> etagByName;  // resource name -> etag
};

ServerList listBook(Transport& t, const std::string& book) {
    ServerList l;
    for (const auto& r : propfind(t, book, 1, "<d:getetag/><d:resourcetype/>")) {
        // A depth 1 listing includes the book itself, which is a collection and not a card.
        if (r.collection) continue;
        // Names are stored decoded, because pullReport looks them up by the plain href noted in
        // the state.
        std::string name = lastSegment(r.href);
        if (!name.empty()) l.etagByName[name] = r.etag;
    }
    return l;
}

// Returns the book noted in the state without any request while the URL is unchanged. Otherwise it
// runs the discovery and changes the caller's state, even during a dry run. If the discovery
// throws, the state stays as it was.
std::string bookFor(Transport& t, const std::string& url, State& state) {
    if (!state.book.empty() && state.url == url) return state.book;
    std::string book = discoverAddressBook(t, url);
    // A different URL that leads to the same book keeps the noted cards, so nothing has to be sent
    // again.
    if (state.book != book) {
        // Another address book: what was sent to the old one says nothing about this one.
        state.cards.clear();
        state.sentText.clear();
    }
    state.url = url;
    state.book = book;
    return book;
}

}  // namespace

// Brings the address book in line with cards and records the outcome in state. It writes no file
// itself, so saving is up to the caller. Failures of single cards end up in res.errors and
// conflicts in res.conflicts; if no address book can be determined, it returns early with the
// reason in res.message.
PushResult push(Transport& t, const std::string& url, State& state, const std::vector<Card>& cards,
                const PushOptions& opt) {
    PushResult res;
    auto say = [&](const std::string& l) {
        if (opt.progress) opt.progress(l);
    };
    try {
        res.book = bookFor(t, url, state);
        say("Adressbuch: " + res.book);
    } catch (const std::runtime_error& e) {
        res.message = e.what();
        return res;
    }

    // Every change is conditional on the ETag last seen, so the server itself tells a card that
    // someone changed there (412); nothing needs listing, and an unchanged stock sends nothing.
    int sinceCheckpoint = 0;
    // Called once the card is known to be on the server. With 250 cards the checkpoint runs after
    // the 100th and the 200th; the last 50 are in memory only when push returns, so the state must
    // be saved then as well.
    auto noteSent = [&](const Card& c, const std::string& etag) {
        state.cards[c.uid] = SentCard{c.href, etag, c.hash, c.key, c.label};
        state.sentText[c.uid] = c.text;
        if (opt.checkpoint && ++sinceCheckpoint >= 100) {
            sinceCheckpoint = 0;
            opt.checkpoint();
        }
    };
    auto etagAfter = [&](const HttpResponse& r, const std::string& href) {
        std::string etag = etagOf(r);
        if (etag.empty()) {
            // Without an ETag in the answer the next push could not make its change conditional.
            try {
                auto rs = propfind(t, res.book + href, 0, "<d:getetag/>");
                if (!rs.empty()) etag = rs.front().etag;
            } catch (const std::runtime_error&) {
            }
        }
        // May still be empty if the query failed too. That error is swallowed because the card
        // itself has arrived and must be noted.
        return etag;
    };
    // An empty condition sends the card unconditionally and so replaces whatever is on the server.
    auto putCard = [&](const Card& c, const std::string& condition) -> HttpResponse {
        std::vector<std::string> h = {"Content-Type: text/vcard; charset=utf-8"};
        if (!condition.empty()) h.push_back(condition);
        return t.request("PUT", res.book + c.href, h, c.text);
    };
    auto fine = [](long s) { return s == 200 || s == 201 || s == 204; };
    // A refused condition: the card was changed there, or is gone.
    auto refusedKind = [&](const std::string& href) {
        HttpResponse g = t.request("GET", res.book + href, {}, {});
        // Only a 404 counts as deleted. Any other answer, even a failed request, is reported as
        // changed, so the note of a card is not dropped on a mere guess.
        return g.status == 404 ? Conflict::Kind::DeletedOnServer : Conflict::Kind::ChangedOnServer;
    };

    std::set<std::string> local;
    for (const Card& c : cards) {
        // Entered before the outcome is known, so a card whose PUT meets a conflict or an error is
        // not taken for a removed one in the deletion pass.
        local.insert(c.uid);
        auto st = state.cards.find(c.uid);
        const bool known = st != state.cards.end();
        if (known && st->second.hash == c.hash) {
            // The key may change without the text (a contact person's record moved).
            st->second.key = c.key;
            ++res.unchanged;
            continue;
        }
        // A dry run counts what would be sent, as if the server accepted it, and leaves the noted
        // hashes and ETags alone.
        if (opt.dryRun) {
            ++(known ? res.updated : res.created);
            continue;
        }
        // If-Match lets the server replace the card only in the version last seen, and
        // "If-None-Match: *" lets it create the card only where nothing exists yet. Either one
        // answers 412 otherwise. With force there is no condition.
        const std::string condition =
            opt.force ? std::string() : known ? "If-Match: " + st->second.etag : std::string("If-None-Match: *");
        HttpResponse r = putCard(c, condition);
        if (fine(r.status)) {
            ++(known ? res.updated : res.created);
            noteSent(c, etagAfter(r, c.href));
        } else if (r.status == 412 && !known) {
            // On the server without being noted here (a push that ended before it could note
            // it): the same card is ours, another one is left.
            HttpResponse g = t.request("GET", res.book + c.href, {}, {});
            // cardDifferences ignores line order and lines such as REV, so a card that the server
            // stored in a slightly different form is still recognised. It is noted with the ETag
            // of this GET and counts as unchanged.
            if (g.status == 200 && cardDifferences(c.text, g.body).empty()) {
                noteSent(c, etagAfter(g, c.href));
                ++res.unchanged;
            } else {
                res.conflicts.push_back({Conflict::Kind::OnlyOnServer, c.uid, c.href, c.label});
            }
        } else if (r.status == 412) {
            // The note stays as it was, so the hash still differs and the next push tries this
            // card again.
            res.conflicts.push_back({refusedKind(c.href), c.uid, c.href, c.label});
        } else {
            res.errors.push_back(httpFailure(r, "Karte " + c.label));
            if (r.status == 0 || r.status == 401 || r.status == 403) break;  // the rest would fail alike
        }
    }

    // Cards of addresses and contact persons that are gone here.
    std::vector<std::string> gone;
    // The UIDs are copied first, because the loop below erases from state.cards, which must not
    // happen while it is being iterated.
    for (const auto& [uid, sent] : state.cards)
        if (!local.count(uid)) gone.push_back(uid);
    for (const auto& uid : gone) {
        const SentCard sent = state.cards[uid];
        if (opt.dryRun) {
            ++res.deleted;
            continue;
        }
        std::vector<std::string> h;
        if (!opt.force) h.push_back("If-Match: " + sent.etag);
        HttpResponse r = t.request("DELETE", res.book + sent.href, h, {});
        // 404 means the card is already gone, which is the aim, so it counts as deleted and its
        // note is removed.
        if (fine(r.status) || r.status == 404) {
            state.cards.erase(uid);
            state.sentText.erase(uid);
            ++res.deleted;
        } else if (r.status == 412) {
            // If-Match also fails when the resource no longer exists, so 412 alone does not tell a
            // changed card from a missing one.
            Conflict::Kind k = refusedKind(sent.href);
            if (k == Conflict::Kind::DeletedOnServer) {
                state.cards.erase(uid);
                state.sentText.erase(uid);
                ++res.deleted;
            } else {
                // The changed card stays on the server and its note stays in the state, so the
                // conflict is not forgotten.
                res.conflicts.push_back({k, uid, sent.href, sent.label});
            }
        } else {
            res.errors.push_back(httpFailure(r, "Löschen der Karte " + sent.label));
            if (r.status == 0 || r.status == 401 || r.status == 403) break;
        }
    }
    // Conflicts are not failures: ok can be true while cards were left alone, and callers have to
    // look at res.conflicts as well.
    res.failed = static_cast<int>(res.errors.size());
    res.ok = res.failed == 0;
    res.message = std::string(opt.dryRun ? "Zu veröffentlichen: " : "Veröffentlicht: ") + std::to_string(res.created) +
                  " neu, " + std::to_string(res.updated) + " geändert, " + std::to_string(res.deleted) +
                  " gelöscht, " + std::to_string(res.unchanged) + " unverändert.";
    if (!res.conflicts.empty())
        res.message += res.conflicts.size() == 1
                           ? std::string(" 1 Karte ist auf dem Server anders als zuletzt gesendet und wurde nicht überschrieben.")
                           : " " + std::to_string(res.conflicts.size()) +
                                 " Karten sind auf dem Server anders als zuletzt gesendet und wurden nicht überschrieben.";
    if (res.failed) {
        res.message += res.failed == 1 ? std::string(" 1 Karte konnte nicht gesendet werden.")
                                       : " " + std::to_string(res.failed) + " Karten konnten nicht gesendet werden.";
        // The reason first: one line must say what went wrong.
        res.message = res.errors.front() + " " + res.message;
    }
    return res;
}

// ---- Differences --------------------------------------------------------------------------

namespace {

// Splits a card into logical lines for comparison. Both CRLF and LF are accepted as line ends, and
// a line starting with a space or tab is joined to the one before it without that character, so
// different folding makes no difference.
std::vector<std::string> unfolded(const std::string& card) {
    std::vector<std::string> lines;
    std::string cur;
    size_t p = 0;
    while (p < card.size()) {
        size_t e = card.find('\n', p);
        std::string l = card.substr(p, e == std::string::npos ? std::string::npos : e - p);
        if (!l.empty() && l.back() == '\r') l.pop_back();
        if (!l.empty() && (l[0] == ' ' || l[0] == '\t')) {
            cur += l.substr(1);
        } else {
            if (!cur.empty()) lines.push_back(cur);
            cur = l;
        }
        if (e == std::string::npos) break;
        p = e + 1;
    }
    if (!cur.empty()) lines.push_back(cur);
    // Lines that say nothing about the address itself.
    std::vector<std::string> out;
    for (auto& l : lines) {
        // The property name ends at the first colon or semicolon, "TEL" for "TEL;TYPE=work:1".
        // Upper case serves this test alone; the line itself is kept as written.
        std::string name = l.substr(0, l.find_first_of(":;"));
        for (auto& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (name == "BEGIN" || name == "END" || name == "VERSION" || name == "PRODID" || name == "REV") continue;
        out.push_back(l);
    }
    return out;
}

}  // namespace

// Lists the lines found on one side only, "- " for a and "+ " for b, and is empty when both say
// the same. Order does not matter, and neither does the number of repetitions: a line that is
// twice in a and once in b is no difference. pullReport depends on the two-character prefixes.
std::vector<std::string> cardDifferences(const std::string& a, const std::string& b) {
    auto la = unfolded(a), lb = unfolded(b);
    std::multiset<std::string> sa(la.begin(), la.end()), sb(lb.begin(), lb.end());
    std::vector<std::string> out;
    for (const auto& l : la)
        if (!sb.count(l)) out.push_back("- " + l);
    for (const auto& l : lb)
        if (!sa.count(l)) out.push_back("+ " + l);
    return out;
}

// Reports how the server's cards differ from what was last sent, without changing anything on the
// server. If the URL leads to another book, bookFor has emptied the noted cards, and all cards
// there are reported as not published from here.
std::vector<std::string> pullReport(Transport& t, const std::string& url, State& state) {
    const std::string book = bookFor(t, url, state);
    ServerList server = listBook(t, book);
    std::vector<std::string> out;
    std::set<std::string> ours;
    for (const auto& [uid, sent] : state.cards) {
        ours.insert(sent.href);
        auto sv = server.etagByName.find(sent.href);
        if (sv == server.etagByName.end()) {
            out.push_back("Karte \"" + sent.label + "\" (" + sent.href + "): auf dem Server gelöscht.");
            continue;
        }
        // An equal ETag means the card is still as sent, so it is not fetched.
        if (sv->second == sent.etag) continue;
        HttpResponse r = t.request("GET", book + sent.href, {}, {});
        // One failed fetch ends the whole report with an exception; no partial list is returned.
        if (r.status != 200) throw std::runtime_error(httpFailure(r, "Abruf der Karte " + sent.label));
        auto it = state.sentText.find(uid);
        // Without a noted text the comparison runs against an empty card, so all compared lines of
        // the server's version are listed.
        auto diff = cardDifferences(it == state.sentText.end() ? std::string() : it->second, r.body);
        out.push_back("Karte \"" + sent.label + "\" (" + sent.href + "): auf dem Server geändert" +
                      (diff.empty() ? " (nur die Schreibweise)." : ":"));
        // The first character tells the side, and substr(2) removes the sign and the space that
        // cardDifferences put in front.
        for (const auto& d : diff)
            out.push_back(std::string(d[0] == '-' ? "    gesendet: " : "    Server:   ") + d.substr(2));
    }
    // What remains are names that no noted card uses, for instance cards created with another
    // program.
    for (const auto& [name, etag] : server.etagByName)
        if (!ours.count(name)) out.push_back("Karte " + name + ": nur auf dem Server, nicht von hier veröffentlicht.");
    return out;
}

}  // namespace vd::dav
