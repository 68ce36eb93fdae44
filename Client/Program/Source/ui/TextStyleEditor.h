#pragma once
// The appearance page (dialogs 10233, 10234 and 10235): the editor of a
// text style, up to four fonts with their colours, a line width and a grid
// spacing, shown on its own or as a page of the own tabbed sheet. The
// page's record keeps four descriptions by role: the initial one (what
// Undo restores), the object's current one, the reference one (what the
// difference markers compare with and Default restores) and the edited one
// (what the controls show and change), the last two fitted to the device
// the style is for (a printer, or the screen when there is none).
//
// REQUIRES: the UI thread.

#include <cstdint>
#include <string>

#include "Client/Program/Source/formats/FontSetDescription.h"
#include "Platform/ui/DeviceContext.h"
#include "Platform/ui/UiMessages.h"

namespace norvane {

inline constexpr std::uint32_t kAppearancePageDialog = 10233;
inline constexpr std::uint32_t kLongAppearancePageDialog = 10234;
inline constexpr std::uint32_t kShortAppearancePageDialog = 10235;
inline constexpr std::uint32_t kColourDialog = 10025;

// Controls of the page.
inline constexpr int kDescriptionLine = 1406;
inline constexpr int kTextColourList = 1415;
inline constexpr int kBackgroundList = 1416;
inline constexpr int kBoldButton = 1417;
inline constexpr int kItalicButton = 1418;
inline constexpr int kUnderlineButton = 1419;
inline constexpr int kGridSpacingBar = 1422;
inline constexpr int kGridLeftButton = 1423;
inline constexpr int kGridRightButton = 1424;
inline constexpr int kLineWidthLabel = 1425;
inline constexpr int kLineWidthList = 1426;
inline constexpr int kLineWidthSample = 1427;
inline constexpr int kUndoButton = 1429;
inline constexpr int kFontList = 1433;
inline constexpr int kFaceBox = 1435;
inline constexpr int kSizeBox = 1437;
inline constexpr int kDefaultButton = 1438;
inline constexpr int kPreview = 1439;
inline constexpr int kDeviceRefitCommand = 1441;
inline constexpr int kTextColourMarker = 1442;
inline constexpr int kBackgroundMarker = 1443;
inline constexpr int kGridMarker = 1444;
inline constexpr int kLineWidthMarker = 1445;
inline constexpr int kFaceMarker = 1446;
inline constexpr int kSizeMarker = 1447;

// Entries of the colour lists that are not colours.
inline constexpr LParam kCustomColourEntry = -1;
inline constexpr LParam kDefaultColourEntry = -2;

// Page flags.
inline constexpr std::uint8_t kPageNoColour = 1;
inline constexpr std::uint8_t kPageGrey = 2;
inline constexpr std::uint8_t kPageChanged = 4;
inline constexpr std::uint8_t kPagePreviewButton = 8;

// Messages of the page.
// Refilling the controls from the edited description (also 2024) and
// making a font current (also 2025, the preview's hit).
inline constexpr std::uint32_t kMsgPageRefill = kMsgUser + 1000;
inline constexpr std::uint32_t kMsgPageSelectFont = kMsgUser + 1001;  // wParam: font
inline constexpr std::uint32_t kMsgPageSizeEnter = kMsgUser + 317;
inline constexpr std::uint32_t kMsgPageRefillControls = kMsgPageRefill;
inline constexpr std::uint32_t kMsgPreviewHit = kMsgPageSelectFont;

// A printer device context shared by reference count.
class StyleDevice {
 public:
  explicit StyleDevice(DcHandle dc) : dc_(dc) {}
  void addRef() { ++count_; }
  void release();
  DcHandle dc() const { return dc_; }
  bool isColour() const;

 private:
  ~StyleDevice() = default;
  DcHandle dc_;
  int count_ = 1;
};

struct TextStyleEditor {
  WindowHandle page = 0;
  std::int16_t kind = 0;
  int fontCount = 0;
  std::int16_t currentFont = 0;
  std::uint8_t pageFlags = 0;
  StyleDevice* device = nullptr;
  bool differs = false;
  FontSetDescription initial{};
  FontSetDescription current{};
  FontSetDescription reference{};
  FontSetDescription edited{};
  WindowHandle owner = 0;
  std::uint32_t ownerMessage = 0;
  bool changedForOwner = false;
  bool hideFontControls = false;
  bool imageFields = false;
  // Whether an extra colour was inserted at entry 1 of the text and the
  // background list, and whether the size box's text was typed.
  bool extraTextEntry = false;
  bool extraBackgroundEntry = false;
  bool sizeTyped = false;
  // The window of the background list's open list (moved off the pointer).
  WindowHandle backgroundListWindow = 0;

  void init(int kind);
  // current is the owner's font set's description; initial (or current
  // when null) is what Undo restores.
  void loadFromItem(const FontSetDescription& current, const FontSetDescription* initial);
  void setDevice(StyleDevice* device);
  void releaseDevice();
  DcHandle deviceContext() const;
  StoredFont& font() { return edited.fonts[currentFont]; }

  // The page procedure: lParam of kMsgInitDialog is the record (or a sheet
  // page entry whose pageData is the record).
  static intptr_t dialogProc(WindowHandle window, std::uint32_t message, WParam wParam,
                             LParam lParam);
};

// The page procedure for a page of the own tabbed sheet: the record is the
// sheet's data (NorvaneSheetPageData).
intptr_t (*AppearanceSheetPageProc())(WindowHandle, std::uint32_t, WParam, LParam);

// The record of a page window (null for another window).
TextStyleEditor* EditorOfPage(WindowHandle page);

// The colour dialog over dialog 10025, placed beside control: the chosen
// colour, or kInvalidColor when cancelled. The 16 custom colours last for
// the run.
ColorRef ChooseColour(WindowHandle owner, WindowHandle control, ColorRef initial, bool full);

// One line of a printed description of a font: label, face, size in
// points, ", bold", ", italic", ", underlined", the colour and background
// when not black and white, and a full stop. dc measures a positive
// (cell) height; null for the screen.
std::u16string FontDescriptionLine(std::u16string_view label, const StoredFont& font, ColorRef text,
                                   ColorRef background, DcHandle dc);
// Writes a line per font of the set at x and *y (growing by the line
// height): Normal, Indexed, Captions etc., Extra text.
void DescribeFontSet(DcHandle dc, int x, int* y, const FontSetDescription& set);
// The same for a kind's fonts with the kind's labels.
void DescribeTextStyle(DcHandle dc, int x, int* y, const FontSetDescription& style, int kind);

// Outline box divided into n equal columns.
void DrawDivisions(DcHandle dc, int left, int top, int right, int bottom, int n);

// Registers the page's control classes ("QorvHue", "QorvApp",
// "QorvDiffMarker"); 1, or 0 on failure.
int RegisterAppearanceClasses();

}  // namespace norvane
