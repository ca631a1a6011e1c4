#pragma once
// ui/gui/: the window toolkit — dialogs, lists, masks, message windows, desktop services.
// Uses platform and every core folder; never a subsystem's window or the main window.
//
// The dialog class every modeless (and modal) dialog of the program is built on: created from a
// registered template by name, controls found by id, position remembered in the dialog-settings
// store, help context ids, hidden controls, incremental seek on edits and lists, and the message
// ids of the old window procedures delivered to one overridable handler.
#include <QDialog>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ui/gui/windows.h"

class QLineEdit;
class QTimer;

namespace vd::ui {

// Seek block of an edit seek: (text, control id, last key; 0 = at once, -1 = validate).
using SeekBlock = std::function<void(const QString& text, int id, int lastKey)>;

class Dialog : public QDialog, public MessageTarget {
    Q_OBJECT
public:
    explicit Dialog(QWidget* parent = nullptr);
    ~Dialog() override;

    // Builds the dialog from the template `name` and owner (null = the main window). A missing
    // template shows toolkit text 212 + name (title 208) and returns false (no controls).
    // On success the dialog has run its initialisation (OnINITDIALOG, position restored,
    // registered) but is not shown yet.
    bool init(QWidget* owner, const std::string& templateName);

    // CREATEDIALOG: a plain dialog from a template with a handler routine; shown at once.
    // nullptr when the template is missing (after the message).
    static Dialog* create(const std::string& templateName, QWidget* owner,
                          MessageHandler handler = {}, bool show = true);

    // Handler routine of a plain dialog: called before the class's own handling.
    void setHandler(MessageHandler handler) { handler_ = std::move(handler); }

    // ---- Settings ----
    void _Set_lNoCancel(bool v) { noCancel_ = v; }
    bool lNoCancel() const { return noCancel_; }
    void _Set_nKontextID(int id);
    // Pairs (tab button id, help id); the active tab's pair wins, else the first pair's id.
    void _Set_aKontextID(const std::vector<std::pair<int, int>>& pairs);
    void _Set_aKontextID(int id) { _Set_nKontextID(id); }
    void clearKontextID();
    // The help id, which is also the program's (NHELPID) while the dialog is active.
    void setActiveHelpId(int id);
    int nKontextID() const { return helpId_; }
    const std::vector<std::pair<int, int>>& Get_aKontextID() const { return helpIds_; }
    // Hides the listed controls and shows again those hidden before and no longer listed.
    void _Set_aHiddenCtrls(const std::vector<int>& ids);
    const std::vector<int>& Get_aHiddenCtrls() const { return hidden_; }
    // Sets the template name and the entry name of the stored position.
    void _Set_cDlgName(const std::string& name);
    const std::string& Get_cDlgName() const { return dlgName_; }
    void setIniEntry(const std::string& entry) { iniEntry_ = entry; }
    const std::string& iniEntry() const { return iniEntry_; }
    void _Set_lSeek(bool v) { seekOn_ = v; }
    bool Get_lSeek() const { return seekOn_; }
    void setSaveWnd(bool v) { saveWnd_ = v; }
    // A dialog with a sizing border: its size is stored and children follow a resize.
    void setResizable(bool v);
    bool isResizable() const { return resizable_; }
    // Tab dialogs: the current tab decides which help pair and hidden controls apply.
    void setTabDialog(bool v) { tabDialog_ = v; }
    bool isTabDialog() const { return tabDialog_; }
    void setCurrentTab(int tabId);
    int currentTab() const { return currentTab_; }
    bool lDestroyed() const { return destroyed_; }
    // Every command but the time-out's own close starts the dialog's time-out (its LISTDIALOG
    // name and ticks) again.
    void setCommandTimeout(const std::string& handle, int ticks);
    // A dialog that closes plainly: its close button, Escape and the time-out's close destroy it
    // (the base command handling does it, also with lNoCancel).
    void setCloseButton(int id) { closeButton_ = id; }

    // ---- Positions ----
    // SetWnd: restore position (and size) from section "Fenster", entry / entry + "_SIZE".
    void SetWnd();
    // GetWnd: store them when they changed.
    void GetWnd();

    // ---- Life ----
    void Show();
    // Marks the dialog destroyed and destroys it (position saved once, unregistered).
    void Ok();
    // Posts WM_COMMAND IDCANCEL.
    void Cancel();
    // The destroy path (DESTROYWINDOW): runs once.
    void destroyDialog();

    // ---- Developer check of the control ids ----
    // Shows 209 + id for each duplicate and 207 + first free id; returns the duplicated ids.
    std::vector<int> CheckIDS();

    // ---- Seek ----
    // List seek on a list or combo box; reset time <= 0 means 3 x seek wait time.
    bool ListSeek(int id, double resetTime = 0);
    // Edit seek on an edit or editable combo box; wait time <= 0 means the seek wait time.
    bool SeekControl(int id, SeekBlock block, double waitTime = 0);
    void CallSeek(const std::vector<int>& ids);
    void ValidateSeek(const std::vector<int>& ids);
    // One 65 ms tick of the seek timer of a control (the timer calls this; tests may too).
    void seekTick(int id);
    // The clock list seek measures key gaps with (seconds). Tests replace it.
    static void setSeekClock(std::function<double()> clock);

    // Connects the controls with ids (buttons, lists, combos, edits) to WM_COMMAND; controls
    // connected before are left alone. Called at creation; call again after adding controls.
    void connectControls();

    // ---- Messages ----
    std::optional<qintptr> message(int msg, qintptr wParam, qintptr lParam) final;

protected:
    // First look at every message; a value ends the dispatch with that result.
    virtual std::optional<qintptr> HandleMessage(int msg, qintptr wParam, qintptr lParam);
    // Base: icon, CheckIDS, SetWnd.
    virtual void OnINITDIALOG();
    // Base: unless lNoCancel, ids 2 and 3 destroy the dialog once. Return a value when handled.
    virtual std::optional<qintptr> OnCOMMAND(int id, int notify, qintptr lParam);
    // Base: unless lNoCancel, SC_CLOSE or 4091 -> Cancel.
    virtual std::optional<qintptr> OnSYSCOMMAND(int cmd);
    virtual std::optional<qintptr> OnCLOSE();
    // Base: saves the position once.
    virtual void OnDESTROY();
    virtual void OnACTIVATE(bool active);
    // Base: children follow the size change of a resizable dialog.
    virtual void OnSIZE(const QSize& newClient);
    virtual std::optional<qintptr> OnTIMER(int timerId);
    // Any other message id.
    virtual std::optional<qintptr> OnMessage(int msg, qintptr wParam, qintptr lParam);

    // Qt plumbing
    bool event(QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void reject() override;
    void accept() override;
    void resizeEvent(QResizeEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void initDialog();
    void applyHelpId();
    struct SeekEntry;
    SeekEntry* seekEntry(int id);
    void stopSeek(int id);

    MessageHandler handler_;
    std::string dlgName_, iniEntry_;
    std::string timeoutHandle_;
    int timeoutTicks_ = 0;
    int closeButton_ = 0;
    bool programHelp_ = false;
    std::vector<int> hidden_;
    std::vector<std::pair<int, int>> helpIds_;
    int helpId_ = 0;
    int currentTab_ = 0;
    bool noCancel_ = false;
    bool seekOn_ = true;
    bool saveWnd_ = true;
    bool resizable_ = false;
    bool tabDialog_ = false;
    bool destroyed_ = false;
    bool positionSaved_ = false;
    bool initialised_ = false;
    long long storedPos_ = -1, storedSize_ = -1;
    QSize client_;
    std::map<int, std::unique_ptr<SeekEntry>> seeks_;
};

// ---- List and combo helpers (control `id` in `dialog`) ------------------------------------
std::vector<int> LBGETSELITEMS(const QWidget* dialog, int id);
QString GETLBTEXT(const QWidget* dialog, int id, int index = -1);
QString GETCBTEXT(const QWidget* dialog, int id, int index = -1);
// Deletes that item (or the selected one); -1 when nothing was deleted, else the number of
// items left.
int REMOVELBTEXT(const QWidget* dialog, int id, int index = -1);
int REMOVECBTEXT(const QWidget* dialog, int id, int index = -1);
// List widget or combo box.
void CLEARLB(QWidget* list);
// True when an item starts with the text (case-insensitive).
bool LBCHECKIFDOUBLE(const QString& text, const QWidget* list);
// The part after the last path separator, trimmed.
QString GETFILENAME(const QString& path);

// Message boxes of the toolkit (developer messages, seek set-up errors). A hook replaces the
// modal box (tests, headless runs); nullptr restores the box.
enum class MsgIcon { Information, Warning, Critical };
using MessageBoxHook = std::function<void(const QString& title, const QString& text, MsgIcon)>;
void setMessageBoxHook(MessageBoxHook hook);
void messageBox(const QString& title, const QString& text, MsgIcon icon);

// A single-line edit with a text limit shows the limit when typing or pasting reaches it: a tip
// at the field ("Höchstens 35 Zeichen") and the system beep, so input is never dropped unseen.
// Dialogs do this for their edit controls by themselves (masked fields excepted).
void watchInputLimit(QLineEdit* edit);
QString inputLimitText(int limit);
// Shows that tip at a control (also for multi-line editors with a limit of their own).
void showInputLimit(QWidget* control, int limit);

// "Änderungen speichern?" with "&Ja", "&Nein" and "Abbrechen", asked before a window drops
// typed input. The box carries the window's title. A hook answers instead of the box (tests,
// headless runs); nullptr restores the box.
enum class SaveAnswer { Yes, No, Cancel };
using SaveQuestionHook = std::function<SaveAnswer(QWidget* window)>;
void setSaveQuestionHook(SaveQuestionHook hook);
SaveAnswer askSaveChanges(QWidget* window);
// Asks it and acts on the answer: "Ja" saves, "Nein" drops the input. True when the caller may go
// on (saved or dropped); false for "Abbrechen" or a save that failed.
bool settleChanges(QWidget* window, const std::function<bool()>& save, const std::function<void()>& drop);

}  // namespace vd::ui
