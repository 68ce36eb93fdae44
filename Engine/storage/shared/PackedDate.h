#pragma once
// Packed dates and times as stored and sent:
//   date = year << 16 | month << 8 | day
//   time = hour << 24 | minute << 16 | second << 8 | hundredths

#include <cstdint>

namespace norvane {

constexpr uint32_t PackDate(uint32_t year, uint32_t month, uint32_t day) {
  return year * 65536 + month * 256 + day;
}

constexpr uint32_t PackTime(uint32_t hour, uint32_t minute, uint32_t second, uint32_t hundredths) {
  return hour * 16777216 + minute * 65536 + second * 256 + hundredths;
}

// The local date of a moment given in seconds since 1970, packed.
uint32_t PackedDateAt(int64_t seconds);

// The current local date and time, packed.
uint32_t GetPackedDate();
uint32_t GetPackedTime();

}  // namespace norvane
