/*
 * Holds the client's conversation with a server about one format file, from the open command to
 * the notices that follow it. A name is split into server address and path, the arguments are
 * stored, and the open command goes out when the server's status allows it. The reply fills the
 * flags and profile numbers, feeds the open sink and settles the status; later notices mark macro
 * lists, sequences and the description as out of date. The remaining methods derive display names,
 * help files, relative paths and progress texts from the file name, the server and the current
 * profile.
 */
#include "Client/Program/Source/serverlink/FormatFileConversation.h"

#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Client/Program/Source/serverlink/MacroListRequests.h"
#include "Client/Program/Source/serverlink/MessageHeap.h"
#include "Client/Program/Source/serverlink/ServerFollow.h"
#include "Client/Program/Source/serverlink/ServerNames.h"
#include "Client/Program/Source/services/diagnostics/TraceLog.h"
#include "Client/Program/Source/services/files/FileUtilities.h"
#include "Client/Program/Source/services/text/PrivateHeap.h"
#include "Client/Program/Source/services/text/StoredText.h"
#include "Client/Program/Source/services/text/UiStringLoaders.h"
#include "Client/Program/Source/services/text/WideFormat.h"
#include "Components/qorv3msg/StringIds.h"
#include "Engine/service/shared/ChangedMessages.h"
#include "Engine/service/shared/ConversationReplies.h"
#include "Engine/service/shared/MessageNames.h"
#include "Engine/service/shared/OpeningMessages.h"
#include "Engine/storage/shared/PathRoutines.h"
#include "Engine/storage/shared/PlatformQueries.h"
#include "Platform/core/IniFile.h"
#include "Platform/core/Ref.h"

namespace norvane {
namespace {

constexpr std::uint32_t kTraceMacros = 0x1;   // category 0
// Same value as kTraceMacros; only the argument position in TraceLog, first or second mask, tells
// the two apart.
constexpr std::uint32_t kTraceOpening = 0x1;  // category 32, in the second mask
constexpr std::uint32_t kTraceSequences = 1u << 20;
constexpr std::uint32_t kStringRequestingFile = IDS_PRGS_REQUESTING_FILE;
constexpr std::uint32_t kServerOption4 = 0x4;

// Reply flags of S_FMTFILE_OPEN and their file flags.
constexpr std::uint32_t kReplyReadOnly = 0x1;
// Ends up in stateFlags_, while the other three reply flags are turned into fileFlags_.
constexpr std::uint32_t kReplyDeleteOnClose = 0x2;
constexpr std::uint32_t kReplyDesignsLocked = 0x10000;
constexpr std::uint32_t kReplyRightsWithheld = 0x20000;
// S_CHANGED change flags.
constexpr std::uint32_t kChangedDatabaseMacros = wire::kChangedOwnMacros;
constexpr std::uint32_t kChangedGroupMacros = wire::kChangedMacrosBeside;

constexpr std::size_t kPathLimit = 260;
// Tried in this order, and the first file that exists wins: an htm file hides a pdf beside it.
const char* const kHelpEndings[] = {"htm", "html", "chm", "hlp", "pdf"};

// The process-wide text buffer of the help file and help location.
char g_helpText[kPathLimit + 8];

// The copy comes from the private heap and must go back through PrivateHeapFree. Null when there
// is no memory.
char* copyText(const char* text) {
  const std::size_t n = std::strlen(text) + 1;
  auto* copy = static_cast<char*>(PrivateHeapAlloc(n));
  if (copy != nullptr) {
    std::memcpy(copy, text, n);
  }
  return copy;
}

// The size check comes first because a text shorter than the ending would put the compared pointer
// before its start.
bool endsWithCaseless(const std::string& text, const char* ending) {
  const std::size_t n = std::strlen(ending);
  return text.size() >= n && strcasecmp(text.c_str() + text.size() - n, ending) == 0;
}

bool isSeparator(char c) { return c == '/' || c == '\\'; }

}  // namespace

// Starts without a server; AttachAndFollowServer connects it once the arguments are stored.
RFORMATFILE::RFORMATFILE() : IRConv(nullptr, "RFORMATFILE") {}

RFORMATFILE::~RFORMATFILE() {
  // A list can outlive this object when someone else holds a reference, so its pointer back is
  // cleared before the release.
  for (RListMacros*& list : macroLists_) {
    if (list != nullptr) {
      list->formatFile_ = nullptr;
      IRConv::SafeRelease(list);
      list = nullptr;
    }
  }
  PrivateHeapFree(fileName_);
  // The callback was registered with this object as its user pointer and must not fire after the
  // object is gone.
  if (server() != nullptr) {
    server()->removeStatusCallback(serverNode_);
  }
  releaseOpenSink();
}

HRESULT RFORMATFILE::open(RFORMATFILE** out, const char* name, const std::uint8_t* folderDigest,
                          std::uint32_t openArgument, bool openModeFlag, ServerSink* sink,
                          const MessageCache* cache) {
  *out = nullptr;
  char* address = nullptr;
  char* path = nullptr;
  HRESULT result = SplitServerPathResult(name, &address, &path, kDatabaseExtensionFormat);
  if (FAILED(result)) {
    return result;
  }
  // The conversation takes a reference of its own; the one open gave ends here.
  Ref<IRServer> server;
  result = IRServer::open(server.put(), address, nullptr, nullptr, nullptr);
  std::free(address);
  if (SUCCEEDED(result) && server) {
    result = openOnServer(out, server.get(), path, folderDigest, openArgument, openModeFlag, sink,
                          cache);
  } else if (SUCCEEDED(result)) {
    // Success without a server object counts as a failure, so S_OK from here means that a
    // conversation was handed out.
    result = E_FAIL;
  }
  std::free(path);
  return result;
}

// Stores everything the open command needs before attaching to the server, because attaching may
// already send it. S_OK says only that the conversation exists and follows the server; whether the
// file opened shows later in its status.
HRESULT RFORMATFILE::openOnServer(RFORMATFILE** out, IRServer* server, const char* path,
                                  const std::uint8_t* folderDigest, std::uint32_t openArgument,
                                  bool openModeFlag, ServerSink* sink, const MessageCache* cache) {
  *out = nullptr;
  auto* conversation = new RFORMATFILE();
  if (conversation == nullptr) {
    return E_OUTOFMEMORY;
  }
  conversation->fileName_ = copyText(path != nullptr ? path : "");
  if (conversation->fileName_ == nullptr) {
    conversation->Release();
    return E_OUTOFMEMORY;
  }
  if (folderDigest != nullptr) {
    std::memcpy(conversation->folderDigest_, folderDigest, sizeof conversation->folderDigest_);
  }
  conversation->openArgument_ = openArgument;
  conversation->openModeFlag_ = openModeFlag;
  // The conversation keeps its own reference to the sink until the open has ended, and
  // releaseOpenSink gives it back.
  if (sink != nullptr) {
    sink->addRef();
    conversation->openSink_ = sink;
  }
  if (cache != nullptr) {
    conversation->cache_.copyFrom(*cache);
  }
  // Called at once with the server's status: a connected server gets the
  // open command now.
  if (!AttachAndFollowServer(conversation, server, &conversation->serverNode_, onServerStatus)) {
    conversation->Release();
    return E_OUTOFMEMORY;
  }
  *out = conversation;
  return S_OK;
}

// The user pointer is the conversation itself. openSent_ is passed by address, so the helper sees
// whether the open command was already tried.
void RFORMATFILE::onServerStatus(void* user, std::uint32_t status) {
  auto* self = static_cast<RFORMATFILE*>(user);
  if (FollowServerForOpen(self, &self->openSent_, status)) {
    self->sendOpen();
  }
}

void RFORMATFILE::sendOpen() {
  // Set before the steps that can fail and not cleared by them, so a failed attempt also counts as
  // sent.
  openSent_ = true;
  wire::FmtFileOpenCommand command;
  // Only the low 16 bits travel: 0x12345 is sent as 0x2345.
  command.mode = static_cast<std::int16_t>(openArgument_ & 0xFFFF);
  // Bit 1 is set in both cases; bit 0 carries openModeFlag_.
  command.options = openModeFlag_ ? 3 : 2;
  command.name = fileName_;
  wire::Digest20 digest;
  std::memcpy(digest.data(), folderDigest_, digest.size());
  command.folderDigest = digest;
  const std::vector<std::uint8_t> built = wire::BuildFmtFileOpenCommand(0, command);
  std::uint8_t* block = MessageAlloc(built.size());
  if (block == nullptr) {
    setStatus(kStatusOpenFailed);
    return;
  }
  std::memcpy(block, built.data(), built.size());
  // The cache's identifier goes out only when it holds a reply to offer.
  if (sendPrepared(wire::C_FMTFILE_OPEN, block, built.size(), 0, cache_.identifier()) == 0) {
    // The block is still ours only when sending returned 0. After a successful send it is not
    // touched here again.
    MessageFree(block);
    setStatus(kStatusOpenFailed);
    return;
  }
  setStatus(kStatusOpenSent);
}

// Handles replies and notices for this conversation. Their fields start at offset 14. A required
// field that is missing ends in failNotUnderstood, and codes not listed are ignored.
void RFORMATFILE::onMessage(std::uint16_t code, const wire::MessageReader& message) {
  switch (code) {
    case wire::S_STRING: {
      const std::optional<std::uint32_t> length = message.u32(14);
      // The length stands at 14 and the text at 18; the text must lie wholly inside the message
      // before its pointer is passed on.
      if (!length || !message.has(18, *length)) {
        failNotUnderstood();
        return;
      }
      description_.receive(reinterpret_cast<const char*>(message.data()) + 18, *length);
      return;
    }
    case wire::S_FMTFILE_OPEN:
      onOpenReply(message);
      return;
    case wire::S_SEQUENCE_CUSTOM: {
      // Counts 16-bit values after the first 14 bytes: a 20-byte message holds (20 - 14) / 2 = 3.
      // An odd last byte is dropped, and a message of 14 bytes or fewer gives 0.
      const std::size_t count = message.size() > 14 ? (message.size() - 14) / 2 : 0;
      sequences_.receive(message.data() + 14, count);
      if ((LogMask0.load() & kTraceSequences) != 0) {
        TraceCustomSequence(sequences_.values(), sequences_.count());
      }
      return;
    }
    case wire::S_SEQUENCE_CUSTOM_CHANGED:
      sequences_.markChanged();
      return;
    case wire::S_FMTFILE_CHANGED:
      // Stays set until an open reply has been taken successfully, which clears it in onOpenReply.
      stateFlags_ |= kStateChanged;
      return;
    case wire::S_DESCRIPTION_CHANGED:
      description_.forget();
      return;
    case wire::S_CHANGED:
      onChanged(message);
      return;
    case wire::S_MACRO_GET:
      onMacroGet(message);
      return;
    case wire::S_MACRO_FLUSH_CACHE: {
      const std::optional<std::uint8_t> hash = message.u8(14);
      if (!hash) {
        failNotUnderstood();
        return;
      }
      // The notice carries a hash but no choice of list, so both lists are flushed for it.
      databaseMacros_.flush(*hash);
      groupMacros_.flush(*hash);
      return;
    }
    case wire::S_NEEDS_REBUILDING:
    case wire::S_REBUILDING:
    case wire::S_REBUILT: {
      const std::optional<std::uint8_t> value = message.u8(14);
      if (!value) {
        failNotUnderstood();
        return;
      }
      if (code == wire::S_NEEDS_REBUILDING) {
        // Only the low seven bits count: 0x81 sets the flag, while 0x80 clears it just as 0 does.
        rebuildFlags_ =
            (*value & 0x7F) != 0 ? rebuildFlags_ | kRebuildNeeded : rebuildFlags_ & ~kRebuildNeeded;
      } else if (code == wire::S_REBUILDING) {
        // The top bit is masked off here too, so 0xB2 is stored as 0x32, which is 50.
        rebuildProgress_ = *value & 0x7F;
      } else {
        // A finished rebuild resets the progress and also withdraws the need for one.
        rebuildProgress_ = 0;
        rebuildFlags_ &= ~kRebuildNeeded;
      }
      return;
    }
    case wire::S_FAIL: {
      // The status word keeps the code's low 16 bits.
      const std::optional<wire::FailReply> fail =
          wire::ParseFailReply(message.data(), message.size());
      // A fail reply that cannot be parsed still ends the open, with kStatusNotUnderstood as its
      // error.
      const std::uint32_t error = fail ? static_cast<std::uint16_t>(fail->code)
                                       : static_cast<std::uint16_t>(kStatusNotUnderstood);
      releaseOpenSink();
      setStatus(MakeStatus(error, kPhaseOpen, kStateFailed));
      return;
    }
    default:
      return;
  }
}

// Takes the open reply either from the message itself or from a block that the cache rebuilt, then
// stores its values, offers its blob to the sink and ends the open. Every way out goes through
// finishOpen, so the sink is released on failures too.
void RFORMATFILE::onOpenReply(const wire::MessageReader& message) {
  const std::uint8_t* bytes = nullptr;
  std::size_t size = 0;
  std::uint8_t* rebuilt = nullptr;
  if (!cache_.takeOpenReply(message.data(), message.size(), &rebuilt, &bytes, &size)) {
    finishOpen(MakeStatus(kStatusOutOfMemory, kPhaseOpen, kStateFailed));
    return;
  }
  if (rebuilt != nullptr) {
    TraceLog(0, kTraceOpening, "S_FMTFILE_OPEN(%s): Retrieving message from the cache", fileName_);
  }
  const std::optional<wire::FmtFileOpenReply> reply = wire::ParseFmtFileOpenReply(
      std::vector<std::uint8_t>(bytes, bytes + size), wire::S_FMTFILE_OPEN);
  // Called whether or not a block was rebuilt. bytes may point into that block, so it is not read
  // below this line.
  MessageCache::freeMessage(rebuilt);
  if (!reply) {
    finishOpen(FailedStatus(kStatusNotUnderstood));
    return;
  }
  TraceLog(0, kTraceOpening,
           "S_FMTFILE_OPEN(%s): nProfiles=0x%X, nDefaultProfile=0x%X, bReadOnly=0x%X", fileName_,
           reply->profileCount, static_cast<std::uint32_t>(reply->defaultProfile), reply->flags);
  // A count with its top bit set is negative when read as signed and becomes 0, as 0xFFFFFFFF
  // does.
  profileCount_ = static_cast<std::int32_t>(reply->profileCount) > 0 ? reply->profileCount : 0;
  defaultProfile_ = reply->defaultProfile;
  const std::uint32_t f = reply->flags;
  // Assigned rather than added to, so no flag of an earlier reply survives.
  fileFlags_ = ((f & kReplyReadOnly) != 0 ? kFileReadOnly : 0) |
               ((f & kReplyDesignsLocked) != 0 ? kFileDesignsLocked : 0) |
               ((f & kReplyRightsWithheld) != 0 ? kFileRightsWithheld : 0);
  // The samples check applies only with no server or the local engine; on other servers a matching
  // path does not mark the file as a sample.
  if ((server() == nullptr || server()->securityLevel() == kSecurityLocalEngine) &&
      IsInSamplesFolder(fileName_)) {
    fileFlags_ |= kFileSample;
  }
  // kStateChanged is left out here because it may be cleared only after the sink has accepted the
  // blob.
  stateFlags_ &= ~(0x4u | 0x8u | kStateDeleteOnClose);
  if ((f & kReplyDeleteOnClose) != 0) {
    stateFlags_ |= kStateDeleteOnClose;
  }
  // Zero means accepted, and having no sink counts as accepted.
  const int result =
      openSink_ != nullptr ? openSink_->receive(reply->blob.data(), reply->blob.size()) : 0;
  if (result == 0) {
    stateFlags_ &= ~kStateChanged;
    finishOpen(kStatusOpened);
  } else {
    // The sink's own result becomes the error, cut to 16 bits: 0x10005 is reported as 5.
    finishOpen(MakeStatus(static_cast<std::uint32_t>(result) & 0xFFFF, kPhaseOpen, kStateFailed));
  }
}

void RFORMATFILE::finishOpen(std::uint32_t status) {
  // The sink goes first: a waiter told of the status may release the
  // conversation.
  releaseOpenSink();
  setStatus(status);
}

void RFORMATFILE::releaseOpenSink() {
  if (openSink_ != nullptr) {
    // The member is cleared before the release, so a call that comes back in, or the destructor
    // later, cannot release the sink twice.
    ServerSink* sink = openSink_;
    openSink_ = nullptr;
    sink->release();
  }
}

// Acknowledges the notice by repeating its change words, then marks the lists named in the first
// word. One notice can mark both lists.
void RFORMATFILE::onChanged(const wire::MessageReader& message) {
  const std::optional<wire::ChangeWords> changes =
      wire::ParseChangedNotice(message.data(), message.size());
  if (!changes) {
    failNotUnderstood();
    return;
  }
  const std::vector<std::uint8_t> ack = wire::BuildChangedAck(drawnId(), *changes);
  sendBlock(wire::C_CHANGED_ACK, ack.data(), ack.size(),
            0);  // a lost acknowledgement is not reported
  const std::uint32_t flags = changes->first;
  if ((flags & kChangedDatabaseMacros) != 0) {
    databaseMacros_.markChanged();
    TraceLog(kTraceMacros, 0, "%s: database macro list was changed", fileName_);
  }
  if ((flags & kChangedGroupMacros) != 0) {
    groupMacros_.markChanged();
    TraceLog(kTraceMacros, 0, "%s: group macro list was changed", fileName_);
  }
}

bool RFORMATFILE::serverOption4() const {
  return server() != nullptr && (server()->options() & kServerOption4) != 0;
}

void RFORMATFILE::getProfileKey(std::int16_t* number, std::uint8_t key[16]) const {
  *number = currentProfile_.number;
  std::memcpy(key, profileKey_, sizeof profileKey_);
}

// Replaces only the key; the number that getProfileKey returns beside it still comes from the
// current profile. The caller must supply all 16 bytes.
void RFORMATFILE::setProfileKey(const std::uint8_t key[16]) {
  std::memcpy(profileKey_, key, sizeof profileKey_);
}

// This getter and the three below return an empty string for a missing name, never null. The
// pointer belongs to the current profile and must not be freed.
const char* RFORMATFILE::currentProfileName() const {
  return currentProfile_.profileName != nullptr ? currentProfile_.profileName : "";
}
const char* RFORMATFILE::profileFormatName() const {
  return currentProfile_.formatName != nullptr ? currentProfile_.formatName : "";
}
const char* RFORMATFILE::shortUserName() const {
  return currentProfile_.shortUserName != nullptr ? currentProfile_.shortUserName : "";
}
const char* RFORMATFILE::longUserName() const {
  return currentProfile_.longUserName != nullptr ? currentProfile_.longUserName : "";
}

SimpleWString RFORMATFILE::shortUserNameW() const {
  ByteBuffer buffer;
  return SimpleWString(TextToWide(shortUserName(), -1, &buffer));
}

SimpleWString RFORMATFILE::longUserNameW() const {
  ByteBuffer buffer;
  return SimpleWString(TextToWide(longUserName(), -1, &buffer));
}

// Joins the server's URL text and the file name with a slash, and leaves the slash out when there
// is no server text. The result lives in displayNameBuilder_, so the next call, including one made
// through displayName, overwrites it.
const char16_t* RFORMATFILE::displayNameW() {
  displayNameBuilder_.clear();
  if (server() != nullptr) {
    displayNameBuilder_.appendString(server()->urlText().text());
  }
  if (fileName_ != nullptr && fileName_[0] != '\0') {
    if (displayNameBuilder_.length() != 0) {
      displayNameBuilder_.appendString(u"/");
    }
    ByteBuffer wide;
    displayNameBuilder_.appendString(TextToWide(fileName_, -1, &wide));
  }
  const char16_t zero = 0;
  // The builder is given its terminating zero explicitly, because callers read the text as a
  // zero-ended string.
  displayNameBuilder_.append(&zero, 1);
  return displayNameBuilder_.ok() ? displayNameBuilder_.text() : u"";
}

// The text is kept in displayName_ and is rebuilt by each call, so a caller that needs it longer
// must copy it.
const char* RFORMATFILE::displayName() {
  std::int32_t bytes = 0;
  return WideToTextInto(displayNameW(), -1, &displayName_, &bytes);
}

// Pass null to learn the length first; the buffer must then hold that length plus one for the
// zero.
std::size_t RFORMATFILE::getDisplayName(char* buffer) {
  const char* name = displayName();
  const std::size_t length = std::strlen(name);
  if (buffer != nullptr) {
    std::memcpy(buffer, name, length + 1);
  }
  return length;
}

// Compares exactly, case included, against the name with its server part.
bool RFORMATFILE::isNamed(const char* name) {
  return name != nullptr && std::strcmp(displayName(), name) == 0;
}

const char* RFORMATFILE::helpFile() { return FindDatabaseHelpFile(displayName()); }

const char* RFORMATFILE::helpLocation() {
  const std::string& program = GetModulePath();
  // The file is looked for beside the program: /opt/app/client gives /opt/app/helpdata.ini.
  // Without a slash, rfind returns npos, npos + 1 is 0, and the bare file name remains.
  const std::string ini = program.substr(0, program.rfind('/') + 1) + "helpdata.ini";
  // Writes the same buffer that helpFile returns, so the result of either call is lost at the next
  // one.
  ReadIniString("Help Locations", displayName(), "", g_helpText, kPathLimit, ini);
  return g_helpText;
}

void RFORMATFILE::relativeDatabaseName(char* path) {
  const std::string display = displayName();
  if (path == nullptr || path[0] == '\0' || display.size() >= kPathLimit) {
    return;
  }
  std::string d = display;
  std::string p = path;
  if (endsWithCaseless(d, ".fmt")) {
    d.resize(d.size() - 4);
  }
  if (endsWithCaseless(p, ".fil")) {
    p.resize(p.size() - 4);
  }
  // Names compare exactly: a database whose folder differs only in case
  // lies in another folder.
  std::size_t prefix = 0;
  while (prefix < p.size() && prefix < d.size() && p[prefix] == d[prefix]) {
    ++prefix;
  }
  // The same database under both endings, such as /data/cards.fil beside /data/cards.fmt, is
  // written as a single dot.
  if (p == d) {
    std::strcpy(path, ".");
    return;
  }
  // A separator after the common part of either name means that the folders differ.
  if (prefix == 0 || p.find_first_of("/\\", prefix) != std::string::npos ||
      d.find_first_of("/\\", prefix) != std::string::npos) {
    return;
  }
  // The common part can reach into the file name, so step back to its last separator: /data/cards
  // and /data/cars share 9 characters, but the name starts at 6, which gives ./cars.
  std::size_t separator = prefix;
  while (separator > 0 && !isSeparator(p[separator - 1])) {
    --separator;
  }
  if (separator == 0) {
    return;
  }
  const std::string relative = "." + p.substr(separator - 1);
  std::memcpy(path, relative.c_str(), relative.size() + 1);
}

// Chooses the text by what is being waited for: the server's own while it is connecting or has
// failed, then the file request while the open is pending or failed, otherwise the base class's
// text.
SharedText* RFORMATFILE::progressText() {
  if (server() != nullptr) {
    const std::uint32_t state = StatusState(server()->status());
    if (state == kStatePending || state == kStateFailed) {
      return server()->progressText();
    }
  }
  const std::uint32_t state = StatusState(status());
  if ((state == kStatePending || state == kStateFailed) && StatusPhase(status()) == kPhaseOpen) {
    char16_t label[256];
    if (LoadInstalledUiStringW(kStringRequestingFile, label, 256) <= 0) {
      // Without the label the name is still shown, after a blank.
      label[0] = 0;
    }
    const char16_t* name = displayNameW();
    // Room for the label, the name, the blank between them and the closing zero.
    std::vector<char16_t> text(256 + std::char_traits<char16_t>::length(name) + 2);
    FormatWide(text.data(), text.size(), u"%s %s", label, name);
    return SharedText::create(text.data());
  }
  return IRConv::progressText();
}

// A failed server is the cause of whatever failed here, so its error text takes precedence.
std::uint32_t RFORMATFILE::errorText(BSTR* out) {
  if (server() != nullptr && StatusState(server()->status()) == kStateFailed) {
    return server()->errorText(out);
  }
  return IRConv::errorText(out);
}

const char* FindDatabaseHelpFile(const char* databaseName) {
  g_helpText[0] = '\0';
  if (databaseName == nullptr || strncasecmp(databaseName, "norvane://", 10) == 0) {
    return g_helpText;
  }
  for (const char* ending : kHelpEndings) {
    char candidate[kPathLimit + 8];
    // snprintf returns the full length even when it cuts the text, so names of 260 characters or
    // more are given up. The 8 spare bytes leave room for a longer ending.
    if (std::snprintf(candidate, sizeof candidate, "%s", databaseName) >=
        static_cast<int>(kPathLimit)) {
      return g_helpText;
    }
    if (SetDatabaseExtension(candidate, ending) != 0 && FileExists(candidate, false) != 0) {
      std::memcpy(g_helpText, candidate, std::strlen(candidate) + 1);
      return g_helpText;
    }
  }
  // Reached only when none of the endings led to a file, so a real help file beside a sample takes
  // precedence over this fixed text.
  if (IsInSamplesFolder(databaseName) != 0) {
    std::strcpy(g_helpText, "#600");
  }
  return g_helpText;
}

}  // namespace norvane
