/*
 * Turns clock readings into packed local dates and times; the two getters read the clock
 * separately, so a pair taken around midnight may not belong together.
 */
#include "Engine/storage/shared/PackedDate.h"

#include <time.h>

namespace norvane {

namespace {

struct tm localNow(long* milliseconds) {
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  struct tm local = {};
  localtime_r(&now.tv_sec, &local);
  if (milliseconds != nullptr) *milliseconds = now.tv_nsec / 1000000;
  return local;
}

}  // namespace

uint32_t PackedDateAt(int64_t seconds) {
  const time_t moment = static_cast<time_t>(seconds);
  struct tm local = {};
  localtime_r(&moment, &local);
  // tm counts years from 1900 and months from 0, so 5 March 2024 arrives as 124, 2, 5.
  return PackDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
}

uint32_t GetPackedDate() {
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  return PackedDateAt(now.tv_sec);
}

uint32_t GetPackedTime() {
  long milliseconds = 0;
  struct tm local = localNow(&milliseconds);
  // 987 milliseconds give 98, so the hundredths stay within 0 to 99.
  return PackTime(local.tm_hour, local.tm_min, local.tm_sec,
                  static_cast<uint32_t>(milliseconds / 10));
}

}  // namespace norvane
