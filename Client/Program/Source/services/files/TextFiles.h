#pragma once
// Whole text files of any common encoding read as one piece of text: UTF-8
// with a byte-order mark, UTF-16 of either byte order (with or without a
// mark), RTF, else 8-bit text of the ANSI code page (Windows-1252). The text
// ends at the first Ctrl-Z, whatever the encoding.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "Platform/com/HResult.h"

namespace norvane {

enum class TextEncoding : int {
  kUtf8 = 0,  // after EF BB BF
  kAnsi = 1,
  kUtf16Little = 2,
  kUtf16Big = 3,
  kRtf = 4,
};

// The encoding of a file's bytes and the offset at which its text starts.
TextEncoding DetectTextEncoding(std::string_view bytes, std::size_t* start);

// Converts RTF to plain UTF-16 text into a malloc'd, NUL-terminated block.
// Until the formats code supplies one, RTF files give E_FAIL.
using RtfToText = HRESULT (*)(std::string_view rtf, char16_t** text, std::size_t* length);
void SetRtfToText(RtfToText converter);

// The whole file as NUL-terminated UTF-16 text in a malloc'd block the
// caller frees with free(), and its length in characters. Returns S_OK;
// 0x80070000 | the system error when the file cannot be opened or read;
// E_OUTOFMEMORY (text null, length 0) when the block cannot be had; E_FAIL
// for RTF that cannot be converted.
[[nodiscard]] HRESULT ReadTextFileW(const char* path, char16_t** text, std::size_t* length);

// The same as 8-bit ANSI text: UTF-8 and UTF-16 converted to Windows-1252,
// ANSI and RTF bytes unchanged.
[[nodiscard]] HRESULT ReadTextFileA(const char* path, char** text, std::size_t* length);

// The conversions of the two readers on bytes already in memory.
[[nodiscard]] HRESULT TextBytesToWide(std::string_view bytes, char16_t** text, std::size_t* length);
[[nodiscard]] HRESULT TextBytesToAnsi(std::string_view bytes, char** text, std::size_t* length);

}  // namespace norvane
