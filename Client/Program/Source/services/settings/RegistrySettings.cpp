/*
 * Stores settings as registry values and reads them back with a fallback for whatever is absent or
 * unsuitable. A settings call builds the full path from its subkey, opens or creates the key
 * through a guard object, and relies on the guard to close it on every return. Names and 8-bit
 * texts are converted on the way to the registry, and strings are stored as UTF-16 bytes. Large
 * blocks are spread over numbered values, which the reader first measures and then joins. The last
 * two readers accept any root and bypass the guard.
 */
#include "Client/Program/Source/services/settings/RegistrySettings.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "Client/Program/Source/services/text/AnsiText.h"
#include "Client/Program/Source/services/text/SmallHelpers.h"
#include "Platform/core/Registry.h"
#include "Platform/core/Utf16Text.h"

namespace norvane {
namespace {

// The longest path fills this exactly: 28 characters of program key, one backslash, 70 of subkey
// and the final zero make 100.
constexpr std::uint32_t kPathBufferBytes = 100;
constexpr std::uint32_t kNumberBufferBytes = 20;

// An open key below the program key that closes itself; open() is false
// when the key is missing (read) or cannot be made (write).
class SettingsKey {
 public:
  // Only a key whose opening succeeded is closed. The object belongs to one call and is not meant
  // to be copied, since a copy would close the same key again.
  ~SettingsKey() {
    if (open_) registry::CloseKey(key_);
  }
  registry::Result openForRead(const char* subkey) { return open(subkey, false); }
  registry::Result create(const char* subkey) { return open(subkey, true); }
  registry::Key key() const { return key_; }

 private:
  registry::Result open(const char* subkey, bool create) {
    char path[kPathBufferBytes];
    // An overlong subkey stops here, before the registry is touched. Readers treat this result
    // like a missing key, and writers that return a result pass it on.
    if (!SettingsKeyPath(subkey, path, sizeof path)) return registry::kInvalidParameter;
    const std::string utf8 = AnsiToUtf8Text(path);
    const registry::Result result = create
                                        ? registry::CreateKey(registry::kCurrentUser, utf8, &key_)
                                        : registry::OpenKey(registry::kCurrentUser, utf8, &key_);
    open_ = result == registry::kSuccess;
    return result;
  }

  registry::Key key_ = 0;
  bool open_ = false;
};

// A null name becomes the empty name, which stands for the key's unnamed value.
std::u16string WideName(const char* name) {
  return name != nullptr ? AnsiToUtf16Text(name) : std::u16string();
}

// Deleting a value that is not there is success.
registry::Result DeleteIfPresent(registry::Key key, const char* name) {
  const registry::Result result =
      registry::DeleteValue(key, name != nullptr ? AnsiToUtf8Text(name) : std::string());
  return result == registry::kFileNotFound ? registry::kSuccess : result;
}

registry::Result WriteWideText(registry::Key key, std::u16string_view name,
                               std::u16string_view text) {
  // The two zero bytes are one UTF-16 zero, so "ab" is stored as 6 bytes.
  const std::string bytes = Utf16ToBytes(text) + std::string(2, '\0');
  return registry::SetValueW(key, name, registry::kRegSz, bytes.data(),
                             static_cast<std::uint32_t>(bytes.size()));
}

// A value's stored UTF-16 text up to its first zero, and its type; false
// when it cannot be read.
bool QueryStoredText(registry::Key key, std::u16string_view name, std::uint32_t* type,
                     std::u16string* text) {
  std::uint32_t size = 0;
  // The first query passes no buffer and only learns the type and size; the second fetches the
  // bytes into a block of that size.
  if (registry::QueryValueW(key, name, type, nullptr, &size) != registry::kSuccess) return false;
  std::string bytes(size, '\0');
  if (registry::QueryValueW(key, name, type, bytes.data(), &size) != registry::kSuccess) {
    return false;
  }
  // The second query sets size again, so the block is cut to what was really delivered.
  bytes.resize(size);
  *text = BytesToUtf16(bytes);
  // This drops the stored terminator and whatever follows it. A text stored without a terminator
  // is kept whole.
  const std::size_t zero = text->find(u'\0');
  if (zero != std::u16string::npos) text->resize(zero);
  return true;
}

// The REG_SZ text of a value; false when the value is missing, of another
// type or holds more than limit units with its zero.
bool ReadWideText(registry::Key key, std::u16string_view name, std::size_t limit,
                  std::u16string* text) {
  std::uint32_t type = 0;
  std::u16string units;
  // The limit counts the final zero: with a limit of 20, a text of 19 units passes and one of 20
  // does not.
  if (!QueryStoredText(key, name, &type, &units) || type != registry::kRegSz ||
      units.size() + 1 > limit) {
    return false;
  }
  *text = std::move(units);
  return true;
}

// size must be at least 1, because size - 1 would wrap around at 0; the callers return early for
// that case. Lengths count characters, not bytes: a length of 10 with a size of 4 copies 3
// characters and a zero.
template <typename Char>
std::uint32_t CopyCut(const Char* text, std::size_t length, Char* buffer, std::uint32_t size) {
  const std::size_t copied = length < size - 1 ? length : size - 1;
  std::memcpy(buffer, text, copied * sizeof(Char));
  buffer[copied] = Char{0};
  return static_cast<std::uint32_t>(copied);
}

// Chunk names as UTF-16, so that every read takes the stored bytes as
// they are, whatever the chunk's type.
std::u16string ChunkName(const char* name, int number) {
  char text[300];
  // Name "Data" and number 2 give "Data_2". Reading and writing both build names here, so the two
  // sides agree on the series.
  std::snprintf(text, sizeof text, "%s_%d", name != nullptr ? name : "", number);
  return AnsiToUtf16Text(text);
}

// The size of a chunk, 0 when it is missing.
std::uint32_t ChunkSize(registry::Key key, const std::u16string& name) {
  std::uint32_t size = 0;
  // A failed query and an empty value both give 0, so either one ends a series of chunks.
  if (registry::QueryValueW(key, name, nullptr, nullptr, &size) != registry::kSuccess) return 0;
  return size;
}

// %NAME% replaced by the variable's value; an unknown name or a lone '%'
// stays as it is.
std::u16string ExpandEnvironmentText(const std::u16string& text) {
  std::u16string out;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t open = text.find(u'%', at);
    const std::size_t close =
        open == std::u16string::npos ? std::u16string::npos : text.find(u'%', open + 1);
    // Without a second '%' no name can follow, so the rest is copied as it stands and the loop
    // ends.
    if (close == std::u16string::npos) {
      out.append(text, at, std::u16string::npos);
      break;
    }
    out.append(text, at, open - at);
    const std::string name = Utf16ToUtf8(text.substr(open + 1, close - open - 1));
    const char* value = name.empty() ? nullptr : std::getenv(name.c_str());
    if (value != nullptr) {
      // The value goes straight to the output and is not scanned again, so a '%' inside it is not
      // expanded.
      out += Utf8ToUtf16(value);
      at = close + 1;
    } else {
      // Only the opening '%' is passed over, so the closing one can still open the next name. In
      // "50%x%HOME%" with x unset, the scan goes on at "x", and the second '%' then begins %HOME%.
      out += u'%';
      at = open + 1;
    }
  }
  return out;
}

// The text of a REG_SZ or REG_EXPAND_SZ value (expanded) at any root.
bool ReadAnyRootText(registry::Key root, const char* path, const char* name, std::u16string* text) {
  registry::Key key = root;
  // Without a path the caller's root is used directly, and it must stay open; only a key opened
  // here is closed.
  const bool ownKey = path != nullptr;
  if (ownKey && registry::OpenKey(root, AnsiToUtf8Text(path), &key) != registry::kSuccess) {
    return false;
  }
  std::uint32_t type = 0;
  std::u16string units;
  const bool read = QueryStoredText(key, WideName(name), &type, &units);
  // The key is closed before the result is examined, so the returns below cannot leave it open.
  if (ownKey) registry::CloseKey(key);
  if (!read || (type != registry::kRegSz && type != registry::kRegExpandSz)) return false;
  *text = type == registry::kRegExpandSz ? ExpandEnvironmentText(units) : std::move(units);
  return true;
}

}  // namespace

bool SettingsKeyPath(const char* subkey, char* path, std::uint32_t size) {
  const char* name = subkey != nullptr ? subkey : "";
  if (std::strlen(name) > kMaxSettingsSubkeyLength) return false;
  const int length = std::snprintf(path, size, "%s\\%s", kProgramKeyPath, name);
  // snprintf returns the length the whole path needs, even when it had to cut it. A length equal
  // to size therefore means there was no room for the final zero.
  return length > 0 && static_cast<std::uint32_t>(length) < size;
}

std::uint32_t GetRegistryDword(const char* subkey, const char* name, std::uint32_t defaultValue) {
  SettingsKey key;
  if (key.openForRead(subkey) != registry::kSuccess) return defaultValue;
  const std::u16string wideName = WideName(name);
  std::uint32_t type = 0;
  std::uint32_t size = 0;
  // The type found here selects how the value is read: as raw bytes for a number, otherwise as
  // text.
  if (registry::QueryValueW(key.key(), wideName, &type, nullptr, &size) != registry::kSuccess) {
    return defaultValue;
  }
  if (type == registry::kRegDword) {
    std::uint8_t bytes[kNumberBufferBytes] = {};
    // Fewer than 4 bytes cannot form the number, and more than the buffer holds must not be read
    // into it. From 4 to 20 bytes, the first four count.
    if (size < 4 || size > kNumberBufferBytes ||
        registry::QueryValueW(key.key(), wideName, &type, bytes, &size) != registry::kSuccess) {
      return defaultValue;
    }
    // The lowest byte comes first whatever the machine's own order: the bytes 0x10, 0x27, 0, 0
    // give 0x2710, which is 10000.
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
           static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
  }
  // The text with its zero must fit the 20-byte buffer of the 8-bit read.
  std::u16string text;
  if (!ReadWideText(key.key(), wideName, kNumberBufferBytes, &text)) return defaultValue;
  std::string ansi = Utf16ToAnsiText(text);
  char* trimmed = ansi.data();
  // The trim works on the string's own buffer. The string's size is not used after this; the
  // conversion goes by the final zero.
  TrimSpaces(trimmed);
  char* end = nullptr;
  long value = std::strtol(trimmed, &end, 10);
  // A number beyond 32 bits saturates, as the 32-bit conversion does.
  if (value > INT32_MAX) value = INT32_MAX;
  if (value < INT32_MIN) value = INT32_MIN;
  // A zero result is ambiguous, so the end pointer decides. "12abc" gives 12 and "0" gives 0, but
  // "abc" stops at its first letter and gives the default. "-1" comes back as 4294967295.
  if (value != 0 || *end == '\0')
    return static_cast<std::uint32_t>(static_cast<std::int32_t>(value));
  return defaultValue;
}

registry::Result SetRegistryDword(const char* subkey, const char* name, std::uint32_t value,
                                  std::uint32_t defaultValue) {
  SettingsKey key;
  const registry::Result created = key.create(subkey);
  if (created != registry::kSuccess) return created;
  // The key has been created by now, so writing a default can leave an empty key behind.
  if (value == defaultValue) return DeleteIfPresent(key.key(), name);
  // Low byte first, the order in which GetRegistryDword puts the number together.
  const std::uint8_t bytes[4] = {
      static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
      static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
  return registry::SetValueW(key.key(), WideName(name), registry::kRegDword, bytes, 4);
}

bool ReadSettingsText(const char* subkey, const char* name, std::string* text) {
  SettingsKey key;
  std::u16string wide;
  // SIZE_MAX lifts the length limit; callers with a fixed buffer compare the length themselves.
  if (key.openForRead(subkey) != registry::kSuccess ||
      !ReadWideText(key.key(), WideName(name), SIZE_MAX, &wide)) {
    return false;
  }
  *text = Utf16ToAnsiText(wide);
  return true;
}

registry::Result WriteSettingsText(const char* subkey, const char* name, const char* text) {
  SettingsKey key;
  const registry::Result created = key.create(subkey);
  if (created != registry::kSuccess) return created;
  // Null must be handled before the conversion below, which needs a real text. An empty text is
  // different: it is stored as a value.
  if (text == nullptr) return DeleteIfPresent(key.key(), name);
  return WriteWideText(key.key(), WideName(name), AnsiToUtf16Text(text));
}

std::uint32_t GetRegistryString(const char* subkey, const char* name, const char* defaultText,
                                char* buffer, std::uint32_t size) {
  if (size == 0 || buffer == nullptr) return 0;
  std::string text;
  // A stored text that is too long is replaced by the default, not cut: with size 5, "abcde" needs
  // 6 bytes and is passed over. Only the default itself may be cut by CopyCut.
  if (ReadSettingsText(subkey, name, &text) && text.size() + 1 <= size) {
    return CopyCut(text.data(), text.size(), buffer, size);
  }
  const char* fallback = defaultText != nullptr ? defaultText : "";
  return CopyCut(fallback, std::strlen(fallback), buffer, size);
}

std::uint32_t GetRegistryStringW(const char16_t* subkey, const char16_t* name,
                                 const char16_t* defaultText, char16_t* buffer,
                                 std::uint32_t size) {
  if (size == 0 || buffer == nullptr) return 0;
  // The subkey goes through 8-bit text so that both variants share one path builder. The value
  // name stays UTF-16.
  const std::string ansiSubkey = Utf16ToAnsiText(subkey != nullptr ? subkey : u"");
  SettingsKey key;
  std::u16string text;
  // size counts UTF-16 units here and serves as the limit, so a text that is accepted always fits
  // the buffer whole.
  if (key.openForRead(ansiSubkey.c_str()) == registry::kSuccess &&
      ReadWideText(key.key(), name != nullptr ? name : u"", size, &text)) {
    return CopyCut(text.data(), text.size(), buffer, size);
  }
  const char16_t* fallback = defaultText != nullptr ? defaultText : u"";
  return CopyCut(fallback, WideLength(fallback), buffer, size);
}

registry::Result SetRegistryString(const char* subkey, const char* name, const char* text,
                                   const char* defaultText) {
  // A null default counts as empty, so writing "" without a default deletes the value instead of
  // storing an empty one.
  const bool isDefault =
      text == nullptr || std::strcmp(text, defaultText != nullptr ? defaultText : "") == 0;
  return WriteSettingsText(subkey, name, isDefault ? nullptr : text);
}

registry::Result SetRegistryStringW(const char16_t* subkey, const char16_t* name,
                                    const char16_t* text, const char16_t* defaultText) {
  const std::string ansiSubkey = Utf16ToAnsiText(subkey != nullptr ? subkey : u"");
  SettingsKey key;
  const registry::Result created = key.create(ansiSubkey.c_str());
  if (created != registry::kSuccess) return created;
  const std::u16string_view wideName = name != nullptr ? name : u"";
  // The views compare the contents; comparing the bare pointers would only tell whether both are
  // the same array.
  if (text == nullptr || std::u16string_view(text) ==
                             std::u16string_view(defaultText != nullptr ? defaultText : u"")) {
    // The name is already UTF-16 and goes directly to UTF-8. DeleteIfPresent expects an 8-bit
    // name, so its rule that a missing value is success is repeated here.
    const registry::Result result = registry::DeleteValue(key.key(), Utf16ToUtf8(wideName));
    return result == registry::kFileNotFound ? registry::kSuccess : result;
  }
  return WriteWideText(key.key(), wideName, text);
}

void GetRegistryBinary(const char* subkey, const char* name, std::uint8_t** block,
                       std::uint32_t* size) {
  *block = nullptr;
  *size = 0;
  SettingsKey key;
  if (key.openForRead(subkey) != registry::kSuccess) return;
  const std::u16string wideName = WideName(name);
  std::uint32_t length = 0;
  // No type is asked for, so a value of any type is returned as its raw bytes.
  if (registry::QueryValueW(key.key(), wideName, nullptr, nullptr, &length) != registry::kSuccess ||
      length == 0) {
    return;
  }
  auto* bytes = static_cast<std::uint8_t*>(std::malloc(length));
  if (bytes == nullptr) return;
  // length goes in as the room available and comes back as the bytes read. On failure the block is
  // freed here, and the caller keeps the null and 0 set at the start.
  if (registry::QueryValueW(key.key(), wideName, nullptr, bytes, &length) != registry::kSuccess) {
    std::free(bytes);
    return;
  }
  *block = bytes;
  *size = length;
}

registry::Result SetRegistryBinary(const char* subkey, const char* name, const void* data,
                                   std::uint32_t size) {
  SettingsKey key;
  const registry::Result created = key.create(subkey);
  if (created != registry::kSuccess) return created;
  if (size == 0) {
    DeleteIfPresent(key.key(), name);
  } else {
    registry::SetValueW(key.key(), WideName(name), registry::kRegBinary, data, size);
  }
  return registry::kSuccess;
}

void GetRegistryChunked(const char* subkey, const char* name, std::uint8_t** block,
                        std::uint32_t* size) {
  *block = nullptr;
  *size = 0;
  SettingsKey key;
  if (key.openForRead(subkey) != registry::kSuccess) return;
  // The sum is kept in 64 bits so that it can pass the 32-bit limit and be caught, instead of
  // wrapping to a small size.
  std::uint64_t total = 0;
  // The first pass only measures. Numbers start at 1 and a gap ends the series: with chunks 1, 2
  // and 4 present, chunk 4 is not counted.
  for (int number = 1;; ++number) {
    const std::uint32_t chunk = ChunkSize(key.key(), ChunkName(name, number));
    if (chunk == 0) break;
    total += chunk;
    if (total > UINT32_MAX) return;
  }
  if (total == 0) return;
  auto* bytes = static_cast<std::uint8_t*>(std::malloc(total));
  if (bytes == nullptr) return;
  std::uint32_t read = 0;
  for (int number = 1; read < total; ++number) {
    // The room passed is what is left of the block, not the size measured earlier, because a chunk
    // may have changed since the first pass.
    std::uint32_t room = static_cast<std::uint32_t>(total - read);
    if (registry::QueryValueW(key.key(), ChunkName(name, number), nullptr, bytes + read, &room) !=
            registry::kSuccess ||
        room == 0) {
      break;
    }
    // room now holds the bytes delivered, so the next chunk follows directly. If the series breaks
    // off early, the returned size covers only what was read.
    read += room;
  }
  *block = bytes;
  *size = read;
}

void SetRegistryChunked(const char* subkey, const char* name, const void* data,
                        std::uint32_t size) {
  SettingsKey key;
  if (key.create(subkey) != registry::kSuccess) return;
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  int number = 1;
  // A block of 2000 bytes is written from offsets 0, 800 and 1600 as chunks of 800, 800 and 400,
  // which leaves number at 4.
  for (std::uint32_t at = 0; at < size; at += kRegistryChunkBytes, ++number) {
    const std::uint32_t chunk = size - at < kRegistryChunkBytes ? size - at : kRegistryChunkBytes;
    registry::SetValueW(key.key(), ChunkName(name, number), registry::kRegBinary, bytes + at,
                        chunk);
  }
  // Chunks of an older, longer block would otherwise be read as its rest.
  for (;; ++number) {
    const std::u16string chunkName = ChunkName(name, number);
    if (ChunkSize(key.key(), chunkName) == 0) break;
    registry::DeleteValue(key.key(), Utf16ToUtf8(chunkName));
  }
}

SimpleString ReadRegistryText(registry::Key root, const char* path, const char* name, int* found) {
  // Cleared first, so the early return reports a failure. The flag lets a caller tell an empty
  // stored text from none at all.
  if (found != nullptr) *found = 0;
  std::u16string text;
  if (!ReadAnyRootText(root, path, name, &text)) return SimpleString();
  if (found != nullptr) *found = 1;
  return SimpleString(Utf16ToAnsiText(text).c_str());
}

SimpleWString ReadRegistryTextW(registry::Key root, const char* path, const char* name) {
  std::u16string text;
  if (!ReadAnyRootText(root, path, name, &text)) return SimpleWString();
  // The text stays UTF-16 here, so characters that have no 8-bit form are kept.
  return SimpleWString(text.c_str());
}

}  // namespace norvane
