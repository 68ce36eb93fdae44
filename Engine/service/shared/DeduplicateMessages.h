#pragma once
// The request of the long command that finds near-copies among a set of
// records (C_DEDUPLICATE). Its replies are the generic ones: S_PROGRESS
// with the number of records compared, S_BITMAP_DATA with the head
// positions, S_FINAL_BITMAP_DATA with the duplicates set, or S_FAIL.
// Engine, client and tests read and write the body only here.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace norvane::wire {

// C_DEDUPLICATE (1237): 14 the command's new conversation, 18 data-file
// conversation, 22 bitmap conversation, 26 flags, 30 signed window value
// V, 34 criterion count F, 38 F criteria of 32 bits, 38 + 4F 16-bit sort
// key count n, 40 + 4F n sort keys of 16 bits.
inline constexpr size_t kDeduplicateDataFileOffset = 18;
inline constexpr size_t kDeduplicateBitmapOffset = 22;
inline constexpr size_t kDeduplicateFlagsOffset = 26;
inline constexpr size_t kDeduplicateWindowOffset = 30;
inline constexpr size_t kDeduplicateCountOffset = 34;
inline constexpr size_t kDeduplicateCriteriaOffset = 38;
inline constexpr size_t kDeduplicateMinLength = 40;
// Flags: order by a fresh walk of the first key's field, or (no keys) by
// the database's custom sequence.
inline constexpr uint32_t kDeduplicateFreshOrder = 1;

// A criterion's bits: 0-11 field, 15 punctuation counts, 16-22 tolerance,
// 23 letter case counts, 24-30 prefix, 31 accents count.
inline constexpr uint32_t kCriterionFieldMask = 0xFFF;
inline constexpr uint32_t kCriterionPunctuation = 1u << 15;
inline constexpr uint32_t kCriterionCase = 1u << 23;
inline constexpr uint32_t kCriterionAccents = 1u << 31;
inline constexpr uint32_t kCriterionToleranceShift = 16;
inline constexpr uint32_t kCriterionPrefixShift = 24;
inline constexpr uint32_t kCriterionSevenBits = 0x7F;
uint32_t MakeCriterion(uint16_t field, uint32_t tolerance, uint32_t prefix, uint32_t countingBits);

struct DeduplicateCommand {
  uint32_t conversation = 0;
  uint32_t dataFile = 0;
  uint32_t bitmap = 0;
  uint32_t flags = 0;
  int32_t window = 0;
  std::vector<uint32_t> criteria;
  std::vector<uint16_t> keys;
};
std::vector<uint8_t> BuildDeduplicateCommand(const DeduplicateCommand& command);
// Nothing for another message, or criteria or sort keys that would run
// past its end.
std::optional<DeduplicateCommand> ParseDeduplicateCommand(const uint8_t* message, size_t size);

}  // namespace norvane::wire
