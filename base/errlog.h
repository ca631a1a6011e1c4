#pragma once
// The error log: short event records ("Programmereignis") for errors the program handles
// itself, and the long fatal record written before the program ends on an unhandled error.
// Both go to one file, by default "error.log" in the current directory, each record replacing
// the file (append off) or standing in front of the older ones (append on). Lines end CR LF;
// text is written as the callers give it (UTF-8).
//
// Core shows no boxes: a failure to write an event record goes to the failure handler the
// window layer sets (default: standard error).
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "util/date.h"

namespace vd {

// A value with no text form (an object, a callback); type letter as the run time reports it.
struct LogOther {
    char type = 'O';
    bool operator==(const LogOther&) const = default;
};

// A loosely typed value: the detail of an event record, an argument of an error.
class LogValue {
public:
    using List = std::vector<LogValue>;
    using Variant = std::variant<std::monostate, std::string, long long, double, bool, Date, List,
                                 LogOther>;

    LogValue() = default;
    LogValue(std::string s) : v_(std::move(s)) {}
    LogValue(std::string_view s) : v_(std::string(s)) {}
    LogValue(const char* s) : v_(s ? Variant(std::string(s)) : Variant()) {}
    LogValue(bool b) : v_(b) {}
    template <class I, std::enable_if_t<std::is_integral_v<I> && !std::is_same_v<I, bool>, int> = 0>
    LogValue(I n) : v_(static_cast<long long>(n)) {}
    LogValue(double d) : v_(d) {}
    LogValue(Date d) : v_(d) {}
    LogValue(List l) : v_(std::move(l)) {}
    LogValue(LogOther o) : v_(o) {}

    const Variant& get() const { return v_; }
    bool isNone() const { return std::holds_alternative<std::monostate>(v_); }
    // Type letter: C text, N number, L logical, D date, A list, U none, or LogOther's letter.
    char typeLetter() const;

private:
    Variant v_;
};

// Date as the program shows it ("dd.mm.yyyy"; the empty date as blanks and points).
std::string dateText(Date d);
// Plain text of a scalar: trimmed number, ".T."/".F.", date text, the text itself; "" else.
std::string valueText(const LogValue& v);
// The detail of an event record as text: none "?", number, ".T."/".F.", text; a list as
// "1: a | 2: NIL3: .T." (text, number and date elements followed by " | "); other "??".
std::string detailText(const LogValue& detail);

// ---- Settings of the run ---------------------------------------------------------------

struct ErrLogSettings {
    std::string fileName = "error.log";
    bool append = false;
    bool enabled = true;  // the application's error-lock switch: records are written
};
void setErrLogSettings(ErrLogSettings s);
ErrLogSettings errLogSettings();

// Receives the failure message (text, title) when an event record cannot be written.
using ErrLogFailureHandler = std::function<void(const std::string& text, const std::string& title)>;
// nullptr restores the default (standard error).
void setErrLogFailureHandler(ErrLogFailureHandler h);

// Forgets which records were written in this run (for tests and for a new run in-process).
void resetErrLogRun();

// "<program path> vom dd.mm.yyyy hh:mm:ss" of the executable file, built once per run.
std::string programStamp();

// ---- Event records ---------------------------------------------------------------------

enum class ErrLogResult {
    Written,   // the record is in the file
    Repeated,  // the same description and detail were logged before in this run
    Disabled,  // the error-lock switch is off
    Failed     // neither the file nor "error.log" could be written; the handler was told
};

using ErrLogHint = std::function<void(const std::string&)>;

// Writes "*** Programmereignis am: ..." with the description and the detail. When the detail
// names the server code "DosCode 6313 SubCode 6306" and a hint is given, the hint receives
// "ADS-Fehler, vermutlich ". Never throws.
ErrLogResult QW_ERRLOG(std::string_view description, const LogValue& detail = {},
                       const ErrLogHint& hint = {});

// A warning about an earlier unclean end of the named program (name "XXXXX": free text).
ErrLogResult WRITEERRLOG(std::string_view name, std::string_view text);

// ---- Fatal errors ----------------------------------------------------------------------

// The error as the run time describes it.
struct ErrorInfo {
    int genCode = 0;
    std::string subSystem;  // "" prints as "???"
    std::optional<int> subCode;
    int osCode = 0;          // 0 = none
    int severity = 2;        // above 1: "Error", else "Warning"
    LogValue description;    // usually text
    std::string operation;
    std::string fileName;
    std::vector<LogValue> args;
    bool canRetry = false;
    bool canDefault = false;
};

// One level of the call chain: source file, routine, line.
struct CallLevel {
    std::string file;
    std::string routine;
    int line = 0;
    bool operator==(const CallLevel&) const = default;
};

// An open table slot as the fatal record lists it.
struct WorkArea {
    int slot = 0;
    std::string alias;
    long long recno = 0;
    std::string filter;
    std::string relation;
    int orderNo = 0;
    std::string orderName;
    std::string key;
};

// Everything the fatal record shows; the window layer fills it.
struct FatalReport {
    ErrorInfo error;
    std::vector<CallLevel> chain;  // failing routine first, then its callers
    std::vector<WorkArea> areas;
    int currentArea = 0;
    std::string krz = "ADR";       // program abbreviation in the user line
    int consoleWidth = 0;          // 0: no console (the headings stay plain text)
};

// "Error CDX/1001  Lesefehler: KUNDENST.DBF" and the like.
std::string ERRORMESSAGE(const ErrorInfo& e);
// " [ 1] = Type: C Val: abc [ 2] = Type: U" for the error's arguments.
std::string ARGUMENTS(const ErrorInfo& e);
// The fatal record's text (CR LF lines).
std::string fatalRecordText(const FatalReport& r);
// Builds the fatal record and writes it to the log (failures are silent); returns the text.
std::string LOGERROR(const FatalReport& r);

// What the fatal-error handler does with an error: division by zero yields 0; a lock error
// that may be retried is retried; an open error with a sharing violation (OS code 32) or an
// append-lock error, where a default is allowed, fails the operation with the network-error
// flag set; anything else ends the program.
enum class ErrorAction { YieldZero, Retry, NetworkFailure, Fatal };
ErrorAction defErrorAction(const ErrorInfo& e);
// The fatal error as text: ERRORMESSAGE, " Arguments: (...)" when there are arguments and
// " (DOS Error n)" when there is an OS code.
std::string defErrorMessage(const ErrorInfo& e);
// The box shown before the program ends.
inline constexpr const char* kFatalBoxText = "Fehler bei Programmausführung, Programm wird beendet";
inline constexpr const char* kFatalBoxTitle = "VD-Hinweis";
// Trace lines of a fatal error: "Error at ...: ROUTINE(line) in Module:file" for the failing
// level, "Called from: ..." for each caller.
std::vector<std::string> defErrorTrace(const std::vector<CallLevel>& chain);

// German text for an error code of a program start.
std::string SHELLEXEC_ERROR(long long code);

// ---- Call chain ------------------------------------------------------------------------

// Registers a routine on this thread's call chain for its lifetime.
//   void ADRSPEICHERN() { VD_TRACE_SCOPE("ADRSPEICHERN"); ... }
class TraceScope {
public:
    TraceScope(const char* routine, const char* file, int line);
    ~TraceScope();
    TraceScope(const TraceScope&) = delete;
    TraceScope& operator=(const TraceScope&) = delete;
    void setLine(int line);  // the line being worked on now

private:
    size_t index_;
};
#define VD_TRACE_CONCAT2(a, b) a##b
#define VD_TRACE_CONCAT(a, b) VD_TRACE_CONCAT2(a, b)
#define VD_TRACE_SCOPE(routine) \
    ::vd::TraceScope VD_TRACE_CONCAT(vdTraceScope_, __LINE__)(routine, __FILE__, __LINE__)

// The innermost depth levels of this thread's registered chain, innermost first.
std::vector<CallLevel> GETCALLSTACK(int depth = 5);

}  // namespace vd
