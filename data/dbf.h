#pragma once
// The .DBF file itself: header, field descriptors, fixed-length records and the field codecs.
// Knows nothing of memos or indexes; the Table ties those together.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "data/file.h"
#include "data/value.h"

namespace vd::db {

struct FieldDef {
    std::string name;  // up to 10 characters, stored upper case
    char type = 'C';   // C N D L M (read also F I; other types are readable as raw text)
    int len = 0;
    int dec = 0;
};

struct DbfField : FieldDef {
    uint32_t offset = 0;  // within the record, the delete flag is byte 0
};

// Version bytes at offset 0.
namespace dbfver {
constexpr uint8_t kDbase3 = 0x03;      // no memo (dBASE III+, also FoxPro 2 without memo)
constexpr uint8_t kDbase3Memo = 0x83;  // dBASE III+ with .DBT
constexpr uint8_t kVfp = 0x30;         // Visual FoxPro: 263-byte backlink after the fields
constexpr uint8_t kVfpAuto = 0x31;
constexpr uint8_t kFoxMemo = 0xF5;     // FoxPro 2 with .FPT
}  // namespace dbfver

constexpr uint8_t kCodePage850 = 0x02;  // code page mark at offset 29

enum class MemoKind { None, Fpt, Dbt };

class Dbf {
public:
    Dbf() = default;
    Dbf(Dbf&&) = default;
    Dbf& operator=(Dbf&&) = default;
    ~Dbf();

    // Exclusive use only: appended records collect in memory and reach the file in large
    // writes (when the tail grows past 1 MiB, at flushTail, before a ranged read, at the end).
    // Nobody else can read the table meanwhile, so only this object must see them.
    void setWriteBehind(bool on);
    void flushTail();

    // Writes an empty table: header, descriptors, 0x0D, end byte 0x1A. Checks the field list
    // (names, types, widths) and throws DbError(Invalid) on a bad one.
    static void create(const std::string& path, const std::vector<FieldDef>& fields, uint8_t version);
    // Reads and checks the header; a damaged header throws DbError(Corrupt).
    static Dbf open(const std::string& path, bool readOnly);

    File& file() { return file_; }
    const File& file() const { return file_; }
    const std::string& path() const { return file_.path(); }
    uint8_t version() const { return version_; }
    uint8_t codePage() const { return codePage_; }
    uint32_t headerLen() const { return headerLen_; }
    uint32_t recordLen() const { return recordLen_; }
    const std::vector<DbfField>& fields() const { return fields_; }
    int fieldIndex(std::string_view name) const;  // case-insensitive; -1 = none
    bool hasMemoFields() const;
    MemoKind memoKind() const;  // from the version byte (None when there is no memo field)

    uint32_t headerCount() const;  // record count as stored in the header (re-read)
    uint32_t countFromSize() const;  // whole records the file holds
    void writeHeaderCount(uint32_t count);  // also stamps today's date

    void readRecord(uint32_t recno, std::string& buf) const;  // throws Corrupt past the end
    void writeRecord(uint32_t recno, const std::string& buf);
    // Writes the record plus the end byte 0x1A in one call (append).
    void writeRecordAtEnd(uint32_t recno, const std::string& buf);
    std::string blankRecord() const;
    // The same, made once at open (appends and EOF copy it instead of building it).
    const std::string& blankImage() const { return blank_; }

    // Field codecs on a record image.
    Value decode(int i, const char* rec) const;  // memo fields: Value::Memo with no text
    Value decode(int i, const std::string& rec) const { return decode(i, rec.data()); }
    // The same into `out`, reusing its text buffer.
    void decodeInto(int i, const char* rec, Value& out) const;
    uint32_t memoBlock(int i, const char* rec) const;  // 0 = none
    uint32_t memoBlock(int i, const std::string& rec) const { return memoBlock(i, rec.data()); }
    // Reads `n` records from `first` on into buf (n * recordLen bytes); returns how many whole
    // records the file held.
    uint32_t readRecords(uint32_t first, uint32_t n, std::string& buf) const;
    void setMemoBlock(int i, std::string& rec, uint32_t block) const;

private:
    bool inTail(uint32_t recno) const {
        return !tail_.empty() && recno >= tailFirst_ && uint64_t(recno - tailFirst_) * recordLen_ < tail_.size();
    }
    bool writeBehind_ = false;
    std::string tail_;          // records tailFirst_ .. written behind, without the end byte
    uint32_t tailFirst_ = 0;
    uint32_t pendingCount_ = 0;  // header count to write with the tail (0 = none)

public:
    // Throws DbError(Invalid) naming the field on a wrong type or a number that does not fit.
    void encode(int i, std::string& rec, const Value& v) const;
    // Text into character field i (blank padded, cut at the width).
    void encodeText(int i, std::string& rec, std::string_view text) const {
        const DbfField& f = fields_[static_cast<size_t>(i)];
        char* p = rec.data() + f.offset;
        const size_t len = static_cast<size_t>(f.len), n = std::min(len, text.size());
        std::memcpy(p, text.data(), n);
        std::memset(p + n, ' ', len - n);
    }

private:
    File file_;
    uint8_t version_ = 0;
    uint8_t codePage_ = 0;
    uint32_t headerLen_ = 0;
    uint32_t recordLen_ = 0;
    std::vector<DbfField> fields_;
    std::vector<int32_t> nameSlots_;  // field numbers by name hash (open addressing)
    std::string blank_;
    void hashNames();
};

// Number formatting as a DBF field stores it: right-aligned, fixed decimals. Empty result when
// the value does not fit the width.
std::string formatNumber(double v, int len, int dec);

}  // namespace vd::db
