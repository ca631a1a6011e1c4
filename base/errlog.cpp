/*
 * Turns error descriptions into text records and writes them to a log file, and keeps a per-thread
 * chain of active routines for traces. Event records pass through QW_ERRLOG, which renders the
 * detail, drops repeats, writes the file and tells a failure handler when writing fails. Fatal
 * records are built line by line from a FatalReport and go out through the same file writer.
 * Settings, handler, the set of logged pairs and the program stamp live in one state object behind
 * a mutex that is not recursive, so no function here may call another locking one while holding
 * it. The call chain needs no lock, as it is thread-local.
 */
#include "base/errlog.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iostream>
#include <mutex>
#include <set>
#include <utility>

#include "base/settings.h"

namespace vd {

// ---- Values ----------------------------------------------------------------------------

char LogValue::typeLetter() const {
    // std::visit needs a call operator that fits each alternative of the variant, so a new
    // alternative in LogValue::Variant needs its letter here too. Both number types share 'N',
    // while LogOther supplies its own letter.
    struct Letter {
        char operator()(std::monostate) const { return 'U'; }
        char operator()(const std::string&) const { return 'C'; }
        char operator()(long long) const { return 'N'; }
        char operator()(double) const { return 'N'; }
        char operator()(bool) const { return 'L'; }
        char operator()(Date) const { return 'D'; }
        char operator()(const List&) const { return 'A'; }
        char operator()(LogOther o) const { return o.type; }
    };
    return std::visit(Letter{}, v_);
}

// The empty date gives blanks around the points in the same ten columns as a real date, so columns
// stay aligned.
std::string dateText(Date d) {
    if (d.empty()) return "  .  .    ";
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d.%02d.%04d", d.day(), d.month(), d.year());
    return buf;
}

namespace {

// Strips blanks only, not tabs or line ends; text made of nothing but blanks becomes empty.
std::string trimmed(std::string_view s) {
    size_t b = s.find_first_not_of(' ');
    if (b == std::string_view::npos) return {};
    size_t e = s.find_last_not_of(' ');
    return std::string(s.substr(b, e - b + 1));
}

// to_chars gives the shortest text that reads back as the same double, independent of the locale:
// 2.0 becomes "2" and 0.1 becomes "0.1". It writes no terminating zero, so the string is built
// from the end pointer.
std::string numberText(double d) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, d);
    return std::string(buf, r.ptr);
}

}  // namespace

// Tries one alternative after the other; none, lists and LogOther match nothing and come out as
// empty text. Callers that must tell these from an empty string have to look at the type
// themselves.
std::string valueText(const LogValue& v) {
    const auto& x = v.get();
    if (auto s = std::get_if<std::string>(&x)) return *s;
    if (auto n = std::get_if<long long>(&x)) return std::to_string(*n);
    if (auto d = std::get_if<double>(&x)) return numberText(*d);
    if (auto b = std::get_if<bool>(&x)) return *b ? ".T." : ".F.";
    if (auto dt = std::get_if<Date>(&x)) return dateText(*dt);
    return {};
}

std::string detailText(const LogValue& detail) {
    const auto& x = detail.get();
    if (detail.isNone()) return "?";
    if (std::holds_alternative<long long>(x) || std::holds_alternative<double>(x))
        return trimmed(valueText(detail));
    if (std::holds_alternative<bool>(x) || std::holds_alternative<std::string>(x))
        return valueText(detail);
    if (auto list = std::get_if<LogValue::List>(&x)) {
        std::string out;
        // Elements are numbered from 1. A nested list or a LogOther adds its number and nothing
        // else: a list of the text " a " and an inner list gives "1: a | 2: ".
        for (size_t i = 0; i < list->size(); ++i) {
            const LogValue& e = (*list)[i];
            const auto& ex = e.get();
            out += std::to_string(i + 1) + ": ";
            if (std::holds_alternative<std::string>(ex) || std::holds_alternative<long long>(ex) ||
                std::holds_alternative<double>(ex) || std::holds_alternative<Date>(ex))
                out += trimmed(valueText(e)) + " | ";
            else if (e.isNone())
                out += "NIL";
            else if (std::holds_alternative<bool>(ex))
                out += valueText(e);
        }
        return out;
    }
    return "??";
}

// ---- Run state -------------------------------------------------------------------------

namespace {

// Shared by all threads; m guards the other members. logged holds the description and detail of
// records that reached the file, and stamp is empty until programStamp has built it.
struct RunState {
    std::mutex m;
    ErrLogSettings settings;
    ErrLogFailureHandler failure;
    std::set<std::pair<std::string, std::string>> logged;
    std::string stamp;
};

// A function-local static is set up on first use, and that setup is thread-safe, so logging also
// works from constructors of other static objects.
RunState& run() {
    static RunState s;
    return s;
}

// The messages separate their lines with a lone CR, which on a terminal would overwrite the same
// line, so it becomes LF here.
void defaultFailure(const std::string& text, const std::string& title) {
    std::string t = text;
    for (char& c : t)
        if (c == '\r') c = '\n';
    std::cerr << title << ":\n" << t << std::endl;
}

struct Now {
    std::string date;
    std::string time;
};

// localtime_r fills a caller-owned struct, so threads do not share a buffer as they would with
// localtime. tm_mon counts from 0 and tm_year from 1900: a tm_mon of 0 and a tm_year of 125 print
// as month 01 and year 2025.
Now now() {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    char d[48], h[48];
    std::snprintf(d, sizeof d, "%02d.%02d.%04d", tm.tm_mday, tm.tm_mon + 1, tm.tm_year + 1900);
    std::snprintf(h, sizeof h, "%02d:%02d:%02d", tm.tm_hour, tm.tm_min, tm.tm_sec);
    return {d, h};
}

// File date and time of the executable.
Now programFileTime() {
    struct stat st {};
    // When the file cannot be examined both texts are empty, and the callers print the path
    // without a date.
    if (::stat(programPath().c_str(), &st) != 0) return {"", ""};
    std::tm tm{};
    localtime_r(&st.st_mtime, &tm);
    char d[48], h[48];
    std::snprintf(d, sizeof d, "%02d.%02d.%04d", tm.tm_mday, tm.tm_mon + 1, tm.tm_year + 1900);
    std::snprintf(h, sizeof h, "%02d:%02d:%02d", tm.tm_hour, tm.tm_min, tm.tm_sec);
    return {d, h};
}

// write may take fewer bytes than offered, so the loop goes on from what is done. An interrupted
// call is repeated; a return of 0 counts as failure, since otherwise the loop might never end.
bool writeAll(int fd, std::string_view data) {
    size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// CannotCreate means that no output file could be opened, which lets writeWithFallback try another
// name. WriteError means that the output was opened but the record did not get through.
enum class WriteResult { Ok, CannotCreate, WriteError };

// Append off: the record replaces the file. Append on with an existing file: the record goes
// into "_error.txt" next to it, the old content behind it, and that file takes the log's name,
// so the newest record comes first. The old log is left alone until the new one is complete.
WriteResult writeLog(const std::string& name, std::string_view record, bool append) {
    struct stat st {};
    // Without append, or when there is no log to be found yet, the record is written straight into
    // the file and no temporary one is needed.
    if (!append || ::stat(name.c_str(), &st) != 0) {
        int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (fd < 0) return WriteResult::CannotCreate;
        bool ok = writeAll(fd, record);
        // close stands first so that it runs even after a failed write. Its result counts because
        // some file systems report a write error only then.
        ok = ::close(fd) == 0 && ok;
        return ok ? WriteResult::Ok : WriteResult::WriteError;
    }
    size_t slash = name.rfind('/');
    // The temporary file has to be in the log's own directory, because rename cannot cross file
    // systems. "logs/error.log" gives "logs/_error.txt", and a name without a slash gives
    // "_error.txt" in the current directory.
    std::string tmp = (slash == std::string::npos ? std::string() : name.substr(0, slash + 1)) +
                      "_error.txt";
    int out = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (out < 0) return WriteResult::CannotCreate;
    bool ok = writeAll(out, record);
    int in = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    // The log was there a moment ago, so failing to open it counts as an error; going on would
    // replace the old records with the new one alone.
    if (in < 0) ok = false;
    char buf[65536];
    // Copies the old log behind the new record. Reading 0 bytes is the normal end and leaves ok
    // set, while a read error clears it, so a partial copy never takes the log's name.
    while (ok) {
        ssize_t n = ::read(in, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) ok = false;
        if (n <= 0) break;
        ok = writeAll(out, std::string_view(buf, static_cast<size_t>(n)));
    }
    if (in >= 0) ::close(in);
    ok = ::close(out) == 0 && ok;
    // rename swaps the files in one step: whoever opens the log name gets either the old log or
    // the complete new one.
    if (ok && ::rename(tmp.c_str(), name.c_str()) != 0) ok = false;
    if (!ok) {
        ::unlink(tmp.c_str());
        return WriteResult::WriteError;
    }
    return WriteResult::Ok;
}

// The configured file, or "error.log" when that cannot be created.
WriteResult writeWithFallback(const ErrLogSettings& s, std::string_view record) {
    WriteResult r = writeLog(s.fileName, record, s.append);
    // Only a file that could not be created leads to the second try, and not when the configured
    // name already is "error.log". After a write error the result is passed on as it is.
    if (r == WriteResult::CannotCreate && s.fileName != "error.log")
        r = writeLog("error.log", record, s.append);
    return r;
}

}  // namespace

void setErrLogSettings(ErrLogSettings s) {
    std::lock_guard lock(run().m);
    run().settings = std::move(s);
}

// Hands out a copy made under the lock, so the caller can go on using it while another thread
// changes the settings.
ErrLogSettings errLogSettings() {
    std::lock_guard lock(run().m);
    return run().settings;
}

void setErrLogFailureHandler(ErrLogFailureHandler h) {
    std::lock_guard lock(run().m);
    run().failure = std::move(h);
}

// Clears just the record of what was logged; settings, failure handler and the program stamp stay.
void resetErrLogRun() {
    std::lock_guard lock(run().m);
    run().logged.clear();
}

// The file is examined with the lock released, so slow disk access does not hold up other threads.
// Two threads may both build the stamp on first use; the later one simply stores its text over the
// first.
std::string programStamp() {
    {
        std::lock_guard lock(run().m);
        if (!run().stamp.empty()) return run().stamp;
    }
    Now ft = programFileTime();
    std::string stamp = programPath() + " vom " + ft.date + " " + ft.time;
    std::lock_guard lock(run().m);
    run().stamp = stamp;
    return stamp;
}

// ---- Event records ---------------------------------------------------------------------

ErrLogResult QW_ERRLOG(std::string_view description, const LogValue& detail, const ErrLogHint& hint) {
    std::string desc(description);
    std::string det = "???";
    Now t{};
    std::string stamp;
    try {
        det = detailText(detail);
        // Must come before the lock below is taken, because programStamp locks the same mutex.
        stamp = programStamp();
        t = now();
        ErrLogSettings s;
        {
            std::lock_guard lock(run().m);
            // Asked before the enabled switch, so a pair logged earlier gives Repeated even while
            // logging is off.
            if (run().logged.count({desc, det})) return ErrLogResult::Repeated;
            s = run().settings;
        }
        // A suppressed event is not entered in logged; once the switch is on again, the same event
        // can still be written.
        if (!s.enabled) return ErrLogResult::Disabled;
        // The hint runs without the lock, so it may call functions of this log itself. If it
        // throws, the record is not written and the failure message follows.
        if (hint && det.find("DosCode 6313 SubCode 6306") != std::string::npos)
            hint("ADS-Fehler, vermutlich ");
        std::string record = "*** Programmereignis am: " + t.date + " " + t.time + " in " + stamp +
                             " ***\r\n" + "Beschreibung: " + desc + " , " + det + "\r\n" +
                             std::string(68, '-') + "\r\n\r\n";
        if (writeWithFallback(s, record) == WriteResult::Ok) {
            std::lock_guard lock(run().m);
            // Entered only after a successful write, so an event whose record failed is tried
            // again the next time it occurs.
            run().logged.insert({desc, det});
            return ErrLogResult::Written;
        }
    } catch (...) {
        // fall through to the failure message
    }
    try {
        // An empty date shows that the first stage failed before it took the time.
        if (t.date.empty()) t = now();
        std::string text =
            "Fehler, beim Versuch einer Fehlerprotokollierung\rPlattenzugriffsproblem?\r"
            "Dies sollte protokolliert werden:\rProgrammereignis am: " +
            t.date + " " + t.time + " in " + stamp + "\r" + "Beschreibung: " +
            (desc.empty() ? std::string("???") : desc) + "\r" + (det.empty() ? std::string("???") : det);
        // The handler is copied out under the lock and called after its release. It may therefore
        // set another handler or log something without blocking itself.
        ErrLogFailureHandler h;
        {
            std::lock_guard lock(run().m);
            h = run().failure;
        }
        if (h)
            h(text, "Fehler in QW_ERRLOG");
        else
            defaultFailure(text, "Fehler in QW_ERRLOG");
    } catch (...) {
    }
    // Also reached when the handler throws, as the empty catch above swallows that.
    return ErrLogResult::Failed;
}

ErrLogResult WRITEERRLOG(std::string_view name, std::string_view text) {
    try {
        // Date and time become part of the detail, so the same warning one second later is a new
        // pair for QW_ERRLOG and is not held back as Repeated.
        Now t = now();
        std::string detail;
        if (name != "XXXXX")
            detail = "Kalter Ausstieg von " + std::string(name) + "festgestellt: " + t.date + " " +
                     t.time + " (" + std::string(text) + ")";
        else
            detail = std::string(text) + " " + t.date + " " + t.time;
        return QW_ERRLOG("Warnung", LogValue(detail));
    } catch (...) {
        return ErrLogResult::Failed;
    }
}

// ---- Fatal errors ----------------------------------------------------------------------

std::string ERRORMESSAGE(const ErrorInfo& e) {
    std::string out = e.severity > 1 ? "Error" : "Warning";
    out += " ";
    out += e.subSystem.empty() ? "???" : e.subSystem;
    out += e.subCode ? "/" + std::to_string(*e.subCode) : "/???";
    if (auto d = std::get_if<std::string>(&e.description.get())) out += "  " + *d;
    if (!e.fileName.empty())
        out += ": " + e.fileName;
    else if (!e.operation.empty())
        out += ": " + e.operation;
    return out;
}

std::string ARGUMENTS(const ErrorInfo& e) {
    std::string out;
    for (size_t i = 0; i < e.args.size(); ++i) {
        char pos[24];
        // Two columns for the position keep the brackets aligned up to 99 arguments.
        std::snprintf(pos, sizeof pos, "%2zu", i + 1);
        out += " [" + std::string(pos) + "] = Type: " + e.args[i].typeLetter();
        // A list or LogOther argument still gets " Val: ", with empty text behind it.
        if (!e.args[i].isNone()) out += " Val: " + valueText(e.args[i]);
    }
    return out;
}

namespace {

// Fills up to 19 characters with dots, so values start in column 22: "User" gets 15 dots. Longer
// names are not cut and push their value to the right.
std::string label(std::string_view name) {
    std::string out(name);
    if (out.size() < 19) out.append(19 - out.size(), '.');
    return out + ": ";
}

// With an odd remainder the extra fill character goes to the right: 4 characters in a width of 9
// get 2 on the left and 3 on the right. Text as wide as the width or wider comes back unchanged.
std::string centred(std::string_view text, int width, char fill) {
    if (width <= static_cast<int>(text.size())) return std::string(text);
    size_t pad = static_cast<size_t>(width) - text.size();
    return std::string(pad / 2, fill) + std::string(text) + std::string(pad - pad / 2, fill);
}

// A heading over the full console width; without a console the plain text and a blank.
std::string heading(std::string_view text, int consoleWidth) {
    if (consoleWidth > 0) return centred(text, consoleWidth, '-');
    return std::string(text) + " ";
}

// A line number in the picture "999,999".
std::string lineNumber(int n) {
    // The range check also protects the padding below: 999999 gives "999,999", exactly 7
    // characters, so 7 minus the length cannot go negative.
    if (n < 0 || n > 999999) return "*******";
    std::string digits = std::to_string(n);
    std::string out;
    for (size_t i = 0; i < digits.size(); ++i) {
        // A comma goes in wherever a multiple of three digits is left: for 1234 that is at i = 1
        // with 3 left, giving "  1,234".
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return std::string(7 - out.size(), ' ') + out;
}

std::string userName() {
    struct passwd pw {}, *res = nullptr;
    char buf[4096];
    // getpwuid_r returns 0 with a null res when the user has no entry, so both are tested. pw_name
    // points into buf, and the returned string copies it before buf goes away.
    if (::getpwuid_r(::getuid(), &pw, buf, sizeof buf, &res) == 0 && res && res->pw_name &&
        *res->pw_name)
        return res->pw_name;
    if (const char* u = std::getenv("USER"); u && *u) return u;
    return "??????";
}

std::string hostName() {
    char buf[256] = {};
    // One byte less than the buffer keeps the last one zero, since gethostname need not terminate
    // a name it had to cut.
    if (::gethostname(buf, sizeof buf - 1) != 0) return "";
    return buf;
}

std::string freeMemory() {
    std::ifstream in("/proc/meminfo");
    std::string key;
    long long kb = 0;
    std::string unit;
    // Reads key, number and unit in step, so "MemAvailable: 812 kB" becomes "812 KB". If the entry
    // is not found before the reading stops, the result is empty.
    while (in >> key >> kb >> unit)
        if (key == "MemAvailable:") return std::to_string(kb) + " KB";
    return "";
}

std::string currentDir() {
    char buf[4096];
    return ::getcwd(buf, sizeof buf) ? std::string(buf) : std::string();
}

// The mount point that holds the current directory: what a drive was.
std::string currentDisk(const std::string& cwd) {
    std::ifstream in("/proc/self/mounts");
    std::string dev, mnt, rest, best = "/";
    while (in >> dev >> mnt && std::getline(in, rest)) {
        std::string m;  // undo the octal escapes of blanks and the like
        for (size_t i = 0; i < mnt.size(); ++i) {
            // An escape is a backslash and three octal digits: "/mnt/a\040b" becomes "/mnt/a b".
            // The length test makes sure that all three are there.
            if (mnt[i] == '\\' && i + 3 < mnt.size()) {
                m += static_cast<char>(std::strtol(mnt.substr(i + 1, 3).c_str(), nullptr, 8));
                i += 3;
            } else {
                m += mnt[i];
            }
        }
        // The character after the prefix has to be a slash, so "/data" holds "/data/x" but not
        // "/database".
        bool inside = cwd == m || (cwd.size() > m.size() && cwd.compare(0, m.size(), m) == 0 &&
                                   (m == "/" || cwd[m.size()] == '/'));
        if (inside && m.size() > best.size()) best = m;
    }
    return best;
}

std::string osText() {
    struct utsname u {};
    if (::uname(&u) != 0) return "Linux";
    return std::string(u.sysname) + " " + u.release + " " + u.machine;
}

// Clang defines __GNUC__ as well, so it must be asked for first.
std::string compilerText() {
#if defined(__clang__)
    return "Clang " __clang_version__;
#elif defined(__GNUC__)
    return "GCC " __VERSION__;
#else
    return "C++";
#endif
}

std::string runtimeVersion() {
#ifdef VD_VERSION
    return VD_VERSION;
#else
    return "";
#endif
}

}  // namespace

// Collects lines without their ends and adds CR LF in one place at the bottom. A line pushed here
// must therefore not bring its own line end.
std::string fatalRecordText(const FatalReport& r) {
    const ErrorInfo& e = r.error;
    std::vector<std::string> l;
    Now t = now();
    Now ft = programFileTime();
    std::string user = userName();
    std::string cwd = currentDir();

    l.push_back(centred(" Vardeno Error Log ", 79, '-'));
    l.push_back("");
    l.push_back(label("User") + (r.krz.empty() ? user : r.krz + "  " + user));
    l.push_back(label("Date") + t.date);
    l.push_back(label("Time") + t.time);
    l.push_back("");
    l.push_back(label("Application name") + programPath() + " from " + ft.date + " " + ft.time);
    l.push_back(label("Workstation name") + hostName());
    l.push_back(label("Available memory") + freeMemory());
    l.push_back(label("Current disk") + currentDisk(cwd));
    l.push_back(label("Current directory") + cwd);
    l.push_back("");
    l.push_back(label("Operating system") + osText());
    l.push_back(label("Quenlark version") + runtimeVersion());
    // The preprocessor sets both macros when this source file is compiled, so the line shows that
    // moment and not the time of linking.
    l.push_back(label("Quenlark built on") + __DATE__ + " " + __TIME__);
    l.push_back(label("C/C++ compiler") + compilerText());
    l.push_back("");
    l.push_back("Current Area ......:" + std::to_string(r.currentArea));
    l.push_back("");
    l.push_back("");
    l.push_back(heading("Detailed Work Area Items", r.consoleWidth));
    l.push_back("");
    for (const auto& a : r.areas) {
        l.push_back(label("Work Area No ") + std::to_string(a.slot));
        l.push_back(label("Alias ") + a.alias);
        l.push_back(label("Current Recno ") + std::to_string(a.recno));
        l.push_back(label("Current Filter ") + a.filter);
        l.push_back(label("Relation Exp. ") + a.relation);
        // Order number 0 is printed alone; any other number is followed by the order's name in
        // parentheses.
        l.push_back(label("Index Order ") + std::to_string(a.orderNo) +
                    (a.orderNo != 0 ? " (" + a.orderName + ")" : std::string()));
        l.push_back(label("Active Key ") + a.key);
        l.push_back("");
    }
    l.push_back("");
    l.push_back(heading(" Internal Error Handling Information  ", r.consoleWidth));
    l.push_back("");
    l.push_back(label("Subsystem Call ") + e.subSystem);
    l.push_back(label("System Code ") + (e.subCode ? std::to_string(*e.subCode) : std::string()));
    l.push_back(label("Default Status ") + (e.canDefault ? ".T." : ".F."));
    l.push_back(label("Description ") + valueText(e.description));
    l.push_back(label("Operation ") + e.operation);
    l.push_back(label("Arguments ") + ARGUMENTS(e));
    l.push_back(label("Involved File ") + e.fileName);
    l.push_back(label("Dos Error Code ") + std::to_string(e.osCode));
    l.push_back("");
    l.push_back(" Trace Through:");
    l.push_back("----------------");
    for (const auto& c : r.chain) {
        std::string routine = c.routine;
        // Pads the routine name to 21 columns so that the line numbers stand below each other;
        // longer names are not cut.
        if (routine.size() < 21) routine.append(21 - routine.size(), ' ');
        l.push_back(routine + " : " + lineNumber(c.line) + " in Module: " + c.file);
    }
    l.push_back("");
    l.push_back("");

    std::string out;
    for (const auto& line : l) out += line + "\r\n";
    return out;
}

// The text is stored before the write starts, so the caller gets it even when the disk fails; it
// is empty if building it threw. The enabled switch is not asked here, and the write result is
// dropped.
std::string LOGERROR(const FatalReport& r) {
    std::string text;
    try {
        text = fatalRecordText(r);
        writeWithFallback(errLogSettings(), text);
    } catch (...) {
        // The program ends anyway; a failing record must not stop that.
    }
    return text;
}

// The first matching rule wins, and the permission flags are part of the rules: code 41 without
// canRetry, or code 21 with OS code 32 but without canDefault, ends as Fatal.
ErrorAction defErrorAction(const ErrorInfo& e) {
    if (e.genCode == 5) return ErrorAction::YieldZero;
    if (e.genCode == 41 && e.canRetry) return ErrorAction::Retry;
    if ((e.genCode == 21 && e.osCode == 32 && e.canDefault) || (e.genCode == 40 && e.canDefault))
        return ErrorAction::NetworkFailure;
    return ErrorAction::Fatal;
}

std::string defErrorMessage(const ErrorInfo& e) {
    std::string out = ERRORMESSAGE(e);
    if (!e.args.empty()) out += " Arguments: (" + ARGUMENTS(e) + ")";
    if (e.osCode != 0) out += " (DOS Error " + std::to_string(e.osCode) + ")";
    return out;
}

// Expects the failing routine first, the order GETCALLSTACK delivers; the first entry gets the
// "Error at" prefix and the others "Called from".
std::vector<std::string> defErrorTrace(const std::vector<CallLevel>& chain) {
    std::vector<std::string> out;
    for (size_t i = 0; i < chain.size(); ++i)
        out.push_back(std::string(i == 0 ? "Error at ...: " : "Called from: ") + chain[i].routine + "(" +
                      std::to_string(chain[i].line) + ") in Module:" + chain[i].file);
    return out;
}

std::string SHELLEXEC_ERROR(long long code) {
    switch (code) {
    case 0: return "Zuwenig Speicher, ausführbare Datei war zerstört, Relokationswerte waren ungültig";
    case 2: return "Datei wurde nicht gefunden.";
    case 3: return "Verzeichnis wurde nicht gefunden.";
    case 5:
        return "Fehler beim gemeinsamen Zugriff auf eine Datei im Netz oder Fehler beim Zugriff auf "
               "eine gesperrte Datei im Netz.";
    case 6: return "Bibliothek forderte separate Datensegmente für jede Task an.";
    case 8: return "Zuwenig Speicher, um die Anwendung zu starten.";
    case 10: {
        struct utsname u {};
        std::string major = "?";
        if (::uname(&u) == 0) {
            std::string rel = u.release;
            // Takes the part before the first point: a release of "6.1.0" gives "6". Without a
            // point, find returns npos and the whole release is used.
            major = rel.substr(0, rel.find('.'));
        }
        return "Falsche Windows-Version (Version: " + major + ").";
    }
    case 11:
        return "Ungültige ausführbare Datei. Entweder keine Windows-Anwendung oder Fehler in der "
               "EXE-Datei.";
    case 12: return "Anwendung für ein anderes Betriebssystem.";
    case 13: return "Anwendung für MS-DOS 4.0.";
    case 14: return "Typ der ausführbaren Datei unbekannt.";
    case 15:
        return "Versuch, eine Real-Mode-Anwendung (für eine frühere Windows-Version) zu laden.";
    case 16:
        return "Versuch, eine zweite Instanz einer ausführbaren Datei mit mehreren Datensegmenten "
               "die nicht als nur lesbar gekennzeichnet waren, zu laden.";
    case 19:
        return "Versuch, eine komprimierte ausführbare Datei zu laden.\rDie Datei muß dekomprimiert "
               "werden, bevor sie geladen werden kann.";
    case 20:
        return "Ungültige dynamische Linkbibliothek (DLL).\rEine der DLLs, die benötigt wurde, um "
               "die Anwendung auszuführen, war beschädigt.";
    default: return "Ein Unbekannter Fehler ist aufgetreten. (" + std::to_string(code) + ")";
    }
}

// ---- Call chain ------------------------------------------------------------------------

namespace {
// Outermost routine first, the current one last. Being per thread, it shows nothing of routines
// that run in other threads.
thread_local std::vector<CallLevel> tChain;

std::string baseName(const char* file) {
    std::string f = file ? file : "";
    size_t slash = f.rfind('/');
    return slash == std::string::npos ? f : f.substr(slash + 1);
}
}  // namespace

// index_ is set before the push, so it is the position of this scope's own entry. Null pointers
// for routine or file become empty text.
TraceScope::TraceScope(const char* routine, const char* file, int line) : index_(tChain.size()) {
    tChain.push_back({baseName(file), routine ? routine : "", line});
}

// Removes the last entry, whichever scope it belongs to. Scopes must therefore end in reverse
// order of their creation and on the thread that made them, as local variables do.
TraceScope::~TraceScope() {
    if (!tChain.empty()) tChain.pop_back();
}

// Uses the stored position, so an outer scope can update its line while inner scopes are still
// open.
void TraceScope::setLine(int line) {
    if (index_ < tChain.size()) tChain[index_].line = line;
}

// Copies from the back of the chain: with A, B, C registered in that order and a depth of 2 the
// result is C, B. A depth of 0 or less gives an empty list, and the copies stay valid after the
// scopes have ended.
std::vector<CallLevel> GETCALLSTACK(int depth) {
    std::vector<CallLevel> out;
    for (auto it = tChain.rbegin(); it != tChain.rend() && static_cast<int>(out.size()) < depth; ++it)
        out.push_back(*it);
    return out;
}

}  // namespace vd
