#pragma once
// The registry: three per-user hives of keys and typed values, kept as files
// under $XDG_CONFIG_HOME/norvane/ (hkcr.reg, hkcu.reg, hklm.reg; without
// XDG_CONFIG_HOME under $HOME/.config). Several processes may read and write
// at once: every change is made under the hive's file lock on the newest
// version of the file and replaces the file whole, so no change is lost and
// readers always see one whole version.
//
// Key paths are names joined by backslashes, relative to an open key; missing
// keys are created by CreateKey. Key and value names compare without case and
// keep the case they were created with; subkeys and values enumerate in the
// order of their names compared without case. The value named "" is the
// key's default value.
//
// The narrow calls take names and string data as UTF-8; the values of string
// types (kRegSz, kRegExpandSz, kRegMultiSz) are kept as UTF-16LE and
// converted. The W calls take UTF-16 names and pass the stored bytes as they
// are. Every call is safe from any thread.

#include <cstdint>
#include <string>
#include <string_view>

#include "Platform/core/RegistryCodes.h"

namespace norvane::registry {

// Opens an existing key; kFileNotFound when it is missing.
Result OpenKey(Key parent, std::string_view path, Key* key);

// Opens a key, creating it and its missing parents; created (optional) tells
// whether the key itself was new.
Result CreateKey(Key parent, std::string_view path, Key* key, bool* created = nullptr);

// Closes an open key; closing a root does nothing.
Result CloseKey(Key key);

// Reads a value. With data null only the size is given; when the data does
// not fit in *size bytes the result is kMoreData and *size the size needed.
// type, data and size may each be null. String types come back as UTF-8
// (embedded and final zeros kept as they were stored).
Result QueryValue(Key key, std::string_view name, std::uint32_t* type, void* data,
                  std::uint32_t* size);
Result QueryValueW(Key key, std::u16string_view name, std::uint32_t* type, void* data,
                   std::uint32_t* size);

// Writes a value of any type number. For string types SetValue takes UTF-8
// bytes (include the final zero to store one), SetValueW UTF-16LE bytes.
Result SetValue(Key key, std::string_view name, std::uint32_t type, const void* data,
                std::uint32_t size);
Result SetValueW(Key key, std::u16string_view name, std::uint32_t type, const void* data,
                 std::uint32_t size);

// Deletes a value; kFileNotFound when it is missing.
Result DeleteValue(Key key, std::string_view name);

// Deletes the key at path below parent (path "" is parent itself). Refused
// with kAccessDenied when the key has subkeys or is a root.
Result DeleteKey(Key parent, std::string_view path);

// Deletes the key at path with all its subkeys and values. With path "" the
// key parent itself stays and only its values and subkeys go.
Result DeleteTree(Key parent, std::string_view path);

// The index-th subkey name or value (from 0, in name order); kNoMoreItems
// past the last one. The value's data follows the rules of QueryValue.
Result EnumKey(Key key, std::uint32_t index, std::string* name);
Result EnumValue(Key key, std::uint32_t index, std::string* name, std::uint32_t* type, void* data,
                 std::uint32_t* size);
Result EnumValueW(Key key, std::uint32_t index, std::u16string* name, std::uint32_t* type,
                  void* data, std::uint32_t* size);

struct KeyInfo {
  std::uint32_t subkeyCount = 0;
  std::uint32_t maxSubkeyNameLength = 0;  // UTF-16 units
  std::uint32_t valueCount = 0;
  std::uint32_t maxValueNameLength = 0;  // UTF-16 units
  std::uint32_t maxValueSize = 0;        // bytes, the larger of the stored and the narrow form
};
Result QueryInfoKey(Key key, KeyInfo* info);

// Typed reads and writes at a path below a key, for the common cases.
// ReadString accepts kRegSz and kRegExpandSz (unexpanded) and gives the text
// up to its first zero; other types give kUnsupportedType. WriteString and
// WriteDword create the key when missing and store the text with a final
// zero.
Result ReadString(Key parent, std::string_view path, std::string_view name, std::string* text);
Result ReadStringW(Key parent, std::string_view path, std::u16string_view name,
                   std::u16string* text);
Result WriteString(Key parent, std::string_view path, std::string_view name, std::string_view text);
Result WriteStringW(Key parent, std::string_view path, std::u16string_view name,
                    std::u16string_view text);
Result ReadDword(Key parent, std::string_view path, std::string_view name, std::uint32_t* value);
Result WriteDword(Key parent, std::string_view path, std::string_view name, std::uint32_t value);

// The file that holds a root's hive (empty for a key that is no root).
std::string HivePath(Key root);

}  // namespace norvane::registry
