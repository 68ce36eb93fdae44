/*
 * Lets processes find each other's objects through a shared folder. Each entry has a socket
 * "<id>", on which its owner serves the object, and a file "<id>.name" with the owner's start time
 * and the display name. Register opens the socket, has the message loop watch it and then
 * publishes the name; lookups scan the name files, remove those of ended processes and connect to
 * a match, or take the object from g_entries when it was registered here. g_entries, guarded by
 * g_mutex, holds this process's registrations by cookie until Revoke. Active objects are entries
 * whose names are made from class identifiers.
 */
#include "Platform/com/RunningObjectTable.h"

#include <dirent.h>
#include <pthread.h>
#include <sys/random.h>
#include <unistd.h>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Platform/com/ComRuntime.h"
#include "Platform/com/ComSocket.h"
#include "Platform/com/DispatchProxy.h"
#include "Platform/com/ServerConnection.h"
#include "Platform/core/AtomicReplace.h"
#include "Platform/core/MessageLoop.h"
#include "Platform/core/ProcessIdentity.h"
#include "Platform/core/RuntimeFolder.h"
#include "Platform/core/Utf16Text.h"

namespace {

using norvane::MessageLoop;

constexpr char kNameSuffix[] = ".name";
constexpr std::uint64_t kMaxNameFile = 64 * 1024;

// One registration of this process.
struct Entry {
  std::string id;  // "<pid>-<random>"
  std::u16string name;
  // Holds one reference, taken in Register and dropped in closeEntry.
  IUnknown* object;
  int listenFd;
  // The registering thread, by which revokeThreadRunningObjects finds its entries.
  pthread_t thread;
};

std::mutex g_mutex;
std::map<DWORD, Entry> g_entries;
// Starts at 1 because Register leaves 0 in the cookie when it fails.
DWORD g_nextCookie = 1;

HRESULT tableFolder(std::string* folder) {
  std::string runtime;
  if (norvane::RuntimeFolder(&runtime) != norvane::kPlatformOk) return E_ACCESSDENIED;
  *folder = runtime + "/rot";
  return norvane::MakeFolders(*folder, 0700) == 0 ? S_OK : E_ACCESSDENIED;
}

bool newEntryId(std::string* id) {
  std::uint64_t random = 0;
  if (::getrandom(&random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) return false;
  // Sixteen hex digits and the terminator. Process 1234 drawing 255 gets the id
  // "1234-00000000000000ff"; the random part tells apart the entries of one process.
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(random));
  *id = std::to_string(::getpid()) + "-" + hex;
  return true;
}

// An entry as another process left it in the folder.
struct StoredEntry {
  std::string id;
  pid_t pid = 0;
  std::uint64_t startTime = 0;
  std::u16string name;
};

// Reads "<id>.name"; false for a file that is not an entry's.
bool readStoredEntry(const std::string& folder, const std::string& id, StoredEntry* entry) {
  std::size_t dash = id.find('-');
  if (dash == 0 || dash == std::string::npos) return false;
  pid_t pid = 0;
  for (std::size_t i = 0; i < dash; ++i) {
    // The bound is tested before each digit is added, so pid never passes 40,000,009 and cannot
    // overflow.
    if (id[i] < '0' || id[i] > '9' || pid > 4'000'000) return false;
    pid = pid * 10 + (id[i] - '0');
  }
  std::string bytes;
  norvane::FileVersion version;
  if (norvane::ReadWholeFile(folder + "/" + id + kNameSuffix, kMaxNameFile, &bytes, &version) !=
      0) {
    return false;
  }
  std::size_t lineEnd = bytes.find('\n');
  // The start time must have 1 to 20 digits, 20 being the length of the largest 64-bit number. A
  // file "8123\n!Foo" gives start time 8123 and name "!Foo".
  if (lineEnd == 0 || lineEnd == std::string::npos || lineEnd > 20) return false;
  std::uint64_t startTime = 0;
  for (std::size_t i = 0; i < lineEnd; ++i) {
    if (bytes[i] < '0' || bytes[i] > '9') return false;
    startTime = startTime * 10 + static_cast<std::uint64_t>(bytes[i] - '0');
  }
  entry->id = id;
  entry->pid = pid;
  entry->startTime = startTime;
  // Everything after the first line end is the name, so a name may itself contain line ends.
  entry->name = norvane::Utf8ToUtf16(std::string_view(bytes).substr(lineEnd + 1));
  return true;
}

void removeFiles(const std::string& folder, const std::string& id) {
  ::unlink((folder + "/" + id + kNameSuffix).c_str());
  ::unlink((folder + "/" + id).c_str());
}

// The live entries of the folder; those of ended processes are removed on
// the way.
std::vector<StoredEntry> liveEntries(const std::string& folder) {
  std::vector<StoredEntry> found;
  DIR* dir = ::opendir(folder.c_str());
  // A folder that cannot be opened counts as an empty table.
  if (dir == nullptr) return found;
  const std::string suffix = kNameSuffix;
  while (dirent* item = ::readdir(dir)) {
    std::string file = item->d_name;
    if (file.size() <= suffix.size() ||
        file.compare(file.size() - suffix.size(), suffix.size(), suffix) != 0) {
      continue;
    }
    StoredEntry entry;
    // A file that does not parse is passed over but left in place.
    if (!readStoredEntry(folder, file.substr(0, file.size() - suffix.size()), &entry)) continue;
    // The start time is compared too, because the system may give an ended process's number to a
    // new one.
    if (!norvane::IsProcessAlive(entry.pid, entry.startTime)) {
      removeFiles(folder, entry.id);
      continue;
    }
    found.push_back(std::move(entry));
  }
  ::closedir(dir);
  return found;
}

std::vector<StoredEntry> liveEntriesNamed(const std::string& folder, std::u16string_view name) {
  std::vector<StoredEntry> found = liveEntries(folder);
  std::erase_if(found,
                [name](const StoredEntry& entry) { return !MonikerNamesEqual(entry.name, name); });
  return found;
}

// The object of an entry this copy of the layer registered, with a
// reference added; null when it is not one of ours.
IUnknown* localObject(const std::string& id) {
  std::lock_guard<std::mutex> lock(g_mutex);
  for (auto& [cookie, entry] : g_entries) {
    if (entry.id == id) {
      // The reference is added under the lock; otherwise a Revoke on another thread could drop the
      // last one before the caller has its own.
      entry.object->AddRef();
      return entry.object;
    }
  }
  return nullptr;
}

// Connects to the entry's socket and requests the object's IUnknown over a new channel. A failure
// to connect is returned, so that GetObject can go on to the next entry.
HRESULT remoteObject(const std::string& folder, const std::string& id, IUnknown** object) {
  int fd = -1;
  HRESULT hr = com_internal::connectAt(folder + "/" + id, &fd);
  if (FAILED(hr)) return hr;
  auto channel = std::make_shared<com_internal::ClientChannel>(fd);
  return com_internal::remoteCreateInstance(channel, IID_IUnknown,
                                            reinterpret_cast<void**>(object));
}

void closeEntry(const std::string& folder, const Entry& entry) {
  // The name goes first, so that no lookup finds an entry whose socket is
  // closing.
  ::unlink((folder + "/" + entry.id + kNameSuffix).c_str());
  // The watch ends before the descriptor is closed, since its number may be reused at once, and
  // before the object is released, since the watch's callback holds the object without a reference
  // of its own.
  MessageLoop::unwatchFd(entry.listenFd);
  ::unlink((folder + "/" + entry.id).c_str());
  ::close(entry.listenFd);
  entry.object->Release();
}

class RunningObjectTable final : public IRunningObjectTable {
 public:
  HRESULT QueryInterface(const IID& iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IRunningObjectTable) {
      *object = static_cast<IRunningObjectTable*>(this);
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  // The table is a static object that no Release may destroy, so the counts are constants.
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }

  HRESULT Register(DWORD, IUnknown* object, IMoniker* name, DWORD* cookie) override {
    if (cookie == nullptr) return E_POINTER;
    *cookie = 0;
    if (object == nullptr || name == nullptr) return E_INVALIDARG;
    if (!com_internal::threadInitialized()) return CO_E_NOTINITIALIZED;
    std::u16string displayName;
    if (!MonikerDisplayName(name, &displayName)) return E_INVALIDARG;
    std::string folder;
    HRESULT hr = tableFolder(&folder);
    if (FAILED(hr)) return hr;
    // Looked up before the new name is published, or the entry would find itself. An earlier entry
    // of the same name is not replaced; both stay, and only the success code differs.
    bool existed = !liveEntriesNamed(folder, displayName).empty();

    Entry entry{{}, displayName, object, -1, pthread_self()};
    if (!newEntryId(&entry.id)) return E_UNEXPECTED;
    hr = com_internal::listenAt(folder + "/" + entry.id, &entry.listenFd);
    if (FAILED(hr)) return hr;
    // This reference belongs to the entry. The callback below captures the bare pointer and
    // depends on it.
    object->AddRef();
    int listenFd = entry.listenFd;
    // Connections are accepted from the message loop, so other processes reach the object only
    // while that loop runs.
    if (MessageLoop::watchFd(listenFd, [listenFd, object](int, short) {
          com_internal::acceptConnections(listenFd, [object](int fd, const ucred& peer) {
            return std::make_unique<com_internal::ServerConnection>(fd, peer, object);
          });
        }) != norvane::kPlatformOk) {
      ::unlink((folder + "/" + entry.id).c_str());
      ::close(listenFd);
      object->Release();
      return E_UNEXPECTED;
    }
    std::string stored = std::to_string(norvane::ProcessStartTime(::getpid())) + "\n" +
                         norvane::Utf16ToUtf8(displayName);
    // The name is published last, when the socket already listens, so whoever reads it can
    // connect. The atomic replacement keeps readers from seeing half a file.
    if (norvane::ReplaceFileAtomically(folder + "/" + entry.id + kNameSuffix, stored, 0600) != 0) {
      // Undoes the socket, the watch and the reference together; the entry is not yet in
      // g_entries.
      closeEntry(folder, entry);
      return E_ACCESSDENIED;
    }
    std::lock_guard<std::mutex> lock(g_mutex);
    *cookie = g_nextCookie++;
    g_entries[*cookie] = entry;
    return existed ? MK_S_MONIKERALREADYREGISTERED : S_OK;
  }

  HRESULT Revoke(DWORD cookie) override {
    Entry entry;
    {
      std::lock_guard<std::mutex> lock(g_mutex);
      auto it = g_entries.find(cookie);
      if (it == g_entries.end()) return E_INVALIDARG;
      // The entry is moved out under the lock and closed after it. Releasing the object may run
      // its destructor, and one that called back into the table would block on g_mutex. A second
      // Revoke of the same cookie finds nothing and gives E_INVALIDARG.
      entry = it->second;
      g_entries.erase(it);
    }
    std::string folder;
    tableFolder(&folder);
    closeEntry(folder, entry);
    return S_OK;
  }

  HRESULT IsRunning(IMoniker* name) override {
    std::u16string displayName;
    std::string folder;
    // A name or folder that cannot be had reads as not running, not as an error.
    if (!MonikerDisplayName(name, &displayName) || FAILED(tableFolder(&folder))) return S_FALSE;
    return liveEntriesNamed(folder, displayName).empty() ? S_FALSE : S_OK;
  }

  HRESULT GetObject(IMoniker* name, IUnknown** object) override {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    std::u16string displayName;
    if (!MonikerDisplayName(name, &displayName)) return E_INVALIDARG;
    std::string folder;
    HRESULT hr = tableFolder(&folder);
    if (FAILED(hr)) return hr;
    // Entries sharing a name are tried in the order the folder lists them, which need not be the
    // order of registration; the first that answers wins.
    for (const StoredEntry& entry : liveEntriesNamed(folder, displayName)) {
      if (entry.pid == ::getpid()) {
        // An entry registered here is handed out directly, without a proxy. If it is not in
        // g_entries, the socket is tried like any other.
        if (IUnknown* local = localObject(entry.id)) {
          *object = local;
          return S_OK;
        }
      }
      if (SUCCEEDED(remoteObject(folder, entry.id, object))) return S_OK;
    }
    return MK_E_UNAVAILABLE;
  }
};

RunningObjectTable g_table;

}  // namespace

void com_internal::revokeThreadRunningObjects() {
  // The cookies are collected first because Revoke locks g_mutex itself and erases from the map
  // being walked.
  std::vector<DWORD> cookies;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    for (auto& [cookie, entry] : g_entries) {
      if (pthread_equal(entry.thread, pthread_self())) cookies.push_back(cookie);
    }
  }
  for (DWORD cookie : cookies) g_table.Revoke(cookie);
}

HRESULT GetRunningObjectTable(DWORD reserved, IRunningObjectTable** table) {
  if (table == nullptr) return E_POINTER;
  *table = nullptr;
  if (reserved != 0) return E_INVALIDARG;
  *table = &g_table;
  return S_OK;
}

HRESULT RunningObjectNames(std::vector<std::u16string>* names) {
  if (names == nullptr) return E_POINTER;
  names->clear();
  std::string folder;
  HRESULT hr = tableFolder(&folder);
  if (FAILED(hr)) return hr;
  // A name registered twice appears twice.
  for (StoredEntry& entry : liveEntries(folder)) names->push_back(std::move(entry.name));
  return S_OK;
}

namespace {

// Registering and looking up both build the name here; they meet only because the two names are
// equal.
HRESULT activeObjectMoniker(const CLSID& clsid, IMoniker** moniker) {
  const std::u16string item = norvane::Utf8ToUtf16(GuidToString(clsid));
  return CreateItemMoniker(u"!", item.c_str(), moniker);
}

}  // namespace

HRESULT RegisterActiveObject(IUnknown* object, const CLSID& clsid, DWORD flags, DWORD* cookie) {
  if (cookie == nullptr) return E_POINTER;
  *cookie = 0;
  if (object == nullptr || flags > ACTIVEOBJECT_WEAK) return E_INVALIDARG;
  IMoniker* moniker = nullptr;
  HRESULT hr = activeObjectMoniker(clsid, &moniker);
  if (FAILED(hr)) return hr;
  // The entry keeps a copy of the display name, so the moniker can be released right after.
  hr = g_table.Register(0, object, moniker, cookie);
  moniker->Release();
  // A duplicate registration succeeds with its own code in Register; here it becomes plain S_OK.
  return FAILED(hr) ? hr : S_OK;
}

HRESULT RevokeActiveObject(DWORD cookie, void*) { return g_table.Revoke(cookie); }

HRESULT GetActiveObject(const CLSID& clsid, void*, IUnknown** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  IMoniker* moniker = nullptr;
  HRESULT hr = activeObjectMoniker(clsid, &moniker);
  if (FAILED(hr)) return hr;
  hr = g_table.GetObject(moniker, object);
  moniker->Release();
  return hr;
}
