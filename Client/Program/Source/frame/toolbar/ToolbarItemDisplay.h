#pragma once
// How a toolbar item looks: its image drawn enabled or disabled (a cell of
// the button strip, a solid colour or its own picture, embossed when
// disabled), the animation of three command buttons, the text it shows,
// how images are set and how they are copied to the clipboard. The same
// drawing serves toolbar buttons, Special-menu entries and the Customise
// dialog's rows.
//
// REQUIRES: the frame thread.

#include <cstdint>
#include <vector>

#include "Client/Program/Source/frame/toolbar/ToolbarItem.h"
#include "Platform/ui/DrawingSurface.h"

namespace norvane {

// The button strip: bitmap resource 16, a column of 16 x 16 cells, image
// n at y = 16 n, normal at x = 0 and disabled at x = 16.
inline constexpr std::uint16_t kToolbarStripBitmap = 16;
inline constexpr int kToolbarStripImages = 50;
inline constexpr int kItemImageSide = 16;
inline constexpr int kSeparatorWidth = 4;

// Commands whose buttons change while something goes on.
inline constexpr std::uint16_t kCommandCheckErrors = 867;
inline constexpr std::uint16_t kCommandSequence = 531;
inline constexpr std::uint16_t kCommandStartRecording = 9013;
inline constexpr std::uint16_t kCommandPauseMacro = 9014;

// Recorder states (the scripting subsystem's).
inline constexpr int kRecorderIdle = 0;
inline constexpr int kRecorderRecording = 1;
inline constexpr int kRecorderPaused = 2;

// The strip, loaded on first use and kept; 0 when it cannot be had.
GdiHandle ToolbarStripBitmap();

void DrawItemImage(const ToolbarItem* item, DcHandle dc, int left, int top, int right, int bottom,
                   bool disabled);
// The same as drawn at a tick count (DrawItemImage's is GetTickCount()).
void DrawItemImageAt(const ToolbarItem* item, DcHandle dc, const Rect& rect, bool disabled,
                     std::uint32_t tick);
// Whether the item's button animates at the tick, and its animation
// colour: Check for errors while errors wait, Start recording while
// recording, Pause while a macro is paused.
bool ItemAnimationColour(const ToolbarItem& item, std::uint32_t tick, ColorRef* colour);
// Width in pixels: 0 hidden, 4 separator, a picture's width (16 when it
// cannot be read), else 16.
int ItemImageWidth(const ToolbarItem* item);
// In dialog terms: width * baseX / 8 by baseY (16 by 16 without an item).
Size ItemImageSize(const ToolbarItem* item);

// The strip cell of the Start recording button for a recorder state at a
// tick count: 48 paused, 47 in the blink of a recording, else 35.
int RecorderImage(int recorderState, std::uint32_t tick);

// The disabled form of a picture: for each pixel the brightness
// R + 8G + 2B against the mean of the 2 x 2 block whose bottom-right pixel
// it is (clamped at the edges): brighter gives highlight, darker shadow,
// equal face. Pixels are COLORREFs, rows top first.
std::vector<ColorRef> EmbossPixels(const std::vector<ColorRef>& pixels, int width, int height,
                                   ColorRef highlight, ColorRef shadow, ColorRef face);

// The text the item shows, cut to size - 1 bytes and terminated; returns
// its length.
int ItemDisplayText(const ToolbarItem& item, char* buffer, int size);

void ItemSetStripImage(ToolbarItem* item, int index);
void ItemSetColour(ToolbarItem* item, ColorRef rgb);
// True with the colour when the image is a solid colour.
bool ItemGetColour(const ToolbarItem& item, ColorRef* rgb);
// Takes the packed DIB over: a picture larger than 16 x 16, or of 8 bits
// whose 24-bit form is smaller, becomes a 16 x 16 24-bit one on button
// face (the given block freed); the item then shows it with image -1.
// False, with the block freed and the item unchanged, when the DIB cannot
// be read.
bool ItemSetPicture(ToolbarItem* item, HGLOBAL dib);

// Puts the image on the clipboard, which the caller has opened and
// emptied: a colour or a picture as CF_DIB, a strip cell as CF_BITMAP.
bool CopyItemImageToClipboard(const ToolbarItem& item);
// The packed 16 x 16 24-bit DIB of one colour (40-byte header).
std::vector<std::uint8_t> SolidColourDib(ColorRef rgb);

}  // namespace norvane
