#pragma once
// Rich Text Format read as plain UTF-16 text: the visible characters and
// the paragraph structure are kept (paragraphs, lines, pages and sections
// end in a line feed, tabs stay), the document's code pages are honoured
// (\ansicpg, \ansi, \mac, \pc, \pca, and per font through the font
// table's \fcharset) as are Unicode escapes (\u with its \uc fallback
// count); formatting, the font and colour tables, pictures, headers,
// footers, footnotes, field instructions and bookmarks are dropped. Of a
// field only its result shows.
//
// Every call reads with its own state; one call may run on each thread.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "Client/Program/Source/services/text/WideTextBuffer.h"
#include "Platform/com/HResult.h"

namespace norvane::formats {

inline constexpr int kRtfMalformed = -1;   // not RTF, a second \rtf, too deep, out of memory
inline constexpr int kRtfUnclosed = -2;    // the input ends inside a group
inline constexpr int kRtfMostGroups = 99;  // open at once

// Appends the text of the RTF bytes (need not be terminated) to the
// buffer. The number of UTF-16 units in the buffer, with *text set to the
// buffer's text; kRtfMalformed or kRtfUnclosed with *text null.
int RtfToText(const char16_t** text, const std::uint8_t* input, std::size_t length,
              WideTextBuffer* buffer);

// The text-file reader's form: the text in a malloc'd, NUL-terminated
// block; E_FAIL for input that is not RTF or is damaged, E_OUTOFMEMORY.
[[nodiscard]] HRESULT RtfToTextBlock(std::string_view rtf, char16_t** text, std::size_t* length);

// Lets the text-file reader convert files that begin with "{\rtf1".
void InstallRtfToText();

}  // namespace norvane::formats
