#pragma once
// Painting one record's face: the static items of the layout (its back:
// boxes, lines, fixed texts and the item backgrounds), then every data
// item clipped to its own rectangle, with picture and object fields over
// the text. Data that has not arrived is asked for through the record's
// data request and shown as a placeholder, so a paint never waits. The
// face can also be laid out as text in character cells for a text sink.
//
// REQUIRES: the UI thread.

#include <cstdint>

#include "Client/Program/Source/formats/DrawingSurface.h"
#include "Client/Program/Source/formats/FaceGeometry.h"
#include "Client/Program/Source/formats/FieldText.h"
#include "Client/Program/Source/formats/FontSet.h"
#include "Client/Program/Source/formats/FormatItems.h"
#include "Client/Program/Source/formats/GrowthCache.h"
#include "Client/Program/Source/formats/TextRuns.h"
#include "Platform/ui/UiWindow.h"

namespace norvane {
class IRConv;
class RRECREQUEST;
class RecordFieldBlocks;
class SearchSpec;
namespace selection {
struct RECHDR;
}  // namespace selection
using selection::RECHDR;
}  // namespace norvane

namespace norvane::formats {

class Format;
class TextGenerator;
class RecordDisplayState;

// Face flags.
inline constexpr uint32_t kFaceBackDrawn = 0x1;
inline constexpr uint32_t kFaceFillClipBox = 0x2;
inline constexpr uint32_t kFaceNoBackground = 0x100;
inline constexpr uint32_t kFaceBackgroundLineDown = 0x200;
inline constexpr uint32_t kFaceFrameOnly = 0x400;
inline constexpr uint32_t kFaceEditCurrent = 0x800;
inline constexpr uint32_t kFaceEditOther = 0x1000;
inline constexpr uint32_t kFaceRecordChanged = 0x8000;
inline constexpr uint32_t kFacePlaceholdersOnly = 0x10000;
inline constexpr uint32_t kFacePrinting = 0x20000;
inline constexpr uint32_t kFaceNoBitmaps = 0x40000;
inline constexpr uint32_t kFaceMarkLinks = 0x80000;
inline constexpr uint32_t kFacePictureBackgrounds = 0x100000;

// The selection of the record being edited; used when flags has 0x08 and
// field is the item's field.
inline constexpr uint32_t kEditSelectionShown = 0x08;
struct EditSelection {
  int field = -1;
  uint32_t flags = 0;
  int32_t start = 0;
  int32_t end = 0;
};

// What DrawRecordFace draws. Without a font set the face goes to the text
// sink in character cells (LayoutFaceText).
struct RecordFaceDrawing {
  DrawingSurface* surface = nullptr;
  int x = 0;
  int y = 0;
  uint32_t flags = 0;
  FontSet* fontSet = nullptr;
  TextGenerator* generator = nullptr;
  const EditSelection* selection = nullptr;
  int caretField = -1;
  int32_t availableWidth = 0;  // face pixels
  WindowHandle frontPane = 0;  // the record window's front pane, or none
  int band = kBandBody;        // or a heading or footing (0-3)
  RecordDisplayState* displayState = nullptr;
  SearchSpec* search = nullptr;
  int pressedButton = -1;
  SpellingRangeChecker* spelling = nullptr;  // check as you type in the field being edited
  int editField = -1;
  RRECREQUEST* request = nullptr;  // the record sink's data request, or none
  // The record sink's picture holder: it hears when a shown picture's
  // header or tiles arrive. None when nobody repaints.
  RecordFieldBlocks* pictures = nullptr;
  TextSink* textSink = nullptr;
};

// The face height in pixels (in lines when there is no font set).
int32_t DrawRecordFace(const RecordFaceDrawing& drawing);

// The face as text in character cells; its height in lines. 0 without a
// generator or layout, or when the record cannot be read.
int32_t LayoutFaceText(TextSink* sink, int x, int y, uint32_t flags, TextGenerator* generator,
                       bool unlimitedWidth, int band);

// The static items of the face at (x, y): boxes, bitmaps, lines, fixed
// texts and the item backgrounds. fillClipBox fills the whole clip box.
void DrawFaceBack(DrawingSurface* surface, int x, int y, FontSet* set, const Format* format,
                  GrowthRecord* growth, int band, bool fillClipBox, uint32_t flags,
                  int pressedButton, TextSink* sink);
// The back without growth, for the page painter: 0 for list layouts or
// without a layout or font set, else 1.
int DrawFormatBack(DrawingSurface* surface, int x, int y, FontSet* set, const Format* format,
                   uint32_t flags, int band, int pressedButton);
// The face rectangle in background brush 0 (one line lower with 0x200);
// nothing with 0x100.
void DrawFaceFrame(DrawingSurface* surface, int x, int y, FontSet* set, const Format* format,
                   uint32_t flags);
// Background brush index of the set (2 means 1).
void FillWithFontSetBrush(DrawingSurface* surface, const Rect& rect, FontSet* set, int index);
// A hatch or pattern brush drawn in the two colours, the DC's colours
// restored after.
void FillWithColours(DrawingSurface* surface, const Rect& rect, GdiHandle brush, ColorRef text,
                     ColorRef background);
// Background brush 1, outlined and crossed in style 0's text colour.
void DrawCrossedBox(DrawingSurface* surface, const Rect& rect, FontSet* set);

// Fits a picture of width x height into rect from its top left: its own
// size, or scaled keeping its aspect ratio.
// The picture attached to a 'B' or 'P' item ('g' or 'G') stretched into
// rect of dc; nothing without one. width and height are the item's own
// picture size.
void DrawItemPicture(DcHandle dc, const Rect& rect, const LayoutItemData& item, int width,
                     int height);
Rect FitPictureKeepSize(const Rect& rect, int width, int height);
Rect FitPictureScaled(const Rect& rect, int width, int height);
// A 'B' or 'P' item's rectangle in pixels from the band's top line, with
// the growth of its positions; false when it has no place or lies outside
// the band's lines.
bool MapBandItemRect(const LayoutItemData& item, int32_t cellWidth, int32_t lineHeight,
                     GrowthRecord* growth, int32_t bandTop, int32_t bandBottom, Rect* out);
// A 'B' item in pixels; with exclude its rectangle leaves the clip.
void DrawBitmapItem(DrawingSurface* surface, const LayoutItemData& item, int32_t cellWidth,
                    int32_t lineHeight, GrowthRecord* growth, int32_t bandTop, int32_t bandBottom,
                    bool exclude);

// The painters of later parts, reached through seams; until installed a
// picture or object field shows its background only and an item with a
// field control has its text drawn.
struct FieldObjectDrawing {
  DrawingSurface* surface = nullptr;
  WindowHandle pane = 0;
  Rect rectangle;
  FontSet* fontSet = nullptr;
  RECHDR* record = nullptr;
  int field = 0;
  int32_t shownObject = 0;
  uint32_t flags = 0;  // the face flags, with 0x80 for an object field
  RRECREQUEST* request = nullptr;
  RecordFieldBlocks* pictures = nullptr;
};
using FieldObjectPainter = void (*)(const FieldObjectDrawing& drawing);
void InstallFieldObjectPainter(FieldObjectPainter painter);
// How many objects a record's picture field holds; until installed none.
using FieldObjectCounter = int32_t (*)(RECHDR* record, int field);
void InstallFieldObjectCounter(FieldObjectCounter counter);
int32_t CountFieldObjectsOnFace(RECHDR* record, int field);
// Loads the picture a record's field shows whole before the record is
// printed: 0 when it is whole or the field shows none, 238 with *load (a
// reference for the caller) that is done once it is whole, or a failure.
// Until the picture code installs its loader no field shows a picture.
using FieldImageLoader = Status (*)(RECHDR* record, int field, IRConv** load);
void InstallFieldImageLoader(FieldImageLoader loader);
Status StartFieldImageLoad(RECHDR* record, int field, IRConv** load);
// The frame around the selected object, in pane coordinates.
using ObjectFramePainter = void (*)(DrawingSurface* surface, WindowHandle pane, const Rect& rect,
                                    int flag);
void InstallObjectFramePainter(ObjectFramePainter painter);
void DrawObjectSelection(DrawingSurface* surface, WindowHandle pane, const Rect& rect, int flag);
// True when the control drew the field (its text is then not drawn).
using FieldControlPainter = bool (*)(DrawingSurface* surface, const Rect& rect,
                                     TextGenerator* generator, FontSet* set, uint32_t flags,
                                     int field);
void InstallFieldControlPainter(FieldControlPainter painter);

// Set whenever a placeholder was drawn for missing data; the page painter
// clears it and reads it after a paint.
bool PlaceholdersDrawn();
void SetPlaceholdersDrawn(bool drawn);

}  // namespace norvane::formats
