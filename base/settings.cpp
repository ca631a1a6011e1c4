/*
 * Settings calls dispatch on the kind of Store: a file goes to the ini functions with their
 * trimming rules, a registry pair becomes a section of one shared INI file under the user's
 * settings folder, and an empty store yields the default or a failed write. The dialog store and
 * the installation INI path are process-wide state behind one mutex, and the dialog store is
 * derived on first request if none was set. The folder functions build on GETSHELLFOLDER and the
 * executable's path, read the environment on each call and cache nothing.
 */
#include "base/settings.h"

#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <system_error>

#include "base/errlog.h"
#include "base/ini.h"

namespace vd {
namespace {

namespace fs = std::filesystem;

// Unset, empty and blank-only variables all come back as "", so callers need a single empty() test
// to move on to their fallback.
std::string env(const char* name) {
    const char* v = std::getenv(name);
    if (!v) return {};
    std::string s(v);
    size_t b = s.find_first_not_of(" \t");
    if (b == std::string::npos) return {};
    size_t e = s.find_last_not_of(" \t");
    return s.substr(b, e - b + 1);
}

// An empty path would turn into "/", the root folder, so callers rule out an empty value first.
std::string withSlash(std::string p) {
    if (p.empty() || p.back() != '/') p += '/';
    return p;
}

std::string collapseSlashes(const std::string& p) {
    std::string out;
    for (char c : p)
        if (!(c == '/' && !out.empty() && out.back() == '/')) out += c;
    return out;
}

void makeDir(const std::string& p) {
    std::error_code ec;
    fs::create_directories(p, ec);  // an error shows later, when the folder is used
}

// Numeric text as the run time converts it: blanks, sign, digits; nothing usable gives 0.
int numberOf(std::string_view s) {
    size_t i = s.find_first_not_of(" \t");
    if (i == std::string_view::npos) return 0;
    bool neg = false;
    if (s[i] == '+' || s[i] == '-') neg = s[i++] == '-';
    long long n = 0;
    // Clamping at INT_MAX + 1 after each digit keeps n far from overflowing however long the text
    // is. The extra one lets "-2147483648" come out exactly, while "2147483648" is reduced to
    // INT_MAX in the return.
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i)
        if ((n = n * 10 + (s[i] - '0')) > static_cast<long long>(INT_MAX) + 1)
            n = static_cast<long long>(INT_MAX) + 1;
    if (neg) n = -n;
    return static_cast<int>(n > INT_MAX ? INT_MAX : n);
}

// Section "Main" and key "Left" give the INI key "Main:Left". An '=' in either part makes
// ini::write refuse the value.
std::string registryValueName(std::string_view section, std::string_view key) {
    return std::string(section) + ":" + std::string(key);
}

// The mutex guards both fields. stores() does not lock, so each user takes m before touching them.
struct Stores {
    std::mutex m;
    Store dialog;
    std::string central;
};

Stores& stores() {
    static Stores s;
    return s;
}

}  // namespace

RegKey vardenoRegistryKey() { return {RegRoot::CurrentUser, "SOFTWARE\\Vardeno"}; }

std::string registryFile() {
    std::string base = GETSHELLFOLDER();
    if (base.empty()) return {};
    return base + "Vardeno/registry.ini";
}

// The root is folded into the section name so that equal paths under the two roots stay apart:
// "SOFTWARE\Vardeno" for the current user, "HKEY_LOCAL_MACHINE\SOFTWARE\Vardeno" for the machine.
std::string registrySection(const RegKey& key) {
    switch (key.root) {
    case RegRoot::CurrentUser: return key.path;
    case RegRoot::LocalMachine: return "HKEY_LOCAL_MACHINE\\" + key.path;
    }
    return key.path;
}

std::string GETPVPROFSTRINGREG(std::string_view section, std::string_view key, std::string_view def,
                               const Store& store) {
    if (const RegKey* rk = store.registry()) {
        auto v = ini::getRaw(registryFile(), registrySection(*rk), registryValueName(section, key));
        return v ? *v : std::string(def);
    }
    if (store.isFile()) return ini::getString(store.file(), section, key, def);
    return std::string(def);
}

int GETPVPROFINTREG(std::string_view section, std::string_view key, int def, const Store& store) {
    if (const RegKey* rk = store.registry()) {
        auto v = ini::getRaw(registryFile(), registrySection(*rk), registryValueName(section, key));
        // A value that is present but empty gives 0 here, whereas the INI branch gives def for it.
        return v ? numberOf(*v) : def;
    }
    if (store.isFile()) return ini::getInt(store.file(), section, key, def);
    return def;
}

bool WRITEPVPROFSTRINGREG(std::string_view section, std::string_view key,
                          std::optional<std::string_view> text, const Store& store) {
    if (const RegKey* rk = store.registry()) {
        std::string file = registryFile();
        if (file.empty()) return false;
        // ini::write creates a missing file but not its folder, so the folder has to exist before
        // the first value is stored.
        makeDir(fs::path(file).parent_path().string());
        return ini::write(file, registrySection(*rk), registryValueName(section, key), text);
    }
    if (store.isFile()) return ini::write(store.file(), section, key, text);
    return false;
}

std::string GETPVPROFSTRING(std::string_view section, std::string_view key, std::string_view def,
                            std::string_view file) {
    return ini::getString(file, section, key, def);
}

int GETPVPROFINT(std::string_view section, std::string_view key, int def, std::string_view file) {
    return ini::getInt(file, section, key, def);
}

bool WRITEPVPROFSTRING(std::string_view section, std::optional<std::string_view> key,
                       std::optional<std::string_view> value, std::string_view file) {
    return ini::write(file, section, key, value);
}

bool WRITE_PVPROFINT(std::string_view section, std::string_view key, long long n,
                     std::string_view file) {
    return ini::writeInt(file, section, key, n);
}

// Setting an empty Store makes the next DLGGETINIFILENAME with a name derive the default again.
void DLGSETINIFILENAME(Store store) {
    std::lock_guard lock(stores().m);
    stores().dialog = std::move(store);
}

Store DLGGETINIFILENAME(std::string_view name) {
    {
        std::lock_guard lock(stores().m);
        if (!stores().dialog.isNone() || name.empty()) return stores().dialog;
    }
    // The paths are worked out without the lock, since GETINIPFAD touches the disk. Another thread
    // may set a store meanwhile, hence the second isNone() test: the store set first wins and this
    // result is dropped.
    Store s(GETINIPFAD(name) + std::string(name) + ".ini");
    std::string central = programDir() + std::string(name) + ".INI";
    std::lock_guard lock(stores().m);
    if (stores().dialog.isNone()) {
        stores().dialog = s;
        // Both paths change under one lock, so the derived store and its installation INI appear
        // together. This replaces a central path set earlier.
        stores().central = central;
    }
    return stores().dialog;
}

void DLGSETCENTINIFILENAME(std::string file) {
    std::lock_guard lock(stores().m);
    stores().central = std::move(file);
}

std::string DLGGETCENTINIFILENAME() {
    std::lock_guard lock(stores().m);
    return stores().central;
}

std::string GETSHELLFOLDER(bool /*longName*/) {
    std::string base = env("XDG_CONFIG_HOME");
    if (!base.empty() && base.front() != '/') base.clear();  // only absolute paths count
    if (base.empty()) {
        std::string home = env("HOME");
        if (!home.empty()) base = withSlash(home) + ".config";
    }
    if (base.empty()) {
        QW_ERRLOG("Fehler in GetShellFolder()", LogValue("Userpfad konnte nicht ermittelt werden."));
        return {};
    }
    return withSlash(base);
}

// Asking for the path also creates the folder, even if the caller only wants to read.
std::string GETINIPFAD(std::optional<std::string_view> sub, bool use) {
    if (!use) return {};
    std::string base = GETSHELLFOLDER();
    if (base.empty()) return {};
    std::string name = sub && !sub->empty() ? std::string(*sub) : programBaseName();
    std::string dir = base + name + "/";
    makeDir(dir);
    return dir;
}

std::string GETTEMPPATH() {
    std::string t = env("TMPDIR");
    if (t.empty()) t = "/tmp";
    return withSlash(t);
}

std::string GETTMPPFAD(std::optional<std::string_view> sub, bool home) {
    std::string base;
    if (home) {
        base = env("HOMESHARE");
        if (base.empty()) base = GETSHELLFOLDER();
    }
    std::string result;
    if (!base.empty()) {
        base = withSlash(base);
        std::string name = sub && !sub->empty() ? std::string(*sub) : programBaseName();
        // One call creates both levels. With HOMESHARE "/srv//u" and sub "vd" the result is
        // "/srv/u/vd/TEMP/", the doubled slash being removed at the end.
        makeDir(base + name + "/TEMP");
        result = base + name + "/TEMP/";
    } else {
        result = GETTEMPPATH();
    }
    return withSlash(collapseSlashes(result));
}

std::string programPath() {
    std::error_code ec;
    fs::path p = fs::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : p.string();
}

std::string programDir() {
    std::string dir = env("VARDENO_DIR");
    if (!dir.empty()) {
        std::error_code ec;
        // A relative VARDENO_DIR is resolved against the current directory at each call, so a
        // later change of directory changes the result. Normalising works on the text alone:
        // "/opt/vd/../data" becomes "/opt/data/".
        fs::path abs = fs::absolute(dir, ec);
        return withSlash(ec ? dir : abs.lexically_normal().string());
    }
    std::string exe = programPath();
    size_t slash = exe.rfind('/');
    // An unreadable link leaves exe empty, and the current directory then stands in.
    if (slash == std::string::npos) return "./";
    return exe.substr(0, slash + 1);
}

std::string programBaseName() {
    std::string exe = programPath();
    size_t slash = exe.rfind('/');
    std::string base = slash == std::string::npos ? exe : exe.substr(slash + 1);
    // Only a dot exactly fourth from the end counts: "foo.exe" becomes "foo", "foo.so" stays. The
    // size test keeps a name such as ".exe" from becoming empty.
    if (base.size() > 4 && base[base.size() - 4] == '.') base.resize(base.size() - 4);
    return base;
}

}  // namespace vd
