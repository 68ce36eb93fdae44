/*
 * Turns a compiled resource blob into an index of entries that view the original bytes, and
 * answers lookups by scanning that index in file order. Strings and icon groups are decoded on
 * demand from those bytes, each length being checked before the data behind it is read.
 * LoadStringW relies on ResourceData::string, which relies on find. Offsets are 64-bit, so adding
 * 32-bit sizes taken from the data cannot wrap past the bounds checks.
 */
#include "Platform/core/ResourceData.h"

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>

#include "Platform/core/ByteOrder.h"

namespace norvane {
namespace {

constexpr std::uint64_t kFixedHeaderTail = 16;  // DataVersion .. Characteristics
// 32 bytes: the two sizes, a type and a name in their 4-byte number form, and the fixed tail.
constexpr std::uint64_t kMinimumHeader = 8 + 4 + 4 + kFixedHeaderTail;
constexpr unsigned kStringsPerBlock = 16;

// 33 becomes 36, while 36 stays 36.
std::uint64_t AlignUp4(std::uint64_t n) { return (n + 3) & ~std::uint64_t{3}; }

char16_t FoldAscii(char16_t c) { return c >= u'a' && c <= u'z' ? c - 32 : c; }

// Reads a type or name field at offset within [0, limit); advances offset.
bool ReadId(std::string_view bytes, std::uint64_t limit, std::uint64_t& offset, ResourceId* id) {
  if (offset + 2 > limit) return false;
  const char16_t first = ReadLittleEndian<std::uint16_t>(bytes.data() + offset);
  if (first == 0xFFFF) {
    if (offset + 4 > limit) return false;
    id->number = ReadLittleEndian<std::uint16_t>(bytes.data() + offset + 2);
    offset += 4;
    return true;
  }
  // The offset has not moved yet, so the first unit is read again as the first character. If it is
  // 0 the name stays empty, and the id then counts as number 0.
  for (;;) {
    if (offset + 2 > limit) return false;
    const char16_t c = ReadLittleEndian<std::uint16_t>(bytes.data() + offset);
    offset += 2;
    if (c == 0) return true;
    id->name.push_back(c);
  }
}

}  // namespace

// A number never matches a name, even one spelling the same digits: 263 and u"263" differ.
bool ResourceId::matches(const ResourceId& other) const {
  if (isName() != other.isName()) return false;
  if (!isName()) return number == other.number;
  if (name.size() != other.name.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (FoldAscii(name[i]) != FoldAscii(other.name[i])) return false;
  }
  return true;
}

// Entries gather in a local vector that is moved to out only at the end, so a damaged blob leaves
// *out as it was. With a 32-byte header at offset 0 and 6 data bytes, the data spans 32 to 38 and
// the next entry starts at 40.
PlatformStatus ResourceData::read(std::string_view bytes, ResourceData* out) {
  std::vector<ResourceEntry> entries;
  const std::uint64_t total = bytes.size();
  std::uint64_t offset = 0;
  while (offset < total) {
    if (offset + kMinimumHeader > total) return kPlatformDamaged;
    const std::uint64_t dataSize = ReadLittleEndian<std::uint32_t>(bytes.data() + offset);
    const std::uint64_t headerSize = ReadLittleEndian<std::uint32_t>(bytes.data() + offset + 4);
    // The minimum also guarantees progress, since each pass then moves the offset on by at least
    // 32 bytes.
    if (headerSize < kMinimumHeader || offset + headerSize > total) return kPlatformDamaged;
    const std::uint64_t headerEnd = offset + headerSize;
    const std::uint64_t dataEnd = headerEnd + dataSize;
    if (dataEnd > total) return kPlatformDamaged;

    ResourceEntry entry;
    std::uint64_t field = offset + 8;
    if (!ReadId(bytes, headerEnd, field, &entry.type)) return kPlatformDamaged;
    if (!ReadId(bytes, headerEnd, field, &entry.name)) return kPlatformDamaged;
    field = AlignUp4(field);
    if (field + kFixedHeaderTail > headerEnd) return kPlatformDamaged;
    // The language follows DataVersion (4 bytes) and MemoryFlags (2 bytes).
    entry.language = ReadLittleEndian<std::uint16_t>(bytes.data() + field + 6);
    entry.bytes = bytes.substr(headerEnd, dataSize);
    if (entry.type.isName() || entry.type.number != 0) entries.push_back(std::move(entry));
    // The padding after the last entry may be missing.
    offset = AlignUp4(dataEnd);
  }
  out->entries_ = std::move(entries);
  return kPlatformOk;
}

// An exact language match returns at once; otherwise the first entry of that type and name,
// remembered on the way, is the fallback. The pointer refers into entries_, so it lasts only as
// long as this index is neither reassigned nor destroyed.
const ResourceEntry* ResourceData::find(const ResourceId& type, const ResourceId& name,
                                        std::uint16_t language) const {
  const ResourceEntry* first = nullptr;
  for (const ResourceEntry& entry : entries_) {
    if (!entry.type.matches(type) || !entry.name.matches(name)) continue;
    if (language == kAnyLanguage || entry.language == language) return &entry;
    if (!first) first = &entry;
  }
  return first;
}

PlatformStatus ResourceData::string(std::uint32_t id, std::u16string* text,
                                    std::uint16_t language) const {
  // Without this limit a large id would wrap in the cast below: 1048576 gives 65537, which becomes
  // block 1.
  if (id > 0xFFFF) return kPlatformNotFound;
  const ResourceEntry* block =
      find(kResourceString, static_cast<std::uint16_t>(id / kStringsPerBlock + 1), language);
  if (!block) return kPlatformNotFound;
  const std::string_view bytes = block->bytes;
  std::uint64_t offset = 0;
  // Strings have no offset table, so the earlier ones are skipped one by one. Id 4200 is in block
  // 263 at index 8, after eight skipped strings. The loop needs no end condition: it stops at the
  // wanted index, at most 15, or where the block runs out, which counts as damage.
  for (unsigned index = 0;; ++index) {
    if (offset + 2 > bytes.size()) return kPlatformDamaged;
    const std::uint64_t length = ReadLittleEndian<std::uint16_t>(bytes.data() + offset);
    offset += 2;
    if (offset + 2 * length > bytes.size()) return kPlatformDamaged;
    if (index == id % kStringsPerBlock) {
      if (length == 0) return kPlatformNotFound;
      text->clear();
      for (std::uint64_t i = 0; i < length; ++i) {
        text->push_back(ReadLittleEndian<std::uint16_t>(bytes.data() + offset + 2 * i));
      }
      return kPlatformOk;
    }
    offset += 2 * length;
  }
}

// The index is keyed by begin alone, so end matters only on the first call for a blob. The lock is
// held while reading, so concurrent callers wait for the finished index. Map entries are never
// removed, which keeps the returned reference valid after the lock is released.
const ResourceData& EmbeddedResources(const unsigned char* begin, const unsigned char* end) {
  static std::mutex mutex;
  static std::map<const unsigned char*, std::unique_ptr<ResourceData>> read;
  std::lock_guard lock(mutex);
  std::unique_ptr<ResourceData>& data = read[begin];
  if (!data) {
    data = std::make_unique<ResourceData>();
    const std::string_view bytes(reinterpret_cast<const char*>(begin),
                                 static_cast<std::size_t>(end - begin));
    if (ResourceData::read(bytes, data.get()) != kPlatformOk) *data = ResourceData();
  }
  return *data;
}

// Images are appended to whatever entries already holds, and both size checks come before the
// first append, so a refusal adds nothing. A count of 2 needs 6 + 2 * 14 = 34 bytes. The icon
// argument, not the kind word in the header, chooses how sides are read.
bool ReadIconGroup(std::string_view group, bool icon, std::vector<IconGroupEntry>* entries) {
  constexpr std::size_t kHeader = 6;
  constexpr std::size_t kEntry = 14;
  const auto u16 = [&](std::size_t at) {
    return ReadLittleEndian<std::uint16_t>(group.data() + at);
  };
  if (group.size() < kHeader || u16(0) != 0) return false;
  const std::uint16_t count = u16(4);
  if (kHeader + std::size_t{count} * kEntry > group.size()) return false;
  for (std::uint16_t i = 0; i < count; ++i) {
    const std::size_t at = kHeader + std::size_t{i} * kEntry;
    IconGroupEntry e;
    if (icon) {
      const auto side = [&](std::size_t offset) {
        const auto n = static_cast<std::uint8_t>(group[at + offset]);
        return n == 0 ? 256 : int{n};
      };
      e.width = side(0);
      e.height = side(1);
    } else {
      e.width = u16(at);
      // A stored cursor height of 64 means an image 32 high.
      e.height = u16(at + 2) / 2;
    }
    e.bitCount = u16(at + 6);
    e.id = u16(at + 12);
    entries->push_back(e);
  }
  return true;
}

int LoadStringW(ModuleHandle module, std::uint32_t id, char16_t* buffer, int size) {
  if (size <= 0 || !buffer) return 0;
  // Terminating first means that each failure below leaves an empty string.
  buffer[0] = 0;
  std::u16string text;
  if (!module || module->string(id, &text) != kPlatformOk) return 0;
  // One place is kept for the terminator: "Norvane" with size 5 is cut to "Norv" and returns 4,
  // and size 1 yields an empty string.
  const std::size_t count = std::min<std::size_t>(text.size(), static_cast<std::size_t>(size - 1));
  text.copy(buffer, count);
  buffer[count] = 0;
  return static_cast<int>(count);
}

}  // namespace norvane
