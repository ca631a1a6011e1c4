#pragma once
// The desktop's services as every window uses them: sounds, remembered folders per purpose, and
// linked files (choosing a file, linking it, its icon, opening it with the desktop's program).
#include <QIcon>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <string>

namespace vd::ui {

// DOAUDIO: plays a sound file (".wav" added unless it ends so), the fall-back tones when it is
// missing or cannot be played, nothing when the sound is switched off in the settings.
void DOAUDIO(const QString& name);
// SOUND: one tone of `frequency` Hz, `duration` units of 1/18 second long.
void SOUND(int frequency, int duration);
// What DOAUDIO did last ("off", "file", "tones"; SOUND: "tone <Hz>"), for tests and the trace.
QString lastAudioAction();

// FileDir/purpose in vd.ini ("SOUND", "NOTIZ", "ANHANG"). Unset: the data directory for sounds,
// the user's documents folder for the others.
QString rememberedFolder(const std::string& purpose);
void rememberFolderOf(const std::string& purpose, const QString& file);

// GETFILENAMED: asks for a file to link; "" when cancelled.
QString GETFILENAMED(QWidget* owner);
// ADDFILETOPROJECT: links the file to the key (6-character address number); ignored while a
// previous call runs. Shows a message for a file that cannot be linked. True when linked.
bool ADDFILETOPROJECT(QWidget* owner, const QString& file, const std::string& key);
// The icon of a linked file from its MIME type and the icon theme (a generic file icon when
// the theme has none).
QIcon attachmentIcon(const QString& file);
// The MIME type a linked file is shown with (by its name; the file need not be reachable).
QString attachmentMimeName(const QString& file);
// The icon of a MIME type from the icon theme (the type's own icon, its generic icon, or a
// plain file icon). Themes without these icons fall back to the desktop's common theme.
QIcon mimeIcon(const QString& mimeName);
// EXECFILE: opens a linked file with the desktop's default program, never through a shell and
// never by running the file. False (after a message) when it could not be opened.
bool EXECFILE(const QString& file);
// How files and links are opened (tests replace it); returns success.
std::function<bool(const QUrl&)>& urlOpener();

}  // namespace vd::ui
