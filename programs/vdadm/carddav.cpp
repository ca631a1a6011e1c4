// vdadm carddav: publishes the data stock to a CardDAV address book, and reports the cards
// that someone changed on the server since they were sent.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <ostream>

#include "base/settings.h"
#include "data/catalog.h"
#include "exchange/carddav.h"
#include "programs/vdadm/vdadm.h"

namespace vdadm {

namespace {

// Goes to io.out when help is asked for and to io.err after a usage error. The options and return
// values listed here have to be kept in step with the parser in cmdCardDav and with kConflicts by
// hand.
const char* kUsage =
    "Aufruf: vdadm carddav push VERZ [--url URL] [--user NAME] [--password-file DATEI | --password-stdin]\n"
    "                         [--force] [--dry-run]\n"
    "        vdadm carddav pull VERZ --report [--url URL] [--user NAME] [--password-file DATEI | --password-stdin]\n"
    "\n"
    "push   veröffentlicht jede Adresse und jeden Ansprechpartner als vCard 4.0 im Adressbuch\n"
    "       eines CardDAV-Servers. Gesendet wird nur, was sich seit dem letzten Mal geändert hat;\n"
    "       gelöschte Adressen werden auch auf dem Server gelöscht. Karten, die dort inzwischen\n"
    "       jemand geändert hat, bleiben stehen und werden gemeldet (--force: trotzdem ersetzen).\n"
    "       --dry-run zeigt nur, was gesendet würde.\n"
    "pull --report\n"
    "       listet die Karten, deren Fassung auf dem Server von der gesendeten abweicht.\n"
    "\n"
    "URL: Adresse des Servers, des Benutzers (Principal) oder des Adressbuchs. Ohne --url und\n"
    "--user gelten URL und Benutzer aus dem Abschnitt [CardDAV] der Vdx.ini des\n"
    "Datenverzeichnisses. Das Kennwort steht in einer Datei, die nur ihr Besitzer lesen darf\n"
    "(chmod 600), oder kommt über die Standardeingabe.\n"
    "\n"
    "Rückgabewerte: 0 in Ordnung, 1 Fehler, 3 Karten auf dem Server abweichend (nicht ersetzt).\n";

// Exit code of a run that worked but met differing cards: pull returns it when the report has a
// line, push when conflicts remain and nothing failed. It differs from kFailed so that a calling
// script can tell the two apart.
constexpr int kConflicts = 3;

// File names are appended to the directory without a separator, so "/data" has to become "/data/"
// first. "/data/" and the empty string come back unchanged.
std::string withSlash(const std::string& d) { return d.empty() || d.back() == '/' ? d : d + "/"; }

// The password from a file only its owner may read; "" and a message when not.
bool readPasswordFile(const std::string& file, std::string& pw, Io io) {
    // O_NOFOLLOW makes the open fail when the last part of the path is a symbolic link.
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        io.err << "vdadm carddav: Die Kennwortdatei " << file << " kann nicht gelesen werden: " << std::strerror(errno)
               << ".\n";
        return false;
    }
    struct stat st {};
    // Asks the open descriptor, not the path, so the file judged here is the one read below even
    // if the name is replaced meanwhile. The mask 077 covers group and others: 0600 & 077 is 0 and
    // passes, 0640 & 077 is 040 and is refused.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0) {
        ::close(fd);
        io.err << "vdadm carddav: Die Kennwortdatei " << file
               << " darf nur für ihren Besitzer lesbar sein (chmod 600 " << file << ").\n";
        return false;
    }
    char buf[1024];
    ssize_t n = ::read(fd, buf, sizeof buf - 1);
    ::close(fd);
    // A negative count must not reach the size_t cast below, where -1 would turn into a huge
    // length.
    if (n < 0) n = 0;
    pw.assign(buf, static_cast<size_t>(n));
    std::memset(buf, 0, sizeof buf);
    // Only the first line counts, so an editor's final line end does not become part of the
    // password: "abc\r\n" gives "abc".
    size_t nl = pw.find_first_of("\r\n");
    if (nl != std::string::npos) pw.resize(nl);
    return true;
}

// One push or report at a time per data directory, across workstations.
class PublishLock {
public:
    // Tries the lock once without waiting. held() is false when another run has it and also when
    // the lock file cannot be opened.
    explicit PublishLock(const std::string& dir) {
        const std::string f = dir + "CARDDAV.LCK";
        // The lock lies on the open file, not on the file's existence, so a CARDDAV.LCK left from
        // an earlier run blocks nobody. A write lock needs a descriptor open for writing, hence
        // O_RDWR.
        fd_ = ::open(f.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (fd_ < 0) return;
        // Zeroed start and length mean the whole file, and F_OFD_SETLK demands that l_pid is 0.
        // Such a lock belongs to the open file description, so a second open in the same process
        // conflicts too.
        struct flock fl {};
        fl.l_type = F_WRLCK;
        fl.l_whence = SEEK_SET;
        if (::fcntl(fd_, F_OFD_SETLK, &fl) == 0) held_ = true;
    }
    // Closing the descriptor gives the lock back; there is no separate unlock step.
    ~PublishLock() {
        if (fd_ >= 0) ::close(fd_);
    }
    bool held() const { return held_; }

private:
    int fd_ = -1;
    bool held_ = false;
};

// No default branch, so a compiler can warn when a new kind is added without a text. The empty
// string is for values outside the enumeration.
const char* kindText(vd::dav::Conflict::Kind k) {
    switch (k) {
    case vd::dav::Conflict::Kind::ChangedOnServer: return "auf dem Server geändert";
    case vd::dav::Conflict::Kind::DeletedOnServer: return "auf dem Server gelöscht";
    case vd::dav::Conflict::Kind::OnlyOnServer: return "auf dem Server schon vorhanden, nicht von hier gesendet";
    }
    return "";
}

}  // namespace

// Works in a fixed order: options, directory, URL and user, password, lock, stored state, then
// report or push. Everything up to the password is checked before the lock is taken, and the state
// is loaded only under the lock, so two runs cannot both start from the same state and overwrite
// each other's result.
int cmdCardDav(const std::vector<std::string>& args, Io io) {
    if (args.empty() || args[0] == "--help" || args[0] == "-h") {
        (args.empty() ? io.err : io.out) << kUsage;
        return args.empty() ? kFailed : kOk;
    }
    const std::string verb = args[0];
    if (verb != "push" && verb != "pull") {
        io.err << "vdadm carddav: Unbekannter Unterbefehl \"" << verb << "\".\n\n" << kUsage;
        return kFailed;
    }
    std::string dir, url, user, pwFile;
    // userGiven records that --user was present, even with an empty value: --user "" keeps the
    // INI's Benutzer from being used. An empty --url, in contrast, falls back to the INI.
    bool pwStdin = false, force = false, dryRun = false, report = false, userGiven = false;
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Advancing i here makes the loop skip the value. The reference a was bound before that
        // and still names the option. The next argument is taken as it stands, even when it begins
        // with a dash.
        auto value = [&](std::string& dst) {
            if (i + 1 >= args.size()) {
                io.err << "vdadm carddav: Zur Option " << a << " fehlt der Wert.\n";
                return false;
            }
            dst = args[++i];
            return true;
        };
        if (a == "--url") {
            if (!value(url)) return kFailed;
        } else if (a == "--user") {
            if (!value(user)) return kFailed;
            userGiven = true;
        } else if (a == "--password-file") {
            if (!value(pwFile)) return kFailed;
        } else if (a == "--password-stdin") {
            pwStdin = true;
        } else if (a == "--force" && verb == "push") {
            // Bound to the verb: pull --force matches no option branch and ends as an unknown
            // option, as does push --report.
            force = true;
        } else if (a == "--dry-run" && verb == "push") {
            dryRun = true;
        } else if (a == "--report" && verb == "pull") {
            report = true;
        } else if (a == "--help" || a == "-h") {
            io.out << kUsage;
            return kOk;
        } else if (!a.empty() && a[0] == '-') {
            io.err << "vdadm carddav: Unbekannte Option " << a << ".\n\n" << kUsage;
            return kFailed;
        } else if (dir.empty()) {
            dir = a;
        } else {
            io.err << "vdadm carddav: Zu viele Angaben (" << a << ").\n\n" << kUsage;
            return kFailed;
        }
    }
    if (verb == "pull" && !report) {
        io.err << "vdadm carddav pull: Bisher gibt es nur den Bericht (--report); Änderungen vom Server werden "
                  "nicht übernommen.\n";
        return kNotAvailable;
    }
    if (dir.empty()) {
        io.err << kUsage;
        return kFailed;
    }
    dir = withSlash(dir);
    if (!vd::db::isDataDirectory(dir)) {
        io.err << "vdadm carddav: " << dir << " ist kein Datenverzeichnis (KUNDENST.DBF fehlt).\n";
        return kFailed;
    }
    std::string ini = vd::db::findFileNoCase(dir, "Vdx.ini");
    // Without an INI file the lookups below still need a name, and the message about the missing
    // URL shows the user where the entry belongs.
    if (ini.empty()) ini = dir + "Vdx.ini";
    if (url.empty()) url = vd::GETPVPROFSTRING("CardDAV", "URL", "", ini);
    if (!userGiven) user = vd::GETPVPROFSTRING("CardDAV", "Benutzer", "", ini);
    if (url.empty()) {
        io.err << "vdadm carddav: Keine Server-Adresse: --url oder URL im Abschnitt [CardDAV] von " << ini << ".\n";
        return kFailed;
    }
    std::string pw;
    if (!pwFile.empty() && pwStdin) {
        io.err << "vdadm carddav: Entweder --password-file oder --password-stdin.\n";
        return kFailed;
    }
    if (!pwFile.empty() && !readPasswordFile(pwFile, pw, io)) return kFailed;
    // Takes one line without its line end. At end of input pw stays empty and the run goes on
    // without a password.
    if (pwStdin) std::getline(std::cin, pw);
    // A user name without a password is let through; only the reverse is refused.
    if (!pw.empty() && user.empty()) {
        io.err << "vdadm carddav: Zum Kennwort fehlt der Benutzername (--user).\n";
        return kFailed;
    }

    // Held to the end of the function, so it spans loading the state, the transfer and the last
    // save. A dry run and a report take it as well.
    PublishLock lock(dir);
    if (!lock.held()) {
        io.err << "vdadm carddav: Die Adressen werden gerade von einem anderen Arbeitsplatz veröffentlicht.\n";
        return kFailed;
    }
    auto transport = vd::dav::makeCurlTransport(user, pw);
    // Has to come after makeCurlTransport, the last place in this function that uses pw.
    for (auto& c : pw) c = 0;
    vd::dav::State state = vd::dav::loadState(dir);

    if (verb == "pull") {
        auto lines = vd::dav::pullReport(*transport, url, state);
        if (lines.empty()) io.out << "Alle Karten auf dem Server entsprechen dem zuletzt Gesendeten.\n";
        for (const auto& l : lines) io.out << l << '\n';
        return lines.empty() ? kOk : kConflicts;
    }

    std::vector<vd::dav::Card> cards;
    {
        // The session ends with this block, before push starts the transfer; cards is declared
        // outside so that it outlives the session.
        Session session(dir);
        cards = vd::dav::buildCards(state);
    }
    vd::dav::PushOptions opt;
    opt.force = force;
    opt.dryRun = dryRun;
    opt.progress = [&](const std::string& l) { io.out << l << '\n'; };
    // Lets push save the state while it is still running. A dry run gets no checkpoint and skips
    // the save below too, so the stored state stays as it was.
    if (!dryRun) opt.checkpoint = [&] { vd::dav::saveState(dir, state); };
    vd::dav::PushResult r = vd::dav::push(*transport, url, state, cards, opt);
    // Whatever went through is remembered, also when other cards failed.
    if (!dryRun && !r.book.empty()) vd::dav::saveState(dir, state);
    for (const auto& c : r.conflicts)
        io.out << "Nicht überschrieben: \"" << c.label << "\" (" << c.href << "), " << kindText(c.kind) << ".\n";
    for (const auto& e : r.errors) io.err << "vdadm carddav: " << e << '\n';
    if (r.book.empty()) {
        io.err << "vdadm carddav: " << r.message << '\n';
        return kFailed;
    }
    // A failure outranks conflicts: with both present the run returns 1, and 3 is left for runs
    // whose only findings are conflicts.
    if (!r.ok) {
        io.err << "vdadm carddav: " << r.message << '\n';
        return kFailed;
    }
    io.out << r.message << '\n';
    return r.conflicts.empty() ? kOk : kConflicts;
}

}  // namespace vdadm
