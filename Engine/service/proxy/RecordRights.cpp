#include "Engine/service/proxy/RecordRights.h"

#include "Engine/service/proxy/DataFileNotices.h"
#include "Engine/service/proxy/ProxyConversations.h"
#include "Engine/service/proxy/ProxyRecordHeader.h"
#include "Engine/storage/FmtFileRef.h"

namespace norvane::engine {

Status CheckProfileOption(const FmtFileRef* profile, uint32_t bits) {
  if (profile == nullptr) return kStatusOk;
  if ((profile->state_ & kRightsLocked) != 0) return kStatusRefusedByRights;
  // A format file without profiles restricts nobody.
  if (profile->profileNumber_ < 0) return kStatusOk;
  return (profile->rights_ & bits) != 0 ? kStatusOk : kStatusRefusedByRights;
}

Status CheckRecordRight(const FmtFileRef* profile, RecordRight right) {
  return CheckProfileOption(profile, static_cast<uint32_t>(right));
}

const FmtFileRef* LinkedProfile(const ProxyLFCB& database) {
  return database.formatFile_ != nullptr ? database.formatFile_->profile_.get() : nullptr;
}

void OnRecordAdded(ProxyLFCB& database, uint32_t record) {
  // The saving client learns its own record from the reply, not from a
  // notice, when it is the next one it would have been told of.
  if (record == database.highestTold_ + 1) database.highestTold_ = record;
  NotifyRecordsAdded(database.dataFile_);
}

void OnRecordChanged(ProxyLFCB& database, uint32_t record) {
  BroadcastRecordChanged(database.dataFile_, database.client(), record);
}

}  // namespace norvane::engine
