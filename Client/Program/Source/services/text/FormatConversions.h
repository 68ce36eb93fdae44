#pragma once
// Checking a loaded text before it is used as a printf format. A language
// file is outside input: its text for a string may be used as the format of
// the caller's arguments only when it reads them as the resource library's
// own text for that string does, else "%s" or "%n" where the library has
// "%d" would read or write through an integer.

#include <cstdint>

#include "Client/Program/Source/services/text/UiStringLoaders.h"

namespace norvane {

// True when both formats take the same arguments: the same conversions in
// the same order, each of the same kind and length modifier, a '*' width or
// precision counting as an int argument. "%%" takes none. A format with a
// conversion this cannot read (a positional "%1$d", an unknown letter, a
// '%' at the end) takes the arguments of no other. The wide forms are
// FormatWide's formats.
bool SameConversions(const char* a, const char* b);
bool SameConversions(const char16_t* a, const char16_t* b);

// Loads string id into buffer (size bytes or units) as a format: the text
// of loaded when it is empty or takes the same arguments as the text of
// library, else the text of library. A null library means loaded gives the
// library's own texts. Returns the length of the text in buffer.
int LoadCheckedFormat(UiStringLoader loaded, UiStringLoader library, std::uint32_t id, char* buffer,
                      int size);
int LoadCheckedFormatW(UiStringLoaderW loaded, UiStringLoaderW library, std::uint32_t id,
                       char16_t* buffer, int size);

}  // namespace norvane
