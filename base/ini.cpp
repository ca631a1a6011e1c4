#include "base/ini.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <functional>
#include <thread>

#include "util/codepage.h"

namespace vd::ini {
namespace {

constexpr std::string_view kBlanks = " \t\r\n\v\f";

// Returns a view into the caller's buffer, so the result must not outlive it.
std::string_view trim(std::string_view s) {
    size_t b = s.find_first_not_of(kBlanks);
    if (b == std::string_view::npos) return {};
    size_t e = s.find_last_not_of(kBlanks);
    return s.substr(b, e - b + 1);
}

// Leaves leading blanks alone; write relies on this to keep the indentation of a key line.
std::string_view trimRight(std::string_view s) {
    size_t e = s.find_last_not_of(kBlanks);
    return e == std::string_view::npos ? std::string_view{} : s.substr(0, e + 1);
}

// One code point of UTF-8 text (the text is valid: it went through utf8OrAnsiToUtf8).
char32_t nextChar(std::string_view s, size_t& i) {
    const unsigned char b = static_cast<unsigned char>(s[i]);
    int len = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 1;
    if (i + size_t(len) > s.size()) len = 1;
    char32_t u = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
    for (int k = 1; k < len; ++k) u = (u << 6) | (static_cast<unsigned char>(s[i + size_t(k)]) & 0x3F);
    i += size_t(len);
    return u;
}

// Case folding of the letters the old code page knew: ASCII, Latin-1 and the few others it kept
// in 0x80..0x9F. Names compare alike whichever encoding their file had.
char32_t fold(char32_t c) {
    if (c >= 'a' && c <= 'z') return c - 32;
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 32;
    switch (c) {
    case 0x161: return 0x160;
    case 0x153: return 0x152;
    case 0x17E: return 0x17D;
    case 0xFF: return 0x178;
    default: return c;
    }
}

bool iequals(std::string_view a, std::string_view b) {
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size())
        if (fold(nextChar(a, i)) != fold(nextChar(b, j))) return false;
    return i == a.size() && j == b.size();
}

// Every line of a file as UTF-8: lines written by this program are UTF-8 already, a line of an
// older file in code page 1252 is converted. Decided line by line, so that a file an older
// version partly wrote still reads right throughout.
std::string decodeLines(std::string_view c) {
    std::string out;
    out.reserve(c.size());
    size_t pos = 0;
    while (pos < c.size()) {
        size_t nl = c.find('\n', pos);
        size_t end = nl == std::string_view::npos ? c.size() : nl + 1;
        out += utf8OrAnsiToUtf8(c.substr(pos, end - pos));
        pos = end;
    }
    return out;
}

// pread takes its own offset, so the whole file is read wherever the descriptor stands. An empty
// file gives an empty string, a read error nullopt; modifyFile needs that difference so as not to
// rewrite a file it could not read.
std::optional<std::string> readAll(int fd) {
    std::string out;
    char buf[65536];
    off_t off = 0;
    for (;;) {
        ssize_t n = ::pread(fd, buf, sizeof buf, off);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        if (n == 0) break;
        out.append(buf, static_cast<size_t>(n));
        off += n;
    }
    return out;
}

std::optional<std::string> readFile(std::string_view path) {
    if (path.empty()) return std::nullopt;
    int fd = ::open(std::string(path).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    auto s = readAll(fd);
    ::close(fd);
    return s;
}

// Sets kind, name and valuePos from the line's text, which itself stays unchanged, including a
// leading UTF-8 mark. It must run again whenever the text changes; makeLine takes care of that.
void classify(Line& l, bool firstLine) {
    std::string_view t = l.text;
    size_t start = 0;
    if (firstLine && t.substr(0, 3) == "\xEF\xBB\xBF") start = 3;  // UTF-8 mark of an editor
    start = t.find_first_not_of(kBlanks, start);
    if (start == std::string_view::npos) {
        l.kind = Line::Blank;
        return;
    }
    if (t[start] == '[') {
        // Text behind the bracket is ignored, and without a closing bracket the name runs to the
        // end of the line: "[ Main ] x" and "[Main" both give "Main".
        size_t close = t.find(']', start + 1);
        l.kind = Line::Section;
        l.name = std::string(trim(t.substr(start + 1, close == std::string_view::npos
                                                          ? std::string_view::npos
                                                          : close - start - 1)));
        return;
    }
    if (t[start] == ';') {
        l.kind = Line::Comment;
        return;
    }
    l.kind = Line::Key;
    // The first '=' divides the line, so a value may contain more of them: "a=b=c" has the name
    // "a", valuePos 2 and the value "b=c".
    size_t eq = t.find('=', start);
    if (eq == std::string_view::npos) {
        l.name = std::string(trim(t.substr(start)));
    } else {
        l.name = std::string(trim(t.substr(start, eq - start)));
        l.valuePos = eq + 1;
    }
}

// Index of the first header of the section, or npos.
size_t findSection(const std::vector<Line>& lines, std::string_view section) {
    const std::string s = utf8OrAnsiToUtf8(trim(section));
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i].kind == Line::Section && iequals(lines[i].name, s)) return i;
    return std::string::npos;
}

// The index just past the section: the next header, or the number of lines for the last section.
size_t sectionEnd(const std::vector<Line>& lines, size_t header) {
    size_t i = header + 1;
    while (i < lines.size() && lines[i].kind != Line::Section) ++i;
    return i;
}

size_t findKey(const std::vector<Line>& lines, size_t header, std::string_view key) {
    const std::string k = utf8OrAnsiToUtf8(trim(key));
    size_t end = sectionEnd(lines, header);
    for (size_t i = header + 1; i < end; ++i)
        if (lines[i].kind == Line::Key && iequals(lines[i].name, k)) return i;
    return std::string::npos;
}

// The raw value of key, nullopt when the file, section or key (or its '=') is missing.
std::optional<std::string> lookup(std::string_view file, std::string_view section,
                                  std::string_view key) {
    // Reads without a lock: writers put a finished file in place by rename, so an open descriptor
    // keeps showing one consistent version.
    auto content = readFile(file);
    if (!content) return std::nullopt;
    auto lines = parse(*content);
    size_t s = findSection(lines, section);
    if (s == std::string::npos) return std::nullopt;
    size_t k = findKey(lines, s, key);
    if (k == std::string::npos || lines[k].valuePos == std::string::npos) return std::nullopt;
    return lines[k].text.substr(lines[k].valuePos);
}

// Cut to kMaxValue bytes, never inside a character.
std::string cut(std::string_view v) {
    if (v.size() <= kMaxValue) return std::string(v);
    size_t n = kMaxValue;
    while (n > 0 && (static_cast<unsigned char>(v[n]) & 0xC0) == 0x80) --n;
    return std::string(v.substr(0, n));
}

// What a read returns of a stored value: trimmed, one pair of enclosing quotes gone, cut.
std::string cook(std::string_view raw) {
    std::string_view v = trim(raw);
    // The length test keeps a lone quote character as it is. Blanks inside the quotes survive,
    // because trimming comes before the quotes are removed, and the length limit is applied last.
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        v = v.substr(1, v.size() - 2);
    return cut(v);
}

// A line break inside a name or value would split it into two lines on the next parse, so write
// refuses such text.
bool hasLineBreak(std::string_view s) {
    return s.find_first_of("\r\n") != std::string_view::npos;
}

// The reverse of parse: text and line end of each line are joined again, so unchanged lines come
// out exactly as they were read.
std::string serialize(const std::vector<Line>& lines) {
    std::string out;
    for (const auto& l : lines) {
        out += l.text;
        out += l.eol;
    }
    return out;
}

// New lines take the first line end found in the file; a new file, or one without any line end,
// gets CR LF.
std::string fileEol(const std::vector<Line>& lines) {
    for (const auto& l : lines)
        if (!l.eol.empty()) return l.eol;
    return "\r\n";
}

Line makeLine(std::string text, std::string eol, bool first = false) {
    Line l;
    l.text = std::move(text);
    l.eol = std::move(eol);
    classify(l, first);
    return l;
}

// Follows a symlink so that the rename replaces the file it points to, not the link.
std::string resolveTarget(const std::string& path) {
    // realpath fails for a file that does not exist yet; the path is then used as given, so that a
    // new file can still be created. The returned buffer comes from malloc and has to be freed.
    char* real = ::realpath(path.c_str(), nullptr);
    if (!real) return path;
    std::string r(real);
    std::free(real);
    return r;
}

// An exclusive lock of the whole file for the time of a read-change-rename, so that two
// writers do not lose each other's change. A writer that cannot get it within a few seconds
// goes ahead unlocked rather than dropping the change.
bool lockWhole(int fd) {
    // Zeroed fields matter: a length of 0 means up to the end of the file, and this lock command
    // demands a process id of 0.
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    for (int i = 0; i < 300; ++i) {
        // The lock belongs to this open file and not to the process, so two threads that each open
        // the file also exclude each other. Closing the descriptor releases it.
        if (::fcntl(fd, F_OFD_SETLK, &fl) == 0) return true;
        // These codes mean that the lock is taken or the call was interrupted, and are worth
        // another try: 300 rounds of 10 ms make about 3 seconds. Any other code ends the wait at
        // once.
        if (errno != EAGAIN && errno != EACCES && errno != EINTR) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// NotOpened stands apart from Failed because removing something from a file that is not there
// counts as success in write and has its own return code in REMPRVSECTION.
enum class Outcome { NotOpened, Unchanged, Written, Failed };

// Opens the file, reads it under the writer lock, lets edit change the text (nullopt: no
// change) and replaces the file. A missing file is created only when create is set.
Outcome modifyFile(std::string_view path,
                   bool create,
                   const std::function<std::optional<std::string>(std::optional<std::string_view>)>& edit) {
    if (path.empty()) return Outcome::NotOpened;
    const std::string target = resolveTarget(std::string(path));
    for (int attempt = 0; attempt < 20; ++attempt) {
        bool created = false;
        int fd = ::open(target.c_str(), O_RDWR | O_CLOEXEC);
        if (fd < 0 && errno == ENOENT) {
            if (!create) return Outcome::NotOpened;
            // O_EXCL makes creation a contest with one winner, so created is true only for the
            // caller that really made the file.
            fd = ::open(target.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd < 0 && errno == EEXIST) continue;  // someone else just made it
            if (fd < 0) return Outcome::Failed;
            created = true;
        } else if (fd < 0 && (errno == EACCES || errno == EROFS || errno == EPERM)) {
            // Readable but not writable: the change can only fail.
            int rfd = ::open(target.c_str(), O_RDONLY | O_CLOEXEC);
            if (rfd < 0) return Outcome::NotOpened;
            auto content = readAll(rfd);
            ::close(rfd);
            if (!content) return Outcome::Failed;
            // The edit is run just to learn whether there would be a change: if so the call has
            // failed, if not the file already is as wanted.
            return edit(*content) ? Outcome::Failed : Outcome::Unchanged;
        } else if (fd < 0) {
            return Outcome::NotOpened;
        }
        lockWhole(fd);
        // Another writer may have renamed a new file over the name while we waited.
        struct stat mine {}, now {};
        // The lock is tied to the file itself, not to its name. After another writer's rename this
        // descriptor still shows the old content, and an edit based on it would undo that writer's
        // change, so the loop starts over with the file that now has the name.
        if (::fstat(fd, &mine) != 0 || ::stat(target.c_str(), &now) != 0 ||
            mine.st_ino != now.st_ino || mine.st_dev != now.st_dev) {
            ::close(fd);
            continue;
        }
        auto content = readAll(fd);
        Outcome result;
        if (!content) {
            result = Outcome::Failed;
        } else {
            // A file made just now is passed as nullopt, so the callback can tell it from an
            // existing empty file.
            auto changed = edit(created ? std::nullopt : std::optional<std::string_view>(*content));
            if (!changed)
                result = Outcome::Unchanged;
            else
                result = replaceFile(target, *changed) ? Outcome::Written : Outcome::Failed;
        }
        // Leaves no empty file behind when the edit made no change or the write failed. This
        // happens before the close, thus before the lock is released.
        if (created && result != Outcome::Written) ::unlink(target.c_str());
        ::close(fd);
        return result;
    }
    // Reached when every attempt met a file that was created or replaced by others in between.
    return Outcome::Failed;
}

}  // namespace

std::vector<Line> parse(std::string_view content) {
    const std::string text = decodeLines(content);
    const std::string_view c = text;
    std::vector<Line> out;
    size_t pos = 0;
    while (pos < c.size()) {
        size_t nl = c.find('\n', pos);
        Line l;
        if (nl == std::string_view::npos) {
            l.text = std::string(c.substr(pos));
            pos = c.size();
        } else {
            size_t end = nl;
            if (end > pos && c[end - 1] == '\r') {
                l.eol = "\r\n";
                --end;
            } else {
                l.eol = "\n";
            }
            l.text = std::string(c.substr(pos, end - pos));
            pos = nl + 1;
        }
        classify(l, out.empty());
        out.push_back(std::move(l));
    }
    return out;
}

std::string getString(std::string_view file, std::string_view section, std::string_view key,
                      std::string_view def) {
    auto raw = lookup(file, section, key);
    if (!raw) return cut(utf8OrAnsiToUtf8(trimRight(def)));
    return cook(*raw);
}

// Reads an optional sign and then digits up to the first other character: "12abc" gives 12 and
// "abc" gives 0. The default is returned when the key is missing or its value is empty.
int getInt(std::string_view file, std::string_view section, std::string_view key, int def) {
    auto raw = lookup(file, section, key);
    if (!raw) return def;
    std::string v = cook(*raw);
    if (v.empty()) return def;
    size_t i = 0;
    bool neg = false;
    if (v[i] == '+' || v[i] == '-') neg = v[i++] == '-';
    long long n = 0;
    for (; i < v.size() && v[i] >= '0' && v[i] <= '9'; ++i) {
        n = n * 10 + (v[i] - '0');
        // Capping in each round keeps n from overflowing however many digits follow. The cap is
        // one above INT_MAX so that INT_MIN can be reached: "-3000000000" stops at 2147483648 and
        // becomes -2147483648, while the positive number is lowered to INT_MAX below.
        if (n > static_cast<long long>(INT_MAX) + 1) n = static_cast<long long>(INT_MAX) + 1;
    }
    if (neg) n = -n;
    if (n > INT_MAX) n = INT_MAX;
    return static_cast<int>(n);
}

// Gives the text behind '=' as stored, with its blanks and quotes and without the length limit.
std::optional<std::string> getRaw(std::string_view file, std::string_view section,
                                  std::string_view key) {
    return lookup(file, section, key);
}

// Names that differ only in case are listed once, in the spelling that comes first. A file that
// cannot be read gives an empty list, the same as one without sections.
std::vector<std::string> sectionNames(std::string_view file) {
    std::vector<std::string> out;
    auto content = readFile(file);
    if (!content) return out;
    for (const auto& l : parse(*content)) {
        if (l.kind != Line::Section) continue;
        bool seen = false;
        for (const auto& s : out) seen = seen || iequals(s, l.name);
        if (!seen) out.push_back(l.name);
    }
    return out;
}

std::vector<std::string> keyNames(std::string_view file, std::string_view section) {
    std::vector<std::string> out;
    auto content = readFile(file);
    if (!content) return out;
    auto lines = parse(*content);
    size_t s = findSection(lines, section);
    if (s == std::string::npos) return out;
    size_t end = sectionEnd(lines, s);
    for (size_t i = s + 1; i < end; ++i) {
        // Lines without '=' carry no value and are not listed.
        if (lines[i].kind != Line::Key || lines[i].valuePos == std::string::npos) continue;
        bool seen = false;
        for (const auto& k : out) seen = seen || iequals(k, lines[i].name);
        if (!seen) out.push_back(lines[i].name);
    }
    return out;
}

bool write(std::string_view file, std::string_view section, std::optional<std::string_view> key,
           std::optional<std::string_view> rawValue) {
    // What is written is UTF-8; a caller's text in the old code page is converted first.
    const std::string secText = utf8OrAnsiToUtf8(trim(section));
    const std::string_view sec = secText;
    std::string keyText, valueText;
    if (key) key = keyText = utf8OrAnsiToUtf8(*key);
    std::optional<std::string_view> value;
    if (rawValue) value = valueText = utf8OrAnsiToUtf8(*rawValue);
    if (sec.empty() || hasLineBreak(sec) || sec.find(']') != std::string_view::npos) return false;
    std::string_view k;
    if (key) {
        k = trim(*key);
        if (k.empty() || hasLineBreak(k) || k.find('=') != std::string_view::npos ||
            k.front() == '[' || k.front() == ';')
            return false;
    }
    if (key && value && hasLineBreak(*value)) return false;
    const bool removing = !key || !value;

    auto edit = [&](std::optional<std::string_view> content) -> std::optional<std::string> {
        auto lines = content ? parse(*content) : std::vector<Line>{};
        const std::string eol = fileEol(lines);
        size_t s = findSection(lines, sec);
        if (s == std::string::npos) {
            if (removing) return std::nullopt;
            if (!lines.empty() && lines.back().eol.empty()) lines.back().eol = eol;
            lines.push_back(makeLine("[" + std::string(sec) + "]", eol, lines.empty()));
            lines.push_back(makeLine(std::string(k) + "=" + std::string(*value), eol));
            return serialize(lines);
        }
        size_t end = sectionEnd(lines, s);
        if (!key) {
            lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(s),
                        lines.begin() + static_cast<std::ptrdiff_t>(end));
            return serialize(lines);
        }
        size_t at = findKey(lines, s, k);
        if (at != std::string::npos) {
            if (!value) {
                lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(at));
                return serialize(lines);
            }
            Line& l = lines[at];
            // Keep the line's own layout: indentation and the blanks around '='.
            std::string text;
            if (l.valuePos != std::string::npos) {
                size_t v = l.text.find_first_not_of(" \t", l.valuePos);
                text = l.text.substr(0, v == std::string::npos ? l.valuePos : v);
            } else {
                text = std::string(trimRight(l.text)) + "=";
            }
            text += *value;
            l = makeLine(std::move(text), l.eol, at == 0);
            return serialize(lines);
        }
        if (!value) return std::nullopt;
        // After the last line of the section that is not blank.
        size_t pos = end;
        while (pos > s + 1 && lines[pos - 1].kind == Line::Blank) --pos;
        std::string newEol = eol;
        if (lines[pos - 1].eol.empty()) {  // the file's last line had no line end: keep it so
            lines[pos - 1].eol = eol;
            newEol.clear();
        }
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(pos),
                     makeLine(std::string(k) + "=" + std::string(*value), newEol));
        return serialize(lines);
    };
    Outcome o = modifyFile(file, !removing, edit);
    return o == Outcome::Written || o == Outcome::Unchanged || (removing && o == Outcome::NotOpened);
}

// Numbers beyond the range of int are stored in full, but getInt returns them limited to that
// range.
bool writeInt(std::string_view file, std::string_view section, std::string_view key, long long n) {
    return write(file, section, key, std::to_string(n));
}

// Writes the content to a temporary file beside the target and renames it over the target at the
// end. Up to that rename the old file is untouched, so a failure at any step leaves it as it was.
bool replaceFile(const std::string& path, std::string_view content) {
    static std::atomic<unsigned> counter{0};
    const std::string target = resolveTarget(path);
    size_t slash = target.rfind('/');
    // The temporary file needs the target's directory, because rename does not work across file
    // systems.
    std::string dir = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? target : target.substr(slash + 1);

    mode_t mode = 0666;
    struct stat st {};
    bool existed = ::stat(target.c_str(), &st) == 0;
    if (existed) mode = st.st_mode & 07777;

    std::string tmp;
    int fd = -1;
    for (int i = 0; i < 100 && fd < 0; ++i) {
        // The process id separates programs and the counter separates calls within one. A
        // left-over file of the same name makes the open fail with EEXIST, and the loop goes on to
        // the next number.
        tmp = dir + "." + base + "." + std::to_string(::getpid()) + "." +
              std::to_string(counter++) + ".tmp";
        // When a file is being replaced, the copy starts out readable by its owner alone and gets
        // the old permissions before any content is written. A new file gets 0666 less the umask.
        fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, existed ? 0600 : mode);
        if (fd < 0 && errno != EEXIST) return false;
    }
    if (fd < 0) return false;
    bool ok = true;
    if (existed) ::fchmod(fd, mode);  // best effort: the old file's permissions
    size_t done = 0;
    while (ok && done < content.size()) {
        ssize_t n = ::write(fd, content.data() + done, content.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) ok = false;
        else done += static_cast<size_t>(n);
    }
    // The data has to be on disk before the name points to it; otherwise a crash after the rename
    // could leave an empty or partial file under the target's name.
    if (ok && ::fsync(fd) != 0) ok = false;
    if (::close(fd) != 0) ok = false;
    if (ok && ::rename(tmp.c_str(), target.c_str()) != 0) ok = false;
    if (!ok) ::unlink(tmp.c_str());
    return ok;
}

}  // namespace vd::ini

namespace vd {
namespace {

// A '[' counts as a header start when only blanks or control bytes precede it on its line.
bool firstOnLine(std::string_view c, size_t i) {
    while (i > 0) {
        unsigned char b = static_cast<unsigned char>(c[i - 1]);
        if (b == '\n' || b == '\r') return true;
        if (b > ' ') return false;
        --i;
    }
    return true;
}

}  // namespace

int REMPRVSECTION(std::string_view sectionName, std::string_view file) {
    const std::string sectionText = utf8OrAnsiToUtf8(sectionName);
    const std::string_view section = sectionText;
    auto edit = [&](std::optional<std::string_view> in) -> std::optional<std::string> {
        if (!in) return std::nullopt;
        // The file is written back as UTF-8, like every settings file of the program.
        const std::string text = ini::decodeLines(*in);
        std::string_view c = text;
        size_t header = std::string_view::npos;
        for (size_t i = c.find('['); i != std::string_view::npos; i = c.find('[', i + 1)) {
            if (firstOnLine(c, i) && i + 1 + section.size() < c.size() &&
                ini::iequals(c.substr(i + 1, section.size()), section) &&
                c[i + 1 + section.size()] == ']') {
                header = i;
                break;
            }
        }
        if (header == std::string_view::npos) return std::nullopt;
        size_t next = std::string_view::npos;
        for (size_t i = c.find('[', header + 1); i != std::string_view::npos;
             i = c.find('[', i + 1)) {
            if (firstOnLine(c, i)) {
                next = i;
                break;
            }
        }
        std::string out(c);
        if (next != std::string_view::npos) {
            out.erase(header, next - header);
            return out;
        }
        // Last section: cut at the start of the header's line and drop the line end before it
        // (CR LF or a single LF/CR), so that the line before keeps all its characters.
        size_t cutAt = header;
        while (cutAt > 0 && c[cutAt - 1] != '\n' && c[cutAt - 1] != '\r') --cutAt;
        if (cutAt >= 2 && c.substr(cutAt - 2, 2) == "\r\n")
            cutAt -= 2;
        else if (cutAt >= 1)
            cutAt -= 1;
        out.resize(cutAt);
        return out;
    };
    switch (ini::modifyFile(file, false, edit)) {
    case ini::Outcome::NotOpened: return -1;
    case ini::Outcome::Written: return 1;
    default: return 0;
    }
}

}  // namespace vd
