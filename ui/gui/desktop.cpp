/*
 * Plays sounds, remembers folders in the settings and handles linked files. A sound request tries
 * a real file, then a wave file made from tones, and ends in the application beep if neither can
 * be started. For linked files, the chooser starts in the remembered folder, linking runs under a
 * flag that turns nested calls away, and opening checks that the file exists and what kind it is
 * before its URL goes to a replaceable opener. The sound context, tone files, last audio action
 * and opener live as long as the process and have no lock.
 */
#include "ui/gui/desktop.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QStyle>

#include <canberra.h>

#include <cmath>
#include <map>
#include <vector>
#include <cstdint>

#include "address/anhang.h"
#include "app/globals.h"
#include "base/settings.h"
#include "platform/folders.h"
#include "desk/desk.h"
#include "ui/gui/trivmsg.h"
#include "ui/gui/services.h"
#include "ui/gui/dialog.h"

namespace vd::ui {

namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

// Holds the word lastAudioAction reports; it is empty until the first sound is asked for.
QString& lastAudio() {
    static QString s;
    return s;
}

// The context is created once, on first use. If that fails, the null result is kept for the rest
// of the run, so later sounds go straight to the beep.
ca_context* canberra() {
    static ca_context* ctx = [] {
        ca_context* c = nullptr;
        if (ca_context_create(&c) != CA_SUCCESS) return static_cast<ca_context*>(nullptr);
        ca_context_change_props(c, CA_PROP_APPLICATION_NAME, "Vardeno Adressverwaltung", nullptr);
        return c;
    }();
    return ctx;
}

// True means that playback was accepted, not that the sound has finished: the call returns while
// it is still playing. The property list must end with nullptr.
bool playFile(const QString& path) {
    ca_context* c = canberra();
    if (!c) return false;
    // libcanberra takes the name as bytes, so it is encoded the way Qt encodes file names for the
    // system.
    const QByteArray p = QFile::encodeName(path);
    return ca_context_play(c, 0, CA_PROP_MEDIA_FILENAME, p.constData(), nullptr) == CA_SUCCESS;
}

// Tones (Hz, each `units` of 1/18 second) as a small wave file in the temporary folder, written
// once per run and sequence.
QString toneWave(const std::vector<int>& tones, int units) {
    static std::map<std::pair<std::vector<int>, int>, QString> made;
    // The reference points into the map, so the assignment below also fills the cache for this
    // sequence and length.
    QString& path = made[{tones, units}];
    // The existence check makes a file that was cleared from the temporary folder get written
    // again.
    if (!path.isEmpty() && QFileInfo::exists(path)) return path;
    QString tag;
    for (int hz : tones) tag += QString::number(hz) + QLatin1Char('-');
    // The process id keeps two running instances apart. Tones 440 and 880 with 10 units end in
    // "-440-880-10.wav".
    path = QDir::temp().filePath(QStringLiteral("vd-toene-%1-%2%3.wav")
                                     .arg(QCoreApplication::applicationPid())
                                     .arg(tag)
                                     .arg(units));
    const int rate = 22050;
    // Samples for one tone: 10 units give 22050 * 10 / 18 = 12250, a little over half a second.
    // Zero or negative units count as 1.
    const int perTone = rate * std::max(1, units) / 18;
    QByteArray pcm;
    for (int hz : tones)
        for (int i = 0; i < perTone; ++i) {
            // The amplitude of 8000 stays well inside the 16-bit range. The two bytes are appended
            // low byte first, as the wave format wants.
            const auto v = qint16(8000 * std::sin(2 * M_PI * hz * i / rate));
            pcm.append(char(v & 0xFF));
            pcm.append(char((v >> 8) & 0xFF));
        }
    auto le32 = [](QByteArray& b, quint32 v) {
        for (int i = 0; i < 4; ++i) b.append(char((v >> (8 * i)) & 0xFF));
    };
    auto le16 = [](QByteArray& b, quint16 v) {
        b.append(char(v & 0xFF));
        b.append(char(v >> 8));
    };
    QByteArray w("RIFF");
    // The RIFF size leaves out its own first 8 bytes: 4 for "WAVE", 24 for the format chunk and 8
    // for the data chunk's header make 36, plus the samples.
    le32(w, quint32(36 + pcm.size()));
    w.append("WAVEfmt ");
    // The format chunk is 16 bytes long: PCM, one channel, the sample rate, bytes per second (2
    // per sample), 2 bytes per frame and 16 bits per sample. The order is fixed by the format.
    le32(w, 16);
    le16(w, 1);
    le16(w, 1);
    le32(w, rate);
    le32(w, rate * 2);
    le16(w, 2);
    le16(w, 16);
    w.append("data");
    le32(w, quint32(pcm.size()));
    w.append(pcm);
    QFile f(path);
    if (f.open(QIODevice::WriteOnly)) f.write(w);
    return path;
}

// The fall-back tones.
QString toneFile() {
    return toneWave(std::vector<int>(desk::kFallbackTones.begin(), desk::kFallbackTones.end()), 10);
}

// The existing file for a path, found whatever the case of its name.
QString existingFile(const QString& path) {
    if (QFileInfo(path).isFile()) return path;
    // Just the last part of the path is compared without case; the folder must exist as written.
    // An empty string means that nothing matched.
    QFileInfo fi(path);
    QDir dir = fi.dir();
    for (const QString& n : dir.entryList(QDir::Files))
        if (n.compare(fi.fileName(), Qt::CaseInsensitive) == 0) return dir.filePath(n);
    return {};
}

// Files the desktop would run or launch rather than show: never opened from a link.
bool isProgram(const QString& file) {
    static const char* kinds[] = {"application/x-executable", "application/x-sharedlib", "application/x-shellscript",
                                  "application/x-desktop", "application/x-ms-dos-executable",
                                  "application/x-msdownload", "application/vnd.microsoft.portable-executable",
                                  "application/x-msi", "application/x-java-archive", "application/x-perl",
                                  "text/x-python", "text/x-python3", "application/x-ruby"};
    // The type comes from the name and, where needed, the contents. Matching with inherits also
    // catches types derived from a listed one.
    const QMimeType m = QMimeDatabase().mimeTypeForFile(file);
    for (const char* k : kinds)
        if (m.inherits(QString::fromLatin1(k))) return true;
    return false;
}

// True while ADDFILETOPROJECT is inside linkFile; a nested call sees it and returns false without
// linking.
bool linking = false;

}  // namespace

// ---- sound ------------------------------------------------------------------------------------

QString lastAudioAction() { return lastAudio(); }

void DOAUDIO(const QString& name) {
    // Sound counts as on when the setting is missing.
    const bool on = GETPVPROFINT("Vardeno", "Sound", 1, G().INIDATEI) != 0;
    const QString wanted = qs(desk::waveFileName(name.toStdString()));
    // With sound off the folder is not searched, and the empty name goes into the plan.
    const QString file = on ? existingFile(wanted) : QString();
    switch (desk::soundPlan(on, !file.isEmpty())) {
    case desk::SoundPlan::Off:
        lastAudio() = QStringLiteral("off");
        return;
    case desk::SoundPlan::File:
        if (playFile(file)) {
            lastAudio() = QStringLiteral("file");
            return;
        }
        // A file that exists but cannot be started leaves the switch here and gets the tones, just
        // like a missing one.
        break;
    case desk::SoundPlan::Tones:
        break;
    }
    // "tones" is recorded before playing, so it also stands when the beep had to step in.
    lastAudio() = QStringLiteral("tones");
    if (!playFile(toneFile())) QApplication::beep();
}

// A duration of 18 lasts one second. Unlike DOAUDIO, this does not ask the sound setting.
void SOUND(int frequency, int duration) {
    lastAudio() = QStringLiteral("tone %1").arg(frequency);
    if (!playFile(toneWave({frequency}, duration))) QApplication::beep();
}

// ---- folders ----------------------------------------------------------------------------------

QString rememberedFolder(const std::string& purpose) {
    // Sounds come with the program's files; notes and attachments are the user's own.
    const QString fallback = purpose == "SOUND" ? qs(G().DEFPFAD) : documentsFolder();
    // An empty entry counts as unset.
    const std::string dir = GETPVPROFSTRING("FileDir", purpose, "", G().INIDATEI);
    return dir.empty() ? fallback : qs(dir);
}

void rememberFolderOf(const std::string& purpose, const QString& file) {
    const std::string dir = QFileInfo(file).absolutePath().toStdString();
    WRITEPVPROFSTRING("FileDir", std::string_view(purpose), std::string_view(dir), G().INIDATEI);
}

// ---- attachments ------------------------------------------------------------------------------

QString GETFILENAMED(QWidget* owner) {
    // Shown as the familiar names; the patterns match every case of the extension.
    static const char* filters =
        "WinWord Dokumente (*.DOC) (*.[dD][oO][cC] *.[dD][oO][cC][xX]);;"
        "Excel Tabellen (*.XLS) (*.[xX][lL][sS] *.[xX][lL][sS][xX]);;"
        "Acrobat Dateien (*.PDF) (*.[pP][dD][fF]);;Textdateien (*.TXT) (*.[tT][xX][tT]);;"
        "dBase Datenbank (*.DBF) (*.[dD][bB][fF]);;eMail (*.EML) (*.[eE][mM][lL]);;"
        "Bilder (*.JPG) (*.[jJ][pP][gG] *.[jJ][pP][eE][gG]);;Komprimierte Dateien (*.ZIP) (*.[zZ][iI][pP]);;"
        "Alle Dateien (*.*) (*)";
    const QString file = QFileDialog::getOpenFileName(owner, QStringLiteral("Datei anhängen"),
                                                      rememberedFolder("ANHANG"), QString::fromUtf8(filters),
                                                      nullptr, QFileDialog::HideNameFilterDetails);
    // A cancelled dialog returns an empty name and leaves the remembered folder as it was.
    if (!file.isEmpty()) rememberFolderOf("ANHANG", file);
    return file;
}

bool ADDFILETOPROJECT(QWidget*, const QString& file, const std::string& key) {
    if (linking) return false;
    linking = true;
    const addr::LinkOutcome r = addr::linkFile(key, file.toStdString());
    linking = false;
    switch (r.kind) {
    case addr::LinkOutcome::Kind::Linked:
        return true;
    // A duplicate returns false without a message; the default branch reports the other failures
    // with the text linkFile supplied.
    case addr::LinkOutcome::Kind::Duplicate:
        return false;
    default:
        MODELESSMSG(qs(r.message), 20);
        return false;
    }
}

QString attachmentMimeName(const QString& file) {
    // Matching by extension does not open the file, whereas isProgram lets Qt look at the contents
    // too.
    return QMimeDatabase().mimeTypeForFile(file, QMimeDatabase::MatchExtension).name();
}

QIcon mimeIcon(const QString& mimeName) {
    // The static initialiser runs once, before the first theme lookup below.
    static const bool themed = [] {
        // Without a desktop session Qt knows no theme beyond "hicolor", which has no file-type
        // icons: look them up in the common theme then (it inherits "hicolor"). Setting the
        // theme also makes Qt forget lookups that failed before (the file dialog makes some).
        const QString theme = QIcon::themeName();
        if (theme.isEmpty() || theme == QLatin1String("hicolor")) QIcon::setThemeName(QStringLiteral("Adwaita"));
        if (QIcon::fallbackThemeName().isEmpty() || QIcon::fallbackThemeName() == QLatin1String("hicolor"))
            QIcon::setFallbackThemeName(QStringLiteral("Adwaita"));
        return true;
    }();
    (void)themed;
    const QMimeType m = QMimeDatabase().mimeTypeForName(mimeName);
    const QIcon fallback = QApplication::style()->standardIcon(QStyle::SP_FileIcon);
    if (!m.isValid()) return fallback;
    // The inner lookup is the fallback of the outer one: for text/plain that means text-plain,
    // then text-x-generic, then the style's file icon.
    return QIcon::fromTheme(m.iconName(), QIcon::fromTheme(m.genericIconName(), fallback));
}

QIcon attachmentIcon(const QString& file) { return mimeIcon(attachmentMimeName(file)); }

// Returns a reference so that a caller can assign a replacement; it must be callable, since
// EXECFILE calls it unchecked.
std::function<bool(const QUrl&)>& urlOpener() {
    static std::function<bool(const QUrl&)> f = [](const QUrl& u) { return QDesktopServices::openUrl(u); };
    return f;
}

bool EXECFILE(const QString& fileIn) {
    const QString file = fileIn.trimmed();
    // A folder or an empty name fails here as well, because isFile wants an existing file.
    if (!QFileInfo(file).isFile()) {
        MODELESSMSG(QStringLiteral("Datei: ") + QFileInfo(file).fileName() + QStringLiteral("\rist nicht mehr vorhanden"));
        return false;
    }
    // This must stay ahead of the opener, which starts whatever the desktop has set up for the
    // type.
    if (isProgram(file)) {
        messageBox(QStringLiteral("Fehler"),
                   QStringLiteral("Die Datei ist ein Programm und wird aus Sicherheitsgründen nicht gestartet:\n") + file,
                   MsgIcon::Warning);
        return false;
    }
    if (!urlOpener()(QUrl::fromLocalFile(file))) {
        messageBox(QStringLiteral("Fehler"),
                   QStringLiteral("ShellExecute-Fehler Fehler: Für diese Datei ist kein Programm eingerichtet.\n") + file,
                   MsgIcon::Warning);
        return false;
    }
    return true;
}

}  // namespace vd::ui
