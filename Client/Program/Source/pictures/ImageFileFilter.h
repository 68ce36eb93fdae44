#pragma once
// The Open dialog's filter for picture files, in the form the file dialogs
// take (name, NUL, patterns, NUL, ..., an extra NUL): "Image Files" (string
// 26301) with the patterns of every format joined by ';', then one entry a
// format from the strings 26302 upwards ("name|patterns"; a string without
// '|' is passed over), up to the first id without a string.
//
// REQUIRES: the UI thread.

#include <string>

namespace norvane {

// The filter from the installed strings. PNG files (26304) are listed only
// when png is set, PDF files (26307) only when pdf is.
std::string BuildImageFileFilter(bool png, bool pdf);
std::u16string BuildImageFileFilterW(bool png, bool pdf);

// The filter built on first use ([Test] "PNG" of the private ini file,
// default 1, and PdfReaderAvailable asked then; narrow and wide copies
// built separately) and kept;
// *defaultExtension is "bmp". Always 1.
int GetImageFileFilter(const char** filter, const char** defaultExtension);
int GetImageFileFilterW(const char16_t** filter, const char16_t** defaultExtension);

}  // namespace norvane
