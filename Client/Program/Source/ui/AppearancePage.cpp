/*
 * Fills the controls of a text style page and carries the user's choices into the style being
 * edited. The TextStyleEditor is the state they share: edited is what the page shows, reference is
 * what the markers compare with, and initial is what Undo brings back. A change is stored in
 * edited, carried over to the styles that follow the normal one, shown in its marker, and reported
 * through MarkChanged. InitAppearancePage must run first, because the page flags and list contents
 * it sets up are what the other functions read. The face list owns its entries' font data, which
 * ReleaseFaceData must free before the list is emptied.
 */
#include "Client/Program/Source/ui/AppearancePage.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "Client/Program/Source/services/text/AnsiText.h"
#include "Client/Program/Source/services/text/PrivateHeap.h"
#include "Client/Program/Source/services/windows/UiLibrary.h"
#include "Client/Program/Source/ui/DeviceUnits.h"
#include "Client/Program/Source/ui/TextStyleRules.h"
#include "Client/Program/Source/ui/UiLanguage.h"
#include "Components/qorv3msg/StringIds.h"
#include "Platform/core/Window.h"
#include "Platform/ui/Dialog.h"
#include "Platform/ui/Fonts.h"
#include "Platform/ui/Keyboard.h"
#include "Platform/ui/MessageBox.h"
#include "Platform/ui/SystemMetrics.h"
#include "Platform/ui/UiWindow.h"

namespace norvane {
namespace {

constexpr uint32_t kPreviewString = IDS_PREVIEW;
constexpr uint32_t kFontHelpLineBase = RUL_STRING_HELPTEXT;
constexpr int kStandardSizes[] = {8, 9, 10, 11, 12, 14, 16, 18, 20, 22, 24, 26, 28, 36, 48, 72};
constexpr int kSmallFontSizes[] = {2, 3, 4, 5, 6, 7};
// Written as red, green, blue like the backgrounds below, in spite of the type; fillColourLists
// turns them round with fromRgb.
constexpr ColorRef kTextColours[] = {0x000000, 0x800000, 0x000080, 0x800080, 0x008000, 0x808000,
                                     0x008080, 0x808080, 0xC0C0C0, 0xFF0000, 0x0000FF, 0xFF00FF,
                                     0x00FF00, 0xFFFF00, 0x00FFFF, 0xFFFFFF};
constexpr int kGreyLevels[] = {255, 240, 224, 208, 192, 176, 160, 144, 128, 96, 64, 32, 0};
// Written as red, green, blue; stored as COLORREF.
constexpr uint32_t kBackgroundRgb[] = {
    0x808080, 0xA0A0A0, 0xC0C0C0, 0xD0D0D0, 0xE0E0E0, 0xF0F0F0, 0xFFFFFF, 0xC0C080, 0xE0E060,
    0xE0E0A0, 0xF0F0B0, 0xFFFF80, 0xFFFFC0, 0x60E0E0, 0x80C0C0, 0x80FFC0, 0x80FFFF, 0xC0FFFF,
    0x60E060, 0x80FF80, 0xC0FF80, 0xC0FFC0, 0xFFC080, 0xFFC0C0, 0xFFA0E0};
// Hidden together when the editor asks for a page without font controls, unless it edits a field
// item.
constexpr int kHiddenFontControls[] = {1432,
                                       1433,
                                       1434,
                                       1435,
                                       1436,
                                       1437,
                                       kBoldButton,
                                       kItalicButton,
                                       kUnderlineButton,
                                       1213,
                                       kTextColourMarker,
                                       kTextColourList};
constexpr int kMarkers[] = {kTextColourMarker, kBackgroundMarker, kGridMarker,
                            kLineWidthMarker,  kFaceMarker,       kSizeMarker};

// A COLORREF has red in its lowest byte, so 0x800000 as written in the tables becomes 0x000080.
ColorRef fromRgb(uint32_t rgb) { return Rgb((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF); }

// A control the page does not have answers kCbErr, like a failed list call, so callers need a
// single check for a negative result.
LResult send(WindowHandle page, int id, uint32_t message, WParam wParam = 0, LParam lParam = 0) {
  WindowHandle control = GetDlgItem(page, id);
  return control == 0 ? kCbErr : SendMessage(control, message, wParam, lParam);
}

void hidePageControl(WindowHandle page, int id) {
  if (WindowHandle control = GetDlgItem(page, id)) {
    ShowWindow(control, kSwHide);
    // A hidden control could still be reached by its access key, so it is disabled as well.
    EnableWindow(control, false);
  }
}

void redraw(WindowHandle page, int id) {
  if (WindowHandle control = GetDlgItem(page, id)) InvalidateRect(control, nullptr, true);
}

// Gives the colour as # and six digits in the order red, green, blue: the COLORREF 0x000080 has
// the red channel 0x80 and becomes #800000.
std::u16string colourName(ColorRef c) {
  char16_t text[16];
  const char16_t* digits = u"0123456789ABCDEF";
  const int channels[] = {RedOf(c), GreenOf(c), BlueOf(c)};
  text[0] = u'#';
  for (int i = 0; i < 3; ++i) {
    text[1 + 2 * i] = digits[channels[i] >> 4];
    text[2 + 2 * i] = digits[channels[i] & 15];
  }
  text[7] = 0;
  return text;
}

std::u16string entryText(LParam data) {
  // The special values are tested before the cast, as they are markers and not colours.
  if (data == kCustomColourEntry) return u"Other...";
  if (data == kDefaultColourEntry) return u"Default";
  return colourName(static_cast<ColorRef>(data));
}

void addColour(WindowHandle page, int list, LParam data) {
  const std::u16string text = entryText(data);
  const LResult at = send(page, list, kCbAddString, 0, reinterpret_cast<LParam>(text.c_str()));
  // Uses the index the list returned, because a sorted list may put the text elsewhere than at the
  // end. The data is what drawing and selection go by.
  if (at >= 0) send(page, list, kCbSetItemData, static_cast<WParam>(at), data);
}

bool deviceShowsNoColour(const TextStyleEditor* ed) { return (ed->pageFlags & kPageNoColour) != 0; }
bool deviceShowsGrey(const TextStyleEditor* ed) {
  // The grey flag alone says too little: InitAppearancePage also sets it for colour devices.
  return ed->device != nullptr && deviceShowsNoColour(ed) && (ed->pageFlags & kPageGrey) != 0;
}

// The default entry goes in first, so index 1 is free for the extra colour that SelectColourEntry
// may insert. Without colour the text list is cut to black and white and the background list to
// greys, and the entry for a custom colour is left out.
void fillColourLists(WindowHandle page, TextStyleEditor* ed) {
  send(page, kTextColourList, kCbResetContent);
  // Emptying the list also removes an extra colour. With the flag still set, SelectColourEntry
  // would delete a regular entry at index 1.
  ed->extraTextEntry = false;
  addColour(page, kTextColourList, kDefaultColourEntry);
  if (deviceShowsNoColour(ed)) {
    addColour(page, kTextColourList, Rgb(0, 0, 0));
    addColour(page, kTextColourList, Rgb(255, 255, 255));
  } else {
    for (ColorRef c : kTextColours) addColour(page, kTextColourList, fromRgb(c));
    addColour(page, kTextColourList, kCustomColourEntry);
  }
  send(page, kBackgroundList, kCbResetContent);
  ed->extraBackgroundEntry = false;
  addColour(page, kBackgroundList, kDefaultColourEntry);
  if (deviceShowsNoColour(ed)) {
    for (int grey : kGreyLevels) addColour(page, kBackgroundList, Rgb(grey, grey, grey));
  } else {
    for (uint32_t rgb : kBackgroundRgb) addColour(page, kBackgroundList, fromRgb(rgb));
  }
  addColour(page, kBackgroundList, kNoOwnBackground);
  if (!deviceShowsNoColour(ed)) addColour(page, kBackgroundList, kCustomColourEntry);
}

void fillLineWidths(WindowHandle page, TextStyleEditor* ed) {
  // A line width belongs to field items and lines alone; for other kinds the list and its label
  // disappear.
  if (ed->kind != kStyleKindFieldItem && ed->kind != kStyleKindLine) {
    hidePageControl(page, kLineWidthList);
    hidePageControl(page, kLineWidthLabel);
    return;
  }
  send(page, kLineWidthList, kCbResetContent);
  for (int i = 1; i <= 10; ++i) {
    const std::u16string shown = DecimalText(i);
    const LResult at =
        send(page, kLineWidthList, kCbAddString, 0, reinterpret_cast<LParam>(shown.c_str()));
    // The data is the width in pixels, which DrawLineWidthEntry uses as the height of its bar.
    send(page, kLineWidthList, kCbSetItemData, static_cast<WParam>(at), i);
  }
  // Index 0 stands for 1 pixel, so 3 pixels select index 2. Wider or narrower lines select the
  // nearest end of the list, and the stored width is left as it is.
  const int pixels = std::clamp(TwipsToPixelsY(ed->edited.lineWidth, 0), 1, 10);
  send(page, kLineWidthList, kCbSetCurSel, static_cast<WParam>(pixels - 1));
}

// Brings the edited colours down to what a device without colour shows. Text turns black.
// Backgrounds turn white when the device has no greys; otherwise they turn to their grey, except
// that the first style becomes white as long as the page is unchanged.
void fitColoursToPage(TextStyleEditor* ed) {
  if (!deviceShowsNoColour(ed)) return;
  FontSetDescription& d = ed->edited;
  for (int i = 0; i < kFontSetStyles; ++i) {
    d.textColours[i] = 0;
    if ((ed->pageFlags & kPageGrey) == 0) {
      d.backgrounds[i] = 0xFFFFFF;
    } else if (i == 0 && (ed->pageFlags & kPageChanged) == 0) {
      d.backgrounds[i] = 0xFFFFFF;
    } else {
      d.backgrounds[i] = GreyOf(d.backgrounds[i]);
    }
  }
}

DcHandle enumerationDevice(const TextStyleEditor* ed, bool* release) {
  *release = false;
  // The editor's own device context is only borrowed. The one from GetDC has to be released by the
  // caller, which is what the flag says.
  if (DcHandle dc = ed->deviceContext()) return dc;
  *release = true;
  return GetDC(0);
}

void fillFaceList(WindowHandle page, TextStyleEditor* ed) {
  // The list does not free its item data, so the copies are freed before the reset would lose the
  // pointers to them.
  ReleaseFaceData(page);
  send(page, kFaceBox, kCbResetContent);
  bool release = false;
  DcHandle dc = enumerationDevice(ed, &release);
  // Holding Shift while the list is filled adds the symbol fonts. A negative key state means that
  // the key is down.
  const bool symbols = GetKeyState(kVkShift) < 0;
  std::vector<FontFace> faces = EnumerateFonts(dc);
  if (release) ReleaseDC(0, dc);
  for (const FontFace& face : faces) {
    if (face.charSet != kAnsiCharset && !(symbols && face.charSet == kSymbolCharset)) continue;
    // A face already listed is skipped before a copy is made, so nothing has to be freed here.
    if (send(page, kFaceBox, kCbFindStringExact, static_cast<WParam>(-1),
             reinterpret_cast<LParam>(face.face.c_str())) >= 0) {
      continue;
    }
    // From here on the entry's item data owns the copy, and ReleaseFaceData frees it.
    auto* copy = PrivateHeapNew<FontFace>(face);
    if (copy == nullptr) break;  // out of memory: the enumeration stops
    const LResult at =
        send(page, kFaceBox, kCbAddString, 0, reinterpret_cast<LParam>(face.face.c_str()));
    send(page, kFaceBox, kCbSetItemData, static_cast<WParam>(at), reinterpret_cast<LParam>(copy));
  }
}

std::u16string faceOf(const StoredFont& font) {
  // A name that fills all 32 bytes has no terminator, hence the bounded length.
  return AnsiToUtf16Text(std::string_view(font.faceName, strnlen(font.faceName, 32)));
}

LResult findFace(WindowHandle page, const std::u16string& face) {
  return send(page, kFaceBox, kCbFindStringExact, static_cast<WParam>(-1),
              reinterpret_cast<LParam>(face.c_str()));
}

// Gives null for no entry, for a list error and for an entry whose data was freed. The font data
// stays with the list and is valid until ReleaseFaceData.
const FontFace* faceData(WindowHandle page, LResult index) {
  if (index < 0) return nullptr;
  const LResult data = send(page, kFaceBox, kCbGetItemData, static_cast<WParam>(index));
  return data == kCbErr || data == 0 ? nullptr : reinterpret_cast<const FontFace*>(data);
}

std::u16string comboEntryText(WindowHandle page, int id, LResult index) {
  const LResult length = send(page, id, kCbGetLbTextLen, static_cast<WParam>(index));
  if (length < 0) return {};
  // One character more than the length, for the terminator the list writes; the resize below cuts
  // it off again.
  std::u16string text(static_cast<size_t>(length) + 1, u'\0');
  send(page, id, kCbGetLbText, static_cast<WParam>(index), reinterpret_cast<LParam>(text.data()));
  text.resize(static_cast<size_t>(length));
  return text;
}

void selectSize(WindowHandle page, int points) {
  const std::u16string text = DecimalText(points);
  LResult at = send(page, kSizeBox, kCbFindStringExact, static_cast<WParam>(-1),
                    reinterpret_cast<LParam>(text.c_str()));
  // A size that is not in the list is added. For 13 the search stops at 14, index 5 of the
  // standard sizes, and 13 goes in before it. Comparing as numbers matters, since as text 10 would
  // come before 8.
  if (at < 0) {
    // Inserted in ascending order of the numbers the entries start with.
    const LResult count = send(page, kSizeBox, kCbGetCount);
    at = 0;
    while (at < count && LeadingNumber(comboEntryText(page, kSizeBox, at)) < points) ++at;
    send(page, kSizeBox, kCbInsertString, static_cast<WParam>(at),
         reinterpret_cast<LParam>(text.c_str()));
  }
  send(page, kSizeBox, kCbSetCurSel, static_cast<WParam>(at));
}

void setFace(StoredFont* font, const FontFace& face) {
  const std::string ansi = Utf16ToAnsiText(face.face);
  std::memset(font->faceName, 0, sizeof font->faceName);
  // At most 31 bytes are copied into the cleared field, so the last byte stays 0.
  std::memcpy(font->faceName, ansi.data(), std::min<size_t>(ansi.size(), 31));
  font->charSet = face.charSet;
}

// The face of a face-list entry becomes the current font's face, keeping
// its size and its bold, italic and underline states.
void applyListFace(TextStyleEditor* ed, const FontFace& face) {
  StoredFont& font = ed->font();
  const int points = PointsOfHeight(font.height);
  setFace(&font, face);
  font.height = HeightOfPoints(points);
  // The weight is reduced to two values, 700 for bold and 400 for the rest, whatever it was
  // before.
  font.weight = static_cast<int16_t>(IsBoldWeight(font.weight) ? 700 : 400);
}

bool sizeListed(WindowHandle page, int points) {
  const std::u16string text = DecimalText(points);
  return send(page, kSizeBox, kCbFindStringExact, static_cast<WParam>(-1),
              reinterpret_cast<LParam>(text.c_str())) >= 0;
}

// Order matters here. The old font is copied before it is overwritten, because the other styles
// are compared with its face, and the size list is refilled before the loop, because sizeListed
// looks into it.
void takeListedFace(WindowHandle page, TextStyleEditor* ed, const FontFace& face) {
  const StoredFont old = ed->font();
  applyListFace(ed, face);
  FillSizeList(page, ed);
  if (ed->currentFont == kStyleNormal) {
    const StoredFont& normal = ed->edited.fonts[kStyleNormal];
    for (int i = 0; i < kFontSetStyles; ++i) {
      StoredFont& other = ed->edited.fonts[i];
      // Only styles that had the same face as the normal one follow it; a style with a face of its
      // own is left alone.
      if (i == kStyleNormal || std::strncmp(other.faceName, old.faceName, 32) != 0) continue;
      // A style keeps its size if the new face's list has it, otherwise it takes the normal size.
      // If Small Fonts is chosen with normal at 10 points, a 12-point style becomes 10, as the
      // list then holds 2 to 7 and the added 10.
      const int points = sizeListed(page, PointsOfHeight(other.height))
                             ? PointsOfHeight(other.height)
                             : PointsOfHeight(normal.height);
      const bool bold = IsBoldWeight(other.weight);
      const uint8_t italic = other.italic;
      const uint8_t underline = other.underline;
      other = normal;
      other.height = HeightOfPoints(points);
      other.weight = static_cast<int16_t>(bold ? 700 : 400);
      other.italic = italic;
      other.underline = underline;
    }
  }
  UpdateMarker(page, ed, kFaceMarker);
  MarkChanged(page, ed);
  // Posted and not sent, so the refit runs after the present message is dealt with.
  if (ed->device != nullptr) PostLocalMessage(page, kMsgCommand, kDeviceRefitCommand, 0);
}

void setSize(WindowHandle page, TextStyleEditor* ed, int points) {
  // Read before the height changes, because the loop compares the other styles with it. If normal
  // goes from 10 to 12, the styles at 10 go along and one at 8 stays.
  const int old = PointsOfHeight(ed->font().height);
  ed->font().height = HeightOfPoints(points);
  if (ed->currentFont == kStyleNormal) {
    for (StoredFont& other : ed->edited.fonts) {
      if (PointsOfHeight(other.height) == old) other.height = HeightOfPoints(points);
    }
  }
  UpdateMarker(page, ed, kSizeMarker);
}

bool controlShown(WindowHandle page, int id) {
  WindowHandle control = GetDlgItem(page, id);
  // Also false when the page itself is hidden, since a window counts as visible only if its
  // parents are.
  return control != 0 && IsWindowVisible(control);
}

int controlOfMarker(int marker) {
  switch (marker) {
    case kTextColourMarker:
      return kTextColourList;
    case kBackgroundMarker:
      return kBackgroundList;
    case kGridMarker:
      return kGridSpacingBar;
    case kLineWidthMarker:
      return kLineWidthList;
    case kFaceMarker:
      return kFaceBox;
    default:
      return kSizeBox;
  }
}

bool markerDiffers(const TextStyleEditor* ed, int marker) {
  const int f = ed->currentFont;
  const FontSetDescription& e = ed->edited;
  const FontSetDescription& r = ed->reference;
  switch (marker) {
    case kTextColourMarker:
      return e.textColours[f] != r.textColours[f];
    case kBackgroundMarker:
      return e.backgrounds[f] != r.backgrounds[f];
    case kGridMarker:
      return e.widthPercentage != r.widthPercentage;
    case kLineWidthMarker:
      return e.lineWidth != r.lineWidth;
    case kFaceMarker:
      return std::strncmp(e.fonts[f].faceName, r.fonts[f].faceName, 32) != 0;
    default:
      // Sizes are compared in points, so two heights that stand for the same size do not count as
      // a difference.
      return PointsOfHeight(e.fonts[f].height) != PointsOfHeight(r.fonts[f].height);
  }
}

}  // namespace

void RedrawPreview(WindowHandle page) { redraw(page, kPreview); }

void TellOwner(WindowHandle page) {
  // Speaks to the parent the way an edit control does: the page's own id in the low word, the
  // change code in the high word, and the page as the sending window.
  SendMessage(GetParent(page), kMsgCommand,
              MakeWParam(static_cast<uint32_t>(GetDlgCtrlID(page)), kEnChange),
              static_cast<LParam>(page));
}

// The flags come first, because the colour lists and the colour fitting depend on them. The lists
// are filled before RefreshFontControls, which selects the current values in them. What needs
// doing once, such as hiding controls, is kept behind firstTime.
void InitAppearancePage(WindowHandle page, TextStyleEditor* ed, bool firstTime) {
  // The starting point is a page with colour and greys; only a device without colour changes it.
  ed->pageFlags = static_cast<uint8_t>((ed->pageFlags | kPageGrey) & ~kPageNoColour);
  if (ed->device != nullptr && !ed->device->isColour()) {
    ed->pageFlags |= kPageNoColour;
    const bool grey = (GetDeviceCaps(ed->device->dc(), kRasterCaps) & 1) != 0;
    ed->pageFlags =
        static_cast<uint8_t>(grey ? ed->pageFlags | kPageGrey : ed->pageFlags & ~kPageGrey);
  }
  if (WindowHandle preview = GetDlgItem(page, kPreview)) {
    // The preview window keeps a plain pointer to the editor, so the editor must live as long as
    // the preview may draw.
    SetWindowData(preview, 0, reinterpret_cast<intptr_t>(ed));
  }
  if (firstTime) {
    // Two characters allow sizes up to 99.
    send(page, kSizeBox, kCbLimitText, 2);
    FillFontList(page, ed);
  }
  send(page, kGridSpacingBar, kSbmSetRange, 0, 100);
  send(page, kGridSpacingBar, kSbmSetPos, ed->edited.widthPercentage);
  if (firstTime) {
    if (ed->kind != kStyleKindFieldItem) {
      hidePageControl(page, kDescriptionLine);
      hidePageControl(page, kUndoButton);
      if (ed->hideFontControls) {
        for (int id : kHiddenFontControls) hidePageControl(page, id);
      }
    } else {
      // There is nothing to undo yet; MarkChanged enables the button.
      EnableWindow(GetDlgItem(page, kUndoButton), false);
      // A field item without a device has nothing to compare with. The default button therefore
      // becomes a preview button, which DefaultStyle recognises by the flag, and the markers are
      // hidden.
      if (ed->device == nullptr) {
        SetDlgItemText(page, kDefaultButton, StyleUiText(kPreviewString));
        ed->pageFlags |= kPagePreviewButton;
        for (int marker : kMarkers) hidePageControl(page, marker);
        if (WindowHandle line = GetDlgItem(page, kDescriptionLine)) {
          SendMessage(line, kMsgSetFont, GetStockObject(kDefaultGuiFont), 0);
        }
      }
    }
  }
  fillColourLists(page, ed);
  fillLineWidths(page, ed);
  fitColoursToPage(ed);
  if (ed->kind != kStyleKindLine) {
    fillFaceList(page, ed);
    FillSizeList(page, ed);
  }
  // With a single font there is nothing to choose.
  if (ed->fontCount < 2) EnableWindow(GetDlgItem(page, kFontList), false);
  RefreshFontControls(page, ed);
}

void FillFontList(WindowHandle page, TextStyleEditor* ed) {
  send(page, kFontList, kCbResetContent);
  for (int i = 0; i < ed->fontCount; ++i) {
    // The labels stand in blocks of four per kind: kind 2, font 1 is the base plus 9.
    const std::u16string label = StyleUiText(kStyleLabelBase + 4 * ed->kind + i);
    send(page, kFontList, kCbAddString, 0, reinterpret_cast<LParam>(label.c_str()));
  }
  send(page, kFontList, kCbSetCurSel, static_cast<WParam>(ed->currentFont));
}

void FillSizeList(WindowHandle page, TextStyleEditor* ed) {
  send(page, kSizeBox, kCbResetContent);
  const std::u16string face = faceOf(ed->font());
  // This one face has its own list of sizes, 2 to 7.
  const bool small = face == u"Small Fonts";
  const int* sizes = small ? kSmallFontSizes : kStandardSizes;
  const size_t count = small ? std::size(kSmallFontSizes) : std::size(kStandardSizes);
  for (size_t i = 0; i < count; ++i) {
    const std::u16string text = DecimalText(sizes[i]);
    send(page, kSizeBox, kCbAddString, 0, reinterpret_cast<LParam>(text.c_str()));
  }
  // Adds the current size if the list lacks it, so the box can show it for any face.
  selectSize(page, PointsOfHeight(ed->font().height));
}

void RefreshFontControls(WindowHandle page, TextStyleEditor* ed) {
  bool faceMissing = false;
  const std::u16string face = faceOf(ed->font());
  // The face and size lists are touched only if the box shows another face than the current
  // font's, which spares a refill when just another style was picked.
  if (ed->kind != kStyleKindLine && GetDlgItemText(page, kFaceBox) != face) {
    LResult at = findFace(page, face);
    faceMissing = at < 0;
    send(page, kFaceBox, kCbSetCurSel, static_cast<WParam>(faceMissing ? 0 : at));
    // The device does not have the face, so the first one listed takes its place in the style
    // itself. That is a real change and is reported further down.
    if (faceMissing) {
      if (const FontFace* first = faceData(page, 0)) applyListFace(ed, *first);
    }
    FillSizeList(page, ed);
  }
  if (ed->kind == kStyleKindFieldItem) {
    SetDlgItemText(page, kDescriptionLine, StyleUiText(kFontHelpLineBase + ed->currentFont));
  }
  for (int id : {kBoldButton, kItalicButton, kUnderlineButton, kTextColourList, kBackgroundList}) {
    redraw(page, id);
  }
  // Backgrounds cannot be chosen for a line, nor on a device that shows neither colour nor grey.
  const bool backgroundsShown =
      !(deviceShowsNoColour(ed) && (ed->pageFlags & kPageGrey) == 0) && ed->kind != kStyleKindLine;
  EnableWindow(GetDlgItem(page, kBackgroundList), backgroundsShown);
  if (faceMissing) {
    // Reported only now, when the font already holds the face that took over.
    MarkChanged(page, ed);
    RedrawPreview(page);
  }
  UpdateAllMarkers(page, ed);
  SelectColourEntry(page, ed, kTextColourList, ed->edited.textColours[ed->currentFont]);
  SelectColourEntry(page, ed, kBackgroundList, ed->edited.backgrounds[ed->currentFont]);
}

// Selects a colour, adding it if the list lacks it. The list holds one extra colour at most, at
// index 1 below the default entry, and the flag remembers that it is there.
void SelectColourEntry(WindowHandle page, TextStyleEditor* ed, int list, ColorRef colour) {
  bool& extra = list == kTextColourList ? ed->extraTextEntry : ed->extraBackgroundEntry;
  // The previous extra goes first, so that extras do not pile up and the count below is right.
  if (extra) {
    send(page, list, kCbDeleteString, 1);
    extra = false;
  }
  const LResult count = send(page, list, kCbGetCount);
  for (LResult i = 0; i < count; ++i) {
    const LResult data = send(page, list, kCbGetItemData, static_cast<WParam>(i));
    // Entries with negative data and failed reads are passed over before the cast to a colour.
    if (data >= 0 && static_cast<ColorRef>(data) == colour) {
      send(page, list, kCbSetCurSel, static_cast<WParam>(i));
      return;
    }
  }
  const std::u16string text = colourName(colour);
  send(page, list, kCbInsertString, 1, reinterpret_cast<LParam>(text.c_str()));
  send(page, list, kCbSetItemData, 1, static_cast<LParam>(colour));
  send(page, list, kCbSetCurSel, 1);
  extra = true;
}

// The caller has already stored the new colour in edited and hands over the one before it. If the
// normal style changed from black to blue, the styles that were black turn blue too, and a red one
// stays red.
void ApplyTextColour(WindowHandle page, TextStyleEditor* ed, ColorRef old) {
  FontSetDescription& d = ed->edited;
  if (ed->currentFont == kStyleNormal) {
    for (ColorRef& c : d.textColours) {
      if (c == old) c = d.textColours[kStyleNormal];
    }
  }
  redraw(page, kTextColourList);
  UpdateMarker(page, ed, kTextColourMarker);
  MarkChanged(page, ed);
}

void ApplyBackgroundColour(WindowHandle page, TextStyleEditor* ed, ColorRef old) {
  FontSetDescription& d = ed->edited;
  const int f = ed->currentFont;
  if (ed->kind == kStyleKindFieldItem) {
    // In a field item the normal style takes over the background chosen for the indexed style, so
    // the loop below can spread it from there to the styles that had the old colour.
    if (f == kStyleIndexed) d.backgrounds[kStyleNormal] = d.backgrounds[kStyleIndexed];
    if (f == kStyleNormal || f == kStyleIndexed) {
      for (ColorRef& c : d.backgrounds) {
        if (c == old) c = d.backgrounds[kStyleNormal];
      }
    }
    // Done after the copying, so the styles that just took over a colour are turned to grey as
    // well.
    if (deviceShowsGrey(ed)) {
      for (ColorRef& c : d.backgrounds) c = GreyOf(c);
    }
  } else if (ed->kind == kStyleKindCaptioned || ed->kind == kStyleKindMergeBlock) {
    // These kinds have one background for their first three styles, whichever of them was changed.
    for (int i = 0; i < 3; ++i) d.backgrounds[i] = d.backgrounds[f];
  }
  redraw(page, kBackgroundList);
  UpdateMarker(page, ed, kBackgroundMarker);
  MarkChanged(page, ed);
}

void ToggleStyle(WindowHandle page, TextStyleEditor* ed, int button) {
  StoredFont& font = ed->font();
  if (button == kBoldButton) {
    font.weight = static_cast<int16_t>(IsBoldWeight(font.weight) ? 400 : 700);
  } else if (button == kItalicButton) {
    font.italic = font.italic != 0 ? 0 : 1;
  } else {
    font.underline = font.underline != 0 ? 0 : 1;
  }
  // Unlike face, size and colour, a toggled state of the normal style goes to all styles, even to
  // those that differed before. The other two states are not touched.
  if (ed->currentFont == kStyleNormal) {
    for (StoredFont& other : ed->edited.fonts) {
      if (button == kBoldButton) other.weight = font.weight;
      if (button == kItalicButton) other.italic = font.italic;
      if (button == kUnderlineButton) other.underline = font.underline;
    }
  }
  // An underline does not ask for a new fit to the device, bold and italic do.
  if (button != kUnderlineButton && ed->device != nullptr) {
    PostLocalMessage(page, kMsgCommand, kDeviceRefitCommand, 0);
  }
  redraw(page, button);
  MarkChanged(page, ed);
}

bool StyleButtonDiffers(const TextStyleEditor* ed, int button) {
  // The same exception as in UpdateMarker: without a device a field item has no reference to
  // differ from.
  if (ed->kind == kStyleKindFieldItem && ed->device == nullptr) return false;
  const StoredFont& e = ed->edited.fonts[ed->currentFont];
  const StoredFont& r = ed->reference.fonts[ed->currentFont];
  // Compares bold or not bold, so two different weights on the same side count as equal.
  if (button == kBoldButton) return IsBoldWeight(e.weight) != IsBoldWeight(r.weight);
  if (button == kItalicButton) return (e.italic != 0) != (r.italic != 0);
  return (e.underline != 0) != (r.underline != 0);
}

void ApplyFace(WindowHandle page, TextStyleEditor* ed) {
  std::u16string text = GetDlgItemText(page, kFaceBox);
  if (text.size() > 32) text.resize(32);
  if (text == faceOf(ed->font())) return;
  const FontFace* face = faceData(page, findFace(page, text));
  // A name that is not in the list changes nothing; the current font stays.
  if (face == nullptr) return;
  takeListedFace(page, ed, *face);
}

bool ApplySize(WindowHandle page, TextStyleEditor* ed, bool fromList) {
  std::u16string text;
  // After a choice in the list the text is taken from the selected entry, because the edit field
  // may still show the old one.
  if (fromList) {
    const LResult at = send(page, kSizeBox, kCbGetCurSel);
    if (at < 0) return false;
    text = comboEntryText(page, kSizeBox, at);
  } else {
    if (!ed->sizeTyped) return false;
    // Cleared at once, so one typed size is taken once even if this is called again.
    ed->sizeTyped = false;
    text = GetDlgItemText(page, kSizeBox);
    // Nine digits at most fit into an int.
    if (text.size() > 9) text.resize(9);
    size_t i = 0;
    while (i < text.size() && text[i] == u' ') ++i;
    // Text that does not begin with a digit after its blanks is replaced by the first size in the
    // list, in the box too.
    if (i == text.size() || text[i] < u'0' || text[i] > u'9') {
      send(page, kSizeBox, kCbSetCurSel, 0);
      text = comboEntryText(page, kSizeBox, 0);
    }
  }
  const int size = LeadingNumber(text);
  // Zero is no size: it beeps and the font keeps what it had.
  if (size == 0) {
    MessageBeep(0xFFFFFFFF);
    return false;
  }
  // The same size is no change. True therefore means that the style was altered; reporting it with
  // MarkChanged is left to the caller.
  if (size == PointsOfHeight(ed->font().height)) return false;
  setSize(page, ed, size);
  return true;
}

// Puts one value of the reference back through the same functions as a choice by the user, so the
// styles that follow the normal one follow here too. Cases that break out of the switch reach
// MarkChanged at the end; those that return skip it.
void RestoreFromMarker(WindowHandle page, TextStyleEditor* ed, int marker) {
  const int f = ed->currentFont;
  FontSetDescription& e = ed->edited;
  const FontSetDescription& r = ed->reference;
  switch (marker) {
    case kTextColourMarker: {
      // The old colour is saved before it is overwritten, because the styles that follow are found
      // by it.
      const ColorRef old = e.textColours[f];
      e.textColours[f] = r.textColours[f];
      ApplyTextColour(page, ed, old);
      SelectColourEntry(page, ed, kTextColourList, e.textColours[f]);
      break;
    }
    case kBackgroundMarker: {
      const ColorRef old = e.backgrounds[f];
      e.backgrounds[f] = r.backgrounds[f];
      ApplyBackgroundColour(page, ed, old);
      // Reads the colour again, as ApplyBackgroundColour may have turned it to grey.
      SelectColourEntry(page, ed, kBackgroundList, e.backgrounds[f]);
      break;
    }
    case kGridMarker:
      e.widthPercentage = r.widthPercentage;
      send(page, kGridSpacingBar, kSbmSetPos, e.widthPercentage);
      UpdateMarker(page, ed, kGridMarker);
      break;
    case kLineWidthMarker:
      e.lineWidth = r.lineWidth;
      send(page, kLineWidthList, kCbSetCurSel,
           static_cast<WParam>(std::clamp(TwipsToPixelsY(e.lineWidth, 0), 1, 10) - 1));
      UpdateMarker(page, ed, kLineWidthMarker);
      break;
    case kFaceMarker: {
      const LResult at = findFace(page, faceOf(r.fonts[f]));
      const FontFace* face = faceData(page, at);
      // The reference's face may not be listed for this device. It then beeps and leaves
      // everything as it was.
      if (face == nullptr) {
        MessageBeep(1);
        return;
      }
      send(page, kFaceBox, kCbSetCurSel, static_cast<WParam>(at));
      takeListedFace(page, ed, *face);
      break;
    }
    case kSizeMarker: {
      const int points = PointsOfHeight(r.fonts[f].height);
      // The box is set in any case, as it may show typed text even when the font's size is already
      // right.
      selectSize(page, points);
      if (points != PointsOfHeight(e.fonts[f].height)) setSize(page, ed, points);
      break;
    }
    case kDefaultButton:
      if ((ed->pageFlags & kPageChanged) == 0) return;
      // The flag is cleared before the refill, and the case returns without MarkChanged, which
      // would set it again.
      ed->pageFlags &= static_cast<uint8_t>(~kPageChanged);
      e = r;
      SendMessage(page, kMsgPageRefillControls, 0, 0);
      RedrawPreview(page);
      return;
    default:
      return;
  }
  MarkChanged(page, ed);
}

void MarkChanged(WindowHandle page, TextStyleEditor* ed) {
  if (WindowHandle undo = GetDlgItem(page, kUndoButton)) EnableWindow(undo, true);
  // A field item without a device does not take part in the comparison with the default, so its
  // page flag stays clear. The owner's flag is set for any kind.
  if (ed->kind != kStyleKindFieldItem || ed->device != nullptr) ed->pageFlags |= kPageChanged;
  ed->changedForOwner = true;
  RedrawPreview(page);
}

void UpdateMarker(WindowHandle page, TextStyleEditor* ed, int marker) {
  WindowHandle window = GetDlgItem(page, marker);
  if (window == 0) return;
  // Three conditions must hold: the page has a reference, the control the marker belongs to is
  // visible, and the values differ.
  const bool shown = !(ed->kind == kStyleKindFieldItem && ed->device == nullptr) &&
                     controlShown(page, controlOfMarker(marker)) && markerDiffers(ed, marker);
  // Shown without being activated, so the focus stays where the user is working. It is enabled in
  // step, so a hidden marker cannot be pressed.
  ShowWindow(window, shown ? kSwShowNa : kSwHide);
  EnableWindow(window, shown);
}

void UpdateAllMarkers(WindowHandle page, TextStyleEditor* ed) {
  for (int marker : kMarkers) UpdateMarker(page, ed, marker);
}

void UndoStyle(WindowHandle page, TextStyleEditor* ed) {
  ed->edited = ed->initial;
  // The initial style is fitted again, since it was stored without regard to the device in use
  // now.
  FitStyleToDevice(&ed->edited, ed->deviceContext(), ed->differs);
  SendMessage(page, kMsgPageRefillControls, 0, 0);
  WindowHandle undo = GetDlgItem(page, kUndoButton);
  if (undo != 0) {
    // The focus moves on before the button is disabled, because a disabled window that keeps it
    // would leave the keyboard dead.
    SetFocus(GetNextDlgTabItem(page, undo, false));
    EnableWindow(undo, false);
  }
  // Comes last, so that it overrides a change noted while the controls were refilled.
  ed->changedForOwner = false;
}

void DefaultStyle(WindowHandle page, TextStyleEditor* ed) {
  // In the preview role the edited style is sent to the owner, if there is one, and nothing on the
  // page changes.
  if ((ed->pageFlags & kPagePreviewButton) != 0) {
    if (ed->owner != 0) {
      SendMessage(ed->owner, ed->ownerMessage, 0, reinterpret_cast<LParam>(&ed->edited));
    }
    return;
  }
  // The current style becomes the reference and, after fitting, the edited style too. Both are
  // then equal, so the markers have nothing to show.
  ed->reference = ed->current;
  FitStyleToDevice(&ed->reference, ed->deviceContext(), ed->differs);
  ed->edited = ed->reference;
  // Undo goes back to the initial style and is offered only if the default differs from it.
  EnableWindow(GetDlgItem(page, kUndoButton), StylesDiffer(ed->edited, ed->initial));
  ed->pageFlags &= static_cast<uint8_t>(~kPageChanged);
  SendMessage(page, kMsgPageRefillControls, 0, 0);
  RedrawPreview(page);
  ed->changedForOwner = true;
}

void ReleaseFaceData(WindowHandle page) {
  const LResult count = send(page, kFaceBox, kCbGetCount);
  for (LResult i = 0; i < count; ++i) {
    const LResult data = send(page, kFaceBox, kCbGetItemData, static_cast<WParam>(i));
    if (data != kCbErr && data != 0) {
      PrivateHeapDelete(reinterpret_cast<FontFace*>(data));
      // The zero keeps a second call from freeing the same data again, and faceData then answers
      // null for the entry. Without a face box the count is negative and the loop does not run.
      send(page, kFaceBox, kCbSetItemData, static_cast<WParam>(i), 0);
    }
  }
}

// Gives the new spacing, kept within 0 to 100: a page step from 95 ends at 100 and a line step
// down from 0 stays at 0. The thumb's position is used for that one code. Other codes give -1,
// which cannot be a spacing and tells the caller to leave it alone.
int GridSpacingAfterScroll(int spacing, uint32_t code, int thumb) {
  int value = spacing;
  switch (code) {
    case kSbLineLeft:
      value -= 1;
      break;
    case kSbLineRight:
      value += 1;
      break;
    case kSbPageLeft:
      value -= 10;
      break;
    case kSbPageRight:
      value += 10;
      break;
    case kSbThumbPosition:
      value = thumb;
      break;
    case kSbLeft:
      value = 0;
      break;
    case kSbRight:
      value = 100;
      break;
    default:
      return -1;
  }
  return std::clamp(value, 0, 100);
}

}  // namespace norvane
