#pragma once
// The description line of a macro text: a first comment
// "'Description: <text>" (blanks, tabs and line ends may stand anywhere
// before and inside the keyword), followed by the macro's body. A text may
// start with the UTF-8 byte-order mark and ends at the first Ctrl-Z.

#include <cstdint>
#include <string>
#include <string_view>

namespace norvane {

struct MacroTextParts {
  std::int32_t descStart = 0;  // offsets into the text
  std::int32_t descLength = 0;
  std::int32_t bodyStart = 0;
  std::int32_t bodyLength = 0;
  int hadBom = 0;
};

// Finds the description and the body within the n bytes of text; reads no
// byte at or beyond n. Without a description the body is the whole text
// after any byte-order mark (Ctrl-Z included).
void ParseMacroDescription(const char* text, std::int32_t n, std::int32_t& descStart,
                           std::int32_t& descLength, std::int32_t& bodyStart,
                           std::int32_t& bodyLength, int& hadBom);
MacroTextParts ParseMacroDescription(const char* text, std::int32_t n);

// The description and the body as NUL-terminated texts from the C heap
// (free them with free), each with bare LFs turned into CR LF and preceded
// by the byte-order mark when the source had one. Either out pointer may be
// null when that part is not wanted; a part that cannot be allocated is
// left unset, so callers initialise both to null.
void SplitMacroText(const char* text, std::int32_t n, char** descOut, char** bodyOut);

// The text a macro file holds for a description and a body, the reverse of
// SplitMacroText: a part that starts with the byte-order mark is UTF-8 and
// loses its mark; when any part is UTF-8 the others are converted from
// Windows-1252 and the text starts with one mark. Then the line
// "' Description: <description>" with CR LF when there is a description,
// then the body. False when memory runs out.
bool ComposeMacroText(std::string_view description, std::string_view body, std::string* out);

}  // namespace norvane
