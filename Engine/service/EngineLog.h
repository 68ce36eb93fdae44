#pragma once
// The engine log: one text file of lines "YYMMDD-HH:MM:SS.hh text", filtered
// by 64 categories (two 32-bit masks), with a size limit at which the file
// is rotated to its backup ("engine.log" to "engine.bak"). The file and its
// folders are owner-only (0600 in 0700 folders): the crash report's stack
// dump goes into the same file.
//
// Never log key buffers, digests or challenge answers.
//
// REQUIRES: main thread only.

#include <cstdarg>
#include <cstdint>
#include <string>

namespace norvane {

class EngineSettings;

// Flags of an open log.
inline constexpr uint32_t kLogTimeStamps = 1;
inline constexpr uint32_t kLogDatePrefix = 2;  // the date on every line
inline constexpr uint32_t kLogCommitEachLine = 8;
inline constexpr uint32_t kLogAppend = 16;  // keep an existing file

inline constexpr int64_t kDefaultLogLimit = 10000000;
inline constexpr int64_t kMaxLogLimit = 0x7FFFFFFF;
inline constexpr size_t kLogLineBytes = 500;  // a line with its line feed

// The "Log limit" setting as a limit: at most kMaxLogLimit; a negative
// value counts as 0 (no rotation).
int64_t LogLimitFromSetting(int64_t setting);

class EngineLog {
 public:
  EngineLog() = default;
  ~EngineLog();
  EngineLog(const EngineLog&) = delete;
  EngineLog& operator=(const EngineLog&) = delete;

  // Opens the log (making missing folders): with kLogAppend the existing file
  // is kept and lines go to its end, else (or when that fails) it is created
  // empty. With a log open at another path the new file replaces it only when
  // it opens, after a line "Switching to new log file: <path>" in the old
  // one; with the same path only flags and limit change. False when no file
  // could be opened for this call.
  bool open(const std::string& path, uint32_t flags, int64_t limit);

  // Closes the file; later lines are dropped.
  void close();

  bool isOpen() const { return fd_ >= 0; }
  const std::string& path() const { return name_; }
  int64_t size() const { return size_; }
  uint32_t lowMask() const { return mask0_; }
  uint32_t highMask() const { return mask1_; }

  // Makes the crash report go to this log's file while it is open.
  void carryCrashReports() {
    carriesCrashReports_ = true;
    publishCrashFile();
  }

  // Does nothing when both are unchanged; else stores them and writes
  // "Logging:" with " <n>" for each enabled category 0-63 under mask 1.
  void setMasks(uint32_t low, uint32_t high);
  void setLimit(int64_t limit) { limit_ = limit; }

  // One line when (low & LogMask0) or (high & LogMask1) is not zero; a
  // non-null tag makes it a client line ("HH:MM:SS.hh-TAG text"). A null
  // format only commits the file.
  void print(uint32_t low, uint32_t high, const char* tag, const char* format, va_list args)
      __attribute__((format(printf, 5, 0)));
  void printf(uint32_t low, uint32_t high, const char* format, ...)
      __attribute__((format(printf, 4, 5)));

  // Starts from the settings: "Server"/"Log" (1 by default; 0 no log, bit 2
  // commit after every line, bit 4 append and start with a line of 44 "="),
  // "Server"/"Log limit" and the masks "Debug"/"LogMask0" (bit 1 forced on)
  // and "Debug"/"LogMask1".
  void start(EngineSettings& settings);

  // Re-reads the masks (bit 1 forced on) and the limit.
  void refresh(EngineSettings& settings);

 private:
  int openFile(const std::string& path, bool append, int64_t* size) const;
  void writeLine(const char* line, size_t length);
  void rotate();
  void reopen();
  void publishCrashFile() const;

  int fd_ = -1;
  uint32_t flags_ = 0;
  int64_t size_ = 0;
  uint32_t lastDate_ = 0;  // packed date of the last line; 0 after a rotation
  std::string name_;
  uint32_t mask0_ = 0;
  uint32_t mask1_ = 0;
  int64_t limit_ = kDefaultLogLimit;
  bool carriesCrashReports_ = false;
  // A rotation found no file to go on in: the next line opens the path again.
  bool reopenDue_ = false;
};

// The process's log; it lives until the process ends.
EngineLog& TheEngineLog();

// Starts the process's log from the process's settings, makes it the sink of
// EngineLogPrintf (Engine/storage/shared/EngineLogSink.h) and the file of
// the crash report.
void StartEngineLog();

// A line of the process's log with a client's three-letter tag.
void ClientLog(const char* tag, uint32_t lowMask, uint32_t highMask, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

void SetLogMasks(uint32_t lowMask, uint32_t highMask);
void CloseEngineLog();

// Re-reads masks and limit; the poller calls it at most every 30,000 ms.
void RefreshLogSettings();

}  // namespace norvane
