/*
 * Keeps one parsed copy of each hive per process and brings it up to date with its file before
 * each use. A call turns a key and path into a Location with Resolve, then runs a callback through
 * Read or Change, and the callback walks the tree with Find. Each hive has its own mutex, and the
 * table of open keys has another. Change also takes a lock on the file, so that writers in other
 * processes take turns with this one.
 */
#include "Platform/core/RegistryStore.h"

#include <unistd.h>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <new>
#include <unordered_map>

#include "Platform/core/AtomicReplace.h"
#include "Platform/core/KnownFolders.h"
#include "Platform/core/Utf16Text.h"

namespace norvane::registry::store {
namespace {

// Indexed by hive number, which is also the distance of a predefined key from kClassesRoot. The
// order must match those keys.
constexpr const char* kHiveFileNames[kHiveCount] = {"hkcr.reg", "hkcu.reg", "hklm.reg"};

// The newest parsed version of one hive. REQUIRES: mutex held for every use.
struct HiveState {
  std::mutex mutex;
  bool loaded = false;
  // The path is part of what makes the copy current, since the configuration folder can change
  // while the process runs.
  std::string path;
  FileVersion identity;
  int heldFd = -1;  // keeps the version's inode from being reused
  Hive hive;

  // Marks the copy as stale but leaves the tree itself in place. Change relies on this when it
  // adopts the tree it has just written.
  void forget() {
    if (heldFd >= 0) ::close(heldFd);
    heldFd = -1;
    loaded = false;
  }
};

HiveState g_hives[kHiveCount];

std::mutex g_handlesMutex;
std::unordered_map<Key, Location> g_handles;
Key g_nextHandle = 1;

Result FromErrno(int error, Result otherwise) {
  if (error == EACCES || error == EPERM || error == EROFS) return kAccessDenied;
  if (error == ENOMEM) return kOutOfMemory;
  return otherwise;
}

// Brings the state up to the version of the file now at path.
Result Refresh(HiveState& state, const std::string& path) {
  FileVersion now;
  int error = StatFileIdentity(path, &now);
  if (error != 0) return FromErrno(error, kCantRead);
  // The parsed tree is reused only if both the path and the file's identity are unchanged.
  if (state.loaded && state.path == path && now == state.identity) return kSuccess;
  // Forgetting comes before reading, so a failure below leaves nothing loaded and the next call
  // tries again.
  state.forget();
  std::string bytes;
  FileVersion read;
  int fd = -1;
  error = now.exists ? ReadWholeFile(path, kMaxHiveBytes, &bytes, &read, &fd) : ENOENT;
  Hive parsed;
  // A file that does not exist stands for an empty hive, also when it vanishes between the stat
  // and the read.
  if (error == ENOENT) {
    read = FileVersion{};
  } else if (error == EFBIG) {
    return kBadDatabase;
  } else if (error != 0) {
    return FromErrno(error, kCantRead);
  } else if (Hive::parse(bytes, &parsed) != kSuccess) {
    ::close(fd);
    return kBadDatabase;
  }
  state.hive = std::move(parsed);
  state.path = path;
  // This is the identity of the bytes actually read. The one from the earlier stat could belong to
  // a file replaced in between.
  state.identity = read;
  state.heldFd = fd;
  state.loaded = true;
  return kSuccess;
}

std::string FolderOf(const std::string& path) { return path.substr(0, path.rfind('/')); }

}  // namespace

Result Resolve(Key key, std::string_view path, Location* location) {
  if (key >= kClassesRoot && key < kClassesRoot + kHiveCount) {
    *location = Location{static_cast<int>(key - kClassesRoot), {}, 0};
  } else {
    std::lock_guard lock(g_handlesMutex);
    const auto it = g_handles.find(key);
    if (it == g_handles.end()) return kInvalidHandle;
    *location = it->second;
    location->openDepth = location->names.size();
  }
  std::vector<std::string> names;
  const Result split = SplitKeyPath(path, &names);
  if (split != kSuccess) return split;
  // The limit applies to the open key's names and the path's together, so a deep key cannot be
  // extended past it in steps.
  if (location->names.size() + names.size() > kMaxKeyDepth) return kInvalidParameter;
  for (const std::string& name : names) {
    // Names are kept as valid UTF-8, whatever bytes the caller gave.
    location->names.push_back(Utf16ToUtf8(Utf8ToUtf16(name)));
  }
  return kSuccess;
}

KeyNode* Find(Hive& hive, const Location& location, Result* missing) {
  KeyNode* node = &hive.root();
  // With a handle opened at A\B and the path C, openDepth is 2. If B is gone the loop stops at 1
  // and reports kKeyDeleted; if only C is absent it stops at 2 and reports kFileNotFound.
  for (std::size_t i = 0; i < location.names.size(); ++i) {
    const auto it = node->subkeys.find(FoldName(location.names[i]));
    if (it == node->subkeys.end()) {
      *missing = i < location.openDepth ? kKeyDeleted : kFileNotFound;
      return nullptr;
    }
    node = it->second.get();
  }
  return node;
}

Key AddHandle(const Location& location) {
  std::lock_guard lock(g_handlesMutex);
  Location stored = location;
  stored.openDepth = stored.names.size();
  // Skips zero, numbers still in use and the predefined keys. On reaching kClassesRoot the count
  // starts again at 1.
  while (g_handles.count(g_nextHandle) != 0 || g_nextHandle == 0 || g_nextHandle >= kClassesRoot) {
    g_nextHandle = g_nextHandle >= kClassesRoot ? 1 : g_nextHandle + 1;
  }
  const Key key = g_nextHandle++;
  g_handles.emplace(key, std::move(stored));
  return key;
}

Result RemoveHandle(Key key) {
  // Closing a predefined key succeeds and does nothing, as these are never in the table.
  if (key >= kClassesRoot && key < kClassesRoot + kHiveCount) return kSuccess;
  std::lock_guard lock(g_handlesMutex);
  return g_handles.erase(key) != 0 ? kSuccess : kInvalidHandle;
}

std::string HiveFilePath(int hive) {
  if (hive < 0 || hive >= kHiveCount) return {};
  const std::string folder = platform::ConfigurationFolder();
  if (folder.empty()) return {};
  return folder + "/" + kHiveFileNames[hive];
}

Result Read(int hive, const std::function<Result(Hive&)>& reader) {
  HiveState& state = g_hives[hive];
  std::lock_guard lock(state.mutex);
  const std::string path = HiveFilePath(hive);
  if (path.empty()) return kCantRead;
  try {
    const Result refreshed = Refresh(state, path);
    if (refreshed != kSuccess) return refreshed;
    // The reader runs with the hive's mutex held, so it must not call Read or Change for the same
    // hive, nor keep node pointers after it returns.
    return reader(state.hive);
  } catch (const std::bad_alloc&) {
    state.forget();
    return kOutOfMemory;
  }
}

Result Change(int hive, const std::function<Result(Hive&, bool& changed)>& change) {
  HiveState& state = g_hives[hive];
  std::lock_guard lock(state.mutex);
  const std::string path = HiveFilePath(hive);
  if (path.empty()) return kCantWrite;
  // The folder must exist before the lock is taken on a path inside it.
  int error = MakeFolders(FolderOf(path), 0700);
  if (error != 0) return FromErrno(error, kCantWrite);
  // The file lock orders this change after every other writer's; the
  // refresh below then sees their versions, so nothing they wrote is lost.
  FileUpdateLock fileLock(path);
  if (fileLock.error() != 0) return FromErrno(fileLock.error(), kCantWrite);
  try {
    const Result refreshed = Refresh(state, path);
    if (refreshed != kSuccess) return refreshed;
    bool changed = false;
    const Result result = change(state.hive, changed);
    // Without the flag nothing is written and the tree stays cached, so a callback that alters the
    // hive must set it.
    if (!changed) return result;
    error = ReplaceFileAtomically(path, state.hive.serialize(), 0600);
    // Either way the state no longer matches a held version: a failed write
    // leaves the old file (read again next time), a good one the new file.
    state.forget();
    if (error != 0) return FromErrno(error, kCantWrite);
    // Still under the file lock, the new file is adopted as the version of the tree in memory,
    // which saves parsing it again. If this fails, the next call reads the file.
    if (HoldFile(path, &state.identity, &state.heldFd) == 0) {
      state.path = path;
      state.loaded = true;
    }
    return result;
  } catch (const std::bad_alloc&) {
    // The callback may have stopped halfway through its edits, so the tree is dropped and read
    // again from the file.
    state.forget();
    return kOutOfMemory;
  }
}

}  // namespace norvane::registry::store
