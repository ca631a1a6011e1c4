#pragma once
// Memo files: .FPT (FoxPro, big-endian header, typed blocks) and .DBT (dBASE III, 512-byte
// blocks, text ended by 0x1A). A record's memo field holds the first block number; 0 = no text.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "data/dbf.h"
#include "data/file.h"

namespace vd::db {

class MemoFile {
public:
    // blockSize is used by FPT only (DBT blocks are always 512 bytes).
    static std::unique_ptr<MemoFile> create(const std::string& path, MemoKind kind, uint32_t blockSize = 64);
    static std::unique_ptr<MemoFile> open(const std::string& path, MemoKind kind, bool readOnly);

    MemoKind kind() const { return kind_; }
    const std::string& path() const { return file_.path(); }
    uint32_t blockSize() const { return blockSize_; }

    // Text of the memo starting at block; 0 gives "". A block outside the file throws Corrupt.
    std::string read(uint32_t block) const;
    // Stores text and returns its block (0 for an empty text). A text that fits into the blocks
    // of oldBlock is rewritten there; a longer one goes to new blocks at the end, taken under
    // the memo file's header lock so that other workstations never get the same blocks.
    uint32_t write(uint32_t oldBlock, std::string_view text);
    // Empty problem text when the block can be read, else why not (integrity check).
    std::string check(uint32_t block) const;
    void zap();  // back to the bare header (needs exclusive use of the table)
    void flush() { file_.sync(); }

private:
    MemoFile() = default;
    uint32_t firstDataBlock() const;
    uint32_t oldCapacity(uint32_t block) const;  // blocks the old text surely occupies; 0 = none
    uint64_t lockOffset() const;

    File file_;
    MemoKind kind_ = MemoKind::None;
    uint32_t blockSize_ = 512;
};

// File name of the memo file beside a table (".FPT"/".DBT", matching the case of ".DBF").
std::string memoPathFor(const std::string& dbfPath, MemoKind kind);

}  // namespace vd::db
