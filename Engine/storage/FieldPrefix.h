#pragma once
// The field prefix that starts every word term of the word index. Field f
// is held as the value e: 27 for field 0, f + 1 for fields of 27 and up,
// else f, so that no prefix byte is 0 (special terms start with 0x00 and
// sort before every word term). A value up to 127 is one byte; a larger
// one is 0x80 | (e >> 7) followed by 0x80 | (e & 0x7F). Fields run from 0
// to 4,095 (values up to 4,096), so the terms of one field lie together
// and the fields follow in the order 1 to 26, 0, 27 and up.

#include <cstdint>

namespace norvane {

inline constexpr uint16_t kMaxIndexedField = 4095;
inline constexpr uint32_t kMaxFieldPrefixValue = 4096;
inline constexpr uint8_t kFieldPrefixPlaceholder = 0x80;
inline constexpr uint8_t kSpecialTermByte = 0x00;

// The prefix value of a field number, and the field a value stands for.
uint32_t FieldPrefixValue(uint16_t field);
uint16_t FieldOfPrefixValue(uint32_t value);

// Writes the prefix into a 2-byte buffer: for the one-byte form the first
// byte is the placeholder 0x80 and the prefix is the second. Returns 1 for
// the one-byte form, 0 for the two-byte form.
int EncodeFieldPrefix(uint8_t out[2], uint16_t field);

// The prefix bytes of a prefix value without placeholder; returns 1 or 2.
uint32_t PutFieldPrefixValue(uint8_t* out, uint32_t value);
// The same for a field number.
inline uint32_t PutFieldPrefix(uint8_t* out, uint16_t field) {
  return PutFieldPrefixValue(out, FieldPrefixValue(field));
}

// Reads the prefix at *key, advances *key and *length past it and returns
// its value; 0 for an empty key or a two-byte prefix cut short (nothing is
// consumed then).
uint32_t ReadFieldPrefixValue(const uint8_t** key, uint32_t* length);
// Reads a prefix as above and returns the field number it stands for.
uint16_t ReadFieldPrefix(const uint8_t** key, uint32_t* length);

}  // namespace norvane
