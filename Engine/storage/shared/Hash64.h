#pragma once
// The system's 64-bit shift-register hash. Its start value and feedback
// constant are fixed for engine and client alike: hashes are stored in
// database files, so changing either breaks every stored hash.

#include <cstdint>

namespace norvane {

// Each input byte enters the state and is followed by 8 steps; 64 steps
// end the hash. Writes 8 bytes to out8.
void HashBytes64(std::uint8_t* out8, const void* bytes, std::int64_t count);
// The same with one step per input byte.
void HashBytes64Fast(std::uint8_t* out8, const void* bytes, std::int64_t count);
// Byte 3 of HashBytes64 over a C text without its terminator.
std::uint8_t HashNameByte(const char* name);

// The check constants, as the 8 state bytes b0..b7.
extern const std::uint8_t kHash64StartValue[8];
extern const std::uint8_t kHash64Feedback[8];

}  // namespace norvane
