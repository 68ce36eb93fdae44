#pragma once
// A rich-text child window (class "RichEdit20W", on QTextEdit). A read-only
// one (kEsReadOnly) has its text built piece by piece, each piece plain or
// bold, in the character format set last, over a background colour and
// between a left and a right paragraph indent; the pieces can be read back
// as runs. One made without kEsReadOnly is an editor of plain text: it
// takes the edit messages (selection, lines, replacing, undo, the
// clipboard, kEmSetReadOnly) and its text as a window text, and tells its
// parent of changes (kEnChange) once kEmSetEventMask asks for kEnmChange.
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
// wParam 0, lParam: the notifications wanted; the mask before.
inline constexpr uint32_t kEmSetEventMask = 0x0445;
inline constexpr uint32_t kEnmChange = 0x00000001;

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
