#pragma once
// Result codes, value types and root keys of the registry layer. The numbers
// are those that stored data and ported callers expect (a value's type is
// kept in hive files by number; results are compared against these codes).

#include <cstdint>

namespace norvane::registry {

using Result = std::int32_t;

inline constexpr Result kSuccess = 0;
inline constexpr Result kFileNotFound = 2;
inline constexpr Result kAccessDenied = 5;
inline constexpr Result kInvalidHandle = 6;
inline constexpr Result kOutOfMemory = 14;
inline constexpr Result kInvalidParameter = 87;
inline constexpr Result kBadPathname = 161;
inline constexpr Result kMoreData = 234;
inline constexpr Result kWaitTimeout = 258;
inline constexpr Result kNoMoreItems = 259;
inline constexpr Result kBadDatabase = 1009;  // a hive file is damaged
inline constexpr Result kCantRead = 1012;
inline constexpr Result kCantWrite = 1013;
inline constexpr Result kKeyDeleted = 1018;       // the open key was deleted
inline constexpr Result kUnsupportedType = 1630;  // a typed read met another type

// Value types by number; any other number is kept and carried as bytes.
inline constexpr std::uint32_t kRegNone = 0;
inline constexpr std::uint32_t kRegSz = 1;
inline constexpr std::uint32_t kRegExpandSz = 2;
inline constexpr std::uint32_t kRegBinary = 3;
inline constexpr std::uint32_t kRegDword = 4;
inline constexpr std::uint32_t kRegDwordBigEndian = 5;
inline constexpr std::uint32_t kRegLink = 6;
inline constexpr std::uint32_t kRegMultiSz = 7;
inline constexpr std::uint32_t kRegResourceList = 8;
inline constexpr std::uint32_t kRegQword = 11;

// String types hold UTF-16LE text; the narrow calls convert it from and to
// UTF-8.
constexpr bool IsStringType(std::uint32_t type) {
  return type == kRegSz || type == kRegExpandSz || type == kRegMultiSz;
}

// An open key: a 32-bit handle. The three roots are always open.
using Key = std::uint32_t;
inline constexpr Key kClassesRoot = 0x80000000u;
inline constexpr Key kCurrentUser = 0x80000001u;
inline constexpr Key kLocalMachine = 0x80000002u;

// Limits, in UTF-16 code units for names and bytes for data.
inline constexpr std::uint32_t kMaxKeyNameLength = 255;
inline constexpr std::uint32_t kMaxValueNameLength = 16383;
inline constexpr std::uint32_t kMaxValueBytes = 16u << 20;
inline constexpr std::uint32_t kMaxKeyDepth = 512;

}  // namespace norvane::registry
