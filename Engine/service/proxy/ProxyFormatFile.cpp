/*
 * Runs a client's conversation on a format file, from opening it to tying it to a database.
 * Opening turns the request into a path, opens the file, stores it in profile_ and builds the
 * whole reply before anything is sent, so a failure ends in one S_FAIL and a dropped profile_. The
 * file is reached through profile_ from then on, so formatFile() and dataFile() give null until it
 * is set. The default profile decides what rights the conversation starts with. A later link
 * command pairs the conversation with a database conversation, and description changes then go to
 * both files.
 */
#include <cstring>
#include <new>

#include "Engine/service/Client.h"
#include "Engine/service/ClientReplies.h"
#include "Engine/service/CommandTable.h"
#include "Engine/service/EngineLog.h"
#include "Engine/service/proxy/FolderDigest.h"
#include "Engine/service/proxy/NumericFields.h"
#include "Engine/service/proxy/ProxyConversations.h"
#include "Engine/service/proxy/ProxyFormat.h"
#include "Engine/service/proxy/ProxyMacros.h"
#include "Engine/service/shared/MessageNames.h"
#include "Engine/service/shared/OpeningMessages.h"
#include "Engine/storage/DataFile.h"
#include "Engine/storage/DataFileWordIndex.h"
#include "Engine/storage/DatabaseDescription.h"
#include "Engine/storage/FmtFile.h"
#include "Engine/storage/FmtFileRef.h"
#include "Engine/storage/ProfileEditing.h"
#include "Engine/storage/ProfileLists.h"
#include "Engine/storage/shared/DatabaseFileNames.h"
#include "Engine/storage/shared/PlatformQueries.h"
#include "Engine/storage/shared/TermRules.h"

namespace norvane::engine {
namespace {

constexpr int kKindFormatFile = 1;
constexpr uint32_t kOpeningLogMask = 0x200;
// Clients of this version or later get the new blob form; a client at 3199 still gets the other
// one.
constexpr uint32_t kNewBlobClientVersion = 3200;

// Gives the zero-based number of the profile to start with, or -1 when there is no usable default.
// A single profile is taken without reading the setting. With three profiles, "2" gives 2, while
// "3", "-1" and "2x" all give -1.
int32_t DefaultProfile(NamedItemStore& items, uint32_t count) {
  if (count == 0) return -1;
  if (count == 1) return 0;
  std::string value;
  // The empty test is needed because strtol turns an empty text into 0 with nothing left over,
  // which would pick the first profile.
  if (items.readNamedItem("Profile Header", "Default", &value) != kStatusOk || value.empty())
    return -1;
  char* end = nullptr;
  const long n = std::strtol(value.c_str(), &end, 10);
  if (*end != 0 || n < 0 || n >= static_cast<long>(count)) return -1;
  return static_cast<int32_t>(n);
}

// The first call, without a buffer, gives the length; the second fills the buffer and its result
// sets the length of the string. The sum is made in 64 bits so that the largest 32-bit length plus
// one does not wrap to 0.
std::string DescriptionOf(DataFile* file) {
  const uint32_t length = ReadDescription(file, nullptr);
  if (length == 0) return {};
  std::vector<char> text(uint64_t{length} + 1);
  return std::string(text.data(), ReadDescription(file, text.data()));
}

}  // namespace

ProxyFMTFILE::ProxyFMTFILE(Client* client, uint32_t number, bool unlisted)
    : ConvObject(kConvTypeFormatFile, client, number, unlisted) {}

// Both steps undo pointers to this object held by others. They run in the destructor's body, while
// profile_ and the other members still exist, so ForgetFormatFile can still use them.
ProxyFMTFILE::~ProxyFMTFILE() {
  if (database_ != nullptr) database_->formatFile_ = nullptr;
  ForgetFormatFile(*this);
}

FmtFile* ProxyFMTFILE::formatFile() const { return profile_ ? profile_->formatFile() : nullptr; }

DataFile* ProxyFMTFILE::dataFile() const {
  FmtFile* f = formatFile();
  return f != nullptr ? f->file_ : nullptr;
}

bool ProxyFMTFILE::open(CommandEntry& entry) {
  std::vector<uint8_t> reply;
  const Status status = openFile(entry, &reply);
  if (status != kStatusOk) {
    profile_.reset();
    SendFail(client(), number(), status);
    return false;
  }
  // The reply is complete by now, so the only thing left to fail is sending it; the file is let go
  // then too, as after a failed open.
  if (!SendCopy(client(), reply.data(), reply.size())) {
    profile_.reset();
    SendFail(client(), number(), kStatusOutOfMemory);
    return false;
  }
  return true;
}

Status ProxyFMTFILE::openFile(CommandEntry& entry, std::vector<uint8_t>* reply) {
  const std::optional<wire::FmtFileOpenCommand> request =
      wire::ParseFmtFileOpenCommand(entry.message());
  if (!request) return kStatusFileNotFound;  // the body check refuses such a request first
  // Just the low 16 bits of the requested mode count, so a negative or wider value cannot set
  // higher bits.
  uint32_t mode = static_cast<uint16_t>(request->mode);
  std::string path;
  if (MakeFileName(request->name.data(), request->name.size(), kKindFormatFile, path) !=
          kStatusOk ||
      path.empty()) {
    // A name that gives no path is a bad path to a client that wants to create, and a missing file
    // to one that wants to open.
    return (mode & wire::kOpenCreate) != 0 ? kStatusNoPath : kStatusFileNotFound;
  }
  if (request->folderDigest && !FolderDigestMatches(path, request->folderDigest->data())) {
    return kStatusFileNotFound;
  }
  Status missingReason = kStatusFileNotFound;
  // Must come before the open, since it changes the mode: files in the samples folder are opened
  // read-only whatever the client asked for.
  if (IsInSamplesFolder(path.c_str())) {
    mode |= wire::kOpenReadOnly;
    missingReason = kStatusSamplesFolder;
  }
  const bool createMissing = (request->options & wire::kOpenOptionCreateMissing) != 0;
  ClientLog(client()->logTag(), kOpeningLogMask, 0, "Opening \"%s\"...", path.c_str());
  FmtFile* opened = nullptr;
  Status status = OpenFormatFile(&opened, path.c_str(), mode, createMissing);
  ClientLog(client()->logTag(), kOpeningLogMask, 0, "Opening \"%s\"... retcode=%d", path.c_str(),
            StatusCode(status));
  // The open was allowed to create the file, so "not found" here means it could not be made; in
  // the samples folder the client is told that folder is the reason.
  if (status == kStatusFileNotFound && createMissing) return missingReason;
  if (status != kStatusOk) return status;

  // The new record is made before the opener's use is released, so the file stays in use
  // throughout. If the allocation fails, the release still runs and no use is left behind.
  profile_.reset(new (std::nothrow) FmtFileRef(opened));
  FmtFileRelease(opened);  // the record holds the use from here
  if (!profile_) return kStatusOutOfMemory;
  DataFile* file = dataFile();

  wire::FmtFileOpenReply out;
  status = settleOpenReply(&out);
  if (status != kStatusOk) return status;
  if (file->readOnly()) out.flags |= wire::kFmtFileOpenReadOnly;
  if (file->deleteOnClose_) out.flags |= wire::kFmtFileOpenDeleteOnClose;
  ClientLog(client()->logTag(), 1, 0,
            "S_FMTFILE_OPEN(%s): bReadOnly=0x%X, ActualRO=%d, ReqMode=0x%X", request->name.c_str(),
            out.flags, file->actuallyReadOnly_ ? 1 : 0, file->openFlags_);
  *reply = wire::BuildFmtFileOpenReply(out, wire::S_FMTFILE_OPEN);
  return kStatusOk;
}

// Fills in the blob and the profile part of the reply, and sets the rights of profile_ to match.
// The blob is built in two calls, one for the length and one for the bytes, and cut to the length
// the second call reports.
Status ProxyFMTFILE::settleOpenReply(wire::FmtFileOpenReply* reply) {
  DataFile* file = dataFile();
  wire::FmtFileOpenReply& out = *reply;
  const bool newBlob = client()->version() >= kNewBlobClientVersion;
  size_t blobLength = 0;
  const MacroFacts macros = MacroFactsOf(formatFile());
  Status status = FormatFileBodyForClient(nullptr, 0, &blobLength, file, newBlob, macros);
  if (status != kStatusOk) return status;
  out.conversation = number();
  out.blob.resize(blobLength);
  status =
      FormatFileBodyForClient(out.blob.data(), out.blob.size(), &blobLength, file, newBlob, macros);
  if (status != kStatusOk) return status;
  out.blob.resize(blobLength);

  NamedItemStore* items = profile_->namedItems();
  out.profileCount = items != nullptr ? CountProfiles(*items) : 0;
  out.defaultProfile = items != nullptr ? DefaultProfile(*items, out.profileCount) : -1;
  // Without profiles nothing is locked. With profiles, the record stays locked unless a default
  // profile loads and has no password.
  if (out.profileCount == 0) {
    profile_->profileNumber_ = -1;
  } else if (out.defaultProfile < 0) {
    profile_->lock();
  } else {
    // The rights are loaded into a separate record first, so profile_ never holds those of a
    // profile that failed to load or still needs its password.
    FmtFileRef loaded(formatFile());
    if (LoadProfileRights(loaded, out.defaultProfile) != kStatusOk) {
      out.defaultProfile = -1;
      profile_->lock();
    } else if ((loaded.state_ & kRightsHasPassword) != 0) {
      // The profile's number stays in the reply although its rights are not taken, unlike a failed
      // load, which reports -1.
      profile_->lock();
    } else {
      FmtFileRef::takeRights(*profile_, loaded);
    }
  }
  return kStatusOk;
}

void ProxyFMTFILE::linkDatabase(CommandEntry& entry) {
  const std::optional<uint32_t> number = wire::ParseFmtFileDatabaseLinkCommand(entry.message());
  if (!number) return;
  ProxyLFCB* database = FindDataFileConversation(client(), *number);
  // AttachFormatFile uses both files without testing them, so both must be there before it is
  // called.
  if (database == nullptr || database->dataFile_ == nullptr || formatFile() == nullptr) return;
  AttachFormatFile(*this, *database);
  AnnounceNumericFields(*database);
}

void ProxyFMTFILE::getDescription(CommandEntry& /*entry*/) {
  DataFile* file = dataFile();
  if (file == nullptr) return;
  const std::string text = DescriptionOf(file);
  std::vector<uint8_t> reply = wire::BuildStringReply(number(), text);
  // The bit is set only after the reply was sent; a failed send leaves the state as it was.
  if (SendBuilt(client(), std::move(reply))) fmtState_ |= kFmtStateDescriptionAsked;
}

// Sends no reply, also when the right is missing or the command does not parse.
void ProxyFMTFILE::setDescription(CommandEntry& entry) {
  DataFile* file = dataFile();
  if (file == nullptr || profile_ == nullptr || (profile_->rights_ & kOptionChangeUnnamed) == 0)
    return;
  const std::optional<std::string> text = wire::ParseDescriptionSetCommand(entry.message());
  if (!text) return;
  // Read before the write, since the others are told only if the text really changed.
  const std::string old = DescriptionOf(file);
  if (WriteDescription(file, text->data(), static_cast<uint32_t>(text->size())) && old != *text) {
    NotifyDescriptionChanged(this);
  }
  if (database_ != nullptr && database_->dataFile_ != nullptr) {
    WriteDescription(database_->dataFile_, text->data(), static_cast<uint32_t>(text->size()));
  }
}

// Keeps the link one to one. If F1 is tied to D1 and F2 to D2, attaching F1 to D2 first clears the
// pointers in D1 and F2, then sets the new pair. Attaching the same pair again clears nothing.
void AttachFormatFile(ProxyFMTFILE& formatFile, ProxyLFCB& database) {
  if (formatFile.database_ != nullptr && formatFile.database_ != &database)
    formatFile.database_->formatFile_ = nullptr;
  if (database.formatFile_ != nullptr && database.formatFile_ != &formatFile)
    database.formatFile_->database_ = nullptr;
  formatFile.database_ = &database;
  database.formatFile_ = &formatFile;
  FmtFile* format = formatFile.formatFile();
  DataFile* file = database.dataFile_;
  // A format file without a rules text of its own cuts the words of this
  // database by the built-in rules of the database's character set.
  if (format->rulesText_.empty()) {
    // The former rules are released only once the built-in ones are found; otherwise they stay in
    // place.
    if (TermRules* rules = TermRules::builtIn(file->header_.utf8Mark ? 0 : file->header_.charset)) {
      if (format->rules_ != nullptr) format->rules_->release();
      format->rules_ = rules;
    }
  }
  // Comes before the custom orders are read, because those go into the same cache.
  EnsureOrderCacheLoaded(file);
  // Orders the format file names but that cannot be read are built again
  // when they are asked for.
  (void)CustomOrderFromFormatFile(file, format, &file->orderCache_);
  if (format->fieldCount() > 0)
    GrowNumericFields(file, static_cast<uint16_t>(format->fieldCount()));
  // A database created together with its format file is kept once the
  // format file is.
  DataFile* formatData = formatFile.dataFile();
  if (formatData != nullptr && !formatData->deleteOnClose_) file->deleteOnClose_ = false;
}

// Null for an unknown number, a conversation that is not open and one of another type. The type
// test is what makes the cast valid.
ProxyFMTFILE* FindFormatFileConversation(const Client* client, uint32_t number) {
  ConvObject* o = FindConversationObject(client, number);
  if (o == nullptr || !o->isOpen() || o->type() != kConvTypeFormatFile) return nullptr;
  return static_cast<ProxyFMTFILE*>(o);
}

// The same rules for database conversations. An open one may still have no dataFile_, so
// linkDatabase tests that itself.
ProxyLFCB* FindDataFileConversation(const Client* client, uint32_t number) {
  ConvObject* o = FindConversationObject(client, number);
  if (o == nullptr || !o->isOpen() || o->type() != kConvTypeDataFile) return nullptr;
  return static_cast<ProxyLFCB*>(o);
}

}  // namespace norvane::engine
