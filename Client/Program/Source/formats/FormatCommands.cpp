/*
 * Runs the opening of a format file and the loading of a layout as commands that join work already
 * under way. In both, start() looks for a shared object, takes references on it and its request or
 * begins a new request, then registers onStatus(); the final status goes to finish(), which turns
 * it into the command's result and completes the command. While start() is still running,
 * starting_ is set and finish() only stores the status. LoadFormatOrTemplate() loads a layout
 * without a command, by waiting for the request itself.
 */
#include "Client/Program/Source/formats/FormatCommands.h"

#include <cstdlib>
#include <new>
#include <string>

#include "Client/Program/Source/serverlink/FormatFileConversation.h"
#include "Client/Program/Source/serverlink/FormatRequests.h"
#include "Client/Program/Source/serverlink/LinkStatus.h"
#include "Client/Program/Source/serverlink/ServerNames.h"
#include "Client/Program/Source/serverlink/SyncWaits.h"
#include "Client/Program/Source/services/diagnostics/TraceLog.h"
#include "Client/Program/Source/services/text/AnsiText.h"
#include "Client/Program/Source/services/text/ErrorCodes.h"
#include "Client/Program/Source/services/text/UiStringLoaders.h"
#include "Components/qorv3msg/StringIds.h"
#include "Engine/storage/shared/BlobItemLayouts.h"
#include "Engine/storage/shared/FormatBlobItems.h"
#include "Engine/storage/shared/TaggedBlob.h"

namespace norvane::formats {
namespace {

constexpr int kFormatFileExtension = 1;
// "Loading format"
constexpr std::uint32_t kLoadingFormatText = IDS_PRGS_LOADING_FORMAT;
constexpr std::uint32_t kTraceCommands = 2;
// The server's "no such layout".
constexpr HRESULT kNoSuchLayout = hresultFrom(0x80048011u);
// The empty default layout.
constexpr std::uint16_t kEmptyLayoutWidth = 60;
constexpr std::uint16_t kEmptyLayoutHeight = 1;

FormatFileOpenRoute g_route = nullptr;

// Gives FormatFile::open the signature of a route, so start() can call the real open and a test's
// open through one pointer.
int32_t openThroughFile(FormatFile* file, const char* name, const uint8_t* digest,
                        uint32_t openArgument, const MessageCache* context, RFORMATFILE** out) {
  return file->open(name, digest, openArgument, false, context, out);
}

// The canonical form of a format-file name: a server address rebuilt as
// "norvane://" server "/" path, else the local path with its extension;
// empty for a malformed name.
std::string canonicalFormatFileName(const char* name) {
  // The text comes back in malloc memory that this function must free, so it is copied first. A
  // null result becomes the empty string, which start() refuses.
  char* url = BuildServerUrl(name, kFormatFileExtension);
  if (!url) return {};
  std::string text = url;
  std::free(url);
  return text;
}

// Any state other than these two leaves a command pending.
bool isFinal(std::uint32_t status) {
  const std::uint32_t state = StatusState(status);
  return state == kStateDone || state == kStateFailed;
}

// The empty layout is built as blob bytes so that it enters a Format through ReadFormatBlob, like
// other blobs. Its items section holds just the end tag, which reads back as no items.
std::vector<uint8_t> emptyLayoutBlob() {
  return WrittenBlob([](BlobWriter* w) {
    ClientLayoutHeaderRef header;
    header.width = kEmptyLayoutWidth;
    header.height = kEmptyLayoutHeight;
    header.headerValue8 = 0xFFFFFFFFu;
    WriteClientLayoutHeaderItem(w, header);
    const size_t start = w->beginItem(format_blob::kLayoutItemsTag);
    w->put8(format_blob::kLayoutItemEndTag);
    w->endItem(start);
  });
}

// A reply read from a workspace becomes the command context of the open.
void takeCachedReply(const std::string& reply, MessageCache* context) {
  // A context the caller has already set wins over the cached reply.
  if (!reply.empty() && context->identifier() == nullptr)
    context->set(reinterpret_cast<const std::uint8_t*>(reply.data()),
                 static_cast<std::uint32_t>(reply.size()), false);
}

}  // namespace

bool IsServerAddress(const char* name) {
  static constexpr char kScheme[] = "norvane:";
  if (!name) return false;
  // sizeof counts the terminating zero, so i runs from 0 to 7 over the eight characters of
  // "norvane:". What follows the colon is not looked at.
  for (size_t i = 0; i + 1 < sizeof kScheme; ++i) {
    const char c = name[i];
    // A name shorter than the scheme ends here, before anything past its terminator is read.
    if (c == '\0') return false;
    const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    if (lower != kScheme[i]) return false;
  }
  return true;
}

// The base picks the side and the offset the reason: 0x8004800B becomes 0x80041232 for a server
// and 0x80041252 for a local file. A code outside the four cases, such as 0x80048015, keeps its
// value.
HRESULT ReplaceFormatFileOpenFailure(HRESULT status, bool onServer) {
  const std::uint32_t base = onServer ? 0x80041230u : 0x80041250u;
  switch (static_cast<std::uint32_t>(status)) {
    case 0x8004800Au:
      return hresultFrom(base + 1);
    case 0x8004800Bu:
      return hresultFrom(base + 2);
    case 0x8004800Du:
      return hresultFrom(base + 3);
    case 0x8004800Fu:
      return hresultFrom(base + 4);
    default:
      return status;
  }
}

void SetFormatFileOpenRoute(FormatFileOpenRoute route) { g_route = route; }

// ---- FormatFileCommand

FormatFileCommand::FormatFileCommand() { setStatus(S_OK); }

// The callback node carries a bare pointer to this command, so it is removed while request_ is
// still held; only then are the request and the file released.
FormatFileCommand::~FormatFileCommand() {
  detach();
  IRConv::SafeRelease(request_);
  FormatFile::release(file_);
}

ULONG FormatFileCommand::AddRef() {
  const ULONG count = Command::AddRef();
  TraceLog(kTraceCommands, 0, "FormatFileCommand::AddRef(%X)=%d", TraceAddress(this),
           static_cast<int>(count));
  return count;
}

ULONG FormatFileCommand::Release() {
  // The trace goes first: the last release destroys the command.
  const void* self = this;
  const ULONG count = Command::Release();
  TraceLog(kTraceCommands, 0, "FormatFileCommand::Release(%X)=%d", TraceAddress(self),
           static_cast<int>(count));
  return count;
}

SharedText* FormatFileCommand::description() { return SharedText::create(u"Opening format file"); }

HRESULT FormatFileCommand::start() {
  if (name().empty()) return kHresultNoFormatFileName;
  canonical_ = canonicalFormatFileName(name().c_str());
  if (canonical_.empty()) return kHresultNoFormatFileName;
  takeCachedReply(cachedReply, &context_);

  HRESULT status;
  // The lookup uses the canonical name, so two spellings that BuildServerUrl reduces to the same
  // text share one file.
  FormatFile* open = FormatFile::findOpen(canonical_);
  // A file whose open failed is not shared: this command tries again.
  if (open && open->conversation() && StatusState(open->conversation()->status()) == kStateFailed)
    open = nullptr;
  if (open) {
    // The destructor releases file_ and request_ however they were obtained, so a joined file and
    // its request each need a reference of this command's own.
    open->addRef();
    file_ = open;
    request_ = open->conversation();
    if (request_) request_->addRef();
    // An open file without a request counts as successfully opened.
    status = request_ ? ConvStatusToHResult(request_->status()) : S_OK;
    if (request_ && !isFinal(request_->status())) status = COMMAND_PENDING;
  } else {
    file_ = FormatFile::create();
    if (!file_) return E_OUTOFMEMORY;
    // Marks the command that began the open. Only that one sets the profile state in finish(); a
    // command that joined must not reset a profile applied in the meantime.
    startedNew_ = true;
    const FormatFileOpenRoute route = g_route ? g_route : &openThroughFile;
    status = route(file_, canonical_.c_str(), hasCreationDigest() ? creationDigest() : nullptr,
                   openMode, &context_, &request_);
  }
  // Set whatever the status is, so result can point to a file that is still opening or has failed.
  result = file_;
  setStatus(status);
  if (request_ && status == COMMAND_PENDING) {
    // The request tells its current status at once: a finished one ends
    // the command here, and run() completes it.
    starting_ = true;
    IRConv::addCallback(request_, &node_, &FormatFileCommand::onStatus, this);
    starting_ = false;
  }
  // The stored status is returned, not the local one, because finish() may have replaced it during
  // addCallback.
  return storedStatus();
}

void FormatFileCommand::cancel() {
  if (storedStatus() != COMMAND_PENDING) return;
  // The callback has to go before the request does, since detach() needs request_ to remove it.
  // The file itself stays held until the destructor.
  detach();
  IRConv::SafeRelease(request_);
  request_ = nullptr;
  setStatus(kHresultCancelled);
  complete();
}

void FormatFileCommand::onStatus(void* user, std::uint32_t status) {
  if (isFinal(status)) static_cast<FormatFileCommand*>(user)->finish(status);
}

void FormatFileCommand::finish(std::uint32_t status) {
  // A status that arrives after a cancel or a completion changes nothing.
  if (completed() || storedStatus() != COMMAND_PENDING) return;
  HRESULT result = ConvStatusToHResult(status);
  result = ReplaceFormatFileOpenFailure(result, IsServerAddress(canonical_.c_str()));
  // A file without user profiles opens with its empty profile applied. A
  // file with profiles has none in use (-1) and no rights until the
  // profile command applies one: the Open command asks for it only then.
  if (result == S_OK && startedNew_ && request_) {
    if (request_->profileCount() == 0)
      static_cast<::norvane::FormatFile*>(file_)->clearProfile();
    else
      file_->applyProfileRights(-1, 0, nullptr, 0);
  }
  setStatus(result);
  if (!starting_) complete();
}

void FormatFileCommand::detach() {
  if (node_ && request_) request_->removeCallback(node_);
  node_ = nullptr;
}

// ---- FormatCommand

FormatCommand::FormatCommand() { setStatus(S_OK); }

FormatCommand::~FormatCommand() {
  detach();
  IRConv::SafeRelease(request_);
  Format::release(layout_);
}

HRESULT FormatCommand::setNameW(const char16_t* name) {
  // The converted temporary lives until setName returns. A null name is passed on as null and is
  // not turned into text first.
  return setName(name ? Utf16ToAnsiText(name).c_str() : nullptr);
}

SharedText* FormatCommand::description() {
  char16_t text[256] = {};
  LoadInstalledUiStringW(kLoadingFormatText, text, 256);
  std::u16string line = text;
  if (!name().empty()) line += u" \"" + AnsiToUtf16Text(name()) + u"\"";
  line += u"...";
  return SharedText::create(line.c_str());
}

HRESULT FormatCommand::start() {
  // The length is counted in bytes of the ANSI name, after any conversion by setNameW: 63 pass, 64
  // are refused before the format file is even looked at.
  if (name().size() >= kLayoutNameRefused) return kHresultFormatNotFound;
  // The cast gives null both for no format file and for an object of another class; both end in
  // E_POINTER.
  auto* file = dynamic_cast<FormatFile*>(formatFile);
  if (!file) return E_POINTER;
  // The Open command's option: a missing layout shows as the empty one.
  if (optionWord & 1) emptyAllowed_ = true;
  takeCachedReply(cachedReply, &context_);
  const std::u16string name16 = AnsiToUtf16Text(name());
  HRESULT status;
  Format* loaded = Format::findLoaded(file, name16);
  // A layout whose load failed is not shared: this command asks again.
  if (loaded && loaded->request() && StatusState(loaded->request()->status()) == kStateFailed)
    loaded = nullptr;
  if (loaded) {
    // As with a shared file, the layout and its request each get a reference that the destructor
    // gives back.
    loaded->addRef();
    layout_ = loaded;
    request_ = loaded->request();
    if (request_) request_->addRef();
    status = !request_                     ? S_OK
             : isFinal(request_->status()) ? ConvStatusToHResult(request_->status())
                                           : COMMAND_PENDING;
  } else {
    layout_ = Format::create(file, name16);
    if (!layout_) return E_OUTOFMEMORY;
    status = layout_->startLoad(&request_);
  }
  result = layout_;
  setStatus(status);
  // Unlike the file command, this registers even on a request that is already final. The status it
  // is told then stops at the guard in finish(), because the command is no longer pending.
  if (request_) {
    starting_ = true;
    IRConv::addCallback(request_, &node_, &FormatCommand::onStatus, this);
    starting_ = false;
  }
  return storedStatus();
}

void FormatCommand::cancel() {
  // A finished request stays attached, along with its callback node, until the destructor; only
  // the command's status changes.
  if (request_ && !isFinal(request_->status())) {
    detach();
    IRConv::SafeRelease(request_);
    request_ = nullptr;
  }
  setStatus(kHresultCancelled);
  complete();
}

void FormatCommand::onStatus(void* user, std::uint32_t status) {
  if (isFinal(status)) static_cast<FormatCommand*>(user)->finish(status);
}

void FormatCommand::finish(std::uint32_t status) {
  // A shared layout whose request had finished took its status at start.
  if (completed() || storedStatus() != COMMAND_PENDING) return;
  HRESULT result = ConvStatusToHResult(status);
  // emptyAllowed_ is consulted for the missing-layout code alone. Excluding the layout from
  // lookups makes the next command for this name ask the server again while this object is still
  // held.
  if (result == kNoSuchLayout && !emptyAllowed_) {
    result = kHresultFormatNotFound;
    layout_->setExcludedFromLookup(true);
  } else if (FAILED(result)) {
    // A missing layout passes false and another failure, such as a damaged reply, passes true;
    // both then end as S_OK.
    makeEmpty(result != kNoSuchLayout);
    result = S_OK;
  }
  setStatus(result);
  if (!starting_) complete();
}

void FormatCommand::makeEmpty(bool afterFailure) {
  // The existing object is refilled in place, so result and other holders of the layout keep a
  // valid pointer.
  const std::vector<uint8_t> blob = emptyLayoutBlob();
  (void)ReadFormatBlob(layout_, blob.data(), blob.size());
  // The next request for this name asks the engine again.
  layout_->setExcludedFromLookup(true);
  emptyAfterFailure_ = afterFailure;
}

void FormatCommand::detach() {
  if (node_ && request_) request_->removeCallback(node_);
  node_ = nullptr;
}

// ---- FormatCommandOperation

// The base holds the reference on the command as its inner command.
FormatCommandOperation::FormatCommandOperation(FormatCommand* command)
    : CommandOperation(command), command_(command) {}

void FormatCommandOperation::onSuccess() {
  // The target gets the bare pointer; no reference is added for it here.
  if (target_ && command_->layout()) target_->takeLayout(command_->layout());
}

// ---- The synchronous load

Status LoadFormatOrTemplate(FormatFile* file, const char* name, Format** out, bool onlyExisting) {
  *out = nullptr;
  if (!file || !name || std::char_traits<char>::length(name) >= kLayoutNameRefused)
    return kStatusLayoutNotFound;
  const std::u16string name16 = AnsiToUtf16Text(name);
  if (Format* loaded = Format::findLoaded(file, name16)) {
    loaded->addRef();
    *out = loaded;
    return kStatusOk;
  }
  // Tested after the lookup, so a layout that is already loaded is still returned when only
  // existing ones are wanted.
  if (onlyExisting) return kStatusLayoutNotFound;
  Format* layout = Format::create(file, name16);
  if (!layout) return kStatusOutOfMemory;
  TraceLog(kTraceCommands, 0, "LoadFormatOrTemplate: format \"%s\" allocated at handle %4.4X", name,
           TraceAddress(layout) & 0xFFFFu);
  RFORMAT* request = nullptr;
  const int32_t started = layout->startLoad(&request);
  // Only a pending start leads to the wait below. A start that ends in anything else is an error
  // here, reported as no server unless memory ran out.
  Status status = started == COMMAND_PENDING ? kStatusOk
                  : started == E_OUTOFMEMORY ? kStatusOutOfMemory
                                             : kStatusNoServer;
  if (status == kStatusOk) status = WaitForConversation(request, nullptr);
  // A successful wait says only that the conversation ended; whether the server refused the load
  // is in the request's own status.
  if (status == kStatusOk && StatusState(request->status()) == kStateFailed)
    status = static_cast<Status>(StatusError(request->status()));
  IRConv::SafeRelease(request);
  if (status != kStatusOk) {
    // The caller's pointer is still null from the top of the function, so a failed load hands out
    // nothing.
    Format::release(layout);
    return status;
  }
  *out = layout;
  return kStatusOk;
}

Status LoadExistingFormat(FormatFile* file, const char* name, Format** out) {
  return LoadFormatOrTemplate(file, name, out, true);
}

}  // namespace norvane::formats
