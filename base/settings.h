#pragma once
// base/: INI files, the settings stores, the text table and the error log.
// Uses util only.
//
// The three settings stores (user INI vd.ini, installation INI, dialog-settings store) and the
// directories the program works with. Every directory value ends with '/'.
//
// Registry pairs (root, key path) live in one INI file: a pair is the section of
// $XDG_CONFIG_HOME/Vardeno/registry.ini named by its key path, and each value is a key
// "section:key" in it. Values are UTF-8 text, as in the INI files (an older file in code page
// 1252 still reads right; see base/ini.h).
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace vd {

enum class RegRoot { CurrentUser, LocalMachine };

struct RegKey {
    RegRoot root = RegRoot::CurrentUser;
    std::string path;  // e.g. "SOFTWARE\\Vardeno"
    bool operator==(const RegKey&) const = default;
};

// HKEY_CURRENT_USER "SOFTWARE\Vardeno": the dialog-settings store of this program.
RegKey vardenoRegistryKey();

// A settings store: none, an INI file path, or a registry pair.
class Store {
public:
    Store() = default;
    Store(std::string file) : v_(std::move(file)) {}
    Store(const char* file) : v_(std::string(file)) {}
    Store(RegKey key) : v_(std::move(key)) {}

    bool isNone() const { return std::holds_alternative<std::monostate>(v_); }
    bool isFile() const { return std::holds_alternative<std::string>(v_); }
    bool isRegistry() const { return std::holds_alternative<RegKey>(v_); }
    // The INI path ("" unless isFile()) / the registry pair (nullptr unless isRegistry()).
    std::string file() const { return isFile() ? std::get<std::string>(v_) : std::string(); }
    const RegKey* registry() const { return std::get_if<RegKey>(&v_); }

    bool operator==(const Store&) const = default;

private:
    std::variant<std::monostate, std::string, RegKey> v_;
};

// The file that holds registry pairs ("" when the user's settings folder is unknown) and the
// section a pair maps to.
std::string registryFile();
std::string registrySection(const RegKey& key);

// Store accessors. An INI store reads with the INI rules (trimmed, unquoted, cut at 1023
// bytes); a registry store returns the value exactly as written. Missing values give the
// default. An INI number follows the profile-integer rules; a registry string is converted
// like a numeric text (blanks, sign, digits; no digits: 0).
std::string GETPVPROFSTRINGREG(std::string_view section, std::string_view key,
                               std::string_view def, const Store& store);
int GETPVPROFINTREG(std::string_view section, std::string_view key, int def, const Store& store);
// text nullopt deletes the value. False when the store is none or cannot be written.
bool WRITEPVPROFSTRINGREG(std::string_view section, std::string_view key,
                          std::optional<std::string_view> text, const Store& store);

// Plain INI access (see app/ini.h for the rules).
std::string GETPVPROFSTRING(std::string_view section, std::string_view key, std::string_view def,
                            std::string_view file);
int GETPVPROFINT(std::string_view section, std::string_view key, int def, std::string_view file);
// key nullopt deletes the section, value nullopt the key.
bool WRITEPVPROFSTRING(std::string_view section, std::optional<std::string_view> key,
                       std::optional<std::string_view> value, std::string_view file);
bool WRITE_PVPROFINT(std::string_view section, std::string_view key, long long n,
                     std::string_view file);

// Dialog-settings store. When none was set and a name is given, the store becomes
// GETINIPFAD(name) + name + ".ini" and the installation INI programDir() + name + ".INI".
void DLGSETINIFILENAME(Store store);
Store DLGGETINIFILENAME(std::string_view name = {});
// Installation ("central") INI path; "" until set.
void DLGSETCENTINIFILENAME(std::string file);
std::string DLGGETCENTINIFILENAME();

// The user's settings folder ($XDG_CONFIG_HOME, else $HOME/.config) with '/'. When neither is
// known an event record "Fehler in GetShellFolder()" goes to the error log and the result is "".
// There are no short names here; the flag is accepted and ignored.
std::string GETSHELLFOLDER(bool longName = true);
// GETSHELLFOLDER() + sub-folder + '/', the folder created; sub-folder defaults to the program's
// base name. "" when use is false or the settings folder is unknown.
std::string GETINIPFAD(std::optional<std::string_view> sub = std::nullopt, bool use = true);
// Per-user temporary folder: base ($HOMESHARE, else GETSHELLFOLDER()) + sub-folder + "/TEMP/",
// both folders created; without a base (or with home false) the system temporary folder.
std::string GETTMPPFAD(std::optional<std::string_view> sub = std::nullopt, bool home = true);
// System temporary folder: $TMPDIR or /tmp, with '/'.
std::string GETTEMPPATH();

// Program directory = data directory: $VARDENO_DIR when set, else the executable's folder;
// absolute, with '/'.
std::string programDir();
// Full path of the running executable.
std::string programPath();
// Base name of the executable without a 4-character extension ("vdadr32", "foo.exe" -> "foo").
std::string programBaseName();

}  // namespace vd
