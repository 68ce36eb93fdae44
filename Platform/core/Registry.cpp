/*
 * Implements key and value operations on trees of KeyNode objects, one tree to a hive. Apart from
 * CloseKey and HivePath, the calls end up in ReadKey or ChangeKey, which resolve a key and path to
 * a Location and run a lambda on the node found there, inside store::Read or store::Change. A
 * lambda that alters the tree reports it through changed. String data is stored as UTF-16 bytes:
 * narrow calls convert on the way in and out, W calls pass the bytes through. Maps are keyed by
 * folded names, and each entry keeps its original spelling beside that.
 */
#include "Platform/core/Registry.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "Platform/core/RegistryStore.h"
#include "Platform/core/Utf16Text.h"

namespace norvane::registry {
namespace {

using store::Location;

// Value names are kept as valid UTF-8.
std::string CleanName(std::string_view name) { return Utf16ToUtf8(Utf8ToUtf16(name)); }

// The limit counts UTF-16 units, not bytes: a two-byte UTF-8 letter counts as 1, a character
// outside the basic plane as 2.
bool NameTooLong(std::string_view name) { return Utf8ToUtf16(name).size() > kMaxValueNameLength; }

// The value's data as a narrow call gives it.
std::string NarrowData(const Value& value) {
  // Conversion changes the size of a string, so the sizes a narrow caller sees must come from this
  // result and not from value.data.
  if (!IsStringType(value.type)) return value.data;
  return Utf16ToUtf8(BytesToUtf16(value.data));
}

// Copies data out under the size protocol of QueryValue.
Result CopyOut(std::string_view bytes, std::uint32_t type, std::uint32_t* typeOut, void* data,
               std::uint32_t* size) {
  // Set before the checks, so the caller learns the type even when the buffer is missing or too
  // small.
  if (typeOut != nullptr) *typeOut = type;
  if (data != nullptr && size == nullptr) return kInvalidParameter;
  if (size == nullptr) return kSuccess;
  // The room must be read before *size is overwritten. With 10 bytes of data and room for 4, *size
  // becomes 10, nothing is copied and kMoreData tells the caller to retry.
  const std::uint32_t room = *size;
  *size = static_cast<std::uint32_t>(bytes.size());
  if (data == nullptr) return kSuccess;
  if (bytes.size() > room) return kMoreData;
  if (!bytes.empty()) std::memcpy(data, bytes.data(), bytes.size());
  return kSuccess;
}

// Runs a reader on the key at path below key.
template <class F>
Result ReadKey(Key key, std::string_view path, F reader) {
  Location location;
  const Result resolved = store::Resolve(key, path, &location);
  if (resolved != kSuccess) return resolved;
  return store::Read(location.hive, [&](Hive& hive) {
    Result missing = kSuccess;
    KeyNode* node = store::Find(hive, location, &missing);
    // When Find gives null, missing holds the reason. The readers copy what they need and do not
    // keep the node pointer.
    return node == nullptr ? missing : reader(*node, location);
  });
}

// Runs a change on the existing key at path below key.
template <class F>
Result ChangeKey(Key key, std::string_view path, F change) {
  Location location;
  const Result resolved = store::Resolve(key, path, &location);
  if (resolved != kSuccess) return resolved;
  return store::Change(location.hive, [&](Hive& hive, bool& changed) {
    Result missing = kSuccess;
    KeyNode* node = store::Find(hive, location, &missing);
    // A change must set changed itself; when the node is missing it does not run and the flag
    // stays as it was.
    return node == nullptr ? missing : change(hive, *node, location, changed);
  });
}

Result QueryValueNarrowed(Key key, std::string_view name, bool narrow, std::uint32_t* type,
                          void* data, std::uint32_t* size) {
  // Cleaned and then folded, just as SetStoredValue does it; any other order could miss a stored
  // name.
  const std::string folded = FoldName(CleanName(name));
  return ReadKey(key, "", [&](KeyNode& node, const Location&) {
    const auto it = node.values.find(folded);
    if (it == node.values.end()) return kFileNotFound;
    return CopyOut(narrow ? NarrowData(it->second) : it->second.data, it->second.type, type, data,
                   size);
  });
}

Result SetStoredValue(Key key, std::string_view name, std::uint32_t type, std::string stored) {
  const std::string clean = CleanName(name);
  // stored is already in its stored form here, so for text the byte limit applies to the UTF-16
  // size.
  if (NameTooLong(clean) || stored.size() > kMaxValueBytes) return kInvalidParameter;
  return ChangeKey(key, "", [&](Hive&, KeyNode& node, const Location&, bool& changed) {
    const auto [it, inserted] = node.values.try_emplace(FoldName(clean));
    Value& value = it->second;
    // Writing the same type and data again leaves changed alone. A value that exists keeps the
    // spelling it was first given, even when name is spelled differently but folds the same.
    if (inserted || value.type != type || value.data != stored) {
      if (inserted) value.name = clean;
      value.type = type;
      value.data = std::move(stored);
      changed = true;
    }
    return kSuccess;
  });
}

Result EnumValueNarrowed(Key key, std::uint32_t index, bool narrow, std::string* name,
                         std::uint32_t* type, void* data, std::uint32_t* size) {
  return ReadKey(key, "", [&](KeyNode& node, const Location&) {
    if (index >= node.values.size()) return kNoMoreItems;
    // An index is just a position in the map, so adding or removing values between calls can shift
    // it.
    const Value& value = std::next(node.values.begin(), index)->second;
    if (name != nullptr) *name = value.name;
    return CopyOut(narrow ? NarrowData(value) : value.data, value.type, type, data, size);
  });
}

// Reads the whole value at path below key.
Result ReadWhole(Key parent, std::string_view path, std::string_view name, Value* out) {
  const std::string folded = FoldName(CleanName(name));
  return ReadKey(parent, path, [&](KeyNode& node, const Location&) {
    const auto it = node.values.find(folded);
    if (it == node.values.end()) return kFileNotFound;
    *out = it->second;
    return kSuccess;
  });
}

// Creating the key and setting the value are two separate changes: keys made for the path stay
// even when the value is then refused. The temporary handle is closed whatever the outcome.
Result WriteAt(Key parent, std::string_view path, std::string_view name, std::uint32_t type,
               std::string stored) {
  Key key = 0;
  Result result = CreateKey(parent, path, &key);
  if (result != kSuccess) return result;
  result = SetStoredValue(key, name, type, std::move(stored));
  CloseKey(key);
  return result;
}

// Cuts at the first zero unit, so "ab", zero, "cd" gives "ab"; text without a zero is returned
// whole.
std::u16string UpToZero(std::u16string text) {
  const std::size_t zero = text.find(u'\0');
  if (zero != std::u16string::npos) text.resize(zero);
  return text;
}

}  // namespace

Result OpenKey(Key parent, std::string_view path, Key* key) {
  if (key == nullptr) return kInvalidParameter;
  // The handle is made from the Location, not from the node, so later calls look the node up
  // again.
  return ReadKey(parent, path, [&](KeyNode&, const Location& location) {
    *key = store::AddHandle(location);
    return kSuccess;
  });
}

Result CreateKey(Key parent, std::string_view path, Key* key, bool* created) {
  if (key == nullptr) return kInvalidParameter;
  // Only the parent has to exist, hence the empty path here; the levels below it are made in the
  // loop.
  return ChangeKey(parent, "", [&](Hive&, KeyNode& node, const Location& base, bool& changed) {
    Location location;
    const Result resolved = store::Resolve(parent, path, &location);
    if (resolved != kSuccess) return resolved;
    KeyNode* current = &node;
    // The resolved names begin with those of the parent, whose node is already at hand. With 1
    // name in base and 3 in location, the loop handles names 1 and 2.
    for (std::size_t i = base.names.size(); i < location.names.size(); ++i) {
      auto& slot = current->subkeys[FoldName(location.names[i])];
      // The lookup by [] has just inserted an empty slot for an unknown name, and it must be
      // filled before the walk goes on through it.
      if (!slot) {
        slot = std::make_unique<KeyNode>();
        slot->name = location.names[i];
        changed = true;
      }
      current = slot.get();
    }
    // True when at least one level of the path was new, not just the last.
    if (created != nullptr) *created = changed;
    *key = store::AddHandle(location);
    return kSuccess;
  });
}

Result CloseKey(Key key) { return store::RemoveHandle(key); }

Result QueryValue(Key key, std::string_view name, std::uint32_t* type, void* data,
                  std::uint32_t* size) {
  return QueryValueNarrowed(key, name, true, type, data, size);
}

Result QueryValueW(Key key, std::u16string_view name, std::uint32_t* type, void* data,
                   std::uint32_t* size) {
  return QueryValueNarrowed(key, Utf16ToUtf8(name), false, type, data, size);
}

Result SetValue(Key key, std::string_view name, std::uint32_t type, const void* data,
                std::uint32_t size) {
  if (data == nullptr && size != 0) return kInvalidParameter;
  std::string bytes(static_cast<const char*>(data), size);
  // Converted with its given length, and no terminator is added: "ab" with its zero, size 3, is
  // stored as 6 bytes. Both kinds of query then read the same stored form.
  if (IsStringType(type)) bytes = Utf16ToBytes(Utf8ToUtf16(bytes));
  return SetStoredValue(key, name, type, std::move(bytes));
}

Result SetValueW(Key key, std::u16string_view name, std::uint32_t type, const void* data,
                 std::uint32_t size) {
  // size counts bytes, not UTF-16 units, for string types too.
  if (data == nullptr && size != 0) return kInvalidParameter;
  return SetStoredValue(key, Utf16ToUtf8(name), type,
                        std::string(static_cast<const char*>(data), size));
}

Result DeleteValue(Key key, std::string_view name) {
  const std::string folded = FoldName(CleanName(name));
  return ChangeKey(key, "", [&](Hive&, KeyNode& node, const Location&, bool& changed) {
    changed = node.values.erase(folded) != 0;
    return changed ? kSuccess : kFileNotFound;
  });
}

// Both deletions find the key's parent and remove the key from it; a root
// has no parent and is never deleted.
Result DeleteKey(Key parent, std::string_view path) {
  return ChangeKey(
      parent, path, [&](Hive& hive, KeyNode& node, const Location& location, bool& changed) {
        if (location.names.empty()) return kAccessDenied;
        // A key with subkeys is refused; DeleteTree removes those.
        if (!node.subkeys.empty()) return kAccessDenied;
        std::vector<std::string> above(location.names.begin(), location.names.end() - 1);
        // The parent must exist because node was found below it. For names A, B, C, above is A, B
        // and the entry for C goes. The erase destroys node, so it must not be used afterwards.
        hive.find(above)->subkeys.erase(FoldName(location.names.back()));
        changed = true;
        return kSuccess;
      });
}

Result DeleteTree(Key parent, std::string_view path) {
  return ChangeKey(
      parent, path, [&](Hive& hive, KeyNode& node, const Location& location, bool& changed) {
        // An empty path empties the key but keeps the key itself, which also works on a root.
        if (path.empty()) {
          // Worked out before the clearing; a key that was already empty succeeds without counting
          // as a change.
          changed = !node.values.empty() || !node.subkeys.empty();
          node.values.clear();
          node.subkeys.clear();
          return kSuccess;
        }
        std::vector<std::string> above(location.names.begin(), location.names.end() - 1);
        // The subkeys are owned by their parent node, so this one erase takes the whole branch
        // along.
        hive.find(above)->subkeys.erase(FoldName(location.names.back()));
        changed = true;
        return kSuccess;
      });
}

Result EnumKey(Key key, std::uint32_t index, std::string* name) {
  return ReadKey(key, "", [&](KeyNode& node, const Location&) {
    if (index >= node.subkeys.size()) return kNoMoreItems;
    // Gives the kept spelling, not the folded name that orders the lookup.
    if (name != nullptr) *name = std::next(node.subkeys.begin(), index)->second->name;
    return kSuccess;
  });
}

Result EnumValue(Key key, std::uint32_t index, std::string* name, std::uint32_t* type, void* data,
                 std::uint32_t* size) {
  return EnumValueNarrowed(key, index, true, name, type, data, size);
}

Result EnumValueW(Key key, std::uint32_t index, std::u16string* name, std::uint32_t* type,
                  void* data, std::uint32_t* size) {
  std::string narrowName;
  const Result result = EnumValueNarrowed(key, index, false, &narrowName, type, data, size);
  // The name is already set when the data does not fit, so a caller can see which value needs the
  // larger buffer.
  if (name != nullptr && (result == kSuccess || result == kMoreData)) {
    *name = Utf8ToUtf16(narrowName);
  }
  return result;
}

Result QueryInfoKey(Key key, KeyInfo* info) {
  if (info == nullptr) return kInvalidParameter;
  return ReadKey(key, "", [&](KeyNode& node, const Location&) {
    KeyInfo result;
    result.subkeyCount = static_cast<std::uint32_t>(node.subkeys.size());
    result.valueCount = static_cast<std::uint32_t>(node.values.size());
    for (const auto& [folded, child] : node.subkeys) {
      // Lengths are in UTF-16 units and leave out a terminator.
      result.maxSubkeyNameLength = std::max<std::uint32_t>(
          result.maxSubkeyNameLength, static_cast<std::uint32_t>(Utf8ToUtf16(child->name).size()));
    }
    for (const auto& [folded, value] : node.values) {
      result.maxValueNameLength = std::max<std::uint32_t>(
          result.maxValueNameLength, static_cast<std::uint32_t>(Utf8ToUtf16(value.name).size()));
      // The larger of both forms, so one buffer size serves narrow and wide queries: a plain
      // letter takes 2 bytes stored and 1 narrow, a three-byte UTF-8 character 2 stored and 3
      // narrow.
      const std::size_t size = std::max(value.data.size(), NarrowData(value).size());
      result.maxValueSize =
          std::max<std::uint32_t>(result.maxValueSize, static_cast<std::uint32_t>(size));
    }
    *info = result;
    return kSuccess;
  });
}

Result ReadString(Key parent, std::string_view path, std::string_view name, std::string* text) {
  std::u16string wide;
  const Result result = ReadStringW(parent, path, Utf8ToUtf16(name), &wide);
  if (result == kSuccess && text != nullptr) *text = Utf16ToUtf8(wide);
  return result;
}

Result ReadStringW(Key parent, std::string_view path, std::u16string_view name,
                   std::u16string* text) {
  Value value;
  const Result result = ReadWhole(parent, path, Utf16ToUtf8(name), &value);
  if (result != kSuccess) return result;
  // Checked before text is looked at, so a null text still tests whether the value exists and is a
  // string.
  if (value.type != kRegSz && value.type != kRegExpandSz) return kUnsupportedType;
  if (text != nullptr) *text = UpToZero(BytesToUtf16(value.data));
  return kSuccess;
}

Result WriteString(Key parent, std::string_view path, std::string_view name,
                   std::string_view text) {
  return WriteStringW(parent, path, Utf8ToUtf16(name), Utf8ToUtf16(text));
}

Result WriteStringW(Key parent, std::string_view path, std::u16string_view name,
                    std::u16string_view text) {
  std::u16string stored(text);
  // The terminator is stored with the text, so "ab" takes 6 bytes and queries return it
  // terminated; ReadStringW cuts it off again.
  stored += u'\0';
  return WriteAt(parent, path, Utf16ToUtf8(name), kRegSz, Utf16ToBytes(stored));
}

Result ReadDword(Key parent, std::string_view path, std::string_view name, std::uint32_t* value) {
  Value stored;
  const Result result = ReadWhole(parent, path, name, &stored);
  if (result != kSuccess) return result;
  // The size check must come first, as the four bytes are indexed directly below.
  if (stored.type != kRegDword || stored.data.size() != 4) return kUnsupportedType;
  // Read as unsigned, since a byte of 0x80 or more held in a signed char would spread its sign
  // over the higher bits.
  const auto* bytes = reinterpret_cast<const unsigned char*>(stored.data.data());
  if (value != nullptr) {
    *value = bytes[0] | (std::uint32_t(bytes[1]) << 8) | (std::uint32_t(bytes[2]) << 16) |
             (std::uint32_t(bytes[3]) << 24);
  }
  return kSuccess;
}

Result WriteDword(Key parent, std::string_view path, std::string_view name, std::uint32_t value) {
  std::string bytes(4, '\0');
  // Lowest byte first on every machine: 0x12345678 is stored as 78 56 34 12, the order ReadDword
  // expects.
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
  return WriteAt(parent, path, name, kRegDword, std::move(bytes));
}

std::string HivePath(Key root) {
  // Root keys are numbered in a row from kClassesRoot, so the distance from it is the hive's
  // index; a key outside that range gives an empty path.
  if (root < kClassesRoot || root >= kClassesRoot + store::kHiveCount) return {};
  return store::HiveFilePath(static_cast<int>(root - kClassesRoot));
}

}  // namespace norvane::registry
