#pragma once
// The client's per-user settings in the registry: numbers, texts, binary
// blocks and blocks split into numbered chunks, kept below the program key
// "Software\Norvane\Norvane 3.0" of the current user, one subkey per
// feature. A value equal to its default is not stored: writing the default
// deletes the value, and a missing value reads as the default, so the key
// holds only what the user changed.
//
// Subkeys, value names and 8-bit texts are the client's 8-bit text
// (Windows-1252); the wide twins take UTF-16. Every call opens and closes
// its own key handle and holds no state, so any thread may call.

#include <cstdint>
#include <string>

#include "Client/Program/Source/services/text/WideString.h"
#include "Engine/storage/shared/SimpleString.h"
#include "Platform/core/RegistryCodes.h"

namespace norvane {

inline constexpr const char* kProgramKeyPath = "Software\\Norvane\\Norvane 3.0";
// A subkey name is at most this long (the full path fits 100 bytes); a
// longer one reads as missing and is not written (kInvalidParameter).
inline constexpr std::uint32_t kMaxSettingsSubkeyLength = 70;
// Every chunk of a chunked block but the last holds exactly this many bytes.
inline constexpr std::uint32_t kRegistryChunkBytes = 800;

// The number at subkey and name: a REG_DWORD's first 32 bits, or a REG_SZ
// trimmed of blanks and read as a signed decimal number (taken when it is
// nonzero or the whole text was a number, so "0" and "" give 0). A value
// of more than 20 bytes, any other type or a missing value gives the
// default.
std::uint32_t GetRegistryDword(const char* subkey, const char* name, std::uint32_t defaultValue);
// Writes a REG_DWORD, or deletes the value when it equals the default
// (deleting a missing value is success). The registry result.
registry::Result SetRegistryDword(const char* subkey, const char* name, std::uint32_t value,
                                  std::uint32_t defaultValue);

// The REG_SZ text at subkey and name, else the default (null is empty),
// copied into buffer and cut to size - 1 bytes with a final zero; returns
// the length copied. Size 0 copies nothing and returns 0. A value that does
// not fit the buffer counts as missing.
std::uint32_t GetRegistryString(const char* subkey, const char* name, const char* defaultText,
                                char* buffer, std::uint32_t size);
std::uint32_t GetRegistryStringW(const char16_t* subkey, const char16_t* name,
                                 const char16_t* defaultText, char16_t* buffer, std::uint32_t size);
// Writes the text as REG_SZ with its final zero, or deletes the value when
// the text is null or equals the default (null is empty; case counts).
registry::Result SetRegistryString(const char* subkey, const char* name, const char* text,
                                   const char* defaultText);
registry::Result SetRegistryStringW(const char16_t* subkey, const char16_t* name,
                                    const char16_t* text, const char16_t* defaultText);

// The value's bytes, of any type, in a block of the C heap that the caller
// frees with free(); null and 0 when missing or empty.
void GetRegistryBinary(const char* subkey, const char* name, std::uint8_t** block,
                       std::uint32_t* size);
// Writes REG_BINARY; size 0 deletes the value. The result of creating the
// key, else 0 (the write's own result is not reported).
registry::Result SetRegistryBinary(const char* subkey, const char* name, const void* data,
                                   std::uint32_t size);

// A block kept as the values name_1, name_2, ... of at most 800 bytes each;
// the series ends at the first missing or empty chunk. Read into a block of
// the C heap (free it with free()); a chunk that fails after the sizes were
// summed ends the block there.
void GetRegistryChunked(const char* subkey, const char* name, std::uint8_t** block,
                        std::uint32_t* size);
// Writes the chunks, then deletes the chunks of an older, longer block that
// follow; zero bytes delete every chunk.
void SetRegistryChunked(const char* subkey, const char* name, const void* data, std::uint32_t size);

// Any root and path (null: the root itself), value name null for the
// unnamed value: the text of a REG_SZ, or of a REG_EXPAND_SZ with its
// %VARIABLES% expanded; found (optional) says whether it was one of those.
// Anything else gives an empty text.
SimpleString ReadRegistryText(registry::Key root, const char* path, const char* name,
                              int* found = nullptr);
SimpleWString ReadRegistryTextW(registry::Key root, const char* path, const char* name);

// The REG_SZ text at subkey and name as 8-bit text, up to its first zero;
// false when the key or value is missing or of another type.
bool ReadSettingsText(const char* subkey, const char* name, std::string* text);
// Creates the key when missing and writes the text as REG_SZ (an empty text
// too), or deletes the value for a null text. The registry result.
registry::Result WriteSettingsText(const char* subkey, const char* name, const char* text);

// The program key's full path for a subkey (8-bit); false when the subkey
// is longer than kMaxSettingsSubkeyLength.
bool SettingsKeyPath(const char* subkey, char* path, std::uint32_t size);

}  // namespace norvane
