/*
 * Asks a yes/no question in a small window and runs the caller's handler on yes. The request is
 * copied into the dialog, so the caller need not keep it; any other way of closing drops the
 * handler unused. The window is listed as "trivwnd" and closes itself after its timeout.
 */
#include "address/gui/confirm.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/gui/services.h"
#include "ui/gui/trivmsg.h"
#include "ui/gui/appcontext.h"
#include "ui/gui/dialog.h"
#include "ui/gui/focusreturn.h"

namespace vd::ui {
namespace {

class ConfirmDialog : public Dialog {
public:
    ConfirmRequest req;
    QPointer<QWidget> back;

protected:
    std::optional<qintptr> OnCOMMAND(int id, int notify, qintptr lParam) override {
        if (id == 112) {
            // Copied out first, because req belongs to the dialog that is being destroyed.
            auto yes = req.onYes;
            destroyDialog();
            if (yes) yes();
            return 1;
        }
        if (id == 113 || id == IDCANCEL || id == IDABORT || id == MSG_CLOSE_NOW) {
            destroyDialog();
            return 1;
        }
        return Dialog::OnCOMMAND(id, notify, lParam);
    }
    // Runs for both answers and for the timeout; back is empty if the calling window has gone
    // meanwhile.
    void OnDESTROY() override {
        if (back) {
            if (QWidget* c = control(back, req.focusId)) c->setFocus();
        }
        Dialog::OnDESTROY();
    }
};

void registerConfirmTemplate() {
    if (hasTemplate("ADRESSEN_7")) return;
    registerTemplate("ADRESSEN_7", [](Dialog& d) {
        auto* lay = new QVBoxLayout(&d);
        auto* text = makeControl<QLabel>(&d, 101);
        text->setAlignment(Qt::AlignCenter);
        text->setMinimumWidth(280);
        QFont f = text->font();
        f.setBold(true);
        text->setFont(f);
        lay->addWidget(text);
        auto* row = new QHBoxLayout;
        row->addStretch();
        auto* yes = makeControl<QPushButton>(&d, 112, QStringLiteral("&Ja"));
        auto* no = makeControl<QPushButton>(&d, 113, QStringLiteral("&Nein"));
        no->setDefault(true);  // deleting must be a deliberate choice
        row->addWidget(yes);
        row->addWidget(no);
        row->addStretch();
        lay->addLayout(row);
    });
}

}  // namespace

QWidget* openDeleteConfirm(const ConfirmRequest& req) {
    // The slot "trivwnd" holds one window, so the old one leaves before the new one is entered.
    if (QWidget* open = trivWnd()) OUTDIALOG(open);
    registerConfirmTemplate();
    auto* d = new ConfirmDialog;
    d->req = req;
    d->back = req.focusBack;
    d->setIniEntry("Adressen_7");
    if (!BUILDDIALOG(d, "ADRESSEN_7")) return nullptr;
    d->setIniEntry("Adressen_7");
    d->_Set_nKontextID(req.helpId);
    d->setWindowTitle(req.title);
    setDlgItemText(d, 101, req.question);
    markMessageWindow(d, d->back ? control(d->back, req.focusId) : nullptr);
    WindowRegistry::set("trivwnd", d);
    if (auto& add = appContext().addTimeout) {
        // The timeout can come after the dialog was answered and deleted; the guard is then null
        // and nothing happens.
        QPointer<QWidget> guard(d);
        add("trivwnd", 300, [guard] {
            if (guard) OUTDIALOG(guard);
        });
    }
    d->Show();
    return d;
}

}  // namespace vd::ui
