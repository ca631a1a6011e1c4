#pragma once
// Progress windows: the toolkit's index progress window (text line 101, table bar 200, overall
// bar 300, Cancel 102; message 2049) behind the data layer's progress hooks, the program's
// one-bar window "ntxwin" (message 1200) and the plain "anzeige" window (text 101).
#include <QWidget>

#include <functional>
#include <string>

#include "data/datahooks.h"
#include "ui/gui/dialog.h"

namespace vd::ui {

// A bar that shows "n %" centred: the filled part white on blue, the rest black on white.
class PercentBar : public QWidget {
    Q_OBJECT
public:
    explicit PercentBar(QWidget* parent = nullptr);
    void setPercent(int n);  // capped to 0..100 for the width; the text shows n
    int percent() const { return n_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    int n_ = 0;
};

// The toolkit's index progress window.
class IndexProgressWindow : public Dialog {
    Q_OBJECT
public:
    IndexProgressWindow();
    // Template "NTXWIN32"; owner the main window; position entry "ntxwin".
    bool open(const QString& caption);
    bool cancelled() const { return cancelled_; }

protected:
    void OnINITDIALOG() override;
    std::optional<qintptr> OnCOMMAND(int id, int notify, qintptr lParam) override;
    std::optional<qintptr> OnSYSCOMMAND(int cmd) override;
    std::optional<qintptr> OnMessage(int msg, qintptr wParam, qintptr lParam) override;

private:
    bool cancelled_ = false;
};

// The data layer's hooks as windows: boxes, questions, the index progress window.
class ToolkitDataHooks : public db::DataHooks {
public:
    void message(const std::string& title, const std::string& text) override;
    bool askYesNo(const std::string& title, const std::string& text) override;
    void endProcess() override;
    void progressOpen(const std::string& caption) override;
    void progressText(const std::string& text) override;
    bool progressUpdate(int tablePercent, int overallPercent) override;
    void progressClose() override;
    void waitPumping(int milliseconds) override;

    IndexProgressWindow* window() const { return win_; }
    // How the program ends (set by the frame); default: leave the event loop with code 1.
    std::function<void()> onEndProcess;
    // Questions (tests); empty = a modal Yes/No box.
    std::function<bool(const std::string&, const std::string&)> onAskYesNo;

private:
    QPointer<IndexProgressWindow> win_;
};

// Registers the templates "NTXWIN32", "ntxwin" and "anzeige" (done once; the window functions
// below call it themselves).
void registerProgressTemplates();

// The program's one-bar progress window "ntxwin" titled caption, as "hntxwnd", without owner.
Dialog* openProgramProgress(const QString& caption);
// NTXFORTSCHRITT: n = 0 -> recno * 100 / count; n < 0 -> 0; else 100. Sends 1200 to the window
// and pumps events. Returns the percent sent.
int NTXFORTSCHRITT(QWidget* window, int n, long long recno, long long count);

// The plain "anzeige" window titled caption, as "hntxwnd"; its text line is control 101.
Dialog* openAnzeige(const QString& caption);

}  // namespace vd::ui
