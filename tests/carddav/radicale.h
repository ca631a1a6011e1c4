/*
 * Starts a private CardDAV server and gives tests a small client for it. The constructor fills a
 * new temporary folder with a user list and a config, spawns the server on a free loopback port
 * and polls until it answers. A failed start does not throw, so a test has to ask up() before it
 * goes on. The URL from makeBook is what cards takes to read the book back. The destructor ends
 * the process first and then removes the folder.
 */
#pragma once
// A real CardDAV server for the tests: Radicale on 127.0.0.1 with a scratch storage folder and
// one user ("anna", password "geheim"), started as a process and ended by its id.
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "exchange/carddav.h"

extern char** environ;

namespace davtest {

// mkdtemp replaces the six X in place, so it needs a writable buffer with a closing NUL, and the
// path returned is the folder really created.
inline std::string scratch(const char* name) {
    std::string tmpl = (std::filesystem::temp_directory_path() / (std::string(name) + "-XXXXXX")).string();
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (!::mkdtemp(buf.data())) throw std::runtime_error("mkdtemp");
    return buf.data();
}

inline void writeFile(const std::string& p, const std::string& text, mode_t mode = 0644) {
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the mode is set.
    std::ofstream(p, std::ios::binary) << text;
    ::chmod(p.c_str(), mode);
}

class Radicale {
public:
    Radicale() {
        root_ = scratch("vd-radicale");
        writeFile(root_ + "/users", "anna:geheim\n");
        // A free port: bound once here, then handed to the server.
        int s = ::socket(AF_INET, SOCK_STREAM, 0);
        // Zeroed, so the port is 0 and the kernel picks a free one at bind; getsockname then reads
        // which.
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        ::close(s);
        writeFile(root_ + "/config", "[server]\nhosts = 127.0.0.1:" + std::to_string(port_) +
                                         "\n[auth]\ntype = htpasswd\nhtpasswd_filename = " + root_ +
                                         "/users\nhtpasswd_encryption = plain\n[storage]\nfilesystem_folder = " + root_ +
                                         "/collections\n[rights]\ntype = owner_only\n[logging]\nlevel = warning\n");
        // argv takes pointers to writable characters, so these strings must live until the spawn
        // call returns.
        std::string prog = "radicale", cfgOpt = "--config", cfg = root_ + "/config";
        char* argv[] = {prog.data(), cfgOpt.data(), cfg.data(), nullptr};
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        const std::string log = root_ + "/radicale.log";
        posix_spawn_file_actions_addopen(&fa, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // Runs after the open above: stderr joins stdout in the log. In the reverse order it would
        // copy the stdout inherited from the test.
        posix_spawn_file_actions_adddup2(&fa, 1, 2);
        // 0 marks "no child": it skips the polling below and keeps the destructor from calling
        // kill with 0, which would signal the test's own process group.
        if (posix_spawnp(&pid_, "radicale", &fa, nullptr, argv, environ) != 0) pid_ = 0;
        posix_spawn_file_actions_destroy(&fa);
        auto t = vd::dav::makeCurlTransport("anna", "geheim");
        // At most 200 pauses of 50 ms, so about 10 seconds plus the time of the requests.
        for (int i = 0; i < 200 && pid_; ++i) {
            // Any HTTP status counts as up, even a refusal.
            if (t->request("OPTIONS", base(), {}, {}).status != 0) {
                up_ = true;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    ~Radicale() {
        if (pid_) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
        // With an error code remove_all reports failure without throwing out of the destructor.
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }
    // A copy would end the same process and remove the same folder twice.
    Radicale(const Radicale&) = delete;
    Radicale& operator=(const Radicale&) = delete;

    bool up() const { return up_; }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

    // A new, empty address book of anna's; its URL ("" when the server refused).
    std::string makeBook(const std::string& name) const {
        auto t = vd::dav::makeCurlTransport("anna", "geheim");
        const std::string url = base() + "anna/" + name + "/";
        auto r = t->request("MKCOL", url, {"Content-Type: application/xml"},
                            "<?xml version=\"1.0\"?><mkcol xmlns=\"DAV:\" xmlns:C=\"urn:ietf:params:xml:ns:carddav\">"
                            "<set><prop><resourcetype><collection/><C:addressbook/></resourcetype>"
                            "<displayname>Büro</displayname></prop></set></mkcol>");
        return r.status == 201 ? url : std::string();
    }

    // The cards of a book by UID, read back with an addressbook-query REPORT.
    std::map<std::string, std::string> cards(const std::string& book) const {
        auto t = vd::dav::makeCurlTransport("anna", "geheim");
        auto r = t->request("REPORT", book, {"Content-Type: application/xml", "Depth: 1"},
                            "<?xml version=\"1.0\"?><C:addressbook-query xmlns:D=\"DAV:\" "
                            "xmlns:C=\"urn:ietf:params:xml:ns:carddav\"><D:prop><D:getetag/><C:address-data/>"
                            "</D:prop></C:addressbook-query>");
        std::map<std::string, std::string> out;
        // Anything but 207 Multi-Status gives an empty map, which looks the same as an empty book.
        if (r.status != 207) return out;
        size_t p = 0;
        while ((p = r.body.find("BEGIN:VCARD", p)) != std::string::npos) {
            size_t e = r.body.find("END:VCARD", p);
            if (e == std::string::npos) break;
            // 9 is the length of "END:VCARD", so the card keeps its closing line.
            std::string card = r.body.substr(p, e + 9 - p);
            // XML escapes; the demo's texts hold none but '&'.
            for (size_t q; (q = card.find("&amp;")) != std::string::npos;) card.replace(q, 5, "&");
            size_t u = card.find("UID:");
            // With "UID:42" at offset 30 and the line end at 36, the key starts at 34 and has 36 -
            // 30 - 4 = 2 characters. A card without a UID is left out, and a repeated UID keeps
            // the last card.
            if (u != std::string::npos) out[card.substr(u + 4, card.find_first_of("\r\n", u) - u - 4)] = card;
            p = e;
        }
        return out;
    }

private:
    std::string root_;
    int port_ = 0;
    pid_t pid_ = 0;
    bool up_ = false;
};

}  // namespace davtest
