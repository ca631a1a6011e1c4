/*
 * Looks up typed text in an index order and builds what a search field shows. The text is
 * converted to the table's code page, optionally transformed, and sought; the key expression of
 * the current tag is then evaluated on the hit for the key, the completion and the list. The
 * caller's order is put back at the end. autoSeekFile wraps the same search in opening and closing
 * a table, and both functions turn exceptions into an error text.
 */
#include "ui/autoseek.h"

#include <exception>

#include "data/expr.h"
#include "data/index.h"
#include "data/table.h"
#include "util/codepage.h"

namespace vd::ui {

namespace {

std::string rtrim(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// Counts the bytes that are not UTF-8 continuation bytes, so "Mü" gives 2 although it has three
// bytes.
int utf8Length(const std::string& s) {
    int n = 0;
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

// A key that is not of character type gives an empty text.
std::string keyText(const vd::db::Value& v) {
    using T = vd::db::Value::Type;
    if (v.type == T::Char) return v.s;
    return {};
}

}  // namespace

AutoSeekResult autoSeek(vd::db::Table& table, const std::string& typedUtf8, const AutoSeekSpec& seekSpec,
                        int lastKey) {
    AutoSeekResult r;
    r.editText = typedUtf8;
    r.selStart = utf8Length(typedUtf8);

    const std::string oldOrder = table.orderName();
    const uint32_t oldRec = table.recno();
    if (!seekSpec.order.empty() && !table.setOrder(seekSpec.order)) {
        r.error = "Die Sortierung \"" + seekSpec.order + "\" fehlt in " + table.path() + ".";
        return r;
    }
    vd::db::Tag* tag = table.currentTag();
    if (!tag) {
        r.error = "Für die Suche fehlt eine Sortierung in " + table.path() + ".";
        return r;
    }
    try {
        const vd::db::Expr keyExpr = vd::db::Expr::compile(tag->info().keyExpr, table);
        std::string seekText = utf8ToOem(typedUtf8);
        if (seekSpec.transform) seekText = seekSpec.transform(seekText);

        auto keyOf = [&] { return keyExpr.eval(table); };
        auto displayOf = [&](const std::string& key) {
            return oemToUtf8(rtrim(seekSpec.display ? seekSpec.display(table) : key));
        };
        // The condition filters only the list; the hit itself is taken without asking it.
        auto take = [&] { return !seekSpec.condition || seekSpec.condition(table); };

        uint32_t hitRec = 0;
        // Tested after the transform, so a transform that returns nothing also leads here.
        if (seekText.empty()) {
            // An empty text: every record goes into the list, nothing is completed.
            table.goTop();
            if (!table.eof()) {
                r.found = true;
                hitRec = table.recno();
                const std::string key = keyText(keyOf());
                r.display = displayOf(key);
                r.key = oemToUtf8(rtrim(key));
                r.editText.clear();
                r.selStart = r.selLength = 0;
            }
            if (seekSpec.fill)
                for (; !table.eof(); table.skip(1))
                    if (take()) r.list.push_back(displayOf(keyText(keyOf())));
        } else if (table.seek(vd::db::Value::str(seekText))) {
            r.found = true;
            hitRec = table.recno();
            const std::string key = keyText(keyOf());
            r.display = displayOf(key);
            const std::string shortKey = rtrim(key);
            r.key = oemToUtf8(shortKey);
            // With upper-casing, "mue" seeks "MUE"; the key "MUELLER" leaves "LLER", so the edit
            // shows "mueLLER" with 4 characters selected from position 3. After a backspace this
            // is skipped, or the deleted text would come straight back.
            if (lastKey != kBackspaceKey && shortKey.size() > seekText.size()) {
                const std::string rest = oemToUtf8(shortKey.substr(seekText.size()));
                r.editText = typedUtf8 + rest;
                r.selLength = utf8Length(rest);
            }
            if (seekSpec.fill)
                for (; !table.eof(); table.skip(1)) {
                    // Matching keys stand next to each other in the order, so the first key
                    // without the prefix ends the walk.
                    const std::string k = keyText(keyOf());
                    if (k.compare(0, seekText.size(), seekText) != 0) break;
                    if (take()) r.list.push_back(displayOf(k));
                }
        }
        // Filling the list has moved the table, so the position is set again after the order.
        // Record 0 stands for none.
        table.setOrder(oldOrder);
        if (hitRec) table.goTo(hitRec);
        else if (oldRec) table.goTo(oldRec);
    } catch (const std::exception& e) {
        // Starts afresh so that no half-filled list is returned along with the error.
        r = AutoSeekResult{};
        r.editText = typedUtf8;
        r.selStart = utf8Length(typedUtf8);
        r.error = e.what();
        table.setOrder(oldOrder);
    }
    return r;
}

AutoSeekResult autoSeekFile(const std::string& path, const std::string& typedUtf8,
                            const AutoSeekSpec& seekSpec, int lastKey) {
    try {
        auto t = vd::db::Table::open(path, vd::db::OpenOptions(true, true));
        // The result holds its own strings and stays valid after the table is closed.
        AutoSeekResult r = autoSeek(*t, typedUtf8, seekSpec, lastKey);
        t->close();
        return r;
    } catch (const std::exception& e) {
        AutoSeekResult r;
        r.editText = typedUtf8;
        r.error = e.what();
        return r;
    }
}

}  // namespace vd::ui
