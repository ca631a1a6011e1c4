#pragma once
// Files the exchange writes and reads as a whole.
#include <string>
#include <string_view>

namespace vd::xch {

// Writes bytes under a temporary name beside path and moves it into place: a failed write
// leaves an older file untouched. Throws std::runtime_error with a German text on failure.
void writeFileReplacing(const std::string& path, const std::string& bytes);
// The same written piece by piece: the bytes go to the temporary file as they come, so an
// export of any size needs no more memory than its last piece. commit() moves the file into
// place; without it the temporary file goes when the object does.
class FileReplacing {
public:
    explicit FileReplacing(const std::string& path);
    ~FileReplacing();
    FileReplacing(const FileReplacing&) = delete;
    FileReplacing& operator=(const FileReplacing&) = delete;
    void write(std::string_view bytes);
    void commit();

private:
    std::string path_, tmp_;
    int fd_ = -1;
};

// The whole file; throws std::runtime_error with a German text when it cannot be read.
std::string readWholeFile(const std::string& path);

}  // namespace vd::xch
