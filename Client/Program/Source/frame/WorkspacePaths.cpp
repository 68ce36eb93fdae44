/*
 * Keeps the current workspace's file name, title, folders, start-up macros and passwords, and
 * joins them with the user's settings and the workspace file. Settings are read through small
 * registry helpers; folders worked out from them or from the file name are cached, and the setters
 * drop the caches they make stale. writeItems and receiveItem carry the workspace's own values to
 * and from its file, with the handler and password hooks passing what is read to the one object of
 * TheWorkspacePaths. In the optional members, no value means not set, which differs from a set but
 * empty text.
 */
#include "Client/Program/Source/frame/WorkspacePaths.h"

#include <cstring>
#include <filesystem>
#include <system_error>
#include <utility>

#include "Client/Program/Source/frame/workspace/Thawer.h"
#include "Client/Program/Source/seams/FormatServices.h"
#include "Client/Program/Source/services/settings/RegistrySettings.h"
#include "Client/Program/Source/services/text/SmallHelpers.h"
#include "Client/Program/Source/services/text/StoredText.h"
#include "Client/Program/Source/services/text/UiStringLoaders.h"
#include "Platform/core/KnownFolders.h"
#include "Platform/core/Registry.h"
#include "Platform/core/Utf16Text.h"

namespace norvane {
namespace {

constexpr std::uint32_t kSettingTextUnits = 4096;

// A static inside a function is made at its first use, so callers do not depend on the order in
// which static objects are set up. No value means the folder has not been asked for yet.
std::optional<std::string>& DocumentsFolderCache() {
  static std::optional<std::string> folder;
  return folder;
}

std::string& LogFileNameCache() {
  static std::string name;
  return name;
}

// The unnamed REG_SZ value of the subkey as UTF-8; empty when missing, empty
// or of another type.
std::string ReadSettingPath(const char* subkey) {
  const std::u16string wideSubkey = Utf8ToUtf16(subkey);
  std::u16string text(kSettingTextUnits, u'\0');
  const std::uint32_t length =
      GetRegistryStringW(wideSubkey.c_str(), nullptr, nullptr, text.data(), kSettingTextUnits);
  // Cuts off the zeros that were not filled, which would otherwise become part of the UTF-8 text.
  text.resize(length);
  return Utf16ToUtf8(text);
}

void WriteSettingPath(const char* subkey, const std::string& text) {
  const std::u16string wideSubkey = Utf8ToUtf16(subkey);
  const std::u16string wideText = Utf8ToUtf16(text);
  SetRegistryStringW(wideSubkey.c_str(), nullptr, wideText.c_str(), nullptr);
}

// Removes the setting's whole key.
void DeleteSettingKey(const char* subkey) {
  char path[128];
  // DeleteTree takes everything below the key with it, so it runs only when SettingsKeyPath
  // reports that it built the path.
  if (SettingsKeyPath(subkey, path, sizeof path))
    registry::DeleteTree(registry::kCurrentUser, path);
}

// Stored text (Windows-1252, or UTF-8 after its mark) of a UTF-8 text.
std::string StoredBytes(const std::string& text) {
  const std::u16string wide = Utf8ToUtf16(text);
  // The first call, without a buffer, only asks for the size; the second fills the bytes. A size
  // of zero leaves the result empty.
  const std::int32_t needed =
      WideToText(wide.c_str(), static_cast<std::int64_t>(wide.size()), nullptr, 0);
  std::string bytes(static_cast<std::size_t>(needed), '\0');
  if (needed > 0)
    WideToText(wide.c_str(), static_cast<std::int64_t>(wide.size()), bytes.data(), needed);
  return bytes;
}

std::string TextOfStoredBytes(const std::uint8_t* data, std::uint32_t length) {
  ByteBuffer buffer;
  std::int32_t units = 0;
  const char16_t* wide =
      TextToWideCounted(reinterpret_cast<const char*>(data), length, &buffer, &units);
  // The wide text may lie in buffer, so it is converted before buffer goes out of scope.
  return Utf16ToUtf8(std::u16string_view(wide, static_cast<std::size_t>(units)));
}

// Works on the text of the path alone: links are not followed and the file need not exist.
// "/a/b/../c/" becomes "/a/c", and the root stays "/". A relative path is taken from the current
// folder.
std::string NormalPath(const std::string& path) {
  std::error_code error;
  std::filesystem::path full = std::filesystem::absolute(path, error);
  if (error) full = path;
  std::string normal = full.lexically_normal().string();
  while (normal.size() > 1 && normal.back() == '/') normal.pop_back();
  return normal;
}

std::string BuiltInDefaultWorkspace() {
  return NorvaneDocumentsFolder() + "/" + kDefaultWorkspaceName;
}

void Sha1OfText(const char* text, std::uint8_t digest[kSecretBytes]) {
  Sha1Digest(digest, text, std::strlen(text));
}

// Takes the workspace settings' items from a workspace being read.
class WorkspaceSettingsHandler : public StaticHandler {
 public:
  bool takesItem(std::uint32_t itemType) override {
    // Covers the four types 995 to 998. Remembered passwords have type 24 and come in through the
    // password hooks instead.
    return itemType >= kItemStartupMacro && itemType <= kItemWorkspaceTitle;
  }
  void receiveItem(std::uint32_t itemType, const std::uint8_t* data,
                   std::uint32_t length) override {
    TheWorkspacePaths().receiveItem(itemType, data, length);
  }
};

WorkspaceSettingsHandler settingsHandler;

// A workspace being read hands its remembered passwords to the settings,
// which prove its password check when one of them matches. Until the Open
// Workspace prompt exists, a password no remembered one proves is refused.
[[maybe_unused]] const bool passwordHooks = [] {
  workspace::WorkspacePasswordHooks hooks;
  hooks.remembered = [](const std::uint8_t* data, std::uint32_t length) {
    TheWorkspacePaths().addRememberedPassword(data, length);
  };
  hooks.prove = [](const std::uint8_t check[workspace::kPasswordCheckBytes], bool readOnly) {
    (void)readOnly;
    return TheWorkspacePaths().proveByRememberedPassword(check);
  };
  workspace::SetWorkspacePasswordHooks(std::move(hooks));
  return true;
}();

}  // namespace

// Without a documents folder from the platform the current folder serves. The reference points
// into the cache, so it must not be kept across ForgetNorvaneDocumentsFolder().
const std::string& NorvaneDocumentsFolder() {
  std::optional<std::string>& cache = DocumentsFolderCache();
  if (!cache) {
    const std::string documents = platform::DocumentsFolder();
    cache = documents.empty() ? std::string(".") : documents + "/Norvane";
  }
  return *cache;
}

void ForgetNorvaneDocumentsFolder() { DocumentsFolderCache().reset(); }

bool SamePath(const std::string& a, const std::string& b) {
  // An empty name equals only another empty one and is not sent through NormalPath, which would
  // look for it from the current folder.
  if (a.empty() || b.empty()) return a.empty() && b.empty();
  return NormalPath(a) == NormalPath(b);
}

WorkspacePaths::WorkspacePaths(const WorkspacePaths& other)
    : fileName_(other.fileName_),
      title_(other.title_),
      explicitDirectory_(other.explicitDirectory_),
      fileDirectory_(other.fileDirectory_),
      sharedMacroDirectory_(other.sharedMacroDirectory_),
      workspaceStartupMacro_(other.workspaceStartupMacro_),
      generalStartupMacro_(other.generalStartupMacro_) {
  // The password blocks are held in buffers of their own and are added one by one, not copied in
  // the list above.
  copySecretsFrom(other);
}

WorkspacePaths& WorkspacePaths::operator=(const WorkspacePaths& other) {
  // copySecretsFrom() wipes this object's blocks before it reads the other's, so assigning an
  // object to itself would lose them.
  if (this == &other) return *this;
  // Goes through the setter so that the folder worked out from a different old name is dropped.
  setFileName(other.fileName_.c_str());
  title_ = other.title_;
  explicitDirectory_ = other.explicitDirectory_;
  workspaceStartupMacro_ = other.workspaceStartupMacro_;
  // The two values that come from the user's settings are not copied but read again when next
  // needed.
  generalStartupMacro_.reset();
  sharedMacroDirectory_.reset();
  copySecretsFrom(other);
  return *this;
}

WorkspacePaths::~WorkspacePaths() {
  dropRememberedBlocks();
  WipeBytesWith(secrets_.secret, sizeof secrets_.secret, kPasswordDigestWipeByte);
}

void WorkspacePaths::copySecretsFrom(const WorkspacePaths& other) {
  dropRememberedBlocks();
  secrets_.flags = other.secrets_.flags;
  std::memcpy(secrets_.secret, other.secrets_.secret, sizeof secrets_.secret);
  secrets_.current = other.secrets_.current;
  // current is an index into the blocks, so they have to go in in the same order.
  for (int index = 0; index < other.secrets_.count; ++index) {
    const TextBuffer& block = other.secrets_.entries[index];
    addRememberedPassword(block.data(), static_cast<std::uint32_t>(block.length()));
  }
}

void WorkspacePaths::dropRememberedBlocks() {
  for (TextBuffer& block : secrets_.entries) {
    // The whole capacity is overwritten, not just the length in use, because a longer earlier
    // block may have left bytes behind the end.
    WipeBytesWith(block.data(), block.capacity(), kRememberedBlockWipeByte);
    block.setLength(0);
  }
  secrets_.count = 0;
}

void WorkspacePaths::setFileName(const char* name) {
  if (name == nullptr || fileName_ == name) return;
  fileName_ = name;
  // The folder worked out from the old name would send macros and items to
  // the other workspace's folder.
  fileDirectory_.reset();
}

std::string WorkspacePaths::defaultWorkspace() {
  std::string name = ReadSettingPath(kDefaultWorkspaceSubkey);
  return name.empty() ? BuiltInDefaultWorkspace() : name;
}

void WorkspacePaths::setDefaultWorkspace(const char* name) {
  // The built-in default is stored as no setting at all, so defaultWorkspace() goes on following
  // the documents folder if that changes.
  if (name == nullptr || *name == '\0' || SamePath(name, BuiltInDefaultWorkspace())) {
    DeleteSettingKey(kDefaultWorkspaceSubkey);
  } else {
    WriteSettingPath(kDefaultWorkspaceSubkey, name);
  }
}

// Turning the default off removes the setting only if it names this workspace; another workspace's
// choice is left alone. A workspace without a name changes nothing.
void WorkspacePaths::setIsDefault(bool isDefault) {
  if (fileName_.empty()) return;
  if (isDefault) {
    setDefaultWorkspace(fileName_.c_str());
  } else if (SamePath(defaultWorkspace(), fileName_)) {
    setDefaultWorkspace(nullptr);
  }
}

std::string WorkspacePaths::title() const {
  return title_ ? *title_ : std::string(kDefaultWorkspaceTitle);
}

void WorkspacePaths::setTitle(const char* title) {
  if (title == nullptr) {
    title_.reset();
  } else {
    title_ = title;
  }
}

const std::string& WorkspacePaths::fileDirectory() {
  if (!fileDirectory_) {
    fileDirectory_ = fileName_.empty() ? std::string() : NormalPath(fileName_);
    const std::size_t slash = fileDirectory_->rfind('/');
    if (slash == std::string::npos) {
      fileDirectory_->clear();
    } else {
      // "/ws/Club.qvw" gives "/ws", while "/Club.qvw" keeps its one slash and gives "/". A
      // workspace without a name has an empty folder.
      fileDirectory_->resize(slash == 0 ? 1 : slash);
    }
  }
  return *fileDirectory_;
}

// A folder set explicitly comes before the file's own, and the documents folder serves a workspace
// that has neither.
std::string WorkspacePaths::workspaceDirectory() {
  if (!explicitDirectory_.empty()) return explicitDirectory_;
  if (!fileDirectory().empty()) return fileDirectory();
  return NorvaneDocumentsFolder();
}

// The file's own folder is not stored as an explicit one, so the answer keeps following the file
// name. The comparison uses the name held now, so the name has to be set before the folder. Null
// or empty just clears the setting.
void WorkspacePaths::setWorkspaceDirectory(const char* folder) {
  explicitDirectory_.clear();
  if (folder != nullptr && *folder != '\0' && !SamePath(folder, fileDirectory()))
    explicitDirectory_ = folder;
}

std::string WorkspacePaths::sharedMacroDirectory() {
  // A cached empty text means the setting was looked up and is not there, which saves reading it
  // again; the documents folder is then asked for at each call.
  if (!sharedMacroDirectory_) sharedMacroDirectory_ = ReadSettingPath(kSharedMacroDirectorySubkey);
  return sharedMacroDirectory_->empty() ? NorvaneDocumentsFolder() : *sharedMacroDirectory_;
}

void WorkspacePaths::setSharedMacroDirectory(const char* folder) {
  if (folder == nullptr || *folder == '\0' || SamePath(folder, NorvaneDocumentsFolder())) {
    // A key is deleted only if it holds a text, so choosing the default twice does not touch the
    // settings the second time.
    if (!ReadSettingPath(kSharedMacroDirectorySubkey).empty())
      DeleteSettingKey(kSharedMacroDirectorySubkey);
  } else {
    WriteSettingPath(kSharedMacroDirectorySubkey, folder);
  }
  sharedMacroDirectory_.reset();
}

std::string WorkspacePaths::startupMacro() {
  // A workspace macro that is set but empty also counts, and so hides the general one.
  if (workspaceStartupMacro_) return *workspaceStartupMacro_;
  return generalStartupMacro();
}

std::string WorkspacePaths::generalStartupMacro() {
  // Read afresh at each call, so a change made in the settings meanwhile is seen; the member only
  // keeps the last value read.
  generalStartupMacro_ = ReadSettingPath(kStartupMacroSubkey);
  return *generalStartupMacro_;
}

void WorkspacePaths::setWorkspaceStartupMacro(const char* name) {
  if (name == nullptr) {
    workspaceStartupMacro_.reset();
  } else {
    workspaceStartupMacro_ = name;
  }
}

void WorkspacePaths::setGeneralStartupMacro(const char* name) {
  if (name == nullptr || *name == '\0') {
    DeleteSettingKey(kStartupMacroSubkey);
  } else {
    WriteSettingPath(kStartupMacroSubkey, name);
  }
  generalStartupMacro_.reset();
}

// The name is cut at its first dot, not its last: "/ws/Club.2024.qvw" logs to "Club.log", and a
// workspace without a name to "Untitled.log". The result is also kept for CurrentLogFileName().
std::string WorkspacePaths::logFileName() {
  std::string folder = ReadSettingPath(kLogDirectorySubkey);
  if (folder.empty()) folder = NorvaneDocumentsFolder() + "/Logs";
  std::string name = fileName_.empty() ? std::string("Untitled.qvw") : fileName_;
  const std::size_t slash = name.rfind('/');
  if (slash != std::string::npos) name.erase(0, slash + 1);
  const std::size_t dot = name.find('.');
  if (dot != std::string::npos) name.resize(dot);
  LogFileNameCache() = folder + "/" + name + ".log";
  return LogFileNameCache();
}

std::u16string WorkspacePaths::describeFile() const {
  char16_t label[128];
  const int length = LoadInstalledUiStringW(kWorkspaceFileTextId, label, 128);
  // A length of zero or less, when no label could be loaded, leaves just the file name.
  return std::u16string(label, static_cast<std::size_t>(length > 0 ? length : 0)) +
         Utf8ToUtf16(fileName_);
}

bool WorkspacePaths::checkPassword(const char* text) const {
  // While no password is known, every text passes, null included.
  if ((secrets_.flags & kPasswordKnownFlag) == 0) return true;
  if (text == nullptr || *text == '\0') return false;
  std::uint8_t digest[kSecretBytes];
  Sha1OfText(text, digest);
  const bool same = std::memcmp(digest, secrets_.secret, kSecretBytes) == 0;
  // The digest of the typed text is overwritten before the stack memory is given up.
  WipeBytesWith(digest, sizeof digest, kPasswordDigestWipeByte);
  return same;
}

// Only the SHA-1 digest is kept, not the text. A null or empty text clears the flag alone, which
// checkPassword() and writeItems() look at before they use the digest.
void WorkspacePaths::setPassword(const char* text) {
  if (text == nullptr || *text == '\0') {
    secrets_.flags &= ~kPasswordKnownFlag;
    return;
  }
  secrets_.flags |= kPasswordKnownFlag;
  Sha1OfText(text, secrets_.secret);
}

void WorkspacePaths::setRememberPassword(bool remember) {
  secrets_.flags =
      remember ? secrets_.flags | kRememberPasswordFlag : secrets_.flags & ~kRememberPasswordFlag;
}

void WorkspacePaths::setDebugMacroOnError(bool on) {
  secrets_.flags =
      on ? secrets_.flags | kDebugMacroOnErrorFlag : secrets_.flags & ~kDebugMacroOnErrorFlag;
}

void WorkspacePaths::writeItems(WorkspaceItemSink& sink) {
  if (title_) {
    const std::string bytes = StoredBytes(*title_);
    sink.writeItemOfType(kItemWorkspaceTitle, bytes.data(),
                         static_cast<std::uint32_t>(bytes.size()));
  }
  if (workspaceStartupMacro_) {
    // An explicitly empty setting is one blank: an empty item reads as none.
    const std::string bytes =
        workspaceStartupMacro_->empty() ? std::string(" ") : StoredBytes(*workspaceStartupMacro_);
    sink.writeItemOfType(kItemStartupMacro, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
  }
  // Written whether on or off, so that a reader is told the state in either case.
  const std::uint8_t debug = (secrets_.flags & kDebugMacroOnErrorFlag) != 0 ? 1 : 0;
  sink.writeItemOfType(kItemDebugMacroOnError, &debug, 1);
  if (!explicitDirectory_.empty()) {
    const std::string bytes = StoredBytes(explicitDirectory_);
    sink.writeItemOfType(kItemMacroFolder, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
  }
  constexpr std::uint32_t kBoth = kPasswordKnownFlag | kRememberPasswordFlag;
  // Blocks read from the file are written again only when a password is known and is to be
  // remembered; otherwise none are.
  if ((secrets_.flags & kBoth) != kBoth) return;
  int current = secrets_.current;
  // An index out of range stands for the last entry and is then brought down to the first free
  // one. With two blocks held and current at -1 the new block becomes entry 2 and count 3; with
  // all entries in use the last one is replaced.
  if (current < 0 || current >= kRememberedEntryCount) current = kRememberedEntryCount - 1;
  // While there is room the new block goes after the held ones: the same
  // blocks are written, and none is left empty between them.
  if (current >= secrets_.count) current = secrets_.count;
  // The current user's block is made afresh and leads, so at most four
  // users' blocks are carried and the newest survives.
  TextBuffer& mine = secrets_.entries[current];
  WipeBytesWith(mine.data(), mine.capacity(), kRememberedBlockWipeByte);
  ProtectSecret(&mine, secrets_.secret);
  if (current >= secrets_.count) secrets_.count = current + 1;
  secrets_.current = current;
  // A block that came out empty is not written, but those of the other users still follow.
  if (mine.length() > 0) {
    sink.writeItemOfType(kItemRememberedPassword, mine.data(),
                         static_cast<std::uint32_t>(mine.length()));
  }
  for (int index = 0; index < secrets_.count; ++index) {
    const TextBuffer& block = secrets_.entries[index];
    // The current block has already been written ahead of the others.
    if (index == current || block.length() == 0) continue;
    sink.writeItemOfType(kItemRememberedPassword, block.data(),
                         static_cast<std::uint32_t>(block.length()));
  }
}

void WorkspacePaths::receiveItem(std::uint32_t itemType, const std::uint8_t* data,
                                 std::uint32_t length) {
  // With no data the length is not believed, so the cases below see an empty item.
  if (data == nullptr) length = 0;
  switch (itemType) {
    case kItemStartupMacro:
      // The counterpart of writeItems(): an empty item means not set, a single blank means set but
      // empty, anything else is the macro's name.
      if (length == 0) {
        workspaceStartupMacro_.reset();
      } else if (length == 1 && data[0] == ' ') {
        workspaceStartupMacro_ = std::string();
      } else {
        workspaceStartupMacro_ = TextOfStoredBytes(data, length);
      }
      break;
    case kItemMacroFolder:
      setWorkspaceDirectory(TextOfStoredBytes(data, length).c_str());
      break;
    case kItemDebugMacroOnError:
      // An empty item leaves the setting as it is.
      if (length > 0) setDebugMacroOnError(data[0] != 0);
      break;
    case kItemWorkspaceTitle:
      title_ = TextOfStoredBytes(data, length);
      break;
    default:
      break;
  }
}

// Once all entries are in use, further blocks are ignored. count grows only after the bytes were
// taken, so an entry that failed is used again by the next call.
void WorkspacePaths::addRememberedPassword(const std::uint8_t* data, std::uint32_t length) {
  if (secrets_.count >= kRememberedEntryCount || data == nullptr) return;
  TextBuffer& block = secrets_.entries[secrets_.count];
  block.setLength(0);
  if (block.appendBytes(data, length) == 1) ++secrets_.count;
}

bool WorkspacePaths::proveByRememberedPassword(const std::uint8_t check[kPasswordCheckBytes]) {
  return FindRememberedPassword(&secrets_, check, kPasswordCheckBytes) == 1;
}

WorkspacePaths& TheWorkspacePaths() {
  static WorkspacePaths paths;
  // A second static names the object once, at the first call, from the default workspace of that
  // moment; a later change of the default does not rename it. What runs here must not call
  // TheWorkspacePaths() itself, as that would enter the same initialisation again.
  static const bool named = [] {
    paths.setFileName(WorkspacePaths::defaultWorkspace().c_str());
    return true;
  }();
  (void)named;
  return paths;
}

// Empty until logFileName() has run, and not worked out again when the workspace's name changes.
const std::string& CurrentLogFileName() { return LogFileNameCache(); }

}  // namespace norvane
