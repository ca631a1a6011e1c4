#pragma once
// What the data layer needs from the application around it: the boxes it shows, the Yes/No
// questions it asks, the index progress window, the message pump and the request to end the
// program. Core decides; the application (or a test) carries it out. Also the process-wide
// switches of the application object that the data layer reads.
#include <string>

namespace vd::db {

class DataHooks {
public:
    virtual ~DataHooks();
    // Texts are UTF-8.
    virtual void message(const std::string& title, const std::string& text) = 0;
    virtual bool askYesNo(const std::string& title, const std::string& text) = 0;
    // The frame ends the program in order; core returns normally afterwards.
    virtual void endProcess() = 0;

    // Index progress window: open / set its text line / update (table %, overall %) / close.
    // progressUpdate pumps events and returns false when the user pressed Cancel.
    virtual void progressOpen(const std::string& caption) = 0;
    virtual void progressText(const std::string& text) = 0;
    virtual bool progressUpdate(int tablePercent, int overallPercent) = 0;
    virtual void progressClose() = 0;

    // Window position of the progress window under the given settings entry ("ntxwin"):
    // restore before showing, save before closing. Default: nothing.
    virtual void restoreWindowPosition(const std::string& entry);
    virtual void saveWindowPosition(const std::string& entry);

    // Wait with the message pump running (the delete-and-retry loops). Default: sleeps.
    virtual void waitPumping(int milliseconds);
};

// Logs every call to standard error; questions are answered No; endProcess only logs.
class SilentDataHooks : public DataHooks {
public:
    void message(const std::string& title, const std::string& text) override;
    bool askYesNo(const std::string& title, const std::string& text) override;
    void endProcess() override;
    void progressOpen(const std::string& caption) override;
    void progressText(const std::string& text) override;
    bool progressUpdate(int tablePercent, int overallPercent) override;
    void progressClose() override;
};

// The application object's switches as the data layer sees them.
struct DataContext {
    bool hasApp = true;              // an application object exists
    bool localInstallation = false;  // lLocalInstallation
    bool eVar11 = false;             // aEVars[11]: progress template without the "32" suffix
    bool eVar13 = true;              // aEVars[13]: index lists attached unchecked
    std::string defaultDriver = "DBFCDX";  // cDBFNTX
    std::string tempDir;             // TempDir ("" = the per-user temporary folder)
    DataHooks* hooks = nullptr;      // nullptr = a SilentDataHooks
};

DataContext& dataContext();
// The hooks of the context, or the silent default.
DataHooks& dataHooks();

// Installs a context for its lifetime and restores the previous one (tests, tools).
class ScopedDataContext {
public:
    explicit ScopedDataContext(DataContext ctx);
    ~ScopedDataContext();
    ScopedDataContext(const ScopedDataContext&) = delete;
    ScopedDataContext& operator=(const ScopedDataContext&) = delete;

private:
    DataContext saved_;
};

}  // namespace vd::db
