// vdadm reorg: the program's database reorganisation for administrators: backup, packing and a
// fresh index build, refused while anyone else uses the data.
#include <filesystem>
#include <ostream>

#include "data/reorg.h"
#include "programs/vdadm/vdadm.h"

namespace vdadm {

// Runs vd::db::reorganise on one directory and connects it to the console: progress text goes to
// io.out, and the index build goes to rebuildIndexes. That build works in the folder it is handed
// but gets the real directory, made absolute, as its home.
int cmdReorg(const std::vector<std::string>& args, Io io) {
    if (args.size() != 1 || args[0].rfind("--", 0) == 0) {
        io.err << "vdadm reorg: Aufruf: vdadm reorg VERZ\n";
        return kFailed;
    }
    std::error_code ec;
    if (!std::filesystem::is_directory(args[0], ec)) {
        io.err << "vdadm reorg: Das Verzeichnis " << args[0] << " gibt es nicht.\n";
        return kFailed;
    }
    std::string dir = std::filesystem::absolute(args[0], ec).lexically_normal().string();
    if (ec) dir = args[0];
    vd::db::ReorgHooks hooks;
    hooks.text = [&](const std::string& t) { io.out << t << '\n'; };
    bool cancelled = false;
    hooks.reindex = [&](const std::string& d) {
        if (!rebuildIndexes(d, io, dir)) {
            // rebuildIndexes returns false only on a cancel and throws on errors, so this flag
            // separates exit code 130 from 1.
            cancelled = true;
            return false;
        }
        return true;
    };
    vd::db::ReorgResult r = vd::db::reorganise(dir, hooks);
    // Printed before the result is tested, so the backup is named after a failure too.
    if (!r.archive.empty()) io.out << "Sicherung: " << r.archive << '\n';
    if (!r.ok) {
        io.err << "vdadm reorg: " << r.error << '\n';
        return cancelled ? kCancelled : kFailed;
    }
    io.out << "Reorganisation beendet\n";
    return kOk;
}

}  // namespace vdadm
