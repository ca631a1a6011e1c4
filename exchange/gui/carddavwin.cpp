/*
 * Publishes the address tables to a CardDAV server by running vdadm as a child process, either
 * from a button in the window or from a polling timer. Both ways go through startRun(), which
 * reports back through a callback on the GUI thread. The installation INI carries server, user and
 * the automatic switch from the window to the timer, while the password comes from memory for the
 * session or from the secret store. In the window save() has to succeed before run(), and it also
 * starts or stops the timer object to match the checkbox.
 */
#include "exchange/gui/carddavwin.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTimer>
#include <QVBoxLayout>

#include <memory>

#include "app/globals.h"
#include "app/startup.h"
#include "base/errlog.h"
#include "base/settings.h"
#include "platform/secretstore.h"
#include "ui/gui/formrows.h"
#include "ui/gui/trivmsg.h"
#include "ui/gui/dialog.h"
#include "ui/gui/services.h"

namespace vd::ui {

namespace {

constexpr const char* kTemplate = "CARDDAV";
constexpr const char* kHandle = "hcarddav";
constexpr int kTicks = 900;
constexpr const char* kSection = "CardDAV";

QString qs(const std::string& s) { return QString::fromStdString(s); }
std::string ss(const QString& s) { return s.trimmed().toStdString(); }

std::string installationIni() { return installIni(G().DEFPFAD); }

struct Settings {
    std::string url, user;
    bool autoPublish = false;
};

Settings readSettings() {
    const std::string ini = installationIni();
    return {GETPVPROFSTRING(kSection, "URL", "", ini), GETPVPROFSTRING(kSection, "Benutzer", "", ini),
            GETPVPROFINT(kSection, "Automatisch", 0, ini) != 0};
}

bool writeSettings(const Settings& s) {
    const std::string ini = installationIni();
    return WRITEPVPROFSTRING(kSection, std::string_view("URL"), s.url, ini) &&
           WRITEPVPROFSTRING(kSection, std::string_view("Benutzer"), s.user, ini) &&
           WRITEPVPROFSTRING(kSection, std::string_view("Automatisch"), s.autoPublish ? "1" : "0", ini);
}

// Passwords typed in this session when the secret store cannot keep them.
std::string& sessionPassword() {
    static std::string pw;
    return pw;
}

// A password typed this session that the store could not keep wins over an older stored one.
std::string passwordFor(const Settings& s, std::string* error) {
    // A run without a user is anonymous. For a named user an empty result means that there is no
    // password, and both callers then refuse to start a run.
    if (s.user.empty()) return {};
    if (!sessionPassword().empty()) return sessionPassword();
    if (auto pw = carddavSecrets().lookup(s.url, s.user, error)) return *pw;
    return {};
}

// The order is the replacement function, an executable beside the program, then PATH. An empty
// text from a replacement is final, without a further search, and startRun() reports it as a
// failure.
QString adminProgram() {
    if (carddavProgram()) return carddavProgram()();
    const QString beside = QCoreApplication::applicationDirPath() + QStringLiteral("/vdadm");
    if (QFileInfo(beside).isExecutable()) return beside;
    return QStandardPaths::findExecutable(QStringLiteral("vdadm"));
}

// One run of the admin command; calls done(exit code, output, errors) on the GUI thread.
// The password travels on the process's standard input, never on its command line.
QProcess* startRun(QObject* owner, const Settings& s, const std::string& password, bool report,
                   std::function<void(int, const QString&, const QString&)> done) {
    const QString program = adminProgram();
    // done runs here, before startRun() returns, so a caller has to set its running flag before
    // the call and not after it.
    if (program.isEmpty()) {
        done(-1, {}, QStringLiteral("Das Programm vdadm wurde nicht gefunden."));
        return nullptr;
    }
    // With a user, a publishing run reads: vdadm carddav push DEFPFAD --url URL --user USER
    // --password-stdin. A report has pull in place of push and adds --report.
    QStringList args = {QStringLiteral("carddav"), report ? QStringLiteral("pull") : QStringLiteral("push"),
                        qs(G().DEFPFAD), QStringLiteral("--url"), qs(s.url)};
    if (report) args << QStringLiteral("--report");
    if (!s.user.empty()) args << QStringLiteral("--user") << qs(s.user) << QStringLiteral("--password-stdin");
    auto* p = new QProcess(owner);
    // After a crash the exit code means nothing, so it becomes -1, which the callers treat as a
    // failure. deleteLater() is needed because the process is still emitting this signal.
    QObject::connect(p, &QProcess::finished, owner, [p, done](int code, QProcess::ExitStatus st) {
        const QString out = QString::fromUtf8(p->readAllStandardOutput());
        const QString err = QString::fromUtf8(p->readAllStandardError());
        done(st == QProcess::NormalExit ? code : -1, out, err);
        p->deleteLater();
    });
    // A program that fails to start never emits finished, so done is called from here. Other
    // errors are skipped: a crash is followed by finished, and calling done for both would report
    // the run twice.
    QObject::connect(p, &QProcess::errorOccurred, owner, [p, done](QProcess::ProcessError e) {
        if (e != QProcess::FailedToStart) return;
        done(-1, {}, QStringLiteral("Das Programm vdadm kann nicht gestartet werden."));
        p->deleteLater();
    });
    p->start(program, args);
    if (!s.user.empty()) {
        // QProcess buffers what is written before the child is up, so there is no wait for the
        // start. The newline ends the password, and the local copy is then overwritten with zeros.
        std::string line = password + "\n";
        p->write(line.data(), static_cast<qint64>(line.size()));
        for (auto& c : line) c = 0;
    }
    // Ends the child's standard input once the buffered bytes are out, also for a run without a
    // user; a child reading to the end would otherwise keep waiting.
    p->closeWriteChannel();
    return p;
}

// The last line of a text (the summary of a run).
QString lastLine(const QString& text) {
    const QStringList l = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    return l.isEmpty() ? QString() : l.last();
}

// Once open, the window acts on what its fields hold, not on the INI. running_ covers the time
// from the start of a run to its callback, during which the event loop goes on and further
// commands can arrive.
class CardDavDialog : public Dialog {
protected:
    void OnINITDIALOG() override {
        setCloseButton(carddavctl::Close);
        setCommandTimeout(kHandle, kTicks);
        const Settings s = readSettings();
        controlAs<QLineEdit>(this, carddavctl::Url)->setText(qs(s.url));
        controlAs<QLineEdit>(this, carddavctl::User)->setText(qs(s.user));
        controlAs<QCheckBox>(this, carddavctl::Auto)->setChecked(s.autoPublish);
        std::string err;
        if (!s.user.empty() && !s.url.empty() && carddavSecrets().lookup(s.url, s.user, &err))
            controlAs<QLineEdit>(this, carddavctl::Password)->setPlaceholderText(QStringLiteral("(im Schlüsselbund gespeichert)"));
        Dialog::OnINITDIALOG();
        controlAs<QLineEdit>(this, carddavctl::Url)->setFocus();
    }

    std::optional<qintptr> OnCOMMAND(int id, int notify, qintptr lParam) override {
        switch (id) {
        case carddavctl::Save:
            if (save()) STATUS_ZEILE(QStringLiteral("Einstellungen zum Veröffentlichen gespeichert"), 5);
            return 1;
        case carddavctl::Publish:
        case carddavctl::Report:
            // Saving first checks the address and stores a typed password, so a refused address
            // starts no run.
            if (save()) run(id == carddavctl::Report);
            return 1;
        default:
            return Dialog::OnCOMMAND(id, notify, lParam);
        }
    }

private:
    Settings fields() const {
        return {ss(dlgItemText(this, carddavctl::Url)), ss(dlgItemText(this, carddavctl::User)),
                controlAs<QCheckBox>(this, carddavctl::Auto)->isChecked()};
    }

    void log(const QString& text) {
        auto* l = controlAs<QPlainTextEdit>(this, carddavctl::Log);
        for (const QString& line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) l->appendPlainText(line);
    }

    // The settings to the installation INI, a typed password to the secret store.
    bool save() {
        const Settings s = fields();
        auto* urlEdit = controlAs<QLineEdit>(this, carddavctl::Url);
        if (s.url.empty() || (s.url.rfind("http://", 0) != 0 && s.url.rfind("https://", 0) != 0)) {
            MODELESSMSG(QStringLiteral("Bitte die Adresse des CardDAV-Servers mit http:// oder https:// eingeben."), 20,
                        this, carddavctl::Url);
            urlEdit->setFocus();
            return false;
        }
        if (!writeSettings(s)) {
            MODELESSMSG(qs("Die Einstellungen können nicht in " + installationIni() + " geschrieben werden."), 20);
            return false;
        }
        auto* pwEdit = controlAs<QLineEdit>(this, carddavctl::Password);
        const std::string pw = pwEdit->text().toStdString();
        if (!pw.empty() && !s.user.empty()) {
            const std::string failure = carddavSecrets().store(s.url, s.user, pw);
            if (failure.empty()) {
                // passwordFor() prefers the session password, so an old one left here would hide
                // the one just stored.
                sessionPassword().clear();
                pwEdit->clear();
                pwEdit->setPlaceholderText(QStringLiteral("(im Schlüsselbund gespeichert)"));
            } else {
                // Kept for this session only; never written to a file.
                sessionPassword() = pw;
                log(qs(failure + " Das Kennwort gilt nur bis zum Programmende."));
            }
        }
        // Comes after writeSettings() because startCardDavAutoPublish() reads the switch back from
        // the INI.
        if (s.autoPublish)
            startCardDavAutoPublish();
        else
            stopCardDavAutoPublish();
        return true;
    }

    void run(bool report) {
        if (running_) return;
        const Settings s = fields();
        std::string err;
        const QString typed = controlAs<QLineEdit>(this, carddavctl::Password)->text();
        // After save() the field is empty if the store took the password, and passwordFor()
        // fetches it; if the store refused it, the typed text is still there and is used directly.
        const std::string pw = typed.isEmpty() ? passwordFor(s, &err) : typed.toStdString();
        if (!s.user.empty() && pw.empty()) {
            MODELESSMSG(QStringLiteral("Bitte das Kennwort eingeben."), 20, this, carddavctl::Password);
            controlAs<QLineEdit>(this, carddavctl::Password)->setFocus();
            return;
        }
        // Set before startRun(), whose callback may come at once when vdadm is not found; set
        // afterwards, it would stay true and block later runs.
        running_ = true;
        for (int id : {carddavctl::Publish, carddavctl::Report}) control(this, id)->setEnabled(false);
        log(report ? QStringLiteral("Abweichungen werden abgefragt …") : QStringLiteral("Veröffentlichen läuft …"));
        QPointer<CardDavDialog> self(this);
        startRun(this, s, pw, report, [self](int code, const QString& out, const QString& errText) {
            if (!self) return;
            self->running_ = false;
            for (int id : {carddavctl::Publish, carddavctl::Report}) control(self, id)->setEnabled(true);
            self->log(out);
            self->log(errText);
            // Exit code 1 and negative codes count as failures and take the summary from the error
            // output; other codes, 3 among them, take it from the standard output.
            const QString summary = lastLine(code == 1 || code < 0 ? errText : out);
            STATUS_ZEILE(summary, 10);
            if (code == 1 || code < 0) QW_ERRLOG("Adressen veröffentlichen", summary.toStdString());
        });
    }

    bool running_ = false;
};

void registerCardDavTemplate() {
    if (hasTemplate(kTemplate)) return;
    registerTemplate(kTemplate, [](Dialog& d) {
        d.setWindowTitle(QStringLiteral("Adressen veröffentlichen"));
        auto* outer = new QVBoxLayout(&d);
        auto* intro = new QLabel(QStringLiteral("Die Adressen und Ansprechpartner werden als Karten in ein "
                                                "CardDAV-Adressbuch gestellt, das Telefone und E-Mail-Programme "
                                                "abonnieren können."),
                                 &d);
        intro->setWordWrap(true);
        outer->addWidget(intro);
        auto* grid = new QGridLayout;
        const std::pair<int, const char*> rows[] = {
            {carddavctl::Url, "&Server-Adresse:"}, {carddavctl::User, "&Benutzer:"}, {carddavctl::Password, "&Kennwort:"}};
        int r = 0;
        for (auto [id, label] : rows) {
            auto* e = makeControl<QLineEdit>(&d, id);
            auto* l = new QLabel(QString::fromUtf8(label), &d);
            l->setBuddy(e);
            grid->addWidget(l, r, 0);
            grid->addWidget(e, r++, 1);
        }
        controlAs<QLineEdit>(&d, carddavctl::Url)->setPlaceholderText(QStringLiteral("https://server/dav/"));
        controlAs<QLineEdit>(&d, carddavctl::Url)->setMinimumWidth(380);
        controlAs<QLineEdit>(&d, carddavctl::Password)->setEchoMode(QLineEdit::Password);
        outer->addLayout(grid);
        outer->addWidget(makeControl<QCheckBox>(&d, carddavctl::Auto,
                                                QStringLiteral("Nach jedem Speichern &automatisch veröffentlichen")));
        auto* logBox = makeControl<QPlainTextEdit>(&d, carddavctl::Log);
        logBox->setReadOnly(true);
        logBox->setMinimumHeight(140);
        logBox->setFocusPolicy(Qt::ClickFocus);
        outer->addWidget(logBox, 1);
        auto* buttons = new QHBoxLayout;
        addButtons(&d, buttons,
                   {{carddavctl::Publish, "&Veröffentlichen"}, {carddavctl::Report, "A&bweichungen"},
                    {carddavctl::Save, "S&peichern"}, {carddavctl::Close, "S&chließen"}});
        controlAs<QPushButton>(&d, carddavctl::Publish)->setDefault(true);
        outer->addLayout(buttons);
    });
}

// ---- automatic publishing -----------------------------------------------------------------

class AutoPublisher : public QObject {
public:
    // Polls every 3 seconds. Taking the stamp here makes the present state the baseline, so
    // starting alone publishes nothing.
    AutoPublisher() {
        timer_.setInterval(3000);
        connect(&timer_, &QTimer::timeout, this, [this] { tick(); });
        last_ = stamp();
        timer_.start();
    }

private:
    // Size and time of the two address tables: any save moves one of them.
    QString stamp() const {
        QString s;
        for (const char* t : {"KUNDENST.DBF", "KONTAKT.DBF"}) {
            // The table name is appended directly, so DEFPFAD has to end in a separator. A table
            // of 2048 bytes changed at 5000 ms adds "2048/5000;", so a save that keeps the size
            // still shows in the time.
            QFileInfo f(qs(G().DEFPFAD) + QString::fromLatin1(t));
            s += QString::number(f.size()) + QLatin1Char('/') + QString::number(f.lastModified().toMSecsSinceEpoch()) +
                 QLatin1Char(';');
        }
        return s;
    }

    // For a save spanning two ticks, the changes seen at 3 s and 6 s only set pending_; the tick
    // at 9 s finds the stamp unchanged and starts the run.
    void tick() {
        const QString now = stamp();
        if (now != last_) {
            // Wait for a quiet tick: a save writes several times.
            last_ = now;
            pending_ = true;
            return;
        }
        // A change seen here during a run leaves pending_ set, so a quiet tick after the run
        // publishes again.
        if (!pending_ || running_) return;
        const Settings s = readSettings();
        // pending_ stays set without an address, so the change goes out once one has been saved.
        if (s.url.empty()) return;
        std::string err;
        const std::string pw = passwordFor(s, &err);
        if (!s.user.empty() && pw.empty()) {
            STATUS_ZEILE(QStringLiteral("Adressen veröffentlichen: kein Kennwort (") + qs(err) + QLatin1Char(')'), 10);
            // Dropped so that the missing password is reported once per change instead of on each
            // tick; the next save of an address tries again.
            pending_ = false;
            return;
        }
        // Cleared before the run, so that a change noticed while it is going on sets it anew.
        // running_ precedes startRun() because the callback may come at once.
        pending_ = false;
        running_ = true;
        startRun(this, s, pw, false, [this](int code, const QString& out, const QString& errText) {
            running_ = false;
            if (code == 1 || code < 0) {
                const QString why = lastLine(errText);
                STATUS_ZEILE(QStringLiteral("Adressen veröffentlichen: ") + why, 10);
                QW_ERRLOG("Adressen veröffentlichen", why.toStdString());
            } else {
                STATUS_ZEILE(lastLine(out), code == 3 ? 10 : 5);
            }
            // Our own state files changed nothing the stamp looks at.
            last_ = stamp();
        });
    }

    QTimer timer_;
    QString last_;
    bool pending_ = false, running_ = false;
};

std::unique_ptr<AutoPublisher>& publisher() {
    static std::unique_ptr<AutoPublisher> p;
    return p;
}

}  // namespace

CardDavSecrets& carddavSecrets() {
    static CardDavSecrets s = {
        [](const std::string& url, const std::string& user, const std::string& pw) {
            // Turns the result into the form save() expects, where an empty string means stored.
            SecretResult r = storeCardDavPassword(url, user, pw);
            return r.ok ? std::string() : r.error;
        },
        [](const std::string& url, const std::string& user, std::string* error) {
            return lookupCardDavPassword(url, user, error);
        }};
    return s;
}

std::function<QString()>& carddavProgram() {
    static std::function<QString()> f;
    return f;
}

QWidget* CARDDAVDLG() {
    if (QWidget* open = raiseListed(kHandle)) return open;
    registerCardDavTemplate();
    auto* d = new CardDavDialog;
    if (!openListed(d, kTemplate, "CARDDAV", kHandle, kTicks)) return nullptr;
    return d;
}

void startCardDavAutoPublish() {
    // An existing publisher is kept with its stamp and pending change; without one, the INI
    // decides.
    if (!publisher() && readSettings().autoPublish) publisher() = std::make_unique<AutoPublisher>();
}

// Destroys the timer object, so a change still pending is not published; a later start takes a new
// baseline.
void stopCardDavAutoPublish() { publisher().reset(); }

// Tells that the polling is on, not that a run is in progress.
bool cardDavAutoPublishRunning() { return publisher() != nullptr; }

}  // namespace vd::ui
