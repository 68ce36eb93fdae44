/*
 * Turns a database name into one canonical form and runs the single conversation that opens its
 * file. setName and the key setters come before start, which either joins a conversation found in
 * the LFCB list or makes a new one through g_route, then registers onConversationStatus. Status
 * changes arrive there and reach finish, which stores the translated result and completes the
 * command; cancel ends a pending command early with its own status. The command holds a reference
 * on the format file, the LFCB and the conversation, and its destructor gives back what is left.
 */
#include "Client/Program/Source/frame/DatabaseCommand.h"

#include <cstdlib>
#include <cstring>
#include <memory>

#include "Client/Program/Source/frame/FrameWindow.h"
#include "Client/Program/Source/search/LFCB.h"
#include "Client/Program/Source/serverlink/FormatFileConversation.h"
#include "Client/Program/Source/serverlink/LinkStatus.h"
#include "Client/Program/Source/serverlink/ServerNames.h"
#include "Client/Program/Source/services/diagnostics/TraceLog.h"
#include "Client/Program/Source/services/secrets/PasswordKeys.h"
#include "Client/Program/Source/services/text/AnsiText.h"
#include "Client/Program/Source/services/text/UiStringLoaders.h"
#include "Components/qorv3msg/StringIds.h"
#include "Engine/storage/shared/ByteBuffer.h"
#include "Platform/core/AsciiCase.h"
#include "Platform/core/MessageLoop.h"

namespace norvane {
namespace {

constexpr std::uint32_t kOpeningDatabaseText = IDS_PRGS_OPENING_DATABASE;
// Posted to the frame whenever an opening database's conversation changes.
constexpr std::uint32_t kMsgDatabaseNotice = 1103;
constexpr int kDatabaseExtension = 0;

DataFileOpenRoute g_route = nullptr;

// Only spaces are removed, not tabs; a name of nothing but spaces gives an empty string because
// the second loop stops at begin.
std::string trimmed(const char* name) {
  const char* begin = name;
  while (*begin == ' ') ++begin;
  const char* end = begin + std::strlen(begin);
  while (end > begin && end[-1] == ' ') --end;
  return std::string(begin, static_cast<std::size_t>(end - begin));
}

// A listed database of that name whose conversation can still be shared.
LFCB* findShareable(const char* name) {
  for (LFCB* d = LFCB::first(); d != nullptr; d = d->next()) {
    ROpenDataFile* conversation = d->conversation;
    if (conversation == nullptr || (conversation->flags() & LFCB::kUnlistedFlag) != 0) continue;
    // A failed open is not shared: the next command opens it afresh.
    if (StatusState(conversation->status()) == kStateFailed) continue;
    // The entry is handed out without a new reference; start adds its own.
    if (SameDatabaseName(conversation->getName(), name)) return d;
  }
  return nullptr;
}

}  // namespace

bool IsServerName(const char* name) {
  // The length test comes first so that the eight-character view, the length of norvane:, stays
  // inside the string.
  return name != nullptr && std::strlen(name) >= 8 &&
         EqualsIgnoringAsciiCase(std::string_view(name, 8), "norvane:");
}

HRESULT CanonicalDatabaseName(const char* name, std::string* out) {
  out->clear();
  if (name == nullptr) return E_POINTER;
  std::string text = trimmed(name);
  // A server address without a host names a file on this computer.
  if (const char* rest = SkipServerScheme(text.c_str());
      rest != nullptr && (*rest == '/' || *rest == '\\'))
    text = trimmed(rest);
  char* server = nullptr;
  char* path = nullptr;
  const HRESULT split = SplitServerPathResult(text.c_str(), &server, &path, kDatabaseExtension);
  if (FAILED(split)) return split;
  // Both parts are heap copies freed with std::free; *out takes its own copy before they go.
  std::unique_ptr<char, decltype(&std::free)> ownServer(server, &std::free);
  std::unique_ptr<char, decltype(&std::free)> ownPath(path, &std::free);
  if (server[0] == '\0') {
    *out = path;
  } else {
    *out = std::string("norvane://") + server + "/" + path;
  }
  return S_OK;
}

void SetDataFileOpenRoute(DataFileOpenRoute route) { g_route = route; }

HRESULT ReplaceDatabaseOpenFailure(HRESULT status, bool onServer) {
  // Status 0x8004800A becomes 0x80041236 for a server name and 0x80041256 for a local one.
  switch (static_cast<std::uint32_t>(status)) {
    case 0x8004800Au:
      return onServer ? kHresultServerFileNotFound : kHresultLocalFileNotFound;
    case 0x8004800Bu:
      return onServer ? kHresultServerAccessDenied : kHresultLocalAccessDenied;
    case 0x8004800Du:
      return onServer ? kHresultServerNoFolder : kHresultLocalNoFolder;
    case 0x8004800Fu:
      return onServer ? kHresultServerCreateDenied : kHresultLocalCreateDenied;
    default:
      return status;
  }
}

DatabaseCommand::DatabaseCommand(FormatFile* formatFile) : formatFile_(formatFile) {
  setStatus(S_OK);
  if (formatFile_ != nullptr) formatFile_->addRef();
}

DatabaseCommand::~DatabaseCommand() {
  if (conversation_ != nullptr) {
    // The callback holds a plain pointer to this command, and a shared conversation can outlive
    // it, so it is removed before the reference is given up.
    if (callbackNode_ != nullptr) conversation_->removeCallback(callbackNode_);
    // Releasing a still pending conversation cancels it on the server link.
    conversation_->Release();
  }
  LFCB::safeRelease(database_);
  if (formatFile_ != nullptr) formatFile_->release();
  WipeKeyBytes(passwordKey_, sizeof passwordKey_);
  key_.reset();
}

HRESULT DatabaseCommand::setName(const char* name) {
  std::string canonical;
  // name_ changes only on success; a refused name leaves the earlier one in place.
  const HRESULT result = CanonicalDatabaseName(name, &canonical);
  if (FAILED(result)) return result;
  name_ = std::move(canonical);
  return S_OK;
}

void DatabaseCommand::setPasswordKey(const std::uint8_t* key) {
  hasPasswordKey_ = key != nullptr;
  if (key != nullptr) std::memcpy(passwordKey_, key, sizeof passwordKey_);
}

void DatabaseCommand::setCreationDigest(const std::uint8_t* digest) {
  hasCreationDigest_ = digest != nullptr;
  if (digest != nullptr) std::memcpy(creationDigest_, digest, sizeof creationDigest_);
}

void DatabaseCommand::setEncryptionKey(const char* text) {
  key_.setFromText(text != nullptr ? text : "");
}

HRESULT DatabaseCommand::start() {
  if (name_.empty() || formatFile_ == nullptr) return E_POINTER;
  // Joining takes a reference on both the LFCB and its conversation, as a new open does, so the
  // cleanup is the same on both paths. The mode, keys and digest set on this command are not used
  // here.
  if (LFCB* shared = findShareable(name_.c_str())) {
    database_ = shared;
    database_->addRef();
    conversation_ = shared->conversation;
    conversation_->addRef();
    setStatus(ConvStatusToHResult(conversation_->status()));
  } else {
    auto* database = new (std::nothrow) LFCB();
    if (database == nullptr) return E_OUTOFMEMORY;
    database->addRef();
    database_ = database;
    RFORMATFILE* formatConversation = formatFile_->conversation();
    ROpenDataFile* conversation = nullptr;
    const DataFileOpenRoute route = g_route != nullptr ? g_route : &LFCB::openRequest;
    const HRESULT started =
        route(&conversation, name_.c_str(), static_cast<std::uint16_t>(openMode),
              formatConversation, hasPasswordKey_ ? passwordKey_ : nullptr, key_,
              hasCreationDigest_ ? creationDigest_ : nullptr);
    setStatus(started);
    // The route may fail without giving a conversation; its status is then what start returns.
    // Otherwise the LFCB keeps the pointer as handed out and the command adds a reference of its
    // own.
    if (conversation != nullptr) {
      database->conversation = conversation;
      conversation_ = conversation;
      conversation_->addRef();
    }
  }
  if (conversation_ != nullptr) {
    // The registration reports the current status at once; run completes
    // the command when that already is final.
    starting_ = true;
    IRConv::addCallback(conversation_, &callbackNode_, &DatabaseCommand::onConversationStatus,
                        this);
    starting_ = false;
  }
  // The status may already be final here, since finish can have run inside addCallback.
  return storedStatus();
}

void DatabaseCommand::onConversationStatus(void* user, std::uint32_t status) {
  auto* command = static_cast<DatabaseCommand*>(user);
  if (!command->starting_ && command->database_ != nullptr)
    PostLocalMessage(TheFrame().frameWindow, kMsgDatabaseNotice,
                     static_cast<WParam>(reinterpret_cast<std::uintptr_t>(command->database_)),
                     static_cast<LParam>(-1));
  const std::uint32_t state = StatusState(status);
  if (state == kStateDone || state == kStateFailed) command->finish(status);
}

void DatabaseCommand::finish(std::uint32_t status) {
  // A completed command keeps its first result, whatever the conversation reports later.
  if (completed()) return;
  setStatus(ReplaceDatabaseOpenFailure(ConvStatusToHResult(status), IsServerName(name_.c_str())));
  if (!starting_) complete();
}

void DatabaseCommand::cancel() {
  if (conversation_ == nullptr || StatusState(conversation_->status()) != kStatePending) return;
  // The callback goes first so that ending the conversation cannot report back into finish.
  conversation_->removeCallback(callbackNode_);
  callbackNode_ = nullptr;
  ROpenDataFile* conversation = conversation_;
  conversation_ = nullptr;
  conversation->Release();
  // The open database goes too unless another command shares it: its
  // conversation then ends, which cancels the open on the server.
  LFCB* database = database_;
  // The member is cleared before the release, so code that runs during it or in complete finds no
  // stale pointer.
  database_ = nullptr;
  LFCB::safeRelease(database);
  setStatus(kHresultCancelled);
  complete();
}

HRESULT DatabaseCommand::status() { return storedStatus(); }

SharedText* DatabaseCommand::description() {
  char16_t text[256];
  LoadInstalledUiStringW(kOpeningDatabaseText, text, 256);
  std::u16string line = text;
  // For /data/cards.fil the loaded text is followed by a blank, the quoted name and three dots;
  // without a name the dots follow directly.
  if (!name_.empty()) line += u" \"" + AnsiToUtf16Text(name_) + u"\"";
  line += u"...";
  return SharedText::create(line.c_str());
}

void DatabaseCommand::statusText(BSTR* out) {
  if (out == nullptr) return;
  *out = nullptr;
  if (conversation_ == nullptr) return;
  // progressText gives a reference that is released once its text is copied; the copy belongs to
  // the caller, who frees it with SysFreeString.
  SharedText* text = conversation_->progressText();
  if (text != nullptr) {
    *out = SysAllocString(text->text());
    text->release();
  }
}

ULONG DatabaseCommand::AddRef() {
  const ULONG count = Command::AddRef();
  TraceLog(2, 0, "DatabaseCommand::AddRef(%X)=%d", TraceAddress(this), static_cast<int>(count));
  return count;
}

ULONG DatabaseCommand::Release() {
  // The address is taken before the count drops, because the last release may delete the object.
  const unsigned address = TraceAddress(this);
  const ULONG count = Command::Release();
  TraceLog(2, 0, "DatabaseCommand::Release(%X)=%d", address, static_cast<int>(count));
  return count;
}

}  // namespace norvane
