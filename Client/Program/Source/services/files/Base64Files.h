#pragma once
// Files written from base64 text and read into base64 text (RFC 4648
// alphabet, '=' as fill), for the automation methods of the same names.
// REQUIRES: the UI thread.

#include <cstdint>

#include "Platform/com/Bstr.h"

namespace norvane {

// Line breaks of ReadFileIntoBase64 (only the low two bits count).
inline constexpr std::uint32_t kBase64NoBreaks = 0;
inline constexpr std::uint32_t kBase64BreakLf = 1;
inline constexpr std::uint32_t kBase64BreakCrLf = 2;

// Decodes the text (characters outside the alphabet skipped, a null text
// empty) and writes the bytes as the file. They go to a new file beside it
// that then takes the file's name, so that a failed write leaves an
// existing file as it was; without replace an existing file is an error.
// S_OK, or 0x80070000 | the system error (0x80070070 for a short write).
[[nodiscard]] HRESULT WriteFileFromBase64(const char16_t* fileName, const char16_t* text,
                                          bool replace);

// The file as base64 text, a line break after every 76 characters as the
// mode says (3: E_INVALIDARG). E_OUTOFMEMORY for a file of 4 GB or more.
[[nodiscard]] HRESULT ReadFileIntoBase64(const char16_t* fileName, std::uint32_t mode, BSTR* text);

}  // namespace norvane
