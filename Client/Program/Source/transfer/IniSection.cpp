/*
 * Keeps one settings section as its encoded byte block and decodes that block anew for each
 * lookup, so there is no second copy to keep in step. Bytes enter through setData, which refuses
 * what does not decode, or through setString, which decodes, edits and encodes again; send hands
 * the finished block to the connection. An index given to keyAt holds only until the next change
 * of the block.
 */
#include "Client/Program/Source/transfer/IniSection.h"

#include <strings.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "Client/Program/Source/serverlink/FormatFileConversation.h"
#include "Client/Program/Source/serverlink/LinkStatus.h"
#include "Engine/service/shared/FormatMessages.h"

namespace norvane {
namespace {

bool SameKey(const std::string& a, const std::string& b) {
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

std::vector<wire::SettingsItem> ItemsOf(const std::vector<std::uint8_t>& block) {
  std::optional<std::vector<wire::SettingsItem>> items =
      wire::DecodeSettingsItems(block.data(), block.size());
  return items ? std::move(*items) : std::vector<wire::SettingsItem>();
}

}  // namespace

bool IsSectionBlock(const std::uint8_t* bytes, std::size_t length) {
  // Zero length passes before the pointer is looked at, so null with no bytes counts as an empty
  // section.
  return length == 0 || (bytes != nullptr && wire::DecodeSettingsItems(bytes, length).has_value());
}

Status IniSection::setData(const std::uint8_t* bytes, std::size_t length) {
  if (!IsSectionBlock(bytes, length)) return kStatusDamagedFormat;
  block_.assign(bytes, bytes + length);
  return kStatusOk;
}

int IniSection::count() const { return static_cast<int>(ItemsOf(block_).size()); }

std::string IniSection::keyAt(int index) const {
  const std::vector<wire::SettingsItem> items = ItemsOf(block_);
  return index >= 0 && static_cast<std::size_t>(index) < items.size()
             ? items[static_cast<std::size_t>(index)].key
             : std::string();
}

std::string IniSection::getString(const std::string& key) {
  for (const wire::SettingsItem& item : ItemsOf(block_)) {
    if (SameKey(item.key, key)) return std::string(item.value.begin(), item.value.end());
  }
  return std::string();
}

std::size_t IniSection::getString(const std::string& key, const char* fallback, char* buffer,
                                  std::size_t size) {
  std::string value = getString(key);
  if (value.empty()) value = fallback != nullptr ? fallback : "";
  if (buffer == nullptr || size == 0) return 0;
  // One byte is held back for the terminator: a 5-byte value and a buffer of 4 copy 3 bytes and
  // return 3.
  const std::size_t n = std::min(value.size(), size - 1);
  std::memcpy(buffer, value.data(), n);
  buffer[n] = '\0';
  return n;
}

int IniSection::getInt(const std::string& key, int fallback) {
  const std::string value = getString(key).substr(0, kMostNumberCharacters);
  if (value.empty()) return fallback;
  // Parsing stops at the first character that cannot belong to the number: "12 pt" gives 12, and
  // "abc" gives 0, not the fallback, which stands in for a missing or empty value.
  return static_cast<int>(std::strtoll(value.c_str(), nullptr, 10));
}

bool IniSection::setString(const std::string& key, const std::string& value) {
  if (key.empty()) {
    block_.clear();
    return true;
  }
  if (key.size() > kMostKeyLength) return false;
  std::vector<wire::SettingsItem> items = ItemsOf(block_);
  // Every entry that matches goes, duplicates included, and the new one is added at the end:
  // setting "b" in A, B, C leaves A, C, b. With an empty value nothing is added, which deletes the
  // key.
  items.erase(
      std::remove_if(items.begin(), items.end(),
                     [&](const wire::SettingsItem& item) { return SameKey(item.key, key); }),
      items.end());
  if (!value.empty()) items.push_back({key, std::vector<std::uint8_t>(value.begin(), value.end())});
  block_ = wire::EncodeSettingsItems(items);
  return true;
}

Status IniSection::send(RFORMATFILE* connection, const char* section) const {
  if (connection == nullptr) return kStatusNoServer;
  return connection->sendIniSection(section, block_.data(), block_.size());
}

}  // namespace norvane
