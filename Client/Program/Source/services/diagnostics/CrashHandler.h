#pragma once
// The client's side of the crash report (the report itself is the shared
// one, Engine/service/shared/CrashReport.h, written into the trace log):
// the crash-context frames whose memory the report dumps, the memory dump,
// the consistency check, and the fatal-error halt that closes the trace
// log, renames it to its crash name "CYYYY-MM-DD-hhmm.log" and ends the
// process with exit code 3. The message that names the file is shown by a
// separate process (the client started with the notice switch), never by
// the signal handler.

#include <cstdint>
#include <ctime>

namespace norvane {

// An entry of the process-wide stack of objects being worked on: a crash
// report dumps the memory of the innermost one.
struct CrashContextFrame {
  const void* object;
  std::uint32_t size;
  CrashContextFrame* previous;
};

// Pushes frame (its previous is set here) / pops the innermost frame.
void PushCrashContext(CrashContextFrame* frame, const void* object, std::uint32_t size);
void PopCrashContext(CrashContextFrame* frame);
CrashContextFrame* CurrentCrashContext();
// Set by FatalErrorHalt before anything else.
bool CrashInProgress();

// The memory [address, address + count) into the trace log in category 0:
// the title line (when not null), lines "  %016X+%04X: " of four 32-bit
// words (blanks past the end, "????????" for an unreadable word, after
// whose line the dump ends), then "========". Nothing for a null address,
// a count of 0 or a count above 4096.
void DumpMemoryToLog(const char* title, const void* address, std::uint32_t count);

// The name of an exception code of the fixed list, else "".
const char* ExceptionCodeName(std::uint32_t code);

// Installs the shared report as the fault handler; after the report (which
// dumps the current crash-context frame) FatalErrorHalt ends the process.
// Reads the support address and remembers this program as the notifier.
// Called by the main function after SetCrashAnchor. False when the handler
// could not be installed.
bool InstallCrashHandler();

// A consistency check that failed: under a debugger it traps there;
// otherwise it writes the text into the trace log and the program goes on.
void ConsistencyBreak(const char* what);

// The trace log's path as the frame built it (null: none); FatalErrorHalt
// renames this file.
void SetCrashLogPath(const char* path);

// The local time FatalErrorHalt names the crash file by; null restores the
// system clock. The function fills *local and returns true.
using CrashClock = bool (*)(std::tm* local);
void SetCrashClock(CrashClock clock);

// The program started with the notice switch and the message; by default
// this program. Null or empty: no notice.
void SetFatalNoticeProgram(const char* path);
inline constexpr const char* kFatalNoticeSwitch = "--fatal-notice";

// The message of a notice invocation (argv[1] the switch, argv[2] the
// message), else null.
const char* FatalNoticeMessage(int argc, char** argv);
// Shows the fatal-error message in a task-modal error box without owner.
void ShowFatalNotice(const char* message);

// Closes and renames the trace log, starts the notifier and exits with 3.
[[noreturn]] void FatalErrorHalt();

}  // namespace norvane
