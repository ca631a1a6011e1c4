// Include lines only point down the layers written in layers.txt: the toolkit never reaches up
// into the main window, the engine never into the application.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Folders written on the same line share a rank and are peers; a lower rank is a lower layer.
// Ranks are only compared with each other, so their absolute values don't matter.
struct Layers {
    std::map<std::string, int> rank;  // folder -> line

    // A file that can't be opened gives an empty table. No folder is then listed, so violation()
    // objects to every pair instead of letting everything through.
    static Layers load(const fs::path& file) {
        Layers l;
        std::ifstream in(file);
        std::string line;
        int n = 0;
        while (std::getline(in, line)) {
            // Skipped before the counter moves, so comments and empty lines can be added to the
            // table without changing which folders are peers.
            if (line.empty() || line[0] == '#') continue;
            std::istringstream words(line);
            std::string folder;
            while (words >> folder) l.rank[folder] = n;
            // Counts after all folders of the line are stored, which gives them the same rank. A
            // folder listed twice keeps the rank of its later line.
            ++n;
        }
        return l;
    }

    // The folder a path (relative to the checkout) belongs to: the longest listed prefix.
    std::optional<std::string> folderOf(const std::string& path) const {
        std::optional<std::string> best;
        // With both "address" and "address/gui" listed, "address/gui/adredit.cpp" belongs to the
        // longer one. The added slash keeps "address" from claiming a folder whose name merely
        // begins with it.
        for (const auto& [folder, r] : rank)
            if (path.rfind(folder + "/", 0) == 0 && (!best || folder.size() > best->size())) best = folder;
        return best;
    }

    // Empty when `from` may include `header`; otherwise why not.
    std::string violation(const std::string& from, const std::string& header) const {
        const auto src = folderOf(from);
        const auto dst = folderOf(header);
        // An unlisted folder counts as a violation, so a new folder must be given a layer before
        // its includes pass.
        if (!src) return from + ": Ordner nicht in layers.txt";
        if (!dst) return from + " -> " + header + ": Ordner nicht in layers.txt";
        // This has to come before the rank test: a folder has the same rank as itself and would be
        // refused there.
        if (*src == *dst) return {};
        // Strictly lower: a folder of rank 3 may include from rank 2, but not from another folder
        // of rank 3, which is what keeps peers apart.
        if (rank.at(*dst) < rank.at(*src)) return {};
        return from + " -> " + header + " (" + *src + " darf " + *dst + " nicht einbinden)";
    }
};

// The environment variable points the scan at another tree. The table still comes from the test
// directory, so that tree is measured against the same layers.
fs::path checkout() {
    if (const char* root = std::getenv("VD_LAYER_ROOT")) return root;
    return fs::path(VD_TEST_SOURCE_DIR).parent_path();
}

Layers layers() { return Layers::load(fs::path(VD_TEST_SOURCE_DIR) / "layering" / "layers.txt"); }

TEST(Layering, RulesOfTheTable) {
    const Layers l = layers();
    // The paths are only compared as text, so the files need not exist; what must fit is the real
    // layers.txt.
    const struct {
        const char* from;
        const char* header;
        bool allowed;
    } cases[] = {
        {"data/table.cpp", "base/errlog.h", true},
        {"data/table.cpp", "util/codepage.h", true},
        {"data/table.cpp", "app/globals.h", false},
        {"base/settings.cpp", "data/dbf.h", false},
        {"address/gui/adredit.cpp", "ui/gui/services.h", true},
        {"address/gui/adredit.cpp", "address/address.h", true},
        {"address/gui/adredit.cpp", "app/gui/mainwindow.h", false},
        {"app/gui/wiring.cpp", "address/gui/commands.h", true},
        {"ui/gui/dialog.cpp", "app/gui/mainwindow.h", false},
        {"ui/gui/trivmsg.cpp", "util/codepage.h", true},
        {"util/codepage.cpp", "ui/gui/trivmsg.h", false},
        {"desk/gui/worldtime.cpp", "address/gui/adrfenster.h", false},  // windows of peers stay apart
        {"search/select.cpp", "exchange/export.h", false},  // peers stay apart
        {"platform/winbind.cpp", "ui/gui/dialog.h", false},
        {"programs/vdadr32/main.cpp", "app/gui/mainwindow.h", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(l.violation(c.from, c.header).empty(), c.allowed) << c.from << " -> " << c.header;
    EXPECT_FALSE(l.violation("newfolder/x.cpp", "util/date.h").empty()) << "unlisted folders are named";
}

TEST(Layering, EveryIncludePointsDown) {
    const Layers l = layers();
    const fs::path root = checkout();
    // Only quoted includes match, not those in angle brackets. The raw string needs its own
    // delimiter because the pattern contains a closing parenthesis followed by a quote, which
    // would end a plain one.
    const std::regex include(R"re(^\s*#\s*include\s*"([^"]+)")re");
    std::vector<std::string> bad;
    int files = 0;
    // An explicit iterator instead of a range loop, because skipping a folder needs the iterator
    // itself.
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const fs::path rel = fs::relative(it->path(), root);
        const std::string top = rel.begin()->string();
        if (it->is_directory() &&
            (top == "tests" || top == "bench" || top == "fuzz" || top == "resources" || top.rfind("build", 0) == 0 || top[0] == '.')) {
            // Must be called while the iterator still stands on the folder, before the loop's
            // increment would descend into it.
            it.disable_recursion_pending();
            continue;
        }
        const std::string ext = rel.extension().string();
        if (!it->is_regular_file() || (ext != ".cpp" && ext != ".h")) continue;
        ++files;
        std::ifstream in(it->path());
        std::string line;
        std::smatch m;
        while (std::getline(in, line)) {
            if (!std::regex_search(line, m, include)) continue;
            const std::string header = m[1];
            if (header.find('/') == std::string::npos) continue;  // beside the file itself
            // The generic form has forward slashes on every platform, and folderOf() relies on
            // them to match its prefixes.
            if (std::string why = l.violation(rel.generic_string(), header); !why.empty()) bad.push_back(why);
        }
    }
    // Without this a wrong root would pass: no files scanned means no violations found.
    EXPECT_GT(files, 50) << "the sources were not found under " << root;
    std::string all;
    for (const auto& b : bad) all += "\n  " + b;
    EXPECT_TRUE(bad.empty()) << bad.size() << " Einbindungen gegen die Schichten:" << all;
}

}  // namespace
