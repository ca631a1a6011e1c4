/*
 * Builds the link server for the current address. Each item wraps one address getter, and a guard
 * surrounds the computation of a value. Since the getters may move the work area, an order or a
 * record, the guard notes these places first and puts them back after a normal return as well as
 * after an exception. An availability test makes the server answer Busy while a reorganisation
 * runs.
 */
#include "dde/addressitems.h"

#include "app/appobject.h"
#include "data/nettable.h"
#include "data/reorg.h"
#include "data/workarea.h"
#include "print/address_block.h"

namespace vd::dde {

std::vector<LinkItem> addressItems() {
    auto item = [](const char* name, std::function<std::string()> f) {
        // The incoming data is dropped, so a poke or execute on these items only recomputes the
        // value.
        return LinkItem{kTopic, name, [f = std::move(f)](const std::string&) { return f(); }, ""};
    };
    return {
        item("an1", [] { return GET_AN("\v"); }),
        item("an2", [] { return GET_AN("\r\n"); }),
        item("an3", [] { return GET_AN("\t"); }),
        item("fname", [] { return GET_FNAME(); }),
        item("tel", [] { return GET_TEL(); }),
        item("fax", [] { return GET_FAX(); }),
        item("notiz", [] { return GET_NOTIZ(); }),
        item("pname", [] { return GET_PNAME(); }),
        item("vname", [] { return GET_VNAME(); }),
        item("ort", [] { return GET_ORT(); }),
        // For letters: the salutation line the mail-merge exports write.
        item("briefanrede", [] { return GET_BRIEFANRED(); }),
    };
}

namespace {

// Order and record of one table, put back when the guard ends.
class TablePlace {
public:
    explicit TablePlace(db::NetTablePtr* holder) {
        if (!holder || !*holder || !(*holder)->lOK) return;
        try {
            table_ = &(*holder)->table();
            order_ = table_->orderName();
            recno_ = table_->recno();
            eof_ = table_->eof();
        } catch (...) {
            // A failure halfway through clears the pointer, and restore then does nothing.
            table_ = nullptr;
        }
    }
    void restore(db::NetTablePtr* holder) {
        if (!table_ || !holder || !*holder) return;
        try {
            // Only the same table: a window may have closed it meanwhile.
            if (&(*holder)->table() != table_) return;
            if (order_.empty())
                table_->setOrder(0);
            else
                table_->setOrder(order_);
            // At end of file there is no record to return to; with 50 records the table goes to
            // 51, past the last one.
            if (eof_)
                table_->goTo(table_->recCount() + 1);
            else
                table_->goTo(recno_);
        } catch (...) {
        }
    }

private:
    db::Table* table_ = nullptr;
    std::string order_;
    uint32_t recno_ = 0;
    bool eof_ = false;
};

}  // namespace

std::string keepingTablePlaces(const std::function<std::string()>& compute) {
    // Declared first, so it is destroyed last, after both tables are back in place.
    db::AreaState area;
    VD_DDE* app = OAPP();
    db::NetTablePtr* adr = app ? &app->oKundenst : nullptr;
    db::NetTablePtr* kon = app ? &app->oKontakt : nullptr;
    TablePlace a(adr), k(kon);
    std::string v;
    try {
        v = compute();
    } catch (...) {
        a.restore(adr);
        k.restore(kon);
        throw;
    }
    a.restore(adr);
    k.restore(kon);
    return v;
}

LinkServer makeAddressServer() {
    LinkServer s(addressItems());
    s.setValueGuard(keepingTablePlaces);
    s.setAvailable([] { return !db::reorgRunning(); });
    return s;
}

}  // namespace vd::dde
