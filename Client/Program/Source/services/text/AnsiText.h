#pragma once
// The client's 8-bit text (Windows-1252, the ANSI code page) as UTF-16 and
// back, for the layers below it that keep text as UTF-16 or UTF-8 (the
// registry, file names). Embedded zeros are carried like other characters;
// a character without a Windows-1252 form becomes a best-fit byte or '?'.

#include <string>
#include <string_view>

namespace norvane {

std::u16string AnsiToUtf16Text(std::string_view ansi);
std::string Utf16ToAnsiText(std::u16string_view text);
// The same through UTF-8, the form of registry paths and file names.
std::string AnsiToUtf8Text(std::string_view ansi);
// AnsiToUtf8Text's text appended to *text, for a reader that converts many
// texts into one buffer it keeps.
void AppendAnsiAsUtf8(std::string_view ansi, std::string* text);
std::string Utf8ToAnsiText(std::string_view utf8);

}  // namespace norvane
