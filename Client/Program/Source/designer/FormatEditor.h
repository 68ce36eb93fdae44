#pragma once
// The record of one designer window: its canvas objects, the page in
// character cells with its heading, body and footing bands, the zoom and
// scroll state, and the mapping between cells and canvas pixels that the
// canvas, the rulers, drawing and hit testing share. Everything is kept in
// cells; pixels arise only when drawing or reading the mouse. Body row 0 is
// the first row of the record itself, so headings lie at negative rows.
//
// REQUIRES: the UI thread.

#include <cstdint>
#include <string>
#include <vector>

#include "Client/Program/Source/designer/FEDObject.h"
#include "Client/Program/Source/formats/FormatKeyboardMaps.h"
#include "Client/Program/Source/formats/FormatToolbarSets.h"
#include "Client/Program/Source/formats/ValidatorDefinition.h"
#include "Platform/ui/DrawingSurface.h"

namespace norvane {
struct FontSet;
struct PrintSpecification;
class TermRules;
namespace formats {
class Format;
class FormatFile;
}  // namespace formats
}  // namespace norvane

namespace norvane::designer {

class UndoRecord;

// What the user may do with the format.
enum class EditMode : uint8_t {
  kEdit = 0,
  kDuplicate = 1,
  kViewOnly = 2,
  kSaveAsOnly = 3,
  kNewFormat = 4,
};

// Bits of FormatEditor::flags.
inline constexpr uint32_t kEditorChangedSinceSave = 0x10;
inline constexpr uint32_t kEditorChangedSinceApply = 0x20;
inline constexpr uint32_t kEditorExtraTextUsable = 0x200;
// The format shows the extra text.
inline constexpr uint32_t kEditorShowsExtraText = 0x400;
// The extra text is shown visibly.
inline constexpr uint32_t kEditorExtraTextVisible = 0x800;
inline constexpr uint32_t kEditorMergeReachesRightEdge = 0x2000;
inline constexpr uint32_t kEditorFieldsChanged = 0x80000;
// The format file's field 0 is defined (usable or deleted).
inline constexpr uint32_t kEditorFileFieldUsable = 0x4000;
// The page heading is kept with every page.
inline constexpr uint32_t kEditorHeadingOnEveryPage = 0x20000;
// The format file's protection data are in force (its kFormatFileScrambled):
// taken at set-up, given back to a new format file by the save.
inline constexpr uint32_t kEditorFileProtected = 0x200000;

// Band numbers of rows (columns have only -1, 2 and 5).
inline constexpr int kBandAbovePage = -1;
inline constexpr int kBandPageHeading = 0;
inline constexpr int kBandContinuationHeading = 1;
inline constexpr int kBandBody = 2;
inline constexpr int kBandContinuationFooting = 3;
inline constexpr int kBandPageFooting = 4;
inline constexpr int kBandBelowPage = 5;

inline constexpr int32_t kDefaultZoom = 100;
// The cell size until a font set gives one.
inline constexpr int32_t kPlaceholderColumnWidth = 10;
inline constexpr int32_t kPlaceholderRowHeight = 16;

struct FormatEditor {
  FormatEditor() = default;
  FormatEditor(const FormatEditor&) = delete;
  FormatEditor& operator=(const FormatEditor&) = delete;
  // Destroys the undo and redo histories, then the remaining objects, and
  // releases the font set.
  ~FormatEditor();

  // Pixels per column and per row at the current zoom; never 0, so that a
  // hit test before the geometry is set up divides by something.
  int32_t columnWidth = kPlaceholderColumnWidth;
  int32_t rowHeight = kPlaceholderRowHeight;
  int32_t anchorColumn = 0;
  int32_t anchorRow = 0;
  int32_t currentColumn = 0;
  int32_t currentRow = 0;
  int32_t originColumn = 0;  // the cell at the canvas's top-left corner
  int32_t originRow = 0;
  uint8_t canvasMode = 0;
  uint8_t canvasSubMode = 0;
  FEDObject* objects = nullptr;  // head: the most recently linked
  FontSet* fontSet = nullptr;    // counted
  WindowHandle canvasWindow = 0;
  WindowHandle verticalRuler = 0;
  WindowHandle horizontalRuler = 0;
  int32_t pageLeft = 0;
  int32_t pageTop = 0;
  int32_t pageRight = 0;   // exclusive
  int32_t pageBottom = 0;  // exclusive
  // The page and band heights when an undoable change of the layout began.
  CellRect startPage;
  int16_t startBands[4] = {};
  int32_t extentLeft = 0;
  int32_t extentTop = 0;
  int32_t extentRight = 0;
  int32_t extentBottom = 0;
  FEDObject* currentObject = nullptr;  // the one selected object, else none
  FEDObject* pendingObject = nullptr;  // being placed
  // Placing: the object the next click places (a field from the field
  // chooser), none for a new one of the kind in canvasSubMode.
  FEDObject* preparedObject = nullptr;
  FEDObject* dialogObject = nullptr;
  uint32_t flags = 0;
  EditMode mode = EditMode::kEdit;
  int32_t zoom = kDefaultZoom;  // per cent: 50, 66, 100, 150 or 200
  int16_t pageHeadingRows = 0;
  int16_t continuationHeadingRows = 0;
  int16_t continuationFootingRows = 0;
  int16_t pageFootingRows = 0;
  // At a save: the anchors that hang from the top of the record body
  // (GrowthDependencies.h).
  std::vector<uint8_t> growthMatrix;
  UndoRecord* undoHistory = nullptr;  // tops of the two stacks, owned
  UndoRecord* redoHistory = nullptr;
  int32_t undoState = 0;  // the number of the step being recorded
  // The format being designed: its name (empty for the native format,
  // "(untitled)" for a new one), the second flag word and the header's
  // last word, carried through unread.
  std::u16string formatName;
  uint16_t flags2 = 0;
  uint32_t headerExtra = 0;
  // Saving (FormatSaving.h). The format being edited (none for a new
  // one), the last one a save or an Update made, and its format file: one
  // reference each, released with the editor. The serial of the record
  // window that opened the designer (0: none). The description saved with
  // the format when there is one, and the print settings (owned) when they
  // were changed.
  formats::Format* format = nullptr;
  formats::Format* savedFormat = nullptr;
  formats::FormatFile* formatFile = nullptr;
  // The shared validation lists once the Shared Validation Lists dialog
  // changed them (until then the format file's stand).
  bool namedListsEdited = false;
  std::vector<NamedList> namedLists;
  uint32_t origin = 0;
  bool hasDescription = false;
  std::string description;
  PrintSpecification* printSpecification = nullptr;
  // The collating sequence: the number of the format file's built-in one
  // (0: none), the rules its indexing uses and the rules written to files
  // (one use each, released with the editor; often the same set twice).
  // The format file's spelling settings: its language (0: none set), the
  // words to ignore, the variant and user dictionary (bits 2-3: 4 this
  // database, 8 related databases, 0 none), two words kept.
  uint32_t spelling[5] = {};
  // The format file's access-protection data (a value and 16 bytes), taken
  // unread at set-up and given unchanged to a new format file.
  uint16_t protectionValue = 0;
  uint8_t protectionBlock[16] = {};
  uint32_t collatingKind = 0;
  TermRules* collatingRules = nullptr;
  TermRules* secondaryRules = nullptr;
  // The format's own toolbars and Special menus for viewing and editing
  // records (their lists as stored, by ToolbarSetKind) and its shortcuts
  // (its 'K' records): the format's at set-up, none for a new format,
  // which shows what its format file defines. The sets and the map stand
  // above the format file's (made only while the frame's toolbar library
  // and the toolkit's keyboard maps are installed); a save writes the
  // lists and records into the new format. A list of the format file's
  // level, and the file's shortcuts, confirmed in a customising dialog wait
  // here for the save that builds a new format file (fileCustomised and
  // fileKeyboardEdited say which).
  formats::StoredToolbarBytes customisation;
  formats::HeldToolbarSets toolbarSets;
  std::vector<uint8_t> keyboard;
  formats::HeldKeyboardMap keyboardMap;
  formats::StoredToolbarBytes fileCustomisation;
  bool fileCustomised[formats::kToolbarSetKinds] = {};
  std::vector<uint8_t> fileKeyboard;
  bool fileKeyboardEdited = false;

  // The canvas: the font set's base font at the zoom (owned), the whole
  // cells it shows, the printable size in cells, the in-place editor and
  // the canvas's own state bits (CanvasWindow.h).
  GdiHandle zoomedFont = 0;
  int32_t visibleColumns = 0;
  int32_t visibleRows = 0;
  int32_t printableWidth = 0;
  int32_t printableHeight = 0;
  WindowHandle inPlaceEditor = 0;
  uint32_t canvasFlags = 0;
  int32_t outlinePhase = -1;  // of the printable-area outline last drawn
};

// A change of the layout: the close question and Update are offered.
inline void SetEditorModified(FormatEditor* editor) {
  editor->flags |= kEditorChangedSinceSave | kEditorChangedSinceApply;
}

// The geometry of a new designer window: a one-cell page at 100 per cent,
// the cell size from the font set, and one empty column and row shown
// before cell (0, 0).
void InitEditorGeometry(FormatEditor* editor);
// The cell size from the font set (average character width, line height)
// and the zoomed font at the zoom, rounded as MulDiv rounds; the styled
// objects' lines are measured again on their next use, the fixed texts at
// once; the canvas's extent and scroll bars are brought up to date and the
// canvas and its rulers repainted.
void UpdateEditorScale(FormatEditor* editor);

int BandOfRow(const FormatEditor* editor, int32_t row);
int ClassOfColumn(const FormatEditor* editor, int32_t column);

// The line height and ascent of an object with its own text style, measured
// once on dc (the screen for 0) and cached in the object; with zoomed,
// scaled by the editor's zoom.
void GetObjectLineMetrics(DcHandle dc, const FormatEditor* editor, FEDObject* object,
                          int32_t* lineHeight, int32_t* ascent, bool zoomed);

// Cells to canvas pixels and back. A styled object (not a line or box)
// is placed by its own line height, its first baseline on its top row's
// normal baseline; object may be null.
Rect CellRectToPixels(const FormatEditor* editor, const CellRect& cells, FEDObject* object);
// Pixels left of or above the corner truncate toward zero.
Point PixelPointToCell(const FormatEditor* editor, Point point, FEDObject* object);
CellRect PixelRectToCells(const FormatEditor* editor, const Rect& pixels, FEDObject* object);

// The font set's standard ascent at the editor's zoom.
int32_t ZoomedStandardAscent(const FormatEditor* editor);

}  // namespace norvane::designer
