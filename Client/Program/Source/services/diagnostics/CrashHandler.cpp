/*
 * Brings the program down after a fatal error and leaves a report behind. InstallCrashHandler
 * prepares the support address and program path, then registers dumpCrashContext and finishCrash
 * with the crash guard. FatalErrorHalt closes the trace log, renames it, starts a second process
 * to show the message and exits. That process recognises its command line with FatalNoticeMessage
 * and shows the text with ShowFatalNotice. Code at work on an object can push a context frame, and
 * the innermost frame's memory is added to the report.
 */
#include "Client/Program/Source/services/diagnostics/CrashHandler.h"

#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>

#include "Client/Program/Source/services/diagnostics/TraceLog.h"
#include "Client/Program/Source/services/settings/RegistrySettings.h"
#include "Client/Program/Source/services/text/UiMessageBoxes.h"
#include "Engine/service/shared/CrashReport.h"
#include "Engine/storage/shared/FileShare.h"
#include "Platform/core/Debugger.h"

// POSIX leaves this declaration to the program. startNotifier passes it on so that the notice
// process inherits the environment.
extern char** environ;

namespace norvane {
namespace {

constexpr std::uint32_t kMaxDumpBytes = 4096;
constexpr const char* kShortMessage = "Norvane has encountered a fatal error and has to close.";
constexpr const char* kDefaultSupportAddress = "support@norvane.com";

// Top of a linked stack of frames that belong to the callers; null when nothing is pushed.
std::atomic<CrashContextFrame*> currentFrame{nullptr};
std::atomic<bool> crashInProgress{false};
std::atomic<CrashClock> crashClock{nullptr};
// These fixed buffers are filled ahead of a crash, so halting needs no settings lookup. An empty
// crashLogPath means there is no log to name, and an empty noticeProgram means no notice is
// started.
char crashLogPath[4096];
char noticeProgram[4096];
char supportAddress[256];
// Built while halting: the crash file's name and the message.
char crashFilePath[4096 + 32];
char message[8192 + 512];

struct ExceptionNameEntry {
  std::uint32_t code;
  const char* name;
};

constexpr ExceptionNameEntry kExceptionNames[] = {
    {0x80000001, "GUARD_PAGE"},
    {0x80000002, "DATATYPE_MISALIGNMENT"},
    {0x80000003, "BREAKPOINT"},
    {0x80000004, "SINGLE_STEP"},
    {0xC0000005, "ACCESS_VIOLATION"},
    {0xC0000006, "IN_PAGE_ERROR"},
    {0xC0000008, "INVALID_HANDLE"},
    {0xC000001D, "ILLEGAL_INSTRUCTION"},
    {0xC0000025, "NONCONTINUABLE_EXCEPTION"},
    {0xC0000026, "INVALID_DISPOSITION"},
    {0xC000008C, "ARRAY_BOUNDS_EXCEEDED"},
    {0xC000008D, "FLT_DENORMAL_OPERAND"},
    {0xC000008E, "FLT_DIVIDE_BY_ZERO"},
    {0xC000008F, "FLT_INEXACT_RESULT"},
    {0xC0000090, "FLT_INVALID_OPERATION"},
    {0xC0000091, "FLT_OVERFLOW"},
    {0xC0000092, "FLT_STACK_CHECK"},
    {0xC0000093, "FLT_UNDERFLOW"},
    {0xC0000094, "INT_DIVIDE_BY_ZERO"},
    {0xC0000095, "INT_OVERFLOW"},
    {0xC0000096, "PRIV_INSTRUCTION"},
    {0xC00000FD, "STACK_OVERFLOW"},
};

// Where the lines of a dump go: the trace log, or (inside the signal
// handler) straight into the report file.
using LineSink = void (*)(const char* line);

void traceLine(const char* line) { TraceLogText(1, 0, line); }

// Appends the hex digits of value; no allocation, usable in the handler.
char* putHex(char* at, std::uint64_t value, int digits) {
  // Writes the highest digit first and pads with zeros, so 0x1A in 4 digits gives 001A. Bits above
  // the requested digits are dropped, and the caller adds the terminating zero.
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
    *at++ = "0123456789ABCDEF"[(value >> shift) & 15];
  return at;
}

char* putText(char* at, const char* text) {
  while (*text != '\0') *at++ = *text++;
  return at;
}

void dumpMemory(LineSink sink, const char* title, const void* address, std::uint32_t count) {
  // A request over the limit is refused whole, not shortened. The limit also keeps the offset
  // within its four hex digits.
  if (address == nullptr || count == 0 || count > kMaxDumpBytes) return;
  if (title != nullptr) sink(title);
  const auto start = reinterpret_cast<std::uintptr_t>(address);
  // The end is rounded up to a multiple of 4 because memory is shown in whole words: 5 bytes from
  // 0x1000 end at 0x1008 and print two words.
  const std::uintptr_t end = (start + count + 3) & ~std::uintptr_t{3};
  bool unreadable = false;
  for (std::uintptr_t offset = 0; start + offset < end && !unreadable; offset += 16) {
    // A full line takes 60 characters: 25 up to the colon and blank, then four words of 8 digits
    // with three blanks between.
    char line[80];
    char* at = putText(line, "  ");
    at = putHex(at, start, 16);
    *at++ = '+';
    at = putHex(at, offset, 4);
    at = putText(at, ": ");
    for (int word = 0; word < 4; ++word) {
      const std::uintptr_t wordAt = start + offset + 4 * static_cast<std::uintptr_t>(word);
      std::uint32_t value = 0;
      // Columns past the end are filled with blanks, so the last line is as wide as the others.
      if (wordAt >= end) {
        at = putText(at, "        ");
      } else if (!ReadOwnMemory(wordAt, &value, sizeof value)) {
        at = putText(at, "????????");
        // The current line is still completed and written; only the lines after it are left out.
        unreadable = true;
      } else {
        at = putHex(at, value, 8);
      }
      if (word < 3) *at++ = ' ';
    }
    *at = '\0';
    sink(line);
  }
  sink("========");
}

// The report's addition: the object the program was working on.
void dumpCrashContext() {
  const CrashContextFrame* frame = currentFrame.load();
  // Only the innermost frame is dumped. It goes straight to the report file, not through the trace
  // log. A null object or zero size writes nothing.
  if (frame != nullptr) dumpMemory(WriteCrashReportLine, "PerWindow", frame->object, frame->size);
}

void finishCrash(int) { FatalErrorHalt(); }

bool systemClock(std::tm* local) {
  const time_t now = ::time(nullptr);
  return ::localtime_r(&now, local) != nullptr;
}

void copyText(char* buffer, std::size_t size, const char* text) {
  if (text == nullptr) text = "";
  // The result is always terminated, and text too long for the buffer is cut. Null is stored as an
  // empty string.
  std::snprintf(buffer, size, "%s", text);
}

// Renames the closed log to its crash name in the same folder; the name
// the message gives.
const char* renameToCrashFile() {
  std::tm local{};
  const CrashClock clock = crashClock.load();
  // Without a clock set by SetCrashClock the system's local time is used. If no time can be had,
  // the log keeps its name.
  if (!(clock != nullptr ? clock(&local) : systemClock(&local))) return crashLogPath;
  const char* slash = std::strrchr(crashLogPath, '/');
  const char* backslash = std::strrchr(crashLogPath, '\\');
  // Whichever separator comes last ends the folder part, so paths written in either style work.
  if (backslash != nullptr && (slash == nullptr || backslash > slash)) slash = backslash;
  const int folderLength = slash != nullptr ? static_cast<int>(slash - crashLogPath + 1) : 0;
  // The folder is copied with its separator. /var/log/trace.log at 09:05 on 1 March 2001 becomes
  // /var/log/C2001-03-01-0905.log. The name has no seconds, so a second crash in the same minute
  // finds it taken.
  std::snprintf(crashFilePath, sizeof crashFilePath, "%.*sC%04d-%02d-%02d-%02d%02d.log",
                folderLength, crashLogPath, local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                local.tm_hour, local.tm_min);
  // Never over an existing file: then the log keeps its own name.
  return RenameNoReplace(crashLogPath, crashFilePath) == 0 ? crashFilePath : crashLogPath;
}

void startNotifier(const char* text) {
  if (noticeProgram[0] == '\0') return;
  char* const argv[] = {noticeProgram, const_cast<char*>(kFatalNoticeSwitch),
                        const_cast<char*>(text), nullptr};
  // The child is not waited for, since this process is about to exit. A failed start goes
  // unreported and costs only the notice.
  pid_t pid = 0;
  ::posix_spawn(&pid, noticeProgram, nullptr, nullptr, argv, environ);
}

}  // namespace

void PushCrashContext(CrashContextFrame* frame, const void* object, std::uint32_t size) {
  frame->object = object;
  frame->size = size;
  frame->previous = currentFrame.load();
  // The frame is published last, when its fields are complete, so a crash during the push finds
  // either the old top or a finished frame.
  currentFrame.store(frame);
}

void PopCrashContext(CrashContextFrame* frame) {
  // A frame that is not on top is left alone, so frames must be popped in reverse order of
  // pushing, each while its storage still exists.
  if (currentFrame.load() == frame) currentFrame.store(frame->previous);
}

CrashContextFrame* CurrentCrashContext() { return currentFrame.load(); }

bool CrashInProgress() { return crashInProgress.load(); }

void DumpMemoryToLog(const char* title, const void* address, std::uint32_t count) {
  dumpMemory(traceLine, title, address, count);
}

const char* ExceptionCodeName(std::uint32_t code) {
  for (const ExceptionNameEntry& entry : kExceptionNames) {
    if (entry.code == code) return entry.name;
  }
  // An unknown code gives an empty string, never null, so the result can be printed directly.
  return "";
}

bool InstallCrashHandler() {
  GetRegistryString("Support", "Support Address", kDefaultSupportAddress, supportAddress,
                    sizeof supportAddress);
  // A program set earlier by SetFatalNoticeProgram is kept; otherwise this executable shows its
  // own notice.
  if (noticeProgram[0] == '\0') {
    const ssize_t n = ::readlink("/proc/self/exe", noticeProgram, sizeof noticeProgram - 1);
    // readlink writes no terminating zero, hence the byte held back above. On failure n is -1 and
    // the path becomes empty.
    noticeProgram[n > 0 ? n : 0] = '\0';
  }
  SetCrashReportAddition(dumpCrashContext);
  SetCrashFinisher(finishCrash);
  return InstallCrashGuard();
}

// Execution continues after the call in both cases. Under a debugger the trap replaces the log
// line.
void ConsistencyBreak(const char* what) {
  if (platform::DebuggerAttached()) {
    ::raise(SIGTRAP);
    return;
  }
  TraceLog(1, 0, "Consistency check failed: %s", what != nullptr ? what : "");
}

void SetCrashLogPath(const char* path) { copyText(crashLogPath, sizeof crashLogPath, path); }

void SetCrashClock(CrashClock clock) { crashClock.store(clock); }

void SetFatalNoticeProgram(const char* path) {
  copyText(noticeProgram, sizeof noticeProgram, path);
}

const char* FatalNoticeMessage(int argc, char** argv) {
  // The switch must be the first argument and the text the second. The returned pointer refers
  // into argv and is not a copy.
  if (argc < 3 || std::strcmp(argv[1], kFatalNoticeSwitch) != 0) return nullptr;
  return argv[2];
}

void ShowFatalNotice(const char* text) {
  ShowInstalledMessageBox(0, 0, text, nullptr, kBoxIconHand | kBoxTaskModal);
}

void FatalErrorHalt() {
  // Set before any other step, so CrashInProgress already answers true while the log is closed and
  // renamed.
  crashInProgress.store(true);
  const char* text = kShortMessage;
  if (crashLogPath[0] != '\0') {
    TraceLogText(1, 0, "Norvane will now halt.");
    // The log must be closed before the rename, and the line above has to be written before that.
    StopTraceLog();
    const char* file = renameToCrashFile();
    std::snprintf(
        message, sizeof message,
        "Norvane has encountered a fatal error and has to close. The file\r\n\r\n   %s\r\n\r\n"
        "contains valuable information about this error which will help us to identify it and "
        "make sure it does not happen again. Please ask your system administrator to email it "
        "to \r\n\r\n            %s",
        file, supportAddress);
    text = message;
  }
  // Runs after the rename because the message names the final file. The _exit that follows skips
  // exit handlers and static destructors, which could fail in a damaged process.
  startNotifier(text);
  ::_exit(3);
}

}  // namespace norvane
