#pragma once
// A dBASE value as expressions, keys and typed field access see it.
#include <cstdint>
#include <string>
#include <string_view>

#include "util/date.h"

namespace vd::db {

struct Value {
    enum class Type : char { Nil = 'U', Char = 'C', Num = 'N', Date = 'D', Logical = 'L', Memo = 'M' };
    Type type = Type::Nil;
    std::string s;   // Char/Memo: code page 850 bytes, fixed width for a field (blank padded)
    double n = 0;    // Num
    vd::Date d;      // Date
    bool b = false;  // Logical
    int len = 0;     // Num: display width (STR default), Char: width; 0 = not known
    int dec = 0;     // Num: decimals

    static Value str(std::string v) { Value r; r.type = Type::Char; r.len = (int)v.size(); r.s = std::move(v); return r; }
    static Value num(double v, int len = 0, int dec = 0) { Value r; r.type = Type::Num; r.n = v; r.len = len; r.dec = dec; return r; }
    static Value date(vd::Date v) { Value r; r.type = Type::Date; r.d = v; r.len = 8; return r; }
    static Value logical(bool v) { Value r; r.type = Type::Logical; r.b = v; r.len = 1; return r; }
    bool isNil() const { return type == Type::Nil; }
};

// What an expression sees of a table: its fields on the current record.
class RecordSource {
public:
    virtual ~RecordSource() = default;
    virtual int fieldIndex(std::string_view name) const = 0;  // case-insensitive; -1 = no such field
    virtual Value::Type fieldType(int index) const = 0;
    virtual int fieldLen(int index) const = 0;
    virtual int fieldDec(int index) const = 0;
    virtual Value fieldValue(int index) const = 0;            // value on the current record
    // The same into `out`, reusing its text buffer (key builds read a field per record).
    virtual void fieldInto(int index, Value& out) const { out = fieldValue(index); }
    virtual std::string_view alias() const = 0;               // upper case
    virtual bool deleted() const = 0;
    virtual uint32_t recno() const = 0;
};

}  // namespace vd::db
