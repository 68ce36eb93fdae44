#pragma once
// The texts the macro editor makes and reads apart from its dialog: the
// block that embeds a file into a script, the command line of the external
// editor, the stored window rectangle and the line/column display.

#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/ui/UiMessages.h"

namespace norvane::scripting {

// "4-Jul-1976 01:02:03 ": the day without a leading zero, the month's
// three letters, the year, the 24-hour time and a blank.
std::u16string EmbeddedDataStamp(const std::tm& lastWrite);

// The function that returns the text: its comment line with the stamp and
// the file name, then `Function EmbeddedData` whose value is "" followed by
// one " & _" continuation per line of text (a line ends after its LF), each
// line in VBScript quoting. Empty when memory runs out.
std::u16string EmbeddedDataBlock(std::u16string_view stamp, std::u16string_view fileName,
                                 std::u16string_view text);

// The program and its arguments for the setting (cut to 519 characters): the
// words of the setting, a quoted part counting as one word, with the first
// "%1" replaced by the file, or the file as a last word when there is none.
// The file stays one word whatever it holds. Empty for a blank setting.
std::vector<std::string> ExternalEditorWords(std::string_view setting, const std::string& file);

// "left,top,right,bottom" (blanks also separate); false unless four numbers.
bool ParseWindowRect(std::string_view text, Rect* rect);
std::string FormatWindowRect(const Rect& rect);

// The display's template with its first two "%d" replaced by the line and
// the column; nothing else in the template is read as a format.
std::u16string LineColumnText(std::u16string_view pattern, int line, int column);

}  // namespace norvane::scripting
