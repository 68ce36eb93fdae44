#pragma once
// The fields a duplicate search compares, one 32-bit entry each: the field
// number in bits 0-11, the match letters P (bit 12), C (13) and A (14),
// the fuzziness N in bits 16-22 and M (the number before '+'; 0 none) in
// bits 23-29.
//
// Their text form, for macros and automation: entries separated by ',',
// each the field's name, then only when something follows '=', the
// letters C, A and P of the bits set, M and '+' when M is not 0, and N
// when it is not 0 ("Title=CA2+1").
//
// REQUIRES: the UI thread (the format file's).

#include <cstdint>
#include <string>
#include <vector>

#include "Platform/com/HResult.h"

namespace norvane {

class FormatFile;

inline constexpr std::uint32_t kDedupFieldMask = 0x0FFF;
inline constexpr std::uint32_t kDedupMatchPunctuation = 1u << 12;
inline constexpr std::uint32_t kDedupMatchCase = 1u << 13;
inline constexpr std::uint32_t kDedupMatchAccents = 1u << 14;
inline constexpr std::uint32_t kDedupMatchFlags =
    kDedupMatchPunctuation | kDedupMatchCase | kDedupMatchAccents;
inline constexpr int kDedupFuzzinessNShift = 16;
inline constexpr int kDedupFuzzinessMShift = 23;
inline constexpr std::uint32_t kDedupFuzzinessMask = 0x7F;

constexpr std::uint32_t DedupFuzzinessN(std::uint32_t entry) {
  return (entry >> kDedupFuzzinessNShift) & kDedupFuzzinessMask;
}
constexpr std::uint32_t DedupFuzzinessM(std::uint32_t entry) {
  return (entry >> kDedupFuzzinessMShift) & kDedupFuzzinessMask;
}
// The entry with fuzziness M and N (each kept modulo 128).
constexpr std::uint32_t WithDedupFuzziness(std::uint32_t entry, std::uint32_t m, std::uint32_t n) {
  entry &= ~((kDedupFuzzinessMask << kDedupFuzzinessNShift) |
             (kDedupFuzzinessMask << kDedupFuzzinessMShift));
  return entry | ((n & kDedupFuzzinessMask) << kDedupFuzzinessNShift) |
         ((m & kDedupFuzzinessMask) << kDedupFuzzinessMShift);
}

// The text form of the entries with the format file's field names.
std::string DedupFieldsText(const std::vector<std::uint32_t>& entries, FormatFile* formatFile);
// Reads a text form: S_OK and the entries; E_INVALIDARG for an empty list,
// a name the format file does not define or any other text left over
// (the entries untouched on a failure).
[[nodiscard]] HRESULT ParseDedupFields(const char16_t* text, FormatFile* formatFile,
                                       std::vector<std::uint32_t>* entries);

}  // namespace norvane
