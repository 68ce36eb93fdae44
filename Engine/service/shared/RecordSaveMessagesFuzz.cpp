// Fuzz target: the readers of record-saving and numbering messages take
// any bytes without a fault; an accepted save's texts lie inside the
// message and its fields are below 4,096.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "Engine/service/shared/Message.h"
#include "Engine/service/shared/MessageNames.h"
#include "Engine/service/shared/RecordSaveMessages.h"
#include "Engine/storage/shared/ByteOrder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace norvane::wire;
  std::vector<uint8_t> message(data, data + size);
  if (message.size() >= kHeadSize) {
    // Make the head's number and length those of a save, so the body
    // checks are reached.
    norvane::putLe16(message.data() + kNumberOffset, C_RECORD_SAVE);
    norvane::putLe32(message.data() + kTotalLengthOffset, static_cast<uint32_t>(message.size()));
  }
  RecordSaveCommand save;
  if (ParseRecordSaveCommand(message.data(), message.size(), &save) == norvane::kStatusOk) {
    uint64_t bytes = 0;
    for (const RecordSaveEntry& e : save.entries) {
      if (e.field > kSaveHighestField) std::abort();
      bytes += e.text.size();
    }
    if (bytes > message.size()) std::abort();
  }
  if (message.size() >= kHeadSize)
    norvane::putLe16(message.data() + kNumberOffset, C_NUMBERING_SAVE);
  (void)ParseNumberingSaveCommand(message.data(), message.size());
  (void)ParseRecordEditStartReply(std::vector<uint8_t>(data, data + size));
  (void)ParseNumberingEditReply(std::vector<uint8_t>(data, data + size));
  return 0;
}
