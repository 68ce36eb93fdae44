#pragma once
// IniSection: an in-memory copy of one section of a database's named
// settings as the server keeps it, one byte block of entries: a key length
// byte k (at most 99), the k key bytes, a zero byte, a 32-bit
// little-endian value length v and the v value bytes. Keys compare
// without regard to case; an empty value is no entry. A transfer
// specification keeps its mapping and options in one.
//
// Reference counted (one reference at creation). REQUIRES: the frame thread.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Client/Program/Source/transfer/FieldMapping.h"
#include "Engine/storage/shared/Status.h"

namespace norvane {

class RFORMATFILE;

class IniSection final : public MappingSection {
 public:
  static constexpr std::size_t kMostKeyLength = 99;
  // getInt reads at most this many characters of a value.
  static constexpr std::size_t kMostNumberCharacters = 19;

  static IniSection* create() { return new IniSection; }
  void addRef() { ++references_; }
  void release() {
    if (--references_ == 0) delete this;
  }

  // The block replaced by a copy of the bytes: 0, or kStatusDamagedFormat
  // (the block kept as it was) when an entry's lengths run past them.
  [[nodiscard]] Status setData(const std::uint8_t* bytes, std::size_t length);
  const std::vector<std::uint8_t>& data() const { return block_; }

  int count() const;
  std::string keyAt(int index) const;

  int getInt(const std::string& key, int fallback) override;
  std::string getString(const std::string& key) override;
  // The value, or fallback when it is missing or empty, cut to size - 1
  // bytes and terminated; its length.
  std::size_t getString(const std::string& key, const char* fallback, char* buffer,
                        std::size_t size);
  // An empty key empties the whole block; a key longer than 99 fails.
  bool setString(const std::string& key, const std::string& value) override;

  // The whole block stored as the named section (C_INIDATA_SET_SECTION):
  // 0, 245 without a connection, 255 or 243.
  [[nodiscard]] Status send(RFORMATFILE* connection, const char* section) const;

 private:
  IniSection() = default;
  ~IniSection() = default;

  std::vector<std::uint8_t> block_;
  int references_ = 1;
};

// True when the bytes are whole entries of a section block.
bool IsSectionBlock(const std::uint8_t* bytes, std::size_t length);

}  // namespace norvane
