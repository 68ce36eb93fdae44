#include "Client/Program/Source/services/diagnostics/TraceLog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "Client/Program/Source/services/files/FileUtilities.h"
#include "Client/Program/Source/services/text/PrivateHeap.h"
#include "Engine/service/shared/CrashReport.h"
#include "Engine/storage/shared/EngineLogSink.h"
#include "Engine/storage/shared/FileDescriptors.h"
#include "Engine/storage/shared/PathRoutines.h"
#include "Platform/core/SoftAssert.h"

namespace norvane {

std::atomic<std::uint32_t> LogMask0{1};
std::atomic<std::uint32_t> LogMask1{0};

namespace {

constexpr std::size_t kLineSize = 1000;
constexpr std::uint32_t kStartLogLimit = 10000000;

std::mutex logLock;
TraceLogState* currentLog = nullptr;
std::atomic<std::uint32_t> logLimit{kStartLogLimit};

bool categoryOn(std::uint32_t mask0, std::uint32_t mask1) {
  return ((mask0 & LogMask0.load(std::memory_order_relaxed)) |
          (mask1 & LogMask1.load(std::memory_order_relaxed))) != 0;
}

// Owner-only whatever the folder's mode: the crash report goes into it.
int openLogFile(const char* path, OsCreation creation) {
  return RestrictLogDescriptor(
      CreateDiskFile(path, kOsAccessReadWrite, kOsShareRead, creation, kOsFlagSequentialScan));
}

// "hh:mm:ss.mmm " into out (room for 14); returns its length, 0 when off.
std::size_t writeStamp(const TraceLogState& log, char* out) {
  if ((log.flags & kTraceLogStamp) == 0) return 0;
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  struct tm local = {};
  localtime_r(&now.tv_sec, &local);
  const int length = std::snprintf(out, 14, "%02d:%02d:%02d.%03d ", local.tm_hour, local.tm_min,
                                   local.tm_sec, static_cast<int>(now.tv_nsec / 1000000));
  return length > 0 ? static_cast<std::size_t>(length) : 0;
}

// Writes a piece and counts what was written; a failed piece is dropped.
void writePiece(TraceLogState& log, const char* bytes, std::size_t count) {
  int status = 0;
  log.bytesWritten += WriteFileBytes(log.file, bytes, static_cast<std::uint32_t>(count), &status);
}

// REQUIRES: logLock held.
void rotateTraceLog(TraceLogState& log) {
  char backup[kPathBufferSize];
  const std::size_t length = std::strlen(log.path.text());
  if (length + 1 > sizeof backup) return;
  std::memcpy(backup, log.path.text(), length + 1);
  if (SetDatabaseExtension(backup, "bak") == 0) return;
  ::unlink(backup);
  struct stat st;
  if (::lstat(backup, &st) == 0) return;  // the backup stays: keep writing here
  ::close(log.file);
  ::rename(log.path.text(), backup);
  log.file = openLogFile(log.path.text(), OsCreation::kOpenAlways);
  if (log.file >= 0) ::lseek(log.file, 0, SEEK_END);
  log.bytesWritten = 0;
  if (&log == currentLog) SetCrashReportFile(log.file);
}

// REQUIRES: logLock held.
void rotateWhenFull(TraceLogState& log) {
  const std::uint32_t limit = logLimit.load(std::memory_order_relaxed);
  if (limit != 0 && log.bytesWritten >= limit) rotateTraceLog(log);
}

void writeMasksLine() {
  std::string line = "Logging:";
  const std::uint32_t masks[2] = {LogMask0.load(), LogMask1.load()};
  for (int category = 0; category < 64; ++category) {
    if ((masks[category / 32] >> (category % 32)) & 1U) {
      line += ' ';
      line += std::to_string(category);
    }
  }
  TraceLogText(1, 0, line.c_str());
}

void engineLogSink(std::uint32_t lowMask, std::uint32_t highMask, const char* format,
                   va_list args) {
  TraceLogV(lowMask, highMask, format, args);
}

// One ready-made text as a line, whatever the categories.
void writeTextLine(const char* text) {
  if (currentLog == nullptr) return;
  std::lock_guard<std::mutex> hold(logLock);
  if (currentLog == nullptr) return;  // replaced meanwhile
  TraceLogState& log = *currentLog;
  if (log.file < 0) return;
  char stamp[16];
  const std::size_t stampLength = writeStamp(log, stamp);
  rotateWhenFull(log);
  if (log.file < 0) return;
  writePiece(log, stamp, stampLength);
  writePiece(log, text, std::strlen(text));
  writePiece(log, "\r\n", 2);
}

// Written whatever categories are on: a failed check is never filtered out.
void softAssertSink(const char* line) { writeTextLine(line); }

}  // namespace

TraceLogState* OpenTraceLogFile(const char* path, std::uint32_t flags) {
  std::lock_guard<std::mutex> hold(logLock);
  MakeParentFolders(path);
  auto* log = PrivateHeapNew<TraceLogState>();
  if (log == nullptr) return nullptr;
  const bool append = (flags & kTraceLogAppend) != 0;
  log->file = openLogFile(path, append ? OsCreation::kOpenAlways : OsCreation::kCreateAlways);
  if (log->file >= 0) {
    const off_t at = ::lseek(log->file, 0, append ? SEEK_END : SEEK_SET);
    if (at >= 0) ::ftruncate(log->file, at);
  }
  log->flags = flags;
  log->bytesWritten = 0;
  log->path.assign(path);
  return log;
}

void CloseTraceLogFile(TraceLogState* state) {
  if (state == nullptr) return;
  std::lock_guard<std::mutex> hold(logLock);
  if (state->file < 0) return;
  ::close(state->file);
  state->file = -1;
}

void SetTraceLogLimit(std::uint32_t bytes) { logLimit.store(bytes); }

void SetTraceLogMasks(std::uint32_t mask0, std::uint32_t mask1) {
  const std::uint32_t old0 = LogMask0.exchange(mask0);
  const std::uint32_t old1 = LogMask1.exchange(mask1);
  if (old0 != mask0 || old1 != mask1) writeMasksLine();
}

TraceLogState* StartTraceLog(const char* path, std::uint32_t flags) {
  // A log started before is closed, not left open, and its state freed
  // here rather than by StopTraceLog, which a crash may run.
  StopTraceLog();
  TraceLogState* previous = nullptr;
  {
    std::lock_guard<std::mutex> hold(logLock);
    previous = currentLog;
    currentLog = nullptr;
  }
  PrivateHeapDelete(previous);
  TraceLogState* log = OpenTraceLogFile(path, flags);
  currentLog = log;
  // The crash report goes into the log's file.
  SetCrashReportFile(log != nullptr ? log->file : -1);
  SetTraceLogLimit(GetLogLimit());
  std::uint32_t mask0 = 1;
  std::uint32_t mask1 = 0;
  GetLogMaskSettings(false, &mask0, &mask1);
  SetTraceLogMasks(mask0, mask1);
  SetEngineLogSink(&engineLogSink);
  SetSoftAssertLog(&softAssertSink);
  return log;
}

void StopTraceLog() {
  SetCrashReportFile(-1);
  // The closed state stays current, so later lines find no file and are
  // dropped; nothing is freed, since the crash handler stops the log.
  CloseTraceLogFile(currentLog);
}

void TraceLogV(std::uint32_t mask0, std::uint32_t mask1, const char* format, va_list args) {
  if (!categoryOn(mask0, mask1) || currentLog == nullptr) return;
  std::lock_guard<std::mutex> hold(logLock);
  if (currentLog == nullptr) return;  // replaced meanwhile
  TraceLogState& log = *currentLog;
  if (log.file < 0) return;
  if (format == nullptr) {
    ::fdatasync(log.file);
    return;
  }
  // Stamp and text never pass kLineSize bytes; CR LF comes on top.
  char line[kLineSize + 3];
  std::size_t length = writeStamp(log, line);
  const int text = std::vsnprintf(line + length, kLineSize - length + 1, format, args);
  if (text > 0) length += std::min(static_cast<std::size_t>(text), kLineSize - length);
  if (length == 0 || line[length - 1] != '\n') {
    line[length++] = '\r';
    line[length++] = '\n';
  }
  rotateWhenFull(log);
  if (log.file >= 0) writePiece(log, line, length);
}

void TraceLog(std::uint32_t mask0, std::uint32_t mask1, const char* format, ...) {
  va_list args;
  va_start(args, format);
  TraceLogV(mask0, mask1, format, args);
  va_end(args);
}

void TraceLogText(std::uint32_t mask0, std::uint32_t mask1, const char* text) {
  if (text == nullptr || !categoryOn(mask0, mask1)) return;
  writeTextLine(text);
}

}  // namespace norvane
