/*
 * Shows one stored address in read-only fields, disables those that matched the new input, and
 * turns the user's answer into the next step of the edit window. DOPPGEF builds the dialog from
 * its registered template, fills it by control id from addr::candidateTexts and leaves the record
 * number in the dialog for the buttons. Calling up hands that number to adrEditCallUp, "no
 * duplicate" posts it back to the edit window, and the third button just closes. The edit window
 * is looked up in the WindowRegistry each time, since it may be gone before this one.
 */
#include "address/gui/adrdoppelt.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <exception>

#include "address/address.h"
#include "address/gui/adredit.h"
#include "ui/gui/services.h"
#include "ui/gui/trivmsg.h"
#include "ui/gui/appcontext.h"
#include "ui/gui/dialog.h"

namespace vd::ui {

namespace {

constexpr const char* kName = "hdoppelt";
constexpr const char* kTemplate = "ADRDOPPELT";
constexpr int kTicks = 300;

class DoppeltDialog : public Dialog {
public:
    // The candidate on display. DOPPGEF sets it after the build and before Show, so the buttons
    // find the right number.
    uint32_t record = 0;

protected:
    std::optional<qintptr> OnCOMMAND(int id, int notify, qintptr lParam) override {
        switch (id) {
        case 114: {
            // Copied first because adrEditCallUp can close this very dialog while it runs:
            // applyForm of the edit window calls OUTDIALOG on it when the form data asks for that.
            const uint32_t rec = record;
            adrEditCallUp(rec);
            // The refill of the edit window closes the warning; make sure it is gone.
            if (!lDestroyed()) destroyDialog();
            return 1;
        }
        case 112:
            // Posted, so the save resumes from the event loop and not inside this handler. The
            // record travels in lParam; candidate 57, for example, comes back to the edit window
            // as save(57).
            if (QWidget* edit = WindowRegistry::get("hadredit")) postMessage(edit, MSG_1088, 0, record);
            destroyDialog();
            return 1;
        case 113:
        case IDCANCEL:
        case IDABORT:
        case MSG_CLOSE_NOW:
            // Closing sends nothing to the edit window, so its input stays there, unsaved, for the
            // user to change.
            destroyDialog();
            return 1;
        default:
            break;
        }
        return Dialog::OnCOMMAND(id, notify, lParam);
    }

    void OnDESTROY() override {
        Dialog::OnDESTROY();
        // In the edit window 113 is the "&Beenden" button, not a text field. Both lookups may
        // yield null when that window is already closed, and then the focus is left alone.
        if (QWidget* edit = WindowRegistry::get("hadredit"))
            if (QWidget* c = control(edit, 113)) c->setFocus(Qt::OtherFocusReason);
    }
};

QLineEdit* field(Dialog& d, int id, int chars) {
    auto* e = makeControl<QLineEdit>(&d, id);
    e->setReadOnly(true);
    // Width follows the font: 35 characters at 7 pixels per x give 35 * 7 + 14 = 259 pixels.
    e->setMinimumWidth(chars * QFontMetrics(e->font()).horizontalAdvance(QLatin1Char('x')) + 14);
    return e;
}

}  // namespace

void registerAdrDoppeltTemplate() {
    // DOPPGEF calls this on every warning, so a template that is already registered is left as it
    // is.
    if (hasTemplate(kTemplate)) return;
    registerTemplate(kTemplate, [](Dialog& d) {
        d.setWindowTitle(QStringLiteral("Doppelte Adresse entdeckt!"));
        auto* outer = new QVBoxLayout(&d);
        outer->setContentsMargins(12, 12, 12, 12);
        auto* grid = new QGridLayout;
        grid->setHorizontalSpacing(8);
        grid->setVerticalSpacing(6);
        outer->addLayout(grid);
        auto* name = field(d, 115, 35);
        auto* name2 = field(d, 117, 35);
        auto* street = field(d, 119, 35);
        auto* box = field(d, 118, 8);
        auto* plz = field(d, 123, 8);
        auto* town = field(d, 108, 25);
        auto* phone = field(d, 120, 20);
        auto* fax = field(d, 121, 20);
        auto* remark = field(d, 122, 35);
        int row = 0;
        auto add = [&](const char* caption, QWidget* w) {
            grid->addWidget(new QLabel(QString::fromUtf8(caption), &d), row, 0);
            // row is captured by reference and counted up here, so the rows laid out by hand
            // between the calls must advance it as well. The field spans columns 1 and 2.
            grid->addWidget(w, row++, 1, 1, 2);
        };
        add("Name", name);
        add("Name2", name2);
        add("Straße", street);
        grid->addWidget(new QLabel(QStringLiteral("Postfach"), &d), row, 0);
        box->setFixedWidth(box->minimumWidth());
        grid->addWidget(box, row++, 1, Qt::AlignLeft);
        grid->addWidget(new QLabel(QStringLiteral("Plz/Ort"), &d), row, 0);
        plz->setFixedWidth(plz->minimumWidth());
        auto* place = new QHBoxLayout;
        place->setSpacing(6);
        place->addWidget(plz);
        place->addWidget(town, 1);
        grid->addLayout(place, row++, 1, 1, 2);
        add("Telefon", phone);
        add("Telefax", fax);
        add("Bemerkung", remark);
        grid->setColumnStretch(2, 1);

        auto* sep = new QFrame(&d);
        sep->setFrameShape(QFrame::HLine);
        sep->setFrameShadow(QFrame::Sunken);
        outer->addWidget(sep);
        auto* buttons = new QHBoxLayout;
        buttons->addStretch(1);
        for (auto [id, text] : {std::pair{114, "&Aufrufen"}, std::pair{112, "&Nicht doppelt!"},
                                std::pair{113, "&Eingabe ändern"}}) {
            auto* b = makeControl<QPushButton>(&d, id, QString::fromUtf8(text));
            // An auto-default button would take over the default role on getting the focus;
            // without it the role stays with 113.
            b->setAutoDefault(false);
            if (id == 113) {
                b->setDefault(true);  // going back to the input is the safe choice
                b->setFocus(Qt::OtherFocusReason);
            }
            buttons->addWidget(b);
        }
        outer->addLayout(buttons);
    });
}

QWidget* DOPPGEF(bool phone, bool fax, bool street, bool poBox, bool name, uint32_t record) {
    // Only one warning is kept at a time; the old one goes first, so the name leads to the new
    // candidate.
    if (QWidget* open = WindowRegistry::get(kName)) OUTDIALOG(open);
    registerAdrDoppeltTemplate();
    auto* d = new DoppeltDialog;
    d->_Set_cDlgName(kTemplate);
    d->setIniEntry("Adrdoppelt");
    if (!BUILDDIALOG(d, kTemplate)) return nullptr;
    d->_Set_nKontextID(1);
    d->record = record;
    // A failed read does not stop the warning: the window still opens, with the error shown as a
    // message.
    try {
        for (const auto& [id, text] : addr::candidateTexts(record))
            setDlgItemText(d, id, QString::fromStdString(text));
    } catch (const std::exception& e) {
        MODELESSMSG(QString::fromUtf8(e.what()), 20);
    }
    // Pairs each match flag with its field. With phone and name set, 120 and 115 are disabled and
    // the other fields stay enabled.
    const std::pair<bool, int> matched[] = {{phone, 120}, {fax, 121}, {street, 119}, {poBox, 118}, {name, 115}};
    for (const auto& [on, id] : matched)
        if (on) control(d, id)->setEnabled(false);
    LISTDIALOG(d, kName, kTicks);
    d->Show();
    return d;
}

}  // namespace vd::ui
