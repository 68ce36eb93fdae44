#pragma once
// The picture buttons of a layout: 'P' items that show their picture in a
// 3-D button frame and run an action when pressed in a record window (a
// macro, a program, or a DDE command). A button's id is its item's field
// word; its texts follow the item's fixed part, NUL-terminated one after
// another (text 1, 2, 3). The flags byte holds the action (bits 0-1), the
// modes the button can be pressed in and how the picture fits.
//
// REQUIRES: the UI thread.

#include <cstdint>
#include <string>
#include <string_view>

#include "Client/Program/Source/formats/FormatItems.h"
#include "Platform/ui/DrawingSurface.h"

namespace norvane {
struct DrawingSurface;
struct FontSet;
}  // namespace norvane

namespace norvane::formats {

class Format;
struct GrowthRecord;

inline constexpr std::uint8_t kButtonActionMask = 0x03;
inline constexpr std::uint8_t kButtonStartsProgram = 1;
inline constexpr std::uint8_t kButtonSendsDde = 2;
inline constexpr std::uint8_t kButtonInBrowse = 0x08;
inline constexpr std::uint8_t kButtonInEdit = 0x10;
// Start the program minimised; handed to the macro player as its option.
inline constexpr std::uint8_t kButtonMinimised = 0x20;
inline constexpr std::uint8_t kButtonPictureKeepsSize = 0x40;
inline constexpr std::uint8_t kButtonPictureScaled = 0x80;

// Button states when drawn: every button disabled (edit mode, a record that
// is not the current one), browse mode, edit mode.
inline constexpr int kButtonsDisabled = -1;
inline constexpr int kButtonsBrowse = 0;
inline constexpr int kButtonsEdit = 1;

// The button can be pressed in the state: browse mode with 0x08, edit mode
// with 0x10.
bool PictureButtonEnabled(std::uint8_t flags, int state);

// The button's item needs drawing anew when mode changes: for the current
// record (1) when it is not enabled in both modes, for the others (0) when
// it is enabled in browse mode.
bool PictureButtonNeedsUpdate(std::uint8_t flags, int mode);

// A script string literal of text: in quotes, each quote inside doubled
// and each control character (a line break among them) joined in as
// Chr(n), so the literal is one expression on one line whatever text holds.
std::u16string ScriptStringLiteral(std::u16string_view text);
// The one-line macro of a button that starts a program: text 1 holds the
// program (its first word, or a quoted name) and its arguments (the rest),
// each given to "Launch" as a literal; minimised adds
// ",qvxWindowStateMinimize".
std::u16string LaunchMacroText(std::u16string_view programAndArguments, bool minimised);

// The id of the 'P' item whose rectangle on the face (PictureItemRect)
// holds the point of the face, or -1.
int HitTestPictureButton(FontSet* face, GrowthRecord* growth, const Format* format, Point point);

// Draws the button of a 'P' item in the band (lines bandTop to bandBottom,
// rows lineHeight and columns cellWidth): its frame, pressed when its id is
// pressedId, flat when window is tracked by the hover tracker and not under
// the mouse; then its picture, fitted by its flags, as it is when the
// button is enabled in state, else embossed.
void DrawPictureButton(DrawingSurface* surface, const LayoutItemData& item, int cellWidth,
                       int lineHeight, GrowthRecord* growth, int bandTop, int bandBottom,
                       int pressedId, int state, WindowHandle window);

// The item's picture as a disabled button shows it, painted into rect of
// dc: each pixel the 3-D highlight, shadow or face colour as the
// brightness (R + 8G + 2B) of the pixel below it is above, below or equal
// to the mean of the 2 x 2 block of its own row and the next, its own
// column and the one before (pixels past the edge repeat the edge). False
// when the off-screen bitmap cannot be made.
bool DrawEmbossedPicture(DcHandle dc, const Rect& rect, const LayoutItemData& item, int width,
                         int height);

}  // namespace norvane::formats
