/*
 * Stores a bitmap conversation's records as a kept list in the word index. The checks run from the
 * cheapest to the costliest: linked objects, then the profile's rights, then the message, and only
 * after these is the index attached. The change is committed last, and only if storing it
 * succeeded.
 */
#include "Engine/service/proxy/KeepRecords.h"

#include "Engine/service/CommandTable.h"
#include "Engine/service/proxy/ProxyBitmap.h"
#include "Engine/service/proxy/ProxyConversations.h"
#include "Engine/service/shared/Message.h"
#include "Engine/storage/DataFile.h"
#include "Engine/storage/DataFileWordIndex.h"
#include "Engine/storage/FmtFile.h"
#include "Engine/storage/FmtFileRef.h"
#include "Engine/storage/SpecialTerms.h"
#include "Engine/storage/shared/ByteOrder.h"

namespace norvane::engine {

Status KeepRecords(ProxyLFCB& database, const CommandEntry& entry) {
  const ProxyFMTFILE* format = database.formatFile_;
  const FmtFileRef* rights = format != nullptr ? format->profile_.get() : nullptr;
  FmtFile* formatFile = format != nullptr ? format->formatFile() : nullptr;
  if (rights == nullptr || formatFile == nullptr || formatFile->rules_ == nullptr ||
      database.dataFile_ == nullptr) {
    return kStatusObjectMissing;
  }
  // A locked profile is refused even when it has the right to keep lists.
  if ((rights->state_ & kRightsLocked) != 0 || (rights->rights_ & kRightKeepLists) == 0)
    return kStatusRefusedByRights;

  const MessageBytes& message = entry.message();
  const wire::MessageReader reader(message.data(), MessageTotal(message));
  const std::optional<std::string_view> word = reader.cString(kKeepWordOffset);
  // Without a terminated word inside the message nothing is read from it any further.
  if (!word) return kStatusObjectMissing;
  const uint32_t options = *reader.u32(kKeepOptionsOffset);  // inside: the word lies beyond it
  const bool utf8 = (*reader.u16(wire::kFlagsOffset) & wire::kFlagUtf8) != 0;
  // An unknown bitmap number is no error: the pointer stays null and the list is stored with a
  // null bitmap.
  const ProxyBITMAP* records =
      FindBitmapConversation(database.client(), *reader.u32(kKeepBitmapOffset));

  DataFileWordIndex index(database.dataFile_);
  Status status = index.attach();
  if (status != kStatusOk) return status;
  status = StoreKeptList(
      index.index(), formatFile->rules_, records != nullptr ? records->bitmap() : nullptr,
      reinterpret_cast<const uint8_t*>(word->data()), static_cast<uint32_t>(word->size()),
      (options & kKeepOptionAddToList) != 0, utf8);
  if (status == kStatusOk) index.commit();
  return status;
}

}  // namespace norvane::engine
