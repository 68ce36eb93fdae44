/*
 * Packs and unpacks the C_DEDUPLICATE command and the criterion words it carries. The fixed fields
 * are followed by a 32-bit count with its criteria, then a 16-bit count with its keys, so the
 * place of the key count depends on the number of criteria.
 */
#include "Engine/service/shared/DeduplicateMessages.h"

#include "Engine/service/shared/Message.h"
#include "Engine/service/shared/MessageNames.h"

namespace norvane::wire {

// Each value is masked before it is shifted, so an oversized one loses its upper bits and does not
// spill into its neighbour.
uint32_t MakeCriterion(uint16_t field, uint32_t tolerance, uint32_t prefix, uint32_t countingBits) {
  return (field & kCriterionFieldMask) |
         ((tolerance & kCriterionSevenBits) << kCriterionToleranceShift) |
         ((prefix & kCriterionSevenBits) << kCriterionPrefixShift) |
         (countingBits & (kCriterionPunctuation | kCriterionCase | kCriterionAccents));
}

std::vector<uint8_t> BuildDeduplicateCommand(const DeduplicateCommand& c) {
  MessageWriter w = MessageWriter::command(C_DEDUPLICATE, c.conversation);
  w.u32(c.dataFile).u32(c.bitmap).u32(c.flags).u32(static_cast<uint32_t>(c.window));
  w.u32(static_cast<uint32_t>(c.criteria.size()));
  for (const uint32_t criterion : c.criteria) w.u32(criterion);
  w.u16(static_cast<uint16_t>(c.keys.size()));
  for (const uint16_t key : c.keys) w.u16(key);
  return w.finish();
}

std::optional<DeduplicateCommand> ParseDeduplicateCommand(const uint8_t* message, size_t size) {
  const std::optional<MessageReader> reader = readerOfMessage(message, size, C_DEDUPLICATE);
  // The dereferences of the fixed fields below rely on this check.
  if (!reader || !reader->has(0, kDeduplicateMinLength)) return std::nullopt;
  // Both counts come from outside: bounded in 64 bits by the message.
  const uint64_t criteria = *reader->u32(kDeduplicateCountOffset);
  // A count of 0x40000000 times 4 is 2^32, which 32 bits would turn into 0 and let pass.
  const uint64_t keysAt = kDeduplicateCriteriaOffset + criteria * 4;
  if (keysAt + 2 > reader->size()) return std::nullopt;
  const uint16_t keys = *reader->u16(static_cast<size_t>(keysAt));
  if (keysAt + 2 + uint64_t{keys} * 2 > reader->size()) return std::nullopt;
  DeduplicateCommand c;
  c.conversation = *reader->u32(kCommandConversationOffset);
  c.dataFile = *reader->u32(kDeduplicateDataFileOffset);
  c.bitmap = *reader->u32(kDeduplicateBitmapOffset);
  c.flags = *reader->u32(kDeduplicateFlagsOffset);
  c.window = static_cast<int32_t>(*reader->u32(kDeduplicateWindowOffset));
  // Reserved only after the bounds checks, so a false count cannot ask for a huge allocation.
  c.criteria.reserve(static_cast<size_t>(criteria));
  for (uint64_t i = 0; i < criteria; ++i) {
    c.criteria.push_back(*reader->u32(static_cast<size_t>(kDeduplicateCriteriaOffset + i * 4)));
  }
  for (uint32_t i = 0; i < keys; ++i)
    c.keys.push_back(*reader->u16(static_cast<size_t>(keysAt + 2 + i * 2)));
  return c;
}

}  // namespace norvane::wire
