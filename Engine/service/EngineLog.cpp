/*
 * Formats log lines, filters them by category masks and writes them to one size-limited file.
 * Lines from the sink, from ClientLog and from the log itself pass through print, which drops or
 * formats them, and then through writeLine, which first reopens or rotates the file when that is
 * due. fd_ is -1 while no file is open; reopenDue_ then tells a failed rotation, after which later
 * lines try the path again, from a closed log, which drops them. StartEngineLog installs the sink,
 * so storage lines arrive only after it has run.
 */
#include "Engine/service/EngineLog.h"

#include <cstdio>
#include <cstring>

#include "Engine/service/EngineSettings.h"
#include "Engine/service/shared/CrashReport.h"
#include "Engine/storage/shared/EngineLogSink.h"
#include "Engine/storage/shared/FileDescriptors.h"
#include "Engine/storage/shared/PackedDate.h"
#include "Engine/storage/shared/PathRoutines.h"

namespace norvane {
namespace {

constexpr uint32_t kMaskMain = 1;

struct LineTime {
  uint32_t packedDate;  // year * 65536 + month * 256 + day
  uint32_t packedTime;  // hour << 24 | minute << 16 | second << 8 | hundredths
};

LineTime Now() {
  LineTime now{GetPackedDate(), GetPackedTime()};
  // Across midnight the time belongs to the later date.
  const uint32_t dateAgain = GetPackedDate();
  if (dateAgain != now.packedDate) now = {dateAgain, GetPackedTime()};
  return now;
}

void WriteToEngineLog(uint32_t lowMask, uint32_t highMask, const char* format, va_list args) {
  TheEngineLog().print(lowMask, highMask, nullptr, format, args);
}

}  // namespace

int64_t LogLimitFromSetting(int64_t setting) {
  if (setting < 0) return 0;
  return setting < kMaxLogLimit ? setting : kMaxLogLimit;
}

EngineLog::~EngineLog() { close(); }

int EngineLog::openFile(const std::string& path, bool append, int64_t* size) const {
  // Another writer of the same file (a second engine) is refused before
  // anything is emptied; the folders are owner-only.
  int fd = OpenEngineLogFile(path.c_str(), append);
  if (fd < 0) return -1;
  off_t end = SeekDescriptor(fd, 0, SEEK_END);
  // When the end of a kept file cannot be found, the file is opened afresh without append, so its
  // old content is given up for a working log.
  if (end < 0 && append) {
    CloseDescriptor(fd);
    fd = OpenEngineLogFile(path.c_str(), false);
    if (fd < 0) return -1;
    end = SeekDescriptor(fd, 0, SEEK_END);
  }
  if (end < 0) {
    CloseDescriptor(fd);
    return -1;
  }
  *size = end;
  return fd;
}

bool EngineLog::open(const std::string& path, uint32_t flags, int64_t limit) {
  // The open file is neither emptied nor reopened here. After a failed rotation fd_ is -1, so the
  // same path then takes the full way below.
  if (fd_ >= 0 && path == name_) {
    flags_ = flags;
    limit_ = limit;
    return true;
  }
  int64_t size = 0;
  const int fd = openFile(path, (flags & kLogAppend) != 0, &size);
  if (fd < 0) return false;
  if (fd_ >= 0) {
    // The note must come before the fields change: it goes out through the old descriptor, under
    // the old flags, limit and name.
    printf(kMaskMain, 0, "Switching to new log file: %s", path.c_str());
    CloseDescriptor(fd_);
  }
  reopenDue_ = false;
  fd_ = fd;
  size_ = size;
  flags_ = flags;
  limit_ = limit;
  lastDate_ = 0;
  name_ = path;
  publishCrashFile();
  return true;
}

void EngineLog::close() {
  // Without this, a line after close would open the path again through reopen.
  reopenDue_ = false;
  if (fd_ < 0) return;
  CloseDescriptor(fd_);
  fd_ = -1;
  publishCrashFile();
}

void EngineLog::publishCrashFile() const {
  if (carriesCrashReports_) SetCrashReportFile(fd_);
}

void EngineLog::setMasks(uint32_t low, uint32_t high) {
  if (low == mask0_ && high == mask1_) return;
  // The masks are stored first, so the new ones decide whether the line below is written. It names
  // bits by position: low 9 gives "Logging: 0 3", and high 0x8000000 (bit 27) gives 59. With all
  // 64 categories the text has 8 + 10 * 2 + 54 * 3 = 190 characters, well within the buffer.
  mask0_ = low;
  mask1_ = high;
  char text[kLogLineBytes] = "Logging:";
  size_t used = std::strlen(text);
  const uint64_t categories = uint64_t{high} << 32 | low;
  for (int category = 0; category < 64; ++category) {
    if ((categories >> category & 1) == 0) continue;
    used += static_cast<size_t>(std::snprintf(text + used, sizeof text - used, " %d", category));
  }
  printf(kMaskMain, 0, "%s", text);
}

void EngineLog::printf(uint32_t low, uint32_t high, const char* format, ...) {
  va_list args;
  va_start(args, format);
  print(low, high, nullptr, format, args);
  va_end(args);
}

void EngineLog::print(uint32_t low, uint32_t high, const char* tag, const char* format,
                      va_list args) {
  // A commit request comes before the mask test, so it works whatever categories are enabled.
  if (format == nullptr) {
    if (fd_ >= 0) SyncDescriptor(fd_);
    return;
  }
  if ((low & mask0_) == 0 && (high & mask1_) == 0) return;
  // While a reopen is due the line is still formatted, because writeLine is what tries the path
  // again.
  if (fd_ < 0 && !reopenDue_) return;
  // One byte more than a line, for the terminator of the formatting calls.
  char line[kLogLineBytes + 1];
  int used = 0;
  const LineTime now = Now();
  if ((flags_ & kLogDatePrefix) != 0) {
    const uint32_t date = now.packedDate;
    used += std::snprintf(line, sizeof line, "%06u-",
                          (date >> 16) % 100 * 10000 + (date >> 8 & 0xFF) * 100 + (date & 0xFF));
  }
  if ((flags_ & kLogTimeStamps) != 0) {
    const uint32_t time = now.packedTime;
    used += std::snprintf(line + used, sizeof line - used, "%02u:%02u:%02u.%02u", time >> 24,
                          time >> 16 & 0xFF, time >> 8 & 0xFF, time & 0xFF);
    if (tag != nullptr) {
      used += std::snprintf(line + used, sizeof line - used, "-%.3s ", tag);
    } else {
      line[used++] = ' ';
    }
  } else if (tag != nullptr) {
    used += std::snprintf(line + used, sizeof line - used, "%.3s ", tag);
  }
  // The text gets what is left of the line before its line feed.
  const size_t room = kLogLineBytes - 1 - static_cast<size_t>(used);
  const int wanted = std::vsnprintf(line + used, room + 1, format, args);
  size_t length = static_cast<size_t>(used);
  // vsnprintf returns the length the whole text would need, not what it stored, so longer text is
  // cut to room. On a negative result the line keeps just its prefix.
  if (wanted > 0) length += static_cast<size_t>(wanted) < room ? static_cast<size_t>(wanted) : room;
  line[length++] = '\n';
  lastDate_ = now.packedDate;
  writeLine(line, length);
}

void EngineLog::writeLine(const char* line, size_t length) {
  if (fd_ < 0 && reopenDue_) reopen();
  // The limit is tested before the write, so the line that crosses it still goes whole into the
  // old file and the next one rotates. A limit of 0 turns rotation off.
  if (limit_ != 0 && size_ >= limit_) rotate();
  if (fd_ < 0) return;
  (void)WriteDescriptor(fd_, line, length);
  // The crash report writes to the same descriptor: the position says.
  const off_t position = SeekDescriptor(fd_, 0, SEEK_CUR);
  if (position >= 0) size_ = position;
  if ((flags_ & kLogCommitEachLine) != 0) SyncDescriptor(fd_);
}

// Renames the log to its backup and continues in a new empty file; when the
// rename fails, continues at the end of the same file. When no file can be
// opened (too many open files, a full folder), the next line tries again.
void EngineLog::rotate() {
  CloseDescriptor(fd_);
  fd_ = -1;
  const bool renamed = RotateLogFile(name_.c_str()) == 1;
  // A failed rename opens for append, which keeps the old lines. size_ then normally stays at or
  // over the limit, so the next line tries to rotate again.
  fd_ = openFile(name_, !renamed, &size_);
  if (renamed) lastDate_ = 0;
  reopenDue_ = fd_ < 0;
  publishCrashFile();
}

void EngineLog::reopen() {
  // Append keeps whatever is at the path by now. On failure reopenDue_ stays set for the line
  // after.
  fd_ = openFile(name_, true, &size_);
  if (fd_ < 0) return;
  reopenDue_ = false;
  publishCrashFile();
}

void EngineLog::start(EngineSettings& settings) {
  const int32_t log = settings.getInt("Server", "Log", 1);
  if (log == 0) return;
  const int64_t limit =
      LogLimitFromSetting(settings.getSize("Server", "Log limit", kDefaultLogLimit));
  // Multiplying by 4 turns setting bit 2 into kLogCommitEachLine (8) and bit 4 into kLogAppend
  // (16): 5 gives append, 7 gives both. Bit 1 adds no flag and only makes the setting nonzero.
  open(settings.logPath(), kLogTimeStamps | kLogDatePrefix | 4 * (static_cast<uint32_t>(log) & 6),
       limit);
  refresh(settings);
  // The separator follows refresh because category 0 is off until the masks are set.
  if ((log & 4) != 0) printf(kMaskMain, 0, "%s", "============================================");
}

void EngineLog::refresh(EngineSettings& settings) {
  const auto low = static_cast<uint32_t>(settings.getInt("Debug", "LogMask0", 0)) | kMaskMain;
  const auto high = static_cast<uint32_t>(settings.getInt("Debug", "LogMask1", 0));
  // The limit is set before the masks, so the "Logging:" line already obeys it.
  limit_ = LogLimitFromSetting(settings.getSize("Server", "Log limit", kDefaultLogLimit));
  setMasks(low, high);
}

EngineLog& TheEngineLog() {
  // Never destroyed: code may still log while static objects are destroyed.
  static EngineLog* const log = new EngineLog;
  return *log;
}

void StartEngineLog() {
  EngineLog& log = TheEngineLog();
  // Set before start, so that the file start opens is handed to the crash report as well.
  log.carryCrashReports();
  log.start(TheEngineSettings());
  SetEngineLogSink(&WriteToEngineLog);
}

void ClientLog(const char* tag, uint32_t lowMask, uint32_t highMask, const char* format, ...) {
  va_list args;
  va_start(args, format);
  TheEngineLog().print(lowMask, highMask, tag, format, args);
  va_end(args);
}

void SetLogMasks(uint32_t lowMask, uint32_t highMask) {
  TheEngineLog().setMasks(lowMask, highMask);
}

// The sink stays installed; lines that still come through it are dropped in print.
void CloseEngineLog() { TheEngineLog().close(); }

void RefreshLogSettings() { TheEngineLog().refresh(TheEngineSettings()); }

}  // namespace norvane
