#pragma once
// A read-only rich-text child window (class "RichEdit20W", on QTextEdit):
// its text is built piece by piece, each piece plain or bold, in the
// character format set last, over a background colour and between a left
// and a right paragraph indent. The pieces can be read back as runs.
//
// REQUIRES: the UI thread.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/ui/GdiObjects.h"
#include "Platform/ui/UiMessages.h"

namespace norvane {

inline constexpr char kRichTextClassName[] = "RichEdit20W";

struct RichTextRun {
  std::u16string text;
  bool bold = false;
  ColorRef colour = 0;
  int heightTwips = 0;
  bool operator==(const RichTextRun&) const = default;
};

// Each false for a window that is not a rich-text child.
bool RichTextClear(WindowHandle window);
bool RichTextSetBackground(WindowHandle window, ColorRef colour);
bool RichTextSetIndents(WindowHandle window, int leftTwips, int rightTwips);
bool RichTextSetCharFormat(WindowHandle window, ColorRef colour, int heightTwips,
                           const char* faceName);
// Appends text at the end; "\r\n" and "\n" break the paragraph.
bool RichTextInsert(WindowHandle window, std::u16string_view text, bool bold);
// The text as runs of one format, in order; empty for other windows.
std::vector<RichTextRun> RichTextRuns(WindowHandle window);
// The paragraph indents in twips; false for other windows.
bool RichTextIndents(WindowHandle window, int* leftTwips, int* rightTwips);

}  // namespace norvane
