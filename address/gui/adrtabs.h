#pragma once
// The tabbed layout the address overviews share with the address windows: " Adresse" (the
// caller's page), " Zusatzfelder " (captions 1211-1219, values 1201-1209) and " Anhang " (the
// attachment list 1301 with "&Anhängen" 1311, "&Entfernen" 1312, "&Bearbeiten" 1313). Pages
// carry the ids 1100, 1200, 1300. The attachment tab reads " Anhang!" while the address has
// attachments. Also the link action of the address text (EDIT_URL_PROC).
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTabWidget>

#include <functional>
#include <string>

#include "ui/gui/browse.h"

class QPlainTextEdit;

namespace vd::ui {

class Browse;

class AddressTabs : public QTabWidget {
    Q_OBJECT
public:
    // `first` becomes the page " Adresse"; the attachment list stores its layout under
    // `listName`.
    AddressTabs(QWidget* parent, QWidget* first, const std::string& listName = "Adr5Browser");

    // INITZUSATZ: captions of the additional fields.
    void initAdditional();
    // FILLZUSATZ: values for the address number.
    void fillAdditional(const std::string& number);
    // Refill of the attachment tab (message 1087): restrict to the number, refresh, caption.
    void fillAttachments(const std::string& number);
    const std::string& number() const { return number_; }
    Browse* attachmentList() const { return attachments_; }
    // Attaches files to the shown address (never another current one); a file that cannot be
    // attached gets its message, the others are attached. The list then stands on the last one
    // attached. Returns how many were attached.
    int attach(const QStringList& paths);
    int attach(const QString& path) { return attach(QStringList{path}); }
    void removeSelected();
    void openSelected();

private:
    void setAttachmentCaption(bool any);
    QPointer<Browse> attachments_;
    std::string number_;
    bool inFileDialog_ = false;
};

// Asking for a file to attach; the default is the file dialog of the desk tools (remembered
// folder, the usual file kinds). Tests replace it.
std::function<QString(QWidget* parent)>& attachmentFileChooser();
// Opening a file or web address through the desktop (never a shell); tests replace it.
std::function<void(const QString& url)>& desktopOpener();
// A message the tabs show (MODELESSMSG by default).
std::function<void(const QString& text)>& tabMessage();

// EDIT_URL_PROC on a read-only address text: a double click selects the word under the mouse
// (up to blanks) and opens it when it reads as a web or mail address.
void installLinkAction(QPlainTextEdit* text);

}  // namespace vd::ui
