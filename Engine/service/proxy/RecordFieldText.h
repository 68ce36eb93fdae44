#pragma once
// The field texts of a C_RECORD_SAVE as the database stores them: a text
// sent with two bytes per character {character, attribute} is narrowed to
// one byte per character, then brought into the database's encoding and
// kept as the record's pending value of the field.
//
// REQUIRES: the engine's main thread (the conversions use per-thread
// buffers).

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Engine/storage/shared/Status.h"

namespace norvane {
class DbRecord;
}

namespace norvane::engine {

// One byte per character: the character byte stays, a space becomes the
// separator 3, and a separator (2 to 7) is marked indexed (lowest bit
// clear) when the attribute's two low bits are 2, else not indexed.
std::vector<uint8_t> NarrowTwoByteText(const uint8_t* text, size_t characters);

// 8-bit text (Windows-1252, kind 3) or UTF-8 (utf8) in the encoding of
// text kind databaseKind (0 UTF-8, else the code-page kind).
std::vector<uint8_t> TextInDatabaseEncoding(const uint8_t* text, size_t length, bool utf8,
                                            int databaseKind);
// The same into *out, whose room it reuses.
void TextInDatabaseEncoding(const uint8_t* text, size_t length, bool utf8, int databaseKind,
                            std::vector<uint8_t>* out);

// Stores the text as the record's pending value of the field: 0, 255 when
// no memory is left.
Status StoreFieldText(DbRecord* record, uint16_t field, const uint8_t* text, size_t characters,
                      bool oneByte, bool utf8);

}  // namespace norvane::engine
