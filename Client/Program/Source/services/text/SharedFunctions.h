#pragma once
// Small functions the whole client shares: GUIDs as 8-bit text, the shared
// item arrays of the format code, building and splitting command lines, and
// naming worker threads.

#include <cstddef>
#include <cstdint>

#include "Platform/com/Guid.h"
#include "Platform/com/TypeLib.h"

namespace norvane {

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" with its terminator into buffer
// (size bytes); nonzero on success, 0 when it does not fit.
int GuidToText(const GUID& guid, char* buffer, std::size_t size);

// The head of a shared array of the format code's 52-byte items.
struct SharedArray {
  std::int32_t referenceCount;
  std::uint16_t itemCount;
  void* items;
};
// A zero-filled head in a block of the C heap (free() it) with reference
// count 1, no items; null when out of memory.
SharedArray* NewSharedArray();

// In place in command (capacity units): replaces the first "%1" by the
// argument (null counts as empty), or appends a blank and the argument when
// there is no "%1". False, with command unchanged, when the result would
// not fit.
bool InsertArgumentIntoCommand(char16_t* command, std::size_t capacity, const char16_t* argument);

// Splits the token at the start of text off in place: quote characters
// toggle quoting and are removed (except one that opens a second quoted
// part of the same token, which stays as a character); the token ends at
// the first unit of code 32 or below outside quotes, which becomes its
// terminator. Returns the position after it, or null at the end of the text.
char16_t* NextCommandLineToken(char16_t* text);

// LoadTypeLib of a path in 8-bit (Windows-1252) text, converted to a BSTR
// for the call and freed after it. E_OUTOFMEMORY, *library null, when the
// BSTR cannot be made; a null path gives LoadTypeLib's E_INVALIDARG.
[[nodiscard]] HRESULT LoadTypeLibAnsi(const char* path, ITypeLib** library);

// Names the calling worker thread for debuggers.
void SetThreadNameForDebugger(const char* name);

}  // namespace norvane
