#pragma once
// dBASE key and filter expressions: parsed once against a table's fields, then evaluated per
// record (index builds run this a million times, so evaluation never parses or looks names up).
//
// Language: field names (also ALIAS->FIELD and FIELD->NAME), literals "x" 'x' [x], numbers,
// .T. .F. .Y. .N., {^yyyy-mm-dd}; + - * / % ** ^, unary - +; = (non-exact for text) == <> # !=
// < > <= >= $; .NOT. ! .AND. .OR.; parentheses; the usual functions (STR, UPPER, SUBSTR, DTOS,
// IIF, ...). Function names may be shortened to their first four letters or more.
//
// Text comparison: = is non-exact (the right side may be a prefix of the left, an empty right side
// matches anything), == is exact with trailing blanks significant, <> # != negate =; < > order the
// code page 850 bytes with the shorter text padded with blanks, <= >= also hold when = holds.
// Numbers carry their display width: a field its width and decimals (so STR(field) has the field
// width); a computed number width 0, which STR() takes as 10. Division by zero gives 0.
//
// The expression text and all text values are code page 850 bytes, as stored in tables and
// index headers. A compiled expression is immutable: copies share it, and several threads may
// evaluate it at once.
#include <memory>
#include <string>
#include <string_view>

#include "data/value.h"

namespace vd::db {

class Expr {
public:
    Expr();  // the empty expression

    // Parses `text`; field names are resolved against `schema` (case-insensitive). Blank text
    // gives the empty expression. A syntax, name or type error throws DbError(Invalid, "", ...)
    // with a German text naming the expression and the problem.
    static Expr compile(std::string_view text, const RecordSource& schema);

    // Value on the current record of `rec` (which must have the layout of the schema). Memo
    // fields are seen as text. A type error that could not be found when compiling throws
    // DbError(Invalid). The empty expression gives a Nil value.
    Value eval(const RecordSource& rec) const;
    // The same into `out`, reusing its text buffer (for loops over many records).
    void evalInto(const RecordSource& rec, Value& out) const;
    // A FOR or filter condition: the empty expression is true; a result that is not logical
    // throws DbError(Invalid).
    bool test(const RecordSource& rec) const;

    // Type of the result as far as known when compiling (Nil when it depends on the record,
    // e.g. IIF with branches of different types; also Nil for the empty expression).
    Value::Type resultType() const;

    const std::string& text() const;
    bool empty() const;

    // Keys that are a field as stored, its upper-case form, or STR(field, width): index builds
    // take those from the record bytes instead of evaluating (the table checks the field's type
    // and width, and evaluates whatever does not fit the shape).
    struct KeyShape {
        enum class Kind : uint8_t { None, Field, Upper, Str };
        Kind kind = Kind::None;
        int field = -1;
        int len = 0;  // Str: the width asked for
    };
    KeyShape keyShape() const;

    struct Node;  // compiled form, shared by copies

private:
    std::shared_ptr<const Node> root_;
    std::shared_ptr<const std::string> text_;
};

}  // namespace vd::db
