/*
 * Keeps a use count for the library and owns the fonts that dialogs and controls share. The first
 * start makes the fonts and then runs the registered steps; the last end stops the steps in
 * reverse and releases the fonts. A second set of fonts is made when first asked for and lives
 * outside that count until the process ends. Both sets begin with either the desktop's message-box
 * font or the classic shell font, as the ini switch says, and handles come from and return to the
 * font cache.
 */
#include "Client/Program/Source/services/windows/UiLibrary.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "Client/Program/Source/services/drawing/DrawingHelpers.h"
#include "Client/Program/Source/services/drawing/ScreenUnits.h"
#include "Client/Program/Source/services/drawing/SharedFontCache.h"
#include "Client/Program/Source/services/settings/PrivateIniFile.h"
#include "Client/Program/Source/services/windows/KeypadEntry.h"
#include "Platform/core/MulDiv.h"
#include "Platform/ui/DesktopQueries.h"
#include "Platform/ui/UiWindow.h"

namespace norvane {
namespace {

// A static inside a function exists as soon as it is first used, so other files can add steps from
// their own static initializers in whatever order those run.
std::vector<UiLibraryStep>& steps() {
  static std::vector<UiLibraryStep> list;
  return list;
}

int g_useCount = 0;

struct LibraryFonts {
  GdiHandle normal = 0, bold = 0, small = 0;
  // These may hold the same handles as normal and bold, which releaseLibraryFonts has to allow
  // for.
  GdiHandle controlNormal = 0, controlBold = 0;
};
LibraryFonts g_fonts;

// Made on first use, released at process end.
struct LateFonts {
  // MakeDialogFonts does not remake these: they keep the description of their first use, even if
  // the ini switch changes later.
  GdiHandle dialogBold = 0, heading = 0, marlett = 0;
  ~LateFonts() {
    for (GdiHandle font : {dialogBold, heading, marlett}) {
      if (font != 0) DeleteFontCached(font);
    }
  }
};
LateFonts& lateFonts() {
  static LateFonts fonts;
  return fonts;
}

void setFace(LogFont* font, std::u16string_view face) {
  // Cleared whole, since the description may already hold a longer name. At most 31 units are then
  // copied, which keeps a terminator at the end.
  std::fill(std::begin(font->faceName), std::end(font->faceName), u'\0');
  std::copy_n(face.data(), std::min<size_t>(face.size(), 31), font->faceName);
}

LogFont shellDlg(int points, int weight) {
  LogFont font;
  // A negative height asks for the character height without internal leading. 8 points at 96 dpi
  // are 8 * 96 / 72 = 10.67, rounded to -11.
  font.height = -MulDiv(points, GetScreenDpiY(), 72);
  font.weight = weight;
  font.charSet = kDefaultCharset;
  font.pitchAndFamily = kVariablePitch | kFfSwiss;
  setFace(&font, u"MS Shell Dlg");
  return font;
}

// The description every library font starts from.
LogFont baseDescription() {
  LogFont base;
  if (GetUseMessageBoxFonts() != 0 && GetMessageBoxFont(&base)) return base;
  // The classic font, made once and read back as the font mapper made it.
  const GdiHandle made = CreateFontIndirectCached(shellDlg(8, kFwNormal));
  base = shellDlg(8, kFwNormal);
  if (made != 0) {
    LogFont readBack;
    // If the font cannot be made or read back, the description as requested is used.
    if (GetObjectSafe(made, sizeof readBack, &readBack) != 0) base = readBack;
    DeleteFontCached(made);
  }
  return base;
}

// Describes the live normal font, or, while the library is not started, what it would be made
// from.
LogFont normalDescription() {
  LogFont normal;
  if (g_fonts.normal == 0 || GetObjectSafe(g_fonts.normal, sizeof normal, &normal) == 0) {
    normal = baseDescription();
    normal.weight = kFwNormal;
  }
  return normal;
}

void releaseLibraryFonts() {
  for (GdiHandle* font : {&g_fonts.small, &g_fonts.normal, &g_fonts.bold}) {
    if (*font != 0) DeleteFontCached(*font);
  }
  // Released only when it is a handle of its own; otherwise the same handle would be given back
  // twice. The comparison needs the old values, so the fields are cleared last.
  if (g_fonts.controlNormal != 0 && g_fonts.controlNormal != g_fonts.normal) {
    DeleteFontCached(g_fonts.controlNormal);
  }
  if (g_fonts.controlBold != 0 && g_fonts.controlBold != g_fonts.bold) {
    DeleteFontCached(g_fonts.controlBold);
  }
  g_fonts = LibraryFonts{};
}

void sendFont(WindowHandle window, GdiHandle font) {
  SendMessage(window, kMsgSetFont, static_cast<WParam>(font), 0);
}

void sendFontToTree(WindowHandle window, GdiHandle font) {
  sendFont(window, font);
  for (WindowHandle child : GetChildWindows(window)) sendFontToTree(child, font);
}

}  // namespace

void AddUiLibraryStep(const UiLibraryStep& step) { steps().push_back(step); }

int InitUiLibrary() {
  if (g_useCount == 0) {
    RefreshUiMetrics();
    MakeDialogFonts();
    // The fonts exist by now, so a step's start may use them. The count is still 0 here: a step
    // that called InitUiLibrary would begin the whole start again.
    for (const UiLibraryStep& step : steps()) {
      if (step.start != nullptr) step.start();
    }
    GetSharedCellBitmap(nullptr);
    InstallKeypadHook();
  }
  return ++g_useCount;
}

int TermUiLibrary() {
  // A surplus end leaves the count at 0 and releases nothing a second time.
  if (g_useCount <= 0) return 0;
  if (--g_useCount == 0) {
    RemoveKeypadHook();
    // Steps stop before the fonts go, so that they can still use them.
    for (auto step = steps().rbegin(); step != steps().rend(); ++step) {
      if (step->stop != nullptr) step->stop();
    }
    DeleteSharedDrawingObjects();
    releaseLibraryFonts();
    DeleteSharedCellBitmap();
  }
  return g_useCount;
}

int UiLibraryUseCount() { return g_useCount; }

void MakeDialogFonts() {
  // Makes repeated calls possible, but handles fetched before the call are no longer valid after
  // it.
  releaseLibraryFonts();
  LogFont font = baseDescription();
  font.weight = kFwBold;
  g_fonts.bold = CreateFontIndirectCached(font);
  font.weight = kFwNormal;
  g_fonts.normal = CreateFontIndirectCached(font);
  // The small font comes last, because its changes to height and face would otherwise carry over
  // into the others. Four fifths of -11 is -8.8, rounded to -9.
  font.height = MulDiv(font.height, 4, 5);
  setFace(&font, u"");
  g_fonts.small = CreateFontIndirectCached(font);
  g_fonts.controlNormal = g_fonts.normal;
  g_fonts.controlBold = g_fonts.bold;
}

GdiHandle GetLibraryNormalFont() { return g_fonts.normal; }
GdiHandle GetLibraryBoldFont() { return g_fonts.bold; }
GdiHandle GetLibrarySmallFont() { return g_fonts.small; }
GdiHandle GetControlNormalFont() { return g_fonts.controlNormal; }
GdiHandle GetControlBoldFont() { return g_fonts.controlBold; }

void ApplyDialogFont(WindowHandle dialog) {
  if (GetUseMessageBoxFonts() <= 1 || g_fonts.normal == 0) return;
  sendFontToTree(dialog, g_fonts.normal);
}

GdiHandle GetDialogBoldFont() {
  // A reference to the stored handle, so that the assignment below keeps the font. If creation
  // fails it stays 0, and the next call tries again.
  GdiHandle& font = lateFonts().dialogBold;
  if (font == 0) {
    LogFont description = shellDlg(8, kFwBold);
    if (GetUseMessageBoxFonts() != 0) {
      description = normalDescription();
      description.weight = kFwBold;
    }
    font = CreateFontIndirectCached(description);
  }
  return font;
}

GdiHandle GetDialogHeadingFont() {
  GdiHandle& font = lateFonts().heading;
  if (font == 0) {
    LogFont description = shellDlg(10, kFwBold);
    if (GetUseMessageBoxFonts() != 0) {
      description = normalDescription();
      description.weight = kFwBold;
      // Scales by the same 10 to 8 as the classic point sizes: a normal height of -11 becomes
      // -13.75, rounded to -14.
      description.height = MulDiv(description.height, 10, 8);
    }
    font = CreateFontIndirectCached(description);
  }
  return font;
}

GdiHandle GetMarlettFont() {
  GdiHandle& font = lateFonts().marlett;
  if (font == 0) {
    LogFont description;
    description.height = -MulDiv(12, GetScreenDpiY(), 72);
    description.weight = kFwNormal;
    // Marlett holds symbols instead of letters; with another character set the font mapper could
    // choose a different font.
    description.charSet = kSymbolCharset;
    description.pitchAndFamily = kVariablePitch;
    setFace(&description, u"Marlett");
    font = CreateFontIndirectCached(description);
  }
  return font;
}

void SetDlgItemBoldFont(WindowHandle dialog, int item) {
  sendFont(GetDlgItem(dialog, item), GetDialogBoldFont());
}

void SetDlgItemMarlettFont(WindowHandle dialog, int item) {
  sendFont(GetDlgItem(dialog, item), GetMarlettFont());
}

int GetTextMetricsCapped(DcHandle dc, TextMetrics* metrics) {
  if (metrics == nullptr || !GetTextMetrics(dc, metrics)) return 0;
  int widths[256] = {};
  // Codes 0 to 255 inclusive fill all 256 entries. If the widths cannot be read, the reported
  // maximum stays and the call still succeeds.
  if (GetCharWidth(dc, 0, 255, widths)) {
    const int widest = *std::max_element(std::begin(widths), std::end(widths));
    if (widest < metrics->maxCharWidth) metrics->maxCharWidth = widest;
  }
  return 1;
}

}  // namespace norvane
