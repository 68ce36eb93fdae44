/*
 * Tells the clients that have a data file open about added records, an upgraded image format and a
 * changed custom sequence. Notices of added records are held back per database conversation: after
 * one is sent, the next waits until AcknowledgeRecordsAdded clears the flag. highestTold_ keeps
 * how far the client has been told, so records added meanwhile go out together.
 */
#include "Engine/service/proxy/DataFileNotices.h"

#include <cstring>
#include <vector>

#include "Engine/service/Client.h"
#include "Engine/service/ClientReplies.h"
#include "Engine/service/EngineLog.h"
#include "Engine/service/proxy/ProxyConversations.h"
#include "Engine/service/shared/Message.h"
#include "Engine/service/shared/MessageNames.h"
#include "Engine/service/shared/OpeningMessages.h"
#include "Engine/service/shared/RecordMessages.h"
#include "Engine/storage/Baseset.h"
#include "Engine/storage/DataFile.h"
#include "Engine/storage/shared/BitmapWireForm.h"
#include "Engine/storage/shared/ByteOrder.h"

namespace norvane::engine {
namespace {

constexpr uint32_t kLogMaskNotices = 8;

}  // namespace

// An empty set succeeds with 0; false means that file is null or its baseset could not be loaded.
bool HighestRecordNumber(DataFile* file, uint32_t* highest) {
  *highest = 0;
  if (file == nullptr || file->baseset_.ensureLoaded() != kStatusOk) return false;
  const uint32_t found = RecordBitmap::highestRecord(file->baseset_.bitmap());
  if (found != RecordBitmap::kNoRecord) *highest = found;
  return true;
}

void NewRecordsToClient(ProxyLFCB& database) {
  DataFile* file = database.dataFile_;
  uint32_t highest = 0;
  if (!HighestRecordNumber(file, &highest)) return;
  if ((database.noticeFlags_ & kNoticeRecordsAddedUnacknowledged) != 0 ||
      highest <= database.highestTold_)
    return;
  Client* client = database.client();
  ClientLog(client->logTag(), kLogMaskNotices, 0, "NewRecordsToClient(%u:%u)",
            database.highestTold_, highest);
  // The window is widened to whole bytes: with 20 told and 45 highest, firstByte is 21 / 8 = 2 and
  // byteCount is 5 - 2 + 1 = 4, so it covers records 16 to 47 and can repeat some already told.
  const uint32_t firstByte = (database.highestTold_ + 1) / 8;
  const uint32_t byteCount = highest / 8 - firstByte + 1;
  std::vector<uint8_t> bytes(size_t{byteCount} + 4, 0);
  if (file->baseset_.copyWindow(bytes.data(), firstByte * 8, byteCount * 8) != kStatusOk) return;
  BitmapBodyHeader header;
  // With a null target this call serves to get the packed length; the second call writes the body.
  const uint32_t packedLength =
      PackByteBitmapBody(nullptr, &header, bytes.data(), static_cast<uint32_t>(bytes.size()));
  wire::RecordsAddedNotice notice;
  notice.conversation = database.number();
  notice.first = firstByte * 8;
  notice.packed.resize(packedLength);
  PackByteBitmapBody(notice.packed.data(), &header, bytes.data(),
                     static_cast<uint32_t>(bytes.size()));
  ClientLog(client->logTag(), kLogMaskNotices, 0, "S_RECORDS_ADDED(%u,start=%u)", database.number(),
            firstByte * 8);
  // The told number and the flag change only after a successful send, so a failed one leaves the
  // same records due at the next call.
  if (!SendBuilt(client, wire::BuildRecordsAddedNotice(notice))) return;
  database.highestTold_ = highest;
  database.noticeFlags_ |= kNoticeRecordsAddedUnacknowledged;
}

void NotifyRecordsAdded(DataFile* file) {
  ForEachDataFileConversation(file, [](ProxyLFCB& database) { NewRecordsToClient(database); });
}

void AcknowledgeRecordsAdded(ProxyLFCB& database) {
  // The flag has to be cleared first, or NewRecordsToClient would return without sending what was
  // added during the wait.
  database.noticeFlags_ &= static_cast<uint8_t>(~kNoticeRecordsAddedUnacknowledged);
  NewRecordsToClient(database);
}

void NotifyImageFormatUpgraded(DataFile* file) {
  ForEachDataFileConversation(file, [](ProxyLFCB& database) {
    SendBuilt(database.client(),
              wire::BuildNoticeReply(wire::S_IMAGE_FORMAT_UPGRADED, database.number()));
  });
}

void NotifyCustomSequenceChanged(DataFile* file) {
  if (file == nullptr) return;
  ForEachDataFileConversation(file, [](ProxyLFCB& database) {
    ProxyFMTFILE* formatFile = database.formatFile_;
    if (formatFile == nullptr || !formatFile->isOpen() || formatFile->isFinishedAtAll() ||
        (formatFile->fmtState_ & kFmtStateCustomSequenceSent) == 0) {
      return;
    }
    // Once cleared, further changes send this conversation nothing until the flag is set again.
    formatFile->fmtState_ &= ~kFmtStateCustomSequenceSent;
    SendBuilt(formatFile->client(),
              wire::BuildNoticeReply(wire::S_SEQUENCE_CUSTOM_CHANGED, formatFile->number()));
  });
  file->orderCache_.customChanged_ = false;
}

}  // namespace norvane::engine
