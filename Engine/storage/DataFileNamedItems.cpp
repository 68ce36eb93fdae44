/*
 * Carries the named-item interface over to the profile calls on one data file and turns their
 * counts and booleans into Status values. Values travel as bytes with a length, while section and
 * key names go as C strings and so end at their first zero byte.
 */
#include "Engine/storage/DataFileNamedItems.h"

#include <cstring>

#include "Engine/storage/NamedItems.h"

namespace norvane {

namespace {
constexpr uint32_t kValueBytes = 255;  // a value is one item
constexpr uint32_t kSectionNameBytes = 256;
}  // namespace

Status DataFileNamedItems::readNamedItem(const std::string& section, const std::string& key,
                                         std::string* value) {
  uint8_t buffer[kValueBytes];
  const uint32_t n = DbGetProfileBinary(file_, section.c_str(), key.c_str(), buffer, sizeof buffer);
  if (n == 0) return kStatusAbsent;
  value->assign(reinterpret_cast<const char*>(buffer), n);
  return kStatusOk;
}

Status DataFileNamedItems::writeNamedItem(const std::string& section, const std::string& key,
                                          const std::string& value) {
  const bool written = DbWriteProfileBinary(file_, section.c_str(), key.c_str(),
                                            reinterpret_cast<const uint8_t*>(value.data()),
                                            static_cast<uint32_t>(value.size()));
  return written ? kStatusOk : kStatusWriteFailure;
}

Status DataFileNamedItems::nextSectionName(const std::string& name, std::string* next) {
  char buffer[kSectionNameBytes] = {};
  // The copy stops one byte short of the zeroed buffer, so a longer name is cut to 255 characters
  // and still ends in zero.
  std::strncpy(buffer, name.c_str(), sizeof buffer - 1);
  if (!DbNextSectionName(buffer, sizeof buffer, file_)) return kStatusAbsent;
  *next = buffer;
  return kStatusOk;
}

}  // namespace norvane
