/*
 * Reads and rewrites the user's window table file. add and remove hand a small change to
 * changeTable, which locks, loads, drops the entries of ended processes, applies the change and
 * renames a new file over the old one. list and find load without the lock and filter in memory.
 * An entry counts as live when its pid runs with the stored start time, which ProcessStarts looks
 * up once per process in each pass. A table that does not parse gives readers an empty list and
 * makes a writer start afresh.
 */
#include "Platform/core/WindowTable.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <cerrno>
#include <mutex>
#include <unordered_map>

#include "Platform/core/ByteOrder.h"
#include "Platform/core/PostChannel.h"
#include "Platform/core/ProcessIdentity.h"
#include "Platform/core/RuntimeFolder.h"

namespace norvane {
namespace {

constexpr char kMagic[4] = {'N', 'V', 'W', 'T'};
constexpr uint32_t kVersion = 1;
constexpr size_t kHeaderSize = 16;
// Two u32, one u64 and two u16: 4 + 4 + 8 + 2 + 2 bytes before the class name and title.
constexpr size_t kEntryFixedSize = 20;
// Where a new table starts counting. After a wrap the search in add starts from 0, so handles
// below this are given too.
constexpr uint32_t kFirstHandle = 0x100;

// A read error ends the loop as the end of the file does, still with true. The shortened bytes are
// then refused by parse, which needs the lengths to add up exactly.
bool readWholeFile(const std::string& path, std::string* bytes) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bytes->clear();
  char buffer[65536];
  for (;;) {
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    bytes->append(buffer, static_cast<size_t>(got));
  }
  ::close(fd);
  return true;
}

bool writeWholeFile(const std::string& path, const std::string& bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t put = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) break;
    done += static_cast<size_t>(put);
  }
  // close can report a write that failed late, so its result counts before the caller may rename
  // the file into place.
  bool complete = ::close(fd) == 0 && done == bytes.size();
  return complete;
}

bool loadTable(const std::string& folder, uint32_t* nextHandle, std::vector<WindowInfo>* windows) {
  std::string bytes;
  if (!readWholeFile(folder + "/windows.table", &bytes)) return false;
  return WindowTable::parse(bytes, nextHandle, windows);
}

// This process's start time, read once per process id (a child made by
// fork reads its own); a read that failed is tried again next time.
uint64_t ownStartTime() {
  static std::mutex mutex;
  static pid_t readFor = 0;
  static uint64_t start = 0;
  std::lock_guard<std::mutex> lock(mutex);
  if (readFor != CurrentProcessId() || start == 0) {
    readFor = CurrentProcessId();
    start = ProcessStartTime(readFor);
  }
  return start;
}

// The start times of the processes a table names, each read once: a table
// holds many windows of few processes (a client makes dozens as it
// starts), and a look at every entry's process for every change made the
// table's changes cost one file read per window, over and over.
class ProcessStarts {
 public:
  // 0 when the process does not run.
  uint64_t of(pid_t pid) {
    // The own start time is kept across calls; other processes are read afresh by each
    // ProcessStarts, since they may have ended meanwhile.
    if (pid == CurrentProcessId()) return ownStartTime();
    auto [at, added] = starts_.try_emplace(pid, 0);
    // The 0 of an ended process is kept as well, so its many windows cost one look.
    if (added) at->second = ProcessStartTime(pid);
    return at->second;
  }
  bool alive(const WindowInfo& w) {
    const uint64_t start = of(w.pid);
    // The test for 0 keeps an entry stored with start time 0 from matching a process that does not
    // run.
    return start != 0 && start == w.startTime;
  }

 private:
  std::unordered_map<pid_t, uint64_t> starts_;
};

// Runs change on the table under the writers' lock and stores the result.
// Entries of ended processes are dropped on the way.
template <typename Change>
PlatformStatus changeTable(Change change) {
  std::string folder;
  if (RuntimeFolder(&folder) != kPlatformOk) return kPlatformNoRuntimeFolder;
  std::string lockPath = folder + "/windows.lock";
  // The lock needs a file of its own: the table is replaced by rename, so a lock on it would stay
  // with the old file while the next writer locked the new one.
  int lock = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lock < 0) return kPlatformSystemError;
  while (::flock(lock, LOCK_EX) != 0) {
    if (errno != EINTR) {
      ::close(lock);
      return kPlatformSystemError;
    }
  }
  uint32_t nextHandle = kFirstHandle;
  std::vector<WindowInfo> windows;
  if (!loadTable(folder, &nextHandle, &windows)) {
    nextHandle = kFirstHandle;  // missing or damaged: start again
    windows.clear();
  }
  ProcessStarts starts;
  // Dropped before the change runs, so ended windows neither count towards kMaxEntries nor hold on
  // to their handles.
  std::erase_if(windows, [&](const WindowInfo& w) {
    if (starts.alive(w)) return false;
    // The post socket an ended process left behind goes too, unless a live
    // process has been given its pid meanwhile.
    if (starts.of(w.pid) == 0) {
      ::unlink(PostChannel::socketPathIn(folder, w.pid).c_str());
    }
    return true;
  });
  PlatformStatus status = change(&nextHandle, &windows);
  // A change that fails leaves the stored table as it was, ended entries included.
  if (status == kPlatformOk) {
    // Written in the same folder, so that the rename stays within one file system and swaps the
    // table in a single step.
    std::string temporary = folder + "/windows.table." + std::to_string(::getpid());
    if (!writeWholeFile(temporary, WindowTable::serialize(nextHandle, windows)) ||
        ::rename(temporary.c_str(), (folder + "/windows.table").c_str()) != 0) {
      ::unlink(temporary.c_str());
      status = kPlatformSystemError;
    }
  }
  ::close(lock);  // releases the lock
  return status;
}

bool handleInUse(const std::vector<WindowInfo>& windows, WindowHandle handle) {
  for (const WindowInfo& w : windows) {
    if (w.handle == handle) return true;
  }
  return false;
}

}  // namespace

std::string WindowTable::serialize(uint32_t nextHandle, const std::vector<WindowInfo>& windows) {
  std::string out(kMagic, sizeof kMagic);
  AppendLittleEndian<uint32_t>(&out, kVersion);
  AppendLittleEndian<uint32_t>(&out, nextHandle);
  AppendLittleEndian<uint32_t>(&out, static_cast<uint32_t>(windows.size()));
  for (const WindowInfo& w : windows) {
    AppendLittleEndian<uint32_t>(&out, w.handle);
    AppendLittleEndian<uint32_t>(&out, static_cast<uint32_t>(w.pid));
    AppendLittleEndian<uint64_t>(&out, w.startTime);
    // The narrowing to 16 bits loses nothing for entries made by add, which allows 256 and 4096
    // bytes at most.
    AppendLittleEndian<uint16_t>(&out, static_cast<uint16_t>(w.className.size()));
    AppendLittleEndian<uint16_t>(&out, static_cast<uint16_t>(w.title.size()));
    out += w.className;
    out += w.title;
  }
  return out;
}

bool WindowTable::parse(std::string_view bytes, uint32_t* nextHandle,
                        std::vector<WindowInfo>* windows) {
  // A failure part way leaves the entries read so far, and perhaps nextHandle, in the outputs.
  // Callers must discard both, as changeTable and list do.
  windows->clear();
  if (bytes.size() < kHeaderSize || bytes.compare(0, 4, std::string_view(kMagic, 4)) != 0) {
    return false;
  }
  const char* data = bytes.data();
  if (ReadLittleEndian<uint32_t>(data + 4) != kVersion) return false;
  *nextHandle = ReadLittleEndian<uint32_t>(data + 8);
  uint64_t count = ReadLittleEndian<uint32_t>(data + 12);
  // Checked before the loop, so a damaged count cannot make it run on.
  if (count > kMaxEntries) return false;
  // Offsets are 64 bits wide, so the sums below cannot overflow. A table with one window, class
  // "One" and title "t", ends at 16 + 20 + 3 + 1 = 40.
  uint64_t at = kHeaderSize;
  for (uint64_t i = 0; i < count; ++i) {
    if (at + kEntryFixedSize > bytes.size()) return false;
    WindowInfo w;
    w.handle = ReadLittleEndian<uint32_t>(data + at);
    w.pid = static_cast<pid_t>(ReadLittleEndian<uint32_t>(data + at + 4));
    w.startTime = ReadLittleEndian<uint64_t>(data + at + 8);
    uint64_t classLength = ReadLittleEndian<uint16_t>(data + at + 16);
    uint64_t titleLength = ReadLittleEndian<uint16_t>(data + at + 18);
    at += kEntryFixedSize;
    if (classLength > kMaxClassName || titleLength > kMaxTitle ||
        at + classLength + titleLength > bytes.size()) {
      return false;
    }
    w.className.assign(data + at, classLength);
    w.title.assign(data + at + classLength, titleLength);
    at += classLength + titleLength;
    windows->push_back(std::move(w));
  }
  // Bytes left over after the last entry count as damage too.
  return at == bytes.size();
}

PlatformStatus WindowTable::add(std::string_view className, std::string_view title,
                                WindowHandle* handle) {
  if (className.empty() || className.size() > kMaxClassName || title.size() > kMaxTitle) {
    return kPlatformBadArgument;
  }
  const uint64_t startTime = ownStartTime();
  return changeTable([&](uint32_t* nextHandle, std::vector<WindowInfo>* windows) {
    if (windows->size() >= kMaxEntries) return kPlatformSystemError;
    WindowHandle candidate = *nextHandle;
    // From 0xFFFFFFFF the candidate goes to 0, then to 1, and to 2 if 1 is in use. The loop ends
    // because fewer than kMaxEntries handles are taken. The stored next handle may become
    // kFirstProcessOnly itself, which the next add wraps in the same way.
    while (candidate == 0 || candidate >= kFirstProcessOnly || handleInUse(*windows, candidate)) {
      candidate = candidate >= kFirstProcessOnly ? 0 : candidate + 1;
    }
    *nextHandle = candidate + 1;
    // Appended at the end, which keeps the table oldest first.
    windows->push_back(WindowInfo{candidate, CurrentProcessId(), startTime, std::string(className),
                                  std::string(title)});
    *handle = candidate;
    return kPlatformOk;
  });
}

PlatformStatus WindowTable::remove(WindowHandle handle) {
  return changeTable([&](uint32_t*, std::vector<WindowInfo>* windows) {
    // Both handle and pid must match, so a process cannot remove another's window. A handle that
    // is not found still gives kPlatformOk.
    std::erase_if(*windows, [&](const WindowInfo& w) {
      return w.handle == handle && w.pid == CurrentProcessId();
    });
    return kPlatformOk;
  });
}

std::vector<WindowInfo> WindowTable::list() {
  std::string folder;
  uint32_t nextHandle = 0;
  std::vector<WindowInfo> windows;
  if (RuntimeFolder(&folder) != kPlatformOk || !loadTable(folder, &nextHandle, &windows)) {
    return {};
  }
  ProcessStarts starts;
  std::erase_if(windows, [&](const WindowInfo& w) { return !starts.alive(w); });
  return windows;
}

// Loads and filters the whole table on each call, so the cost grows with the windows of all the
// user's processes. info is left alone when the answer is false.
bool WindowTable::find(WindowHandle handle, WindowInfo* info) {
  for (WindowInfo& w : list()) {
    if (w.handle == handle) {
      *info = std::move(w);
      return true;
    }
  }
  return false;
}

}  // namespace norvane
