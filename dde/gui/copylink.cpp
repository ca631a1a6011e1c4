/*
 * Provides the window whose buttons each copy a link to one address item, and the clipboard writer
 * behind it. COPYLINKDLG raises a window that is already listed, or registers the template and
 * opens a new one; the template builds the controls, and the dialog class handles their commands.
 * A click goes through OnCOMMAND to click, which picks the item name, lets COPYLINK place text and
 * link bytes together, and changes the info text until a timer sets it back.
 */
#include "dde/gui/copylink.h"

#include <QClipboard>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QVBoxLayout>

#include "app/globals.h"
#include "app/startup.h"
#include "base/settings.h"
#include "base/texts.h"
#include "ui/gui/dialog.h"
#include "ui/gui/services.h"
#include "ui/gui/trivmsg.h"

namespace vd::ui {

namespace {

constexpr const char* kTemplate = "DDECOPY";
constexpr const char* kHandle = "hCopyLinkDlg";
constexpr int kTicks = 900;
constexpr int kHelpId = 380;
constexpr int kInfo = 101, kPost = 102, kClose = 113;
constexpr int kSoft = 301, kHard = 302, kTabs = 303;
constexpr int kMessageMs = 5000;

struct LinkButton {
    int id;
    const char* caption;
    const char* item;
};
// The ids are those of the controls the template creates. The entry without an item name gets its
// item from the radio buttons.
const LinkButton kButtons[] = {
    {102, "Postanschrift", nullptr}, {103, "Name (Firma)", "fname"}, {104, "Telefon", "tel"},
    {105, "Fax", "fax"},             {106, "Ort", "ort"},            {107, "Name (Partner)", "pname"},
    {108, "Vorname", "vname"},       {109, "Adress-Notiz", "notiz"},
};

QString text(int id) { return QString::fromStdString(T2(id)); }

class CopyLinkDialog : public Dialog {
public:
    QTimer* message = nullptr;

protected:
    void OnINITDIALOG() override {
        setCommandTimeout(kHandle, kTicks);
        // One choice is preset, so a click that never touched the radio buttons yields "an1".
        if (auto* r = controlAs<QRadioButton>(this, kSoft)) r->setChecked(true);
        setDlgItemText(this, kInfo, text(337));
        message = new QTimer(this);
        message->setSingleShot(true);
        message->setInterval(kMessageMs);
        connect(message, &QTimer::timeout, this, [this] { setDlgItemText(this, kInfo, text(337)); });
        setActiveHelpId(kHelpId);
        Dialog::OnINITDIALOG();
    }

    std::optional<qintptr> OnCOMMAND(int id, int notify, qintptr lParam) override {
        // Table buttons are looked up before the switch, so a new row needs no case of its own.
        for (const auto& b : kButtons) {
            if (b.id != id) continue;
            click(b);
            return 1;
        }
        switch (id) {
        case kClose:
        case IDCANCEL:
        case IDABORT:
        case MSG_CLOSE_NOW:
            // The timer may still be running from a click in the last five seconds.
            if (message) message->stop();
            destroyDialog();
            return 1;
        default:
            return Dialog::OnCOMMAND(id, notify, lParam);
        }
    }

private:
    void click(const LinkButton& b) {
        WRITEPVPROFSTRING("Vardeno", "DDE", "J", installIni(G().DEFPFAD));
        QString item = QString::fromLatin1(b.item ? b.item : "");
        if (b.id == kPost) {
            auto checked = [this](int id) {
                auto* r = controlAs<QRadioButton>(this, id);
                return r && r->isChecked();
            };
            // With tabs checked the item is "an3", with the hard break "an2"; anything else, even
            // a missing control, falls to "an1".
            item = checked(kTabs) ? QStringLiteral("an3") : checked(kHard) ? QStringLiteral("an2") : QStringLiteral("an1");
        }
        COPYLINK(mainWindowWidget(), text(339), QStringLiteral("vd"), QStringLiteral("adr"), item);
        setDlgItemText(this, kInfo, text(357));
        // A second click within the period starts it anew.
        message->start();
    }
};

}  // namespace

// For "vd", "adr" and "fname" this gives 2+1, 3+1 and 5+1 bytes plus the closing NUL, 14 in all.
QByteArray linkFormatBytes(const QString& service, const QString& topic, const QString& item) {
    QByteArray b;
    for (const QString& s : {service, topic, item}) {
        b += s.toLatin1();
        b += '\0';
    }
    b += '\0';
    return b;
}

void COPYLINK(QWidget* owner, const QString& linkText, const QString& service, const QString& topic,
              const QString& item) {
    QClipboard* cb = QGuiApplication::clipboard();
    if (!cb) return;
    // Neither parent nor delete is needed, because setMimeData hands ownership to the clipboard.
    auto* data = new QMimeData;
    data->setText(linkText);
    // Both formats must sit in one data object, since a second setMimeData would replace the
    // first.
    data->setData(QStringLiteral("Link"), linkFormatBytes(service, topic, item));
    cb->setMimeData(data);
}

void registerCopyLinkTemplate() {
    // COPYLINKDLG calls this each time it opens a new window, so a repeated call must do nothing.
    if (hasTemplate(kTemplate)) return;
    registerTemplate(kTemplate, [](Dialog& d) {
        d.setWindowTitle(QStringLiteral("DDE - Verknüpfungen"));
        auto* outer = new QVBoxLayout(&d);
        outer->setContentsMargins(12, 12, 12, 12);
        outer->setSpacing(8);
        auto* info = makeControl<QPlainTextEdit>(&d, kInfo);
        info->setReadOnly(true);
        info->setFixedHeight(info->fontMetrics().lineSpacing() * 3 + 12);
        info->setMinimumWidth(info->fontMetrics().averageCharWidth() * 58);
        outer->addWidget(info);

        auto* post = new QGroupBox(&d);
        auto* pl = new QHBoxLayout(post);
        auto* pb = makeControl<QPushButton>(&d, kPost, QStringLiteral("Postanschrift"));
        pb->setAutoDefault(false);
        pl->addWidget(pb);
        auto* radios = new QVBoxLayout;
        for (auto [id, t] : {std::pair{kSoft, "weiche Zeilenschaltung"}, std::pair{kHard, "harte Zeilenschaltung"},
                             std::pair{kTabs, "mit Tabs getrennt"}})
            radios->addWidget(makeControl<QRadioButton>(&d, id, QString::fromUtf8(t)));
        // The radio buttons become children of the group box along with this layout, so checking
        // one unchecks the others.
        pl->addLayout(radios);
        outer->addWidget(post);

        auto* grid = new QGridLayout;
        int n = 0;
        for (const auto& b : kButtons) {
            // This button already stands in the group box above.
            if (b.id == kPost) continue;
            auto* btn = makeControl<QPushButton>(&d, b.id, QString::fromUtf8(b.caption));
            btn->setAutoDefault(false);
            // n counts only the buttons placed so far, two to a row: the seventh has n = 6 and
            // goes to row 3, column 0.
            grid->addWidget(btn, n / 2, n % 2);
            ++n;
        }
        outer->addLayout(grid);
        auto* bottom = new QHBoxLayout;
        bottom->addStretch(1);
        auto* close = makeControl<QPushButton>(&d, kClose, QStringLiteral("&Beenden"));
        close->setAutoDefault(false);
        bottom->addWidget(close);
        outer->addLayout(bottom);
    });
}

QWidget* COPYLINKDLG() {
    if (QWidget* open = raiseListed(kHandle)) return open;
    registerCopyLinkTemplate();
    auto* d = new CopyLinkDialog;
    if (!openListed(d, kTemplate, "CopyLink", kHandle, kTicks)) return nullptr;
    return d;
}

}  // namespace vd::ui
