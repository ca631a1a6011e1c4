#pragma once
// The data directory of this start, and the first-start dialog that sets one up when there is
// none (or the one set cannot be used): a new data stock, empty or with demo addresses, or an
// existing one such as the office's shared folder, checked before it is taken.
#include <QDialog>
#include <QString>

#include <functional>

class QLabel;
class QLineEdit;
class QRadioButton;
class QCheckBox;

namespace vd::ui {

// Control ids of the dialog.
enum FirstStartIds : int {
    kFsReason = 101,    // why it asks again (the set folder cannot be used); hidden otherwise
    kFsNew = 110,       // radio: new data stock
    kFsNewPath = 111,
    kFsNewBrowse = 112,
    kFsDemo = 113,      // with demo addresses
    kFsExisting = 120,  // radio: existing data stock
    kFsExistingPath = 121,
    kFsExistingBrowse = 122,
    kFsNote = 130,      // a note on the path typed (never a reason to refuse it)
};
inline constexpr int kFirstStartDemoCount = 300;

class FirstStartDialog : public QDialog {
    Q_OBJECT
public:
    // reason: why the dialog shows although a folder was set ("" on a true first start);
    // preset: that folder, offered as the existing stock.
    FirstStartDialog(const QString& reason, const QString& preset, QWidget* parent = nullptr);
    // The folder taken (with '/') once the dialog was accepted.
    QString chosen() const { return chosen_; }

    void accept() override;

private:
    bool createNew(const QString& path);
    void updateNote();

    QString chosen_;
    QString userIni_;
    bool busy_ = false;
};

// Replaces the folder chooser of the dialog and of the General settings (tests); nullptr
// restores the toolkit's dialog.
using FolderChooser = std::function<QString(QWidget* parent, const QString& start)>;
FolderChooser& dataFolderChooser();

// The data directory of this start: $VARDENO_DIR, else the user's choice, else the
// installation default, each checked; otherwise the first-start dialog. "" when the user ended
// the dialog or VARDENO_DIR names an unusable folder (its message was shown).
QString startDataDirectory();

}  // namespace vd::ui
