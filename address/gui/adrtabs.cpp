/*
 * Builds the tab widget of an address window: the page handed in by the caller, a page of nine
 * read-only extra fields and a page with the list of attached files. After construction,
 * initAdditional labels the extra fields, while fillAdditional and fillAttachments load the data
 * of one address number. fillAttachments also keeps that number in number_, and attaching,
 * removing and opening all work on it; the first two end by filling the list again. File choice,
 * messages and link opening go through replaceable functions. Separately, an event filter lets a
 * double-click in a plain text editor open the link under the mouse.
 */
#include "address/gui/adrtabs.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QMimeDatabase>
#include <QMouseEvent>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QTextCursor>
#include <QUrl>
#include <QVBoxLayout>

#include "address/anhang.h"
#include "address/overview.h"
#include "app/appobject.h"
#include "app/globals.h"
#include "data/nettable.h"
#include "data/table.h"
#include "util/codepage.h"
#include "util/datefunc.h"
#include "ui/gui/desktop.h"
#include "ui/gui/trivmsg.h"
#include "ui/gui/browse.h"
#include "ui/gui/windows.h"

namespace vd::ui {

namespace {
// Reads the bytes as UTF-8, so text straight from a table field has to pass through oemToUtf8
// first.
QString qs(const std::string& s) { return QString::fromStdString(s); }

// Pictures of the file types, made once per type while the program runs.
QPixmap attachmentPicture(const QString& mime) {
    static QHash<QString, QPixmap> pictures;
    auto it = pictures.find(mime);
    if (it == pictures.end()) it = pictures.insert(mime, mimeIcon(mime).pixmap(16, 16));
    return *it;
}

// Gives null when there is no application object or the table is not open. The constructor then
// builds no list, which is why the other methods test attachments_ before using it.
db::Table* verdbfTable() {
    VD_DDE* a = OAPP();
    if (!a) return nullptr;
    auto& p = a->verdbf();
    return p ? &p->table() : nullptr;
}
}  // namespace

// Returns a reference to the stored function, so a caller can assign another one. The button
// fetches it on each click, so a replacement also works for windows already open.
std::function<QString(QWidget*)>& attachmentFileChooser() {
    static std::function<QString(QWidget*)> f = [](QWidget* parent) {
        return GETFILENAMED(parent);
    };
    return f;
}

std::function<void(const QString&)>& desktopOpener() {
    static std::function<void(const QString&)> f = [](const QString& url) {
        // A leading slash marks a local path, so "/tmp/a b.pdf" becomes a file URL with the space
        // handled. Other text is parsed strictly, and what does not parse is dropped without a
        // message.
        const QUrl u = url.startsWith('/') ? QUrl::fromLocalFile(url) : QUrl(url, QUrl::StrictMode);
        if (u.isValid()) QDesktopServices::openUrl(u);
    };
    return f;
}

std::function<void(const QString&)>& tabMessage() {
    static std::function<void(const QString&)> f = [](const QString& text) { MODELESSMSG(text); };
    return f;
}

AddressTabs::AddressTabs(QWidget* parent, QWidget* first, const std::string& listName) : QTabWidget(parent) {
    setCtrlId(first, 1100);
    addTab(first, QStringLiteral(" Adresse"));

    auto* extra = new QWidget(this);
    setCtrlId(extra, 1200);
    auto* grid = new QGridLayout(extra);
    // Row i pairs caption 1211 + i with field 1201 + i, so the last row has 1219 and 1209.
    // initAdditional and fillAdditional find the controls by the same sums.
    for (int i = 0; i < 9; ++i) {
        auto* cap = makeControl<QLabel>(extra, 1211 + i, QString());
        auto* val = makeControl<QLineEdit>(extra, 1201 + i);
        val->setReadOnly(true);
        grid->addWidget(cap, i, 0);
        grid->addWidget(val, i, 1);
    }
    // Row 9 lies below the used rows 0 to 8 and takes the spare height, which keeps the fields
    // together at the top.
    grid->setRowStretch(9, 1);
    addTab(extra, QStringLiteral(" Zusatzfelder "));

    auto* att = new QWidget(this);
    setCtrlId(att, 1300);
    auto* v = new QVBoxLayout(att);
    // Keeps the list's space in the layout. The Browse further down is given the same parent and
    // the same id 1301.
    auto* placeholder = makeControl<QWidget>(att, 1301);
    placeholder->setMinimumHeight(120);
    v->addWidget(placeholder, 1);
    auto* row = new QHBoxLayout;
    auto* bAdd = makeControl<QPushButton>(att, 1311, QStringLiteral("&Anhängen"));
    auto* bRemove = makeControl<QPushButton>(att, 1312, QStringLiteral("&Entfernen"));
    auto* bOpen = makeControl<QPushButton>(att, 1313, QStringLiteral("&Bearbeiten"));
    row->addWidget(bAdd);
    row->addWidget(bRemove);
    row->addWidget(bOpen);
    row->addStretch(1);
    v->addLayout(row);
    addTab(att, QStringLiteral(" Anhang "));

    if (db::Table* t = verdbfTable()) {
        t->setOrder("VERDBF1");
        std::vector<BrowseColumn> cols;
        const int x = fontMetrics().horizontalAdvance('X');
        // The icon of the file's type; the type's description is the cell's tip.
        cols.push_back({QStringLiteral("Icon"), 'P', 10 * x,
                        [](db::Table& t) {
                            const QString file = qs(oemToUtf8(t.getString("DATEI"))).trimmed();
                            if (file.isEmpty()) return QString();
                            const QString mime = attachmentMimeName(file);
                            return mime + '|' + QMimeDatabase().mimeTypeForName(mime).comment();
                        },
                        [](const QString& mime) { return attachmentPicture(mime); }});
        cols.push_back({QStringLiteral("Datei"), 'C', 25 * x,
                        [](db::Table& t) { return qs(addr::attachmentName(oemToUtf8(t.getString("DATEI")))); }, {}});
        cols.push_back({QStringLiteral("Datum"), 'C', 10 * x, [](db::Table& t) { return qs(DTOC(t.getDate("DATUM"))); }, {}});
        attachments_ = new Browse(att, 1301, *t, std::move(cols), listName);
        attachments_->onDoubleClick = [this](uint32_t, int) { openSelected(); };
        attachments_->setDropHandler([this](const QStringList& files) { attach(files); });
        // Hidden deleted slots never show: the filter keeps only live attachment records.
        attachments_->setFilter([t](uint32_t) { return !t->deleted(); });
    }
    connect(bAdd, &QPushButton::clicked, this, [this] {
        // A file dialog can run its own event loop, so a second click may arrive while the first
        // is still waiting. The flag makes that click do nothing.
        if (inFileDialog_) return;
        inFileDialog_ = true;
        const QString path = attachmentFileChooser()(this);
        inFileDialog_ = false;
        if (!path.isEmpty()) attach(path);
    });
    connect(bRemove, &QPushButton::clicked, this, [this] { removeSelected(); });
    connect(bOpen, &QPushButton::clicked, this, [this] { openSelected(); });
}

// An empty caption means the field is not in use, and both its controls are hidden. With caps[2]
// empty, 1213 and 1203 disappear.
void AddressTabs::initAdditional() {
    auto caps = addr::additionalCaptions();
    for (int i = 0; i < 9; ++i) {
        if (auto* l = controlAs<QLabel>(this, 1211 + i)) l->setText(qs(caps[size_t(i)]));
        const bool used = !caps[size_t(i)].empty();
        if (QWidget* w = control(this, 1211 + i)) w->setVisible(used);
        if (QWidget* w = control(this, 1201 + i)) w->setVisible(used);
    }
}

void AddressTabs::fillAdditional(const std::string& number) {
    auto vals = addr::additionalValues(number);
    for (int i = 0; i < 9; ++i)
        if (auto* e = controlAs<QLineEdit>(this, 1201 + i)) e->setText(qs(vals[size_t(i)]));
}

void AddressTabs::setAttachmentCaption(bool any) {
    // Index 2 is the third page added in the constructor; a change in the order of pages must be
    // followed here. The property spells the marked caption differently from the tab text.
    setTabText(2, any ? QStringLiteral(" Anhang!") : QStringLiteral(" Anhang "));
    setProperty("attachmentCaption", any ? QStringLiteral(" Anhang !") : QStringLiteral(" Anhang "));
}

void AddressTabs::fillAttachments(const std::string& number) {
    number_ = number;
    const std::string key = addr::attachmentKey(number);
    if (attachments_) {
        // The same key as lower and upper limit confines the list to the records of this one
        // address.
        attachments_->setScope(key, key);
        attachments_->setOrder(attachments_->order(), true);
        attachments_->REFRESHALL(0, -1, false);
    }
    bool any = false;
    try {
        any = addr::hasAttachments(key);
    } catch (const std::exception&) {
        // Without the link table the tab shows no attachments.
    }
    setAttachmentCaption(any);
}

// Links each path on its own and returns how many succeeded; a failure does not stop the rest. If
// the second of three paths fails, the result is 2, one message appears and the list looks for the
// third path.
int AddressTabs::attach(const QStringList& paths) {
    if (number_.empty()) return 0;  // no address shown: nothing is written
    // The number is this window's address, fixed before any message can run other code.
    const std::string number = number_;
    int linked = 0;
    std::string last;
    QStringList errors;  // one message for all files: a second short message would replace the first
    for (const QString& path : paths) {
        const std::string err = addr::attachFile(number, path.toStdString());
        if (!err.empty()) {
            errors << qs(err);
            continue;
        }
        ++linked;
        last = path.toStdString();
    }
    if (!errors.isEmpty()) tabMessage()(errors.join('\n'));
    fillAttachments(number);
    // The list stands on the file attached last.
    if (attachments_ && !last.empty()) {
        // The record is found again by comparing file names. Without a match, or on an error, the
        // files stay linked and counted, and only the positioning is left out.
        try {
            for (const auto& a : addr::attachmentsOf(addr::attachmentKey(number)))
                if (a.file == last) attachments_->REFRESHALL(0, int64_t(a.record), false);
        } catch (const std::exception&) {
        }
    }
    return linked;
}

void AddressTabs::removeSelected() {
    if (!attachments_) return;
    const uint32_t rec = attachments_->Get_nRecNo();
    if (rec == 0) return;
    // A record another user holds stays, without a message; one that is no longer this
    // address's link is left alone and said so.
    try {
        if (addr::unlinkAttachment(rec, addr::attachmentKey(number_)) == addr::UnlinkResult::Gone)
            tabMessage()(QString::fromUtf8(addr::kLinkGoneText));
    } catch (const std::exception& e) {
        tabMessage()(QString::fromUtf8(e.what()));
    }
    // Runs after a failure too, so the list and the tab caption show what the table holds now.
    fillAttachments(number_);
}

// Looks up the selected record among the attachments of the current address. A record that is not
// among them leaves the name empty, and nothing is opened.
void AddressTabs::openSelected() {
    if (!attachments_) return;
    const uint32_t rec = attachments_->Get_nRecNo();
    if (rec == 0) return;
    std::string file;
    try {
        for (const auto& a : addr::attachmentsOf(addr::attachmentKey(number_)))
            if (a.record == rec) file = a.file;
    } catch (const std::exception&) {
        return;
    }
    if (file.empty()) return;
    if (!QFileInfo::exists(qs(file))) {
        tabMessage()(QStringLiteral("Datei: ") + qs(file) + QStringLiteral("\rist nicht mehr vorhanden"));
        return;
    }
    // Opened by the desktop, never run.
    EXECFILE(QFileInfo(qs(file)).absoluteFilePath());
}

// ---- link action ---------------------------------------------------------------------------------

namespace {
class LinkFilter : public QObject {
public:
    // The editor is the parent of the filter and deletes it, so the filter needs no other owner.
    explicit LinkFilter(QPlainTextEdit* e) : QObject(e), edit_(e) {}
    bool eventFilter(QObject*, QEvent* ev) override {
        if (ev->type() != QEvent::MouseButtonDblClick) return false;
        auto* me = static_cast<QMouseEvent*>(ev);
        QTextCursor c = edit_->cursorForPosition(me->position().toPoint());
        const QString line = c.block().text();
        int pos = c.positionInBlock();
        // Widens the click position to the text between blanks, with end just past the last
        // character. In "siehe xy.z heute" a click at 8 gives start 6 and end 10, so dots stay
        // inside the word.
        int start = pos, end = pos;
        while (start > 0 && !line[start - 1].isSpace()) --start;
        while (end < line.size() && !line[end].isSpace()) ++end;
        QTextCursor sel(c.block());
        // start and end count from the beginning of the paragraph, while the cursor wants document
        // positions, hence the added block position.
        sel.setPosition(c.block().position() + start);
        sel.setPosition(c.block().position() + end, QTextCursor::KeepAnchor);
        edit_->setTextCursor(sel);
        if (auto url = addr::linkTarget(sel.selectedText().toStdString())) desktopOpener()(qs(*url));
        // Swallows the double-click even if no link was found. Otherwise the editor would go on to
        // make its own word selection in place of this one.
        return true;
    }

private:
    QPlainTextEdit* edit_;
};
}  // namespace

// The filter sits on the viewport because a scroll area receives its mouse events there, not on
// the editor itself.
void installLinkAction(QPlainTextEdit* text) { text->viewport()->installEventFilter(new LinkFilter(text)); }

}  // namespace vd::ui
