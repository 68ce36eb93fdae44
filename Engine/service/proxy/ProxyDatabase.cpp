/*
 * Opens a format file and the database of the same name as one conversation, creating the database
 * when it does not exist. The format half comes first, because its password digest is given to a
 * new database or admits an existing one. Then the halves are tied together, the reply is settled
 * from the format half, and the database's flags are translated into it. A failure at any step
 * frees whatever halves exist and sends S_FAIL with a detail that tells which stage failed.
 */
#include <new>

#include "Engine/service/Client.h"
#include "Engine/service/ClientReplies.h"
#include "Engine/service/CommandTable.h"
#include "Engine/service/EngineSettings.h"
#include "Engine/service/proxy/FolderDigest.h"
#include "Engine/service/proxy/NumericFields.h"
#include "Engine/service/proxy/ProxyConversations.h"
#include "Engine/service/shared/DatabaseKeyText.h"
#include "Engine/service/shared/MessageNames.h"
#include "Engine/service/shared/OpeningMessages.h"
#include "Engine/storage/DataFile.h"
#include "Engine/storage/DataFileNamedItems.h"
#include "Engine/storage/FmtFile.h"
#include "Engine/storage/FmtFileRef.h"
#include "Engine/storage/shared/ByteBuffer.h"
#include "Engine/storage/shared/DatabaseFileNames.h"

namespace norvane::engine {
namespace {

constexpr int kKindDatabase = 0;
constexpr int kKindFormatFile = 1;
constexpr uint8_t kCreatedDatabaseVersion = 4;
constexpr uint32_t kCreateMissingDatabase = kOpenCreate | kOpenExclusive | (4u << kOpenLayoutShift);
// S_FAIL detail: which half failed.
constexpr uint16_t kFormatHalfFailed = 1;
constexpr uint16_t kDatabaseHalfFailed = 0;

}  // namespace

ProxyDATABASE::ProxyDATABASE(Client* client, uint32_t number)
    : ConvObject(kConvTypeDatabase, client, number) {}

ProxyDATABASE::~ProxyDATABASE() {
  // The database half goes first: its destructor writes through formatFile_ when that is set, so
  // the format half must still exist.
  databaseHalf_.reset();
  formatHalf_.reset();
}

bool ProxyDATABASE::open(CommandEntry& entry) {
  const std::optional<wire::DatabaseOpenCommand> request =
      wire::ParseDatabaseOpenCommand(entry.message());
  Status status = request ? openFormatHalf(*request) : kStatusFileNotFound;
  if (status != kStatusOk) {
    // openFormatHalf can fail after it has created the half, so it is cleared here.
    formatHalf_.reset();
    SendFail(client(), number(), status, kFormatHalfFailed);
    return false;
  }
  status = openDatabaseHalf(*request);
  wire::FmtFileOpenReply out;
  if (status == kStatusOk) {
    // Only now do both halves exist. settleOpenReply needs the open format file in profile_, which
    // openFormatHalf has set.
    AttachFormatFile(*formatHalf_, *databaseHalf_);
    setFlags(kConvOpen);
    status = formatHalf_->settleOpenReply(&out);
  }
  if (status != kStatusOk) {
    databaseHalf_.reset();
    formatHalf_.reset();
    SendFail(client(), number(), status, kDatabaseHalfFailed);
    return false;
  }
  // The database flags have other bit positions in this reply, so they are carried over one by
  // one; only the warning bits keep the shift of S_DATAFILE_OPEN.
  const uint32_t databaseFlags = databaseHalf_->openReplyFlags();
  if (formatHalf_->dataFile()->readOnly()) out.flags |= wire::kDatabaseOpenFmtReadOnly;
  if ((databaseFlags & wire::kDataFileOpenReadOnly) != 0)
    out.flags |= wire::kDatabaseOpenDataReadOnly;
  if ((databaseFlags & wire::kDataFileOpenHeaderFlag128) != 0)
    out.flags |= wire::kDatabaseOpenHeaderFlag128;
  if ((databaseFlags & wire::kDataFileOpenUtf8) != 0) out.flags |= wire::kDatabaseOpenUtf8;
  out.flags |= DataFile::warningBits(databaseHalf_->dataFile_) << wire::kDataFileOpenWarningShift;
  // The numeric fields and the open notices go out before S_DATABASE_OPEN, as the notices do for a
  // database opened alone.
  AnnounceNumericFields(*databaseHalf_);
  databaseHalf_->sendOpenNotices();
  std::vector<uint8_t> reply = wire::BuildFmtFileOpenReply(out, wire::S_DATABASE_OPEN);
  if (!SendBuilt(client(), std::move(reply))) {
    databaseHalf_.reset();
    formatHalf_.reset();
    SendFail(client(), number(), kStatusOutOfMemory, kDatabaseHalfFailed);
    return false;
  }
  return true;
}

Status ProxyDATABASE::openFormatHalf(const wire::DatabaseOpenCommand& request) {
  std::string path;
  if (MakeFileName(request.name.data(), request.name.size(), kKindFormatFile, path) != kStatusOk ||
      path.empty()) {
    return kStatusFileNotFound;
  }
  // The folder digest is optional. A mismatch gets the same status as a missing file, so the
  // client cannot tell the two apart.
  if (request.folderDigest && !FolderDigestMatches(path, request.folderDigest->data()))
    return kStatusFileNotFound;
  FmtFile* opened = nullptr;
  const Status status = OpenFormatFile(&opened, path.c_str(), 0, false);
  if (status != kStatusOk) return status;
  formatHalf_.reset(new (std::nothrow) ProxyFMTFILE(client(), number(), true));
  if (formatHalf_ != nullptr) formatHalf_->profile_.reset(new (std::nothrow) FmtFileRef(opened));
  FmtFileRelease(opened);  // the current-profile record holds the use from here
  // Tested only after the release above, so the open's use is given back on the failing paths too.
  if (formatHalf_ == nullptr || formatHalf_->profile_ == nullptr) return kStatusOutOfMemory;
  // ProxyFMTFILE::open is not run for this half, so it is marked open here.
  formatHalf_->setFlags(kConvOpen);
  return kStatusOk;
}

Status ProxyDATABASE::openDatabaseHalf(const wire::DatabaseOpenCommand& request) {
  std::string path;
  if (MakeFileName(request.name.data(), request.name.size(), kKindDatabase, path) != kStatusOk ||
      path.empty()) {
    return kStatusFileNotFound;
  }
  std::optional<std::vector<uint8_t>> key;
  if (request.keyText)
    key = wire::DecodeDatabaseKeyText(*request.keyText, GetSettingInt("Server", "Key Salt", 0));
  // A key text that is absent, does not decode or decodes to nothing counts as no key: null with
  // length 0.
  const uint8_t* keyBytes = key && !key->empty() ? key->data() : nullptr;
  const size_t keyLength = keyBytes != nullptr ? key->size() : 0;
  DataFile* opened = nullptr;
  Status status = OpenDataFileByName(&opened, path.c_str(), kRoleDatabase, 0, keyBytes, keyLength,
                                     nullptr, nullptr, kStatusFileNotFound);
  // Only a missing file leads to creation. Any other status, such as one for a wrong key, is
  // returned as it is.
  if (status == kStatusFileNotFound) {
    status = OpenDataFileByName(&opened, path.c_str(), kRoleDatabase, kCreateMissingDatabase,
                                keyBytes, keyLength, nullptr, nullptr, kStatusOk);
  }
  // Wiped only here because both attempts use it, and before the status is tested so that a failed
  // open wipes it too.
  if (key) WipeKeyBytes(key->data(), static_cast<int64_t>(key->size()));
  if (status != kStatusOk) return status;

  DataFile* formatData = formatHalf_->dataFile();
  if ((opened->fileFlags_ & kFileCreatedByOpening) != 0) {
    bool digestCopied = false;
    status = PrepareNewDatabase(opened, kCreatedDatabaseVersion, false, formatData, &digestCopied);
    if (status == kStatusOk && !digestCopied) {
      // Images of such a database are counted.
      DataFileNamedItems items(opened);
      status = items.writeNamedItem("Properties", "ImageCounts", "1");
    }
    // On disk before the creation is acknowledged.
    if (status == kStatusOk) status = DataFile::writeThrough(opened);
  } else if (!AdmitExistingDatabase(opened, formatData, request.challenge, request.answer.data())) {
    status = kStatusRefusedByRights;
  }
  if (status == kStatusOk) {
    databaseHalf_.reset(new (std::nothrow) ProxyLFCB(client(), number(), true));
    if (databaseHalf_ == nullptr) status = kStatusOutOfMemory;
  }
  // Until attach runs, the use in opened belongs to this method, so the refusal, the failed
  // preparation and the failed allocation all give it back here.
  if (status != kStatusOk) {
    DataFile::release(opened);
    return status;
  }
  // Set by hand because ProxyLFCB::open is not run for this half. Its openMode_ stays 0, so
  // openReplyFlags reports read-only from the file alone.
  databaseHalf_->path_ = path;
  databaseHalf_->attach(opened);
  return kStatusOk;
}

}  // namespace norvane::engine
