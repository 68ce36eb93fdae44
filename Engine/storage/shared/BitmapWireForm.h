#pragma once
// The packed form of a record bitmap, the one form in which bitmaps travel
// between engine and client in both directions (S_BITMAP_DATA,
// S_FINAL_BITMAP_DATA, C_BITMAP_DATA, S_RECORDS_ADDED) and in which the
// client keeps them in workspace files.
//
// Body, little-endian:
//   0  32-bit  S   size of the unpacked bitmap in 16-bit words
//   4  16-bit  L0  number of leading literal words
//   6  16-bit x P  packed words: L0 literals, then groups
// A group is {16-bit R, 16-bit L, L literals}: the word written just before
// the group is repeated R more times, then the L literals follow. Runs hold
// at most kMaxRunWords words; a stretch of more than kMaxLiteralWords
// literals is split by an empty group {0, L}. Body length: 6 + 2P bytes.
//
// Every refusal of outside bytes gives 255, the status a failed unpack has
// always reported to its peer, and happens before anything is allocated.

#include <cstddef>
#include <cstdint>

#include "Engine/storage/shared/RecordBitmap.h"
#include "Engine/storage/shared/Status.h"

namespace norvane {

inline constexpr size_t kBitmapBodySizeOffset = 0;
inline constexpr size_t kBitmapBodyLeadingOffset = 4;
inline constexpr size_t kBitmapBodyWordsOffset = 6;
inline constexpr size_t kBitmapBodyHeadSize = 6;

inline constexpr uint32_t kMaxRunWords = 65530;
inline constexpr uint32_t kMaxLiteralWords = 65535;

// Where the 32-bit body length stands in the messages that carry a body;
// the body follows it.
inline constexpr size_t kBitmapReplyLengthOffset = 14;    // S_BITMAP_DATA, S_FINAL_BITMAP_DATA
inline constexpr size_t kBitmapRequestLengthOffset = 18;  // C_BITMAP_DATA

// Largest bitmap a receiver accepts unless told otherwise: 64 MiB of words,
// records 0 to 536,870,911.
inline constexpr uint32_t kBitmapMemoryCapWords = uint32_t{1} << 25;

struct BitmapBodyHeader {
  uint32_t sizeWords = 0;
  uint16_t leadingLiterals = 0;
  uint32_t packedWords = 0;
};

// Largest bitmap, in words, that records of a record-number width of 2, 3
// or 4 bytes can need (the growth series rounds it up), capped at
// `memoryCapWords`. Other widths are treated as 4.
uint32_t BitmapWordLimit(int recordNumberWidth, uint32_t memoryCapWords = kBitmapMemoryCapWords);

// Most packed words that the encoder can make of a bitmap of `sizeWords`
// words: the words themselves plus one empty group per 65,535 literals.
uint64_t MaxPackedWords(uint32_t sizeWords);

// Packs the bitmap's words in place: afterwards the word array starts with
// the P packed words and is no longer a valid bitmap (discard it or unpack
// it). When the split of long literal stretches needs more room than the
// words, the array is grown first. 0, or 255 when that growth fails (the
// bitmap is then unchanged).
Status PackBitmapWords(RecordBitmap* bitmap, uint16_t* leadingLiterals, uint32_t* packedWords);

// Unpacks P packed words that lie at the start of the bitmap's array in
// place; output stops at the capacity and the words after it are zeroed.
// 255 for a stream that does not hold together (a group before any literal,
// literal counts beyond the P words, P beyond the capacity) or when memory
// runs out; the bitmap is then cleared.
Status UnpackBitmapWords(RecordBitmap* bitmap, uint16_t leadingLiterals, uint32_t packedWords);

// Sending. With a null destination: fills the header and returns the body
// length 6 + 2P; the bitmap is left as it is. With a destination of that
// many bytes: writes the body and returns 0.
// REQUIRES: the bitmap is unchanged between the two calls.
uint32_t PackBitmapBody(uint8_t* destination, BitmapBodyHeader* header, const RecordBitmap* bitmap);

// The longest body a bitmap of `sizeWords` words packs to.
uint64_t MaxBitmapBodyBytes(uint32_t sizeWords);

// Sending in one pass: writes the body PackBitmapBody would write into
// `destination`, which has room for MaxBitmapBodyBytes of the bitmap's
// word count, and returns its length 6 + 2P.
uint32_t PackBitmapBodyOnce(uint8_t* destination, const RecordBitmap* bitmap);

// The same over a plain byte array viewed as byteCount >> 1 little-endian
// words (an odd last byte is left out).
uint32_t PackByteBitmapBody(uint8_t* destination, BitmapBodyHeader* header, const uint8_t* bytes,
                            uint32_t byteCount);

// Receiving: replaces the bitmap's contents with the set the body
// describes, in a capacity of at least max(S, 8) words (exactly that when
// it grows, so that a bitmap sent on keeps its size). A body shorter than 6
// bytes is the empty set; an odd last byte is ignored. Refused with 255, the bitmap left empty and
// nothing allocated, when S exceeds `maxWords`, the packed word count cannot come from a bitmap of
// S words, the stream starts with a group, a literal count reaches beyond the body, or the words
// described exceed S. 255 also when memory runs out.
Status ReadBitmapBody(RecordBitmap* bitmap, const uint8_t* body, size_t bodyLength,
                      uint32_t maxWords = BitmapWordLimit(4));

// Finds the body of a message whose 32-bit body length stands at
// `lengthOffset`, the body following it. 255 when the length field or the
// body reaches beyond the message.
Status LocateBitmapBody(const uint8_t* message, size_t messageLength, size_t lengthOffset,
                        const uint8_t** body, uint32_t* bodyLength);

}  // namespace norvane
