#pragma once
// C_KEEP: stores the records of a bitmap conversation as a kept list (a
// named record set) in the word index of the database of a data-file
// conversation, under the index term the format file's rules make of the
// word. Nothing is ever answered; nothing is stored unless the data-file
// conversation has a linked format-file conversation whose profile grants
// keeping lists.
//
// REQUIRES: the engine's main thread only.

#include <cstdint>

#include "Engine/storage/shared/Status.h"

namespace norvane::engine {

class CommandEntry;
class ProxyLFCB;

// The profile right to keep lists.
inline constexpr uint32_t kRightKeepLists = 64;

// C_KEEP (wire offsets): 18 the bitmap conversation (none when it does not
// exist), 22 the options (bit 0: add to the records the list has), 30 the
// word, zero-terminated; flag bit value 1: the word is UTF-8.
inline constexpr uint32_t kKeepBitmapOffset = 18;
inline constexpr uint32_t kKeepOptionsOffset = 22;
inline constexpr uint32_t kKeepWordOffset = 30;
inline constexpr uint32_t kKeepOptionAddToList = 1;

// 0 when the list was stored, else why not (35 without the right, 245
// without a format file or a word, 34 for a word that makes no term, or the
// store's status).
Status KeepRecords(ProxyLFCB& database, const CommandEntry& entry);

}  // namespace norvane::engine
