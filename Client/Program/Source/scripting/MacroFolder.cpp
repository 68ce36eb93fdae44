/*
 * Lists, reads and writes macros as ".qvs" files below one local folder. A scan walks the folder
 * and links an item for each macro or folder level it accepts; an item asks its list for the file
 * path whenever it needs one, and an empty path is how a refused name shows, checked before the
 * disk is touched. Writing takes openForEdit, save and closeEdit in that order, joined by the
 * descriptor in handle_, while a read borrows that descriptor or opens its own. A deleted item
 * stays linked but is marked gone, and lookups pass over it.
 */
#include "Client/Program/Source/scripting/MacroFolder.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "Client/Program/Source/services/settings/RegistrySettings.h"
#include "Client/Program/Source/services/text/PrivateHeap.h"
#include "Engine/storage/shared/FileDescriptors.h"
#include "Engine/storage/shared/FileShare.h"
#include "Engine/storage/shared/MacroNames.h"
#include "Engine/storage/shared/MacroText.h"
#include "Engine/storage/shared/OsError.h"
#include "Engine/storage/shared/OsFile.h"
#include "Engine/storage/shared/OsFileFaults.h"
#include "Engine/storage/shared/PathRoutines.h"
#include "Platform/core/AsciiCase.h"
#include "Platform/core/KnownFolders.h"
#include "Platform/core/Utf16Text.h"

namespace norvane::scripting {

namespace {

constexpr char kMacroExtension[] = ".qvs";
constexpr std::size_t kMacroExtensionLength = 4;
// Deeper folders than this are not scanned (a loop of links ends here).
constexpr int kMaxFolderDepth = 32;
constexpr HRESULT kHresultShortWrite = hresultFrom(0x80070070u);

// The low 16 bits of the last error go under 0x8007: error 80 (0x50) becomes 0x80070050. Call it
// before another system call can replace the last error.
HRESULT FromOsError() {
  return hresultFrom(0x80070000u | (static_cast<std::uint32_t>(OsLastError()) & 0xFFFFu));
}

HRESULT FromErrno() {
  SetOsLastErrorFromErrno();
  return FromOsError();
}

// A valid macro name none of whose components starts with '.', which the
// path routine would drop or turn into the database's own folder: such a
// name could name a file outside the list's folder.
bool NameStaysInFolder(const char* name) {
  if (name == nullptr || IsValidMacroName(name) == 0) return false;
  bool componentStart = true;
  for (const char* p = name; *p != '\0'; ++p) {
    // Only a leading dot counts: "a.b" passes this loop, while "a/../b" fails at its second
    // component.
    if (componentStart && *p == '.') return false;
    componentStart = *p == '/';
  }
  return true;
}

char* PrivateCopy(std::string_view text) {
  auto* copy = static_cast<char*>(PrivateHeapAlloc(text.size() + 1));
  if (copy != nullptr) std::memcpy(copy, text.data(), text.size());
  return copy;
}

// Both locks of one read or write: the clients' byte and the engine's gate.
class MacroFileLock {
 public:
  explicit MacroFileLock(int fd) : fd_(fd) {
    // The gate comes first and the destructor releases in reverse. Every taker of both locks has
    // to keep this order, or two of them could each hold one and wait for the other.
    LockFileGate(fd_);
    LockMacroByte(fd_);
  }
  ~MacroFileLock() {
    UnlockMacroByte(fd_);
    UnlockFileGate(fd_);
  }
  MacroFileLock(const MacroFileLock&) = delete;
  MacroFileLock& operator=(const MacroFileLock&) = delete;

 private:
  // Borrowed, not owned: the descriptor must stay open until the lock object is gone.
  int fd_;
};

}  // namespace

std::string MacroLocationFolder(int location, const std::string& workspaceFolder) {
  const std::string documents = platform::DocumentsFolder() + "/Norvane";
  if (location == kMacroLocationWorkspace) {
    return workspaceFolder.empty() ? documents : workspaceFolder;
  }
  // Any other location has no folder here. An empty folder makes pathOf refuse each name, except
  // in a kMacroLocationPath list, where the name is the path.
  if (location != kMacroLocationGeneral) return std::string();
  char shared[1024] = {};
  GetRegistryString("Shared Macro Directory", "", "", shared, sizeof shared);
  return shared[0] != '\0' ? std::string(shared) : documents;
}

// ---- the item.

MacroFileItem::MacroFileItem(MacroFileList* list, bool folder)
    : MacroListItem(list, list->location()) {
  setFlags(kVisible | (folder ? kFolder : 0));
}

MacroFileItem::~MacroFileItem() { closeEdit(); }

MacroFileList* MacroFileItem::fileList() const { return static_cast<MacroFileList*>(list()); }

std::string MacroFileItem::path() const { return fileList()->pathOf(name()); }

char* MacroFileItem::fullName(const char* name) const {
  const std::string full = fileList()->pathOf(name);
  return PrivateCopy(full.empty() ? std::string_view(name != nullptr ? name : "") : full);
}

HRESULT MacroFileItem::getContents(char** description, char** text, IRConv** waiter) {
  if (description != nullptr) *description = nullptr;
  if (text != nullptr) *text = nullptr;
  if (waiter != nullptr) *waiter = nullptr;
  const std::string file = path();
  if (file.empty()) return E_INVALIDARG;
  // During an edit the read goes through the edit descriptor, which must then stay open; only a
  // descriptor opened here is closed below.
  int fd = handle_;
  if (fd < 0) {
    fd = OpenSharedDescriptor(file.c_str(), kOsAccessRead, kOsShareReadWrite,
                              OsCreation::kOpenExisting);
    if (fd < 0) {
      const HRESULT failed = FromOsError();
      struct stat st {};
      if (OsStat(file.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        // The open failed and the name is a directory: the item becomes a folder, and both parts
        // stay null with S_OK.
        setFlags(flags() | kFolder);
        return S_OK;
      }
      return failed;
    }
  }
  std::string bytes;
  bool read = false;
  {
    MacroFileLock lock(fd);
    read = ReadWholeDescriptor(fd, &bytes);
  }
  const HRESULT readFailed = read ? S_OK : FromErrno();
  if (fd != handle_) CloseDescriptor(fd);
  if (FAILED(readFailed)) return readFailed;
  char* parsedDescription = nullptr;
  char* parsedText = nullptr;
  SplitMacroText(bytes.data(), static_cast<std::int32_t>(bytes.size()), &parsedDescription,
                 &parsedText);
  const std::string_view descriptionText =
      parsedDescription != nullptr ? parsedDescription : std::string_view();
  setDescription(descriptionText.data(), descriptionText.size(), state());
  HRESULT hr = S_OK;
  if (description != nullptr) {
    *description = PrivateCopy(descriptionText);
    if (*description == nullptr) hr = E_OUTOFMEMORY;
  }
  if (text != nullptr) {
    *text = PrivateCopy(parsedText != nullptr ? parsedText : "");
    if (*text == nullptr) hr = E_OUTOFMEMORY;
  }
  // Freed last, since descriptionText looks into the first buffer. These go back through free,
  // unlike the private-heap copies handed out.
  std::free(parsedDescription);
  std::free(parsedText);
  return hr;
}

HRESULT MacroFileItem::openForEdit(IRConv** out, bool openExisting, bool createNew,
                                   bool deleteOnClose) {
  if (out != nullptr) *out = nullptr;
  // An earlier edit ends here, so after a failure no descriptor is left and save answers
  // E_UNEXPECTED.
  closeEdit();
  const std::string file = path();
  if (file.empty()) return E_INVALIDARG;
  if (deleteOnClose && isFolder()) {
    if (RemoveFolderRaw(file.c_str()) != 0 && errno != ENOENT) return FromErrno();
    setState(kStateGone);
    list()->countChange();
    return S_OK;
  }
  // The first match wins: a delete never creates a file, openExisting outranks createNew, and with
  // all three false the file is opened or created.
  const OsCreation creation = openExisting || deleteOnClose ? OsCreation::kOpenExisting
                              : createNew                   ? OsCreation::kCreateNew
                                                            : OsCreation::kOpenAlways;
  // A delete opens the file too, so that another user's hold on it shows up before the name is
  // removed.
  const int fd = OpenSharedDescriptor(file.c_str(), kOsAccessReadWrite, kOsShareRead, creation);
  if (fd < 0) {
    const HRESULT failed = FromOsError();
    if (!deleteOnClose) return failed;
    const OsError error = OsLastError();
    if (error == kOsErrorAccessDenied || error == kOsErrorSharingViolation ||
        error == kOsErrorLockViolation) {
      return failed;
    }
    // Already gone.
    setState(kStateGone);
    list()->countChange();
    return S_OK;
  }
  if (deleteOnClose) {
    // Delete on close: the name goes now, the file with the handle.
    const int removed = OsRemoveFile(file.c_str());
    CloseDescriptor(fd);
    if (removed != 0 && errno != ENOENT) return FromErrno();
    setState(kStateGone);
    list()->countChange();
    return S_OK;
  }
  handle_ = fd;
  return S_OK;
}

HRESULT MacroFileItem::rename(IRConv** out, const char* newName) {
  if (out != nullptr) *out = nullptr;
  const std::string from = path();
  const std::string to = fileList()->pathOf(newName);
  if (from.empty() || to.empty()) return E_INVALIDARG;
  // The disk goes first: if the rename fails, the item's name and the change counter stay as they
  // were.
  if (RenameNoReplace(from.c_str(), to.c_str()) != 0) return FromErrno();
  if (!setName(newName)) return E_OUTOFMEMORY;
  list()->countChange();
  return S_OK;
}

HRESULT MacroFileItem::create(IRConv** out, const char* name) {
  if (out != nullptr) *out = nullptr;
  const std::string folder = fileList()->pathOf(name);
  if (folder.empty()) return E_INVALIDARG;
  if (MakeFolderRaw(folder.c_str()) != 0) return FromErrno();
  return S_OK;
}

void MacroFileItem::closeEdit() {
  if (handle_ >= 0) CloseDescriptor(handle_);
  handle_ = -1;
}

HRESULT MacroFileItem::save(const char* description, const char* text) {
  if (handle_ < 0) return E_UNEXPECTED;
  std::string bytes;
  if (!ComposeMacroText(description != nullptr ? description : "", text != nullptr ? text : "",
                        &bytes)) {
    return E_OUTOFMEMORY;
  }
  MacroFileLock lock(handle_);
  const std::int64_t written = WriteAllAt(handle_, bytes.data(), bytes.size(), 0);
  if (written < 0) return FromErrno();
  if (static_cast<std::uint64_t>(written) != bytes.size()) return kHresultShortWrite;
  // Cut after writing, so the rest of a longer old text goes: 1 byte written over 28 leaves a file
  // of 1. A short write returns before this.
  if (TruncateDescriptor(handle_, bytes.size()) != 0) return FromErrno();
  return S_OK;
}

// Only the description is kept in the item; getContents reads the text from the file.
void MacroFileItem::setContents(const char* description, const char*) {
  setDescription(description, description != nullptr ? std::strlen(description) : 0, state());
}

void MacroFileItem::markWritten(const char* name) {
  if (name != nullptr) (void)setName(name);
  setState(kStatePresent);
  list()->countChange();
}

// ---- the list.

MacroFileList::MacroFileList(int location, std::string folder)
    : MacroList(location), location_(location), folder_(std::move(folder)) {}

std::string MacroFileList::pathOf(const char* name) const {
  // Such a list takes the name as a finished path, with no name check and no extension added; null
  // gives the empty, refused path.
  if (location_ == kMacroLocationPath) return name != nullptr ? std::string(name) : std::string();
  if (folder_.empty() || !NameStaysInFolder(name)) return std::string();
  const char* resolved = ResolveMacroPath((folder_ + "/").c_str(), name, false);
  return resolved != nullptr ? std::string(resolved) : std::string();
}

void MacroFileList::scan() {
  // Item pointers handed out earlier are invalid from here on.
  deleteAllItems();
  scanFolder(std::string(), 0);
}

// The prefix is empty or ends in "/". Without that slash find would give npos, start would wrap to
// 0 and the loop would not end. For "a/b/" the directory becomes folder_ + "/a.qvs/b.qvs".
void MacroFileList::scanFolder(const std::string& prefix, int depth) {
  // The list's own folder is depth 0, so a folder at depth 32 is still read; its subfolders are
  // listed but not entered.
  if (depth > kMaxFolderDepth) return;
  std::string directory = folder_;
  std::string rest = prefix;
  // Each level of the prefix is a ".qvs" directory.
  std::size_t start = 0;
  while (start < rest.size()) {
    const std::size_t slash = rest.find('/', start);
    directory += "/" + rest.substr(start, slash - start) + kMacroExtension;
    start = slash + 1;
  }
  std::vector<FolderEntry> entries;
  if (!SearchFolder(directory + "/*", entries)) return;
  for (const FolderEntry& entry : entries) {
    const std::string& file = entry.name;
    // The length test drops a bare ".qvs", whose name would be empty, and keeps the subtraction
    // from wrapping.
    if (file.size() <= kMacroExtensionLength ||
        !EqualsIgnoringAsciiCase(std::string_view(file).substr(file.size() - kMacroExtensionLength),
                                 kMacroExtension)) {
      continue;
    }
    const std::string stem = file.substr(0, file.size() - kMacroExtensionLength);
    // Tested on the stem: "db.fil.qvs" gives "db.fil", which is skipped as a directory, though a
    // plain file of that name is listed.
    if (entry.isFolder && stem.size() >= 4 &&
        EqualsIgnoringAsciiCase(std::string_view(stem).substr(stem.size() - 4), ".fil")) {
      continue;  // a database's own macro folder
    }
    const std::string name = prefix + stem;
    MacroFileItem* item = addNamed(name.c_str(), entry.isFolder);
    if (item == nullptr) continue;
    struct stat st {};
    const std::string full = directory + "/" + file;
    // Read-only means no write bit for owner, group or others: 0444 & 0222 is 0, while 0644 & 0222
    // leaves 0200.
    if (OsStat(full.c_str(), &st) == 0 && (st.st_mode & 0222) == 0) {
      item->setAttributes(item->attributes() | MacroListItem::kAttributeReadOnly);
    }
    if (file.front() == '.') item->setFlags(item->flags() & ~MacroListItem::kVisible);
    if (entry.isFolder) scanFolder(name + "/", depth + 1);
  }
}

MacroFileItem* MacroFileList::addNamed(const char* name, bool folder) {
  if (pathOf(name).empty()) return nullptr;
  auto* item = new MacroFileItem(this, folder);
  link(item);
  if (!item->setName(name)) {
    // Already linked, the item is not deleted here; marked gone, it is passed over by findItem and
    // enumerate.
    item->setState(MacroListItem::kStateGone);
    return nullptr;
  }
  item->setState(MacroListItem::kStatePresent);
  return item;
}

MacroListItem* MacroFileList::findItem(const char* name) {
  if (name == nullptr) return nullptr;
  for (MacroListItem* item = firstItem(); item != nullptr; item = item->next()) {
    if (item->state() == MacroListItem::kStatePresent &&
        EqualsIgnoringAsciiCase(item->name(), name)) {
      return item;
    }
  }
  return nullptr;
}

MacroListItem* MacroFileList::addItem(const char* name) { return addNamed(name, false); }

MacroListItem* MacroFileList::addFolder(const char* name) { return addNamed(name, true); }

void MacroFileList::enumerate(const std::function<void(int, const char*, int, int)>& visit) const {
  for (MacroListItem* item = firstItem(); item != nullptr; item = item->next()) {
    if (item->state() != MacroListItem::kStatePresent) continue;
    // The loop reads next() after this call, so visit must not destroy the item or rescan the
    // list.
    visit(location_, item->name(), item->flags() & MacroListItem::kVisible ? -1 : 0,
          item->isFolder() ? -1 : 0);
  }
}

int WriteMacroFileText(const char* path, const char16_t* text, int length) {
  if (path == nullptr || (text == nullptr && length != 0) || length < 0) return 0;
  const std::u16string_view units(text != nullptr ? text : u"", static_cast<std::size_t>(length));
  bool plain = true;
  for (char16_t unit : units) plain = plain && unit < 0x80;
  // Anything beyond ASCII is kept as UTF-8, marked.
  const std::string body = plain ? Utf16ToUtf8(units) : "\xEF\xBB\xBF" + Utf16ToUtf8(units);
  MacroFileList list(kMacroLocationPath, std::string());
  MacroListItem* item = list.addItem(path);
  // With all flags false an existing file is overwritten and a missing one created.
  if (item == nullptr || FAILED(item->openForEdit(nullptr, false, false, false))) return 0;
  const HRESULT saved = item->save("", body.c_str());
  item->closeEdit();
  return SUCCEEDED(saved) ? 1 : 0;
}

}  // namespace norvane::scripting
