/*
 * Builds record items in the extended and the compact stored form without going through the record
 * writer, so that tests have bytes to read or compare that do not depend on it. Both builders take
 * ordered maps and rely on that order: lengths and field bytes are appended in ascending key
 * order, matching the presence bits. VectorReader then serves such a vector through the reader
 * callback's signature.
 */
#pragma once
// Test support: record items built byte by byte in either stored form, and
// a reader over a byte vector.

#include <cstring>
#include <map>
#include <vector>

#include "Engine/storage/RecordLayout.h"
#include "Engine/storage/shared/ByteOrder.h"

namespace norvane::testing_support {

using RecordFields = std::map<uint16_t, std::vector<uint8_t>>;

// Values count up from first and wrap after 255, so misplaced bytes are noticed.
inline std::vector<uint8_t> Filled(size_t n, uint8_t first = 0) {
  std::vector<uint8_t> bytes(n);
  for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(first + i);
  return bytes;
}

// The newer form as a writer makes it.
inline std::vector<uint8_t> ExtendedRecord(const RecordFields& fields) {
  uint16_t highest = 0;
  size_t total = 0;
  for (const auto& [f, bytes] : fields) {
    // The map is ascending, so the last field seen is the highest.
    highest = f;
    total += bytes.size();
  }
  // One bit per field from field 0 on: highest field 7 gives 15 / 8 = 1 byte, field 8 gives 2.
  const uint32_t bitmapBytes = (highest + 8u) / 8u;
  std::vector<uint8_t> codes;
  for (const auto& [f, bytes] : fields)
    AppendLengthCode(&codes, static_cast<uint32_t>(bytes.size()));
  std::vector<uint8_t> out(kRecordHeadBytes + bitmapBytes, 0);
  const uint32_t headerLength = static_cast<uint32_t>(out.size() + codes.size());
  const bool wide = headerLength + total > kNarrowOffsetLimit;
  out[0] = static_cast<uint8_t>(kRecordFlagMarked | (wide ? kRecordFlagWide : 0));
  out[1] = static_cast<uint8_t>(bitmapBytes);
  putLe16(out.data() + 2, static_cast<uint16_t>(fields.size()));
  putLe16(out.data() + 4, static_cast<uint16_t>(headerLength));
  out[7] = kRecordFormatMark;
  for (const auto& [f, bytes] : fields)
    out[kRecordHeadBytes + f / 8] |= static_cast<uint8_t>(1u << (f % 8));
  out.insert(out.end(), codes.begin(), codes.end());
  for (const auto& [f, bytes] : fields) out.insert(out.end(), bytes.begin(), bytes.end());
  return out;
}

// The older form: presence bits as given (bit numbers), lengths, bytes.
inline std::vector<uint8_t> CompactRecord(const std::map<uint32_t, std::vector<uint8_t>>& bits) {
  // The keys are bit numbers, not field numbers, and must stay below 64.
  uint64_t presence = 0;
  for (const auto& [b, bytes] : bits) presence |= uint64_t{1} << b;
  const bool longForm = presence > 0xFFFFFFFFu;
  std::vector<uint8_t> out(longForm ? 8 : 4);
  // Added after the form is chosen, so the mark itself cannot turn a short item into a long one.
  if (longForm) presence |= kCompactLongMark;
  for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<uint8_t>(presence >> (8 * i));
  for (const auto& [b, bytes] : bits) {
    out.push_back(static_cast<uint8_t>(bytes.size()));
    out.push_back(static_cast<uint8_t>(bytes.size() >> 8));
  }
  for (const auto& [b, bytes] : bits) out.insert(out.end(), bytes.begin(), bytes.end());
  return out;
}

inline Status VectorReader(void* object, uint64_t offset, void* buffer, uint32_t count) {
  const auto* bytes = static_cast<const std::vector<uint8_t>*>(object);
  // A range that ends past the vector fails with nothing copied, as a truncated item would.
  if (offset + count > bytes->size()) return kStatusOffsetBeyondObject;
  std::memcpy(buffer, bytes->data() + offset, count);
  return kStatusOk;
}

}  // namespace norvane::testing_support
