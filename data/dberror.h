#pragma once
// Every failure of the table engine: names the file and says why, in German.
#include <stdexcept>
#include <string>

namespace vd::db {

enum class DbErrc {
    NotFound,   // file missing
    Io,         // read/write/create failed
    Corrupt,    // header, page, pointer or length impossible
    Locked,     // lock or exclusive open refused by another user
    Invalid,    // bad argument: unknown field, bad expression, wrong type
    Unsupported // a format variant we do not handle
};

class DbError : public std::runtime_error {
public:
    DbError(DbErrc code, std::string file, std::string reason)
        : std::runtime_error(file.empty() ? reason : file + ": " + reason),
          code_(code), file_(std::move(file)), reason_(std::move(reason)) {}
    DbErrc code() const { return code_; }
    const std::string& file() const { return file_; }
    const std::string& reason() const { return reason_; }

private:
    DbErrc code_;
    std::string file_;
    std::string reason_;
};

}  // namespace vd::db
