#pragma once
// The compiled resources of a module (the .res form windres writes, embedded
// by norvane_resources in cmake/Resources.cmake) and the finding and loading
// of resources and strings through them.
//
// The .res form is a sequence of entries, each DWORD-aligned:
//   DataSize (4), HeaderSize (4), Type, Name, padding to 4,
//   DataVersion (4), MemoryFlags (2), LanguageId (2), Version (4),
//   Characteristics (4), then DataSize bytes of data, padding to 4.
// Type and Name are either 0xFFFF followed by a 16-bit number, or a
// NUL-terminated UTF-16 name. An entry of type 0 (the empty one windres puts
// first) carries nothing. Names compare without regard to ASCII case.
//
// String tables are resources of type 6 (kResourceString) named by block:
// string n lives in block n / 16 + 1 as the (n % 16)th of 16 counted UTF-16
// strings (a 16-bit length, then that many characters; length 0: absent).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/core/PlatformStatus.h"

namespace norvane {

// Resource types by number.
inline constexpr std::uint16_t kResourceCursor = 1;
inline constexpr std::uint16_t kResourceBitmap = 2;
inline constexpr std::uint16_t kResourceIcon = 3;
inline constexpr std::uint16_t kResourceMenu = 4;
inline constexpr std::uint16_t kResourceDialog = 5;
inline constexpr std::uint16_t kResourceString = 6;
inline constexpr std::uint16_t kResourceAccelerator = 9;
inline constexpr std::uint16_t kResourceGroupCursor = 12;
inline constexpr std::uint16_t kResourceGroupIcon = 14;

// Any language: find() then takes the first entry of the type and name.
inline constexpr std::uint16_t kAnyLanguage = 0xFFFF;

// A resource type or name: a number, or a name when the text is not empty.
struct ResourceId {
  std::uint16_t number = 0;
  std::u16string name;

  ResourceId() = default;
  ResourceId(std::uint16_t n) : number(n) {}  // NOLINT: numbers stand for ids
  explicit ResourceId(std::u16string text) : name(std::move(text)) {}
  bool isName() const { return !name.empty(); }
  bool matches(const ResourceId& other) const;
};

struct ResourceEntry {
  ResourceId type;
  ResourceId name;
  std::uint16_t language = 0;
  std::string_view bytes;  // inside the data the ResourceData was read from
};

// The index of one module's resources. The entries point into the bytes it
// was read from, which must outlive it (embedded bytes live for the run).
class ResourceData {
 public:
  // Reads every entry; kPlatformDamaged when a length, a name or padding
  // runs past the bytes (nothing is kept then).
  [[nodiscard]] static PlatformStatus read(std::string_view bytes, ResourceData* out);

  const std::vector<ResourceEntry>& entries() const { return entries_; }

  // The resource of that type and name in that language, else (whatever the
  // language asked) the first of that type and name; null when none.
  const ResourceEntry* find(const ResourceId& type, const ResourceId& name,
                            std::uint16_t language = kAnyLanguage) const;

  // String n of the string tables: kPlatformOk with the text (which may
  // hold any characters), kPlatformNotFound when no block holds it or its
  // length is 0, kPlatformDamaged when the block's counts run past it.
  [[nodiscard]] PlatformStatus string(std::uint32_t id, std::u16string* text,
                                      std::uint16_t language = kAnyLanguage) const;

 private:
  std::vector<ResourceEntry> entries_;
};

// A module's resources as the finding and loading calls take them; null is
// no module.
using ModuleHandle = const ResourceData*;

// The embedded resources between two symbols of norvane_resources, read
// once; a damaged blob gives an empty index (a build fault, not the user's).
const ResourceData& EmbeddedResources(const unsigned char* begin, const unsigned char* end);

// One image of an icon or cursor group resource (type 14 or 12): its size,
// colour depth and the number of its image resource (type 3 or 1).
struct IconGroupEntry {
  int width = 0;
  int height = 0;
  std::uint16_t bitCount = 0;
  std::uint16_t id = 0;
};

// The images a group names: a 6-byte header (0, kind, count), then 14 bytes
// an image. Icons give width and height a byte each (0 is 256); cursors a
// 16-bit width and twice the height. False when the bytes are too short.
bool ReadIconGroup(std::string_view group, bool icon, std::vector<IconGroupEntry>* entries);

// The wide LoadString: copies string id into buffer (at most size - 1
// characters, NUL-terminated) and returns the number copied; 0 with an
// empty buffer when the string does not exist. A size of 0 copies nothing.
int LoadStringW(ModuleHandle module, std::uint32_t id, char16_t* buffer, int size);

}  // namespace norvane
