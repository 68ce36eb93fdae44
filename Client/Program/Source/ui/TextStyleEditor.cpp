/*
 * Runs the dialog page that edits a text style, and holds the editor's data handling, the colour
 * dialog and the printed style descriptions. The two dialog procedures differ only in where they
 * get the editor at kMsgInitDialog; both then use initPage, and pass later messages to pageMessage
 * through a map from page window to editor. Commands change the edited set and then bring markers,
 * preview and owner up to date. An editor needs init before loadFromItem, which depends on the
 * kind, and it owns one reference to its device.
 */
#include "Client/Program/Source/ui/TextStyleEditor.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <string>

#include "Client/Program/Source/services/text/AnsiText.h"
#include "Client/Program/Source/services/windows/WindowHelpers.h"
#include "Client/Program/Source/ui/AppearanceEntries.h"
#include "Client/Program/Source/ui/AppearancePage.h"
#include "Client/Program/Source/ui/ColourGrid.h"
#include "Client/Program/Source/ui/DeviceUnits.h"
#include "Client/Program/Source/ui/DialogCreation.h"
#include "Client/Program/Source/ui/DialogTemplates.h"
#include "Client/Program/Source/ui/HelpContext.h"
#include "Client/Program/Source/ui/NorvaneSheet.h"
#include "Client/Program/Source/ui/StylePreview.h"
#include "Client/Program/Source/ui/TextStyleRules.h"
#include "Client/Program/Source/ui/UiLanguage.h"
#include "Components/qorv3msg/StringIds.h"
#include "Platform/core/DialogTemplate.h"
#include "Platform/core/Window.h"
#include "Platform/ui/ColorDialog.h"
#include "Platform/ui/Dialog.h"
#include "Platform/ui/DrawingSurface.h"
#include "Platform/ui/Fonts.h"
#include "Platform/ui/MessageBox.h"
#include "Platform/ui/SystemMetrics.h"
#include "Platform/ui/UiWindow.h"

namespace norvane {
namespace {

constexpr uint32_t kBoldLetters = IDS_STYLE_LETTERS;
// The record of each open page (a page of the own sheet keeps its sheet
// entry in DWL_USER, so the record cannot live there).
std::map<WindowHandle, TextStyleEditor*>& pageRecords() {
  // initPage adds an entry and kMsgDestroy removes it; the map does not own the editors.
  static std::map<WindowHandle, TextStyleEditor*> records;
  return records;
}

// All pages share this array, and the colour dialog gets a pointer to it, so it has to outlive
// each call.
ColorRef g_customColours[kCustomColorCount] = {
    0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF,
    0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF};

// A string with its %d fields filled in order.
std::u16string fillNumbers(std::u16string pattern, std::initializer_list<int> values) {
  // Each value replaces the first %d still left: "%d, %d" with 10 and 20 becomes "10, 20". Spare
  // values are ignored and spare fields stay as they are.
  for (int value : values) {
    const size_t at = pattern.find(u"%d");
    if (at == std::u16string::npos) break;
    pattern.replace(at, 2, DecimalText(value));
  }
  return pattern;
}

uintptr_t colourHook(WindowHandle dialog, uint32_t message, WParam wParam, LParam lParam) {
  if (message == kMsgInitDialog) {
    const auto* record = reinterpret_cast<const ChooseColorRecord*>(lParam);
    // custData carries the handle of the control that asked for the colour, put there by
    // ChooseColour.
    PositionNearWindow(dialog, static_cast<WindowHandle>(record->custData), false);
    return 0;
  }
  if (message == kMsgCommand && LowWord(wParam) == static_cast<uint32_t>(kColorHelp)) {
    ShowContextHelp();
    return 1;
  }
  return 0;
}

void drawStyleButton(const DrawItemInfo& info, TextStyleEditor* ed) {
  const auto dc = static_cast<DcHandle>(info.dc);
  // Each id other than bold and italic counts as underline, so drawItem must pass only the three
  // style buttons.
  const bool pushed = info.controlId == kBoldButton     ? IsBoldWeight(ed->font().weight)
                      : info.controlId == kItalicButton ? ed->font().italic != 0
                                                        : ed->font().underline != 0;
  FillRect(dc, info.area, GetSysColorBrush(pushed ? kColorBtnShadow : kColorBtnFace));
  FrameRect(dc, info.area, GetSysColorBrush(kColorWindowFrame));
  const std::u16string letters = StyleUiText(kBoldLetters);
  // The ids of the three buttons must follow one another in the order of the letters in the
  // string; the bold button takes letter 0. With too short a string the button stays without a
  // letter.
  const size_t index = static_cast<size_t>(info.controlId - kBoldButton);
  if (index >= letters.size()) return;
  // A negative height asks for the size of the characters without internal leading. A button 20
  // high gives -14, and a very low one still gets 8.
  GdiHandle font = CreateFont(-std::max(8, info.area.height() - 6), 0, 0, 0,
                              info.controlId == kBoldButton ? 700 : 400,
                              info.controlId == kItalicButton, info.controlId == kUnderlineButton,
                              false, kAnsiCharset, 0, 0, 0, 0, u"MS Sans Serif");
  GdiHandle old = SelectObject(dc, font);
  SetBkMode(dc, kTransparent);
  // Colours are stored with red in the lowest byte, so 0x0000FF is red; it marks a button whose
  // setting differs.
  SetTextColor(dc, StyleButtonDiffers(ed, static_cast<int>(info.controlId))
                       ? 0x0000FF
                       : GetSysColor(kColorBtnText));
  Rect area = info.area;
  DrawText(dc, std::u16string_view(letters).substr(index, 1), &area,
           kDtCenter | kDtVCenter | kDtSingleLine | kDtNoPrefix);
  // The font can be deleted only once it is no longer selected.
  SelectObject(dc, old);
  DeleteObject(font);
}

void drawLineSample(const DrawItemInfo& info, TextStyleEditor* ed) {
  const auto dc = static_cast<DcHandle>(info.dc);
  FillRect(dc, info.area, GetStockObject(kWhiteBrush));
  // The sample is kept between 1 pixel and the height of its area; a line of 4 in an area 20 high
  // starts 8 from the top.
  const int width = std::clamp(TwipsToPixelsY(ed->edited.lineWidth, 0), 1, info.area.height());
  const int top = info.area.top + (info.area.height() - width) / 2;
  FillRect(dc, Rect{info.area.left + 2, top, info.area.right - 2, top + width},
           GetStockObject(kBlackBrush));
}

void drawItem(TextStyleEditor* ed, const DrawItemInfo& info) {
  switch (info.controlId) {
    case kTextColourList:
    case kBackgroundList:
      DrawColourEntry(info, *ed, info.controlId == kBackgroundList);
      break;
    case kLineWidthList:
      DrawLineWidthEntry(info);
      break;
    case kBoldButton:
    case kItalicButton:
    case kUnderlineButton:
      drawStyleButton(info, ed);
      break;
    case kGridLeftButton:
    case kGridRightButton: {
      const auto dc = static_cast<DcHandle>(info.dc);
      FillRect(dc, info.area, GetSysColorBrush(kColorBtnFace));
      // The left button shows a frame split into five columns, the right one into three.
      DrawDivisions(dc, info.area.left + 2, info.area.top + 2, info.area.right - 2,
                    info.area.bottom - 2, info.controlId == kGridLeftButton ? 5 : 3);
      break;
    }
    case kLineWidthSample:
      drawLineSample(info, ed);
      break;
    default:
      break;
  }
}

// Takes the entry just selected in a colour list into the current font's slot, then updates the
// default bit and the page. The entry's data is either a colour or one of two special values,
// which must be tested before it is used as a colour.
void colourChosen(WindowHandle page, TextStyleEditor* ed, bool background) {
  const int list = background ? kBackgroundList : kTextColourList;
  WindowHandle control = GetDlgItem(page, list);
  const LResult at = SendMessage(control, kCbGetCurSel, 0, 0);
  if (at < 0) return;
  const LResult data = SendMessage(control, kCbGetItemData, static_cast<WParam>(at), 0);
  FontSetDescription& d = ed->edited;
  const int f = ed->currentFont;
  // This is a reference into the edited set, so the assignment below is what changes the style.
  ColorRef& slot = background ? d.backgrounds[f] : d.textColours[f];
  const ColorRef normal = background ? d.backgrounds[kStyleNormal] : d.textColours[kStyleNormal];
  // The old colour is copied now, since it is needed after the slot is overwritten: as the start
  // and fallback of the dialog and for the update calls.
  const ColorRef old = slot;
  ColorRef chosen = static_cast<ColorRef>(data);
  if (data == kCustomColourEntry) {
    // Text colours are limited to solid ones, while a background may be any colour.
    chosen = ChooseColour(page, control, old, !background);
    if (chosen == kInvalidColor) chosen = old;  // cancelled: the old colour stays
  } else if (data == kDefaultColourEntry) {
    chosen = normal;
  }
  slot = chosen;
  const uint32_t bit = background ? BackgroundDefaultBit(f) : TextDefaultBit(f);
  // The normal colour is read again here, not taken from the variable above. When the normal font
  // itself is edited, its slot has just changed, so the comparison holds and the bit is set.
  SetDefaultColourBit(
      &d, bit, chosen == (background ? d.backgrounds[kStyleNormal] : d.textColours[kStyleNormal]));
  if (background) {
    ApplyBackgroundColour(page, ed, old);
  } else {
    ApplyTextColour(page, ed, old);
  }
  // The list is set from the slot's final colour, as the entry the user picked may have been a
  // special one or a cancelled choice.
  SelectColourEntry(page, ed, list, slot);
}

void changeGridSpacing(WindowHandle page, TextStyleEditor* ed, WParam wParam) {
  const int value = GridSpacingAfterScroll(ed->edited.widthPercentage, LowWord(wParam),
                                           static_cast<int>(HighWord(wParam)));
  // A negative value means that this scroll message changes nothing.
  if (value < 0) return;
  ed->edited.widthPercentage = static_cast<uint8_t>(value);
  // A scroll bar does not keep its thumb at the new place by itself; the owner has to set it.
  SendDlgItemMessage(page, kGridSpacingBar, kSbmSetPos, static_cast<WParam>(value), 0);
  UpdateMarker(page, ed, kGridMarker);
  RedrawPreview(page);
  TellOwner(page);
}

// The result says whether the id belongs to the page, not whether something changed: a
// notification that is not acted on still returns true.
bool command(WindowHandle page, TextStyleEditor* ed, int id, uint32_t code) {
  switch (id) {
    case kTextColourList:
    case kBackgroundList:
      if (code == kCbnSelChange) colourChosen(page, ed, id == kBackgroundList);
      // Once the list is open, it is moved off the pointer.
      if (code == kCbnDropDown && id == kBackgroundList)
        PostLocalMessage(page, kMsgCommand, kMoveBackgroundListCommand, 0);
      return true;
    // This command is posted when the list opens, so it runs after the drop-down message has been
    // dealt with.
    case kMoveBackgroundListCommand:
      MoveBackgroundListOffPointer(page, ed->backgroundListWindow);
      return true;
    case kBoldButton:
    case kItalicButton:
    case kUnderlineButton:
      ToggleStyle(page, ed, id);
      return true;
    case kLineWidthList:
      if (code == kCbnSelChange) {
        const LResult at = SendDlgItemMessage(page, kLineWidthList, kCbGetCurSel, 0, 0);
        // The entries stand for widths of 1 pixel and up, so entry 0 is 1 pixel and entry 3 is 4;
        // the style keeps the width in twips.
        if (at >= 0)
          ed->edited.lineWidth = static_cast<int16_t>(PixelsToTwipsY(static_cast<int>(at) + 1, 0));
        UpdateMarker(page, ed, kLineWidthMarker);
        if (WindowHandle sample = GetDlgItem(page, kLineWidthSample))
          InvalidateRect(sample, nullptr, true);
        MarkChanged(page, ed);
      }
      return true;
    case kUndoButton:
      UndoStyle(page, ed);
      return true;
    case kFontList:
      if (code == kCbnSelChange) {
        const LResult at = SendDlgItemMessage(page, kFontList, kCbGetCurSel, 0, 0);
        // A selection outside the kind's fonts leaves the current font as it was.
        if (at >= 0 && at < ed->fontCount) ed->currentFont = static_cast<int16_t>(at);
        RefreshFontControls(page, ed);
      }
      return true;
    case kFaceBox:
      if (code == kCbnSelChange) {
        ApplyFace(page, ed);
        TellOwner(page);
      }
      return true;
    case kSizeBox:
      // Typing only sets a flag. The size is applied when a list entry is chosen, when the box
      // loses the focus or at kMsgPageSizeEnter, so the 1 of a half-typed 12 never becomes the
      // size.
      if (code == kCbnEditChange) {
        ed->sizeTyped = true;
      } else if ((code == kCbnSelChange || code == kCbnKillFocus) &&
                 ApplySize(page, ed, code == kCbnSelChange)) {
        MarkChanged(page, ed);
        TellOwner(page);
      }
      return true;
    case kDefaultButton:
      DefaultStyle(page, ed);
      return true;
    case kTextColourMarker:
    case kBackgroundMarker:
    case kGridMarker:
    case kLineWidthMarker:
    case kFaceMarker:
    case kSizeMarker:
      RestoreFromMarker(page, ed, id);
      return true;
    default:
      return false;
  }
}

// The size box takes digits only: other typed characters above the blank
// beep and are dropped.
WindowProc g_sizeBoxProc = nullptr;
LResult digitsOnlyProc(WindowHandle window, uint32_t message, WParam wParam, LParam lParam) {
  // Codes up to the blank pass, so that Backspace, which arrives as character 8, keeps working.
  if (message == kMsgChar && wParam > u' ' && (wParam < u'0' || wParam > u'9')) {
    MessageBeep(0xFFFFFFFF);
    return 0;
  }
  return g_sizeBoxProc(window, message, wParam, lParam);
}

// Both dialog procedures return this result as their own, so 1 means handled and 0 leaves the
// message to the dialog's default handling.
intptr_t pageMessage(WindowHandle page, TextStyleEditor* ed, uint32_t message, WParam wParam,
                     LParam lParam) {
  switch (message) {
    case kMsgMeasureItem: {
      auto* measure = reinterpret_cast<MeasureItemInfo*>(lParam);
      // Only list and combo box entries are measured here.
      if (measure->controlType != kOdtComboBox && measure->controlType != kOdtListBox) return 0;
      measure->height = AppearanceEntryHeight(page, static_cast<int>(measure->controlId));
      return 1;
    }
    case kMsgDrawItem:
      drawItem(ed, *reinterpret_cast<const DrawItemInfo*>(lParam));
      return 1;
    case kMsgCommand:
      return command(page, ed, static_cast<int>(LowWord(wParam)), HighWord(wParam)) ? 1 : 0;
    case kMsgHScroll:
      changeGridSpacing(page, ed, wParam);
      return 1;
    case kMsgSheetMayLeave:
      if (lParam != 0) *reinterpret_cast<int32_t*>(lParam) = 1;
      // A dialog procedure's return value only says that the message was handled; the answer
      // itself has to be put in the window's message result. The caller's variable, if given, gets
      // the same yes.
      SetWindowLongPtr(page, kDwlpMsgResult, 1);
      return 1;
    case kMsgPageSizeEnter:
      if (ApplySize(page, ed, false)) {
        MarkChanged(page, ed);
        TellOwner(page);
      }
      return 1;
    case kMsgPageRefill:
      InitAppearancePage(page, ed, false);
      RedrawPreview(page);
      return 1;
    case kMsgPageSelectFont: {
      const auto font = static_cast<int>(wParam);
      // A field item accepts only fonts that are in its list. Other kinds may select a font beyond
      // it, and the list then shows its last entry: with fontCount 1, font 2 is edited while entry
      // 0 is selected.
      if (font >= 0 && font < kFontSetStyles && font != ed->currentFont &&
          (ed->kind != kStyleKindFieldItem || font < ed->fontCount)) {
        ed->currentFont = static_cast<int16_t>(font);
        SendDlgItemMessage(page, kFontList, kCbSetCurSel,
                           static_cast<WParam>(std::min(font, ed->fontCount - 1)), 0);
        RefreshFontControls(page, ed);
      }
      return 1;
    }
    case kMsgDestroy:
      ReleaseFaceData(page);
      // From here on EditorOfPage gives null for this window, so messages that still arrive are
      // not handled with an old editor.
      pageRecords().erase(page);
      return 0;
    default:
      return 0;
  }
}

void initPage(WindowHandle page, TextStyleEditor* ed) {
  ed->page = page;
  // The record must exist before the controls are filled, because messages sent to the page
  // meanwhile find the editor through it.
  pageRecords()[page] = ed;
  if (WindowHandle size = GetDlgItem(page, kSizeBox)) {
    const auto old = reinterpret_cast<WindowProc>(
        SetWindowLongPtr(size, kGwlpWndProc, reinterpret_cast<intptr_t>(&digitsOnlyProc)));
    // If the box already has this procedure, storing it as the old one would make digitsOnlyProc
    // call itself without end. The one variable serves every page, so their size boxes must share
    // the same original procedure.
    if (old != &digitsOnlyProc) g_sizeBoxProc = old;
  }
  InitAppearancePage(page, ed, true);
  // The drop-down list is a window of its own; its handle is kept for moving it when it opens.
  ed->backgroundListWindow = FindComboListBox(GetDlgItem(page, kBackgroundList));
}

intptr_t sheetPageProc(WindowHandle page, uint32_t message, WParam wParam, LParam lParam) {
  SheetPageEntry* entry = nullptr;
  // This call comes first for each message, since it supplies the entry through which the editor
  // is found at kMsgInitDialog.
  NorvaneSheetPageMessage(&entry, page, message, wParam, lParam);
  if (message == kMsgInitDialog) {
    auto* ed = entry != nullptr ? static_cast<TextStyleEditor*>(NorvaneSheetPageData(entry->sheet))
                                : nullptr;
    if (ed != nullptr) initPage(page, ed);
    return 1;
  }
  TextStyleEditor* ed = EditorOfPage(page);
  return ed == nullptr ? 0 : pageMessage(page, ed, message, wParam, lParam);
}

}  // namespace

// The object deletes itself with its last reference, so a caller must not touch it after giving up
// its own.
void StyleDevice::release() {
  if (--count_ > 0) return;
  delete this;
}

bool StyleDevice::isColour() const { return IsColourDevice(dc_); }

// Gets the editor ready for a kind of style and must run before loadFromItem. It drops the device,
// so setDevice has to be called afterwards if one is wanted.
void TextStyleEditor::init(int newKind) {
  releaseDevice();
  kind = static_cast<int16_t>(newKind);
  // The low four flags are cleared and the high four kept: 0xF3 becomes 0xF0.
  pageFlags &= 0xF0;
  fontCount = StyleFontCount(newKind);
  currentFont = static_cast<int16_t>(StyleFirstFont(newKind));
}

// Sets up the four parts of the editor: current is the owner's set, initial the item's own style
// or, without one, the owner's, and reference and edited are copies of these two fitted to the
// device.
void TextStyleEditor::loadFromItem(const FontSetDescription& ownerSet,
                                   const FontSetDescription* given) {
  current = ownerSet;
  initial = given != nullptr ? *given : ownerSet;
  if (kind == kStyleKindLine) {
    for (StoredFont& f : initial.fonts) ClearStoredFont(&f);
  } else if (kind == kStyleKindCaptioned || kind == kStyleKindMergeBlock) {
    // These kinds have one background for all fonts. It comes from font 1 for a captioned style
    // and from font 0 for a merge block, and is copied first because the loop overwrites its
    // source too.
    const ColorRef shared = initial.backgrounds[kind == kStyleKindCaptioned ? 1 : 0];
    for (ColorRef& b : initial.backgrounds) b = shared;
  }
  // The comparison has to come before the two fittings, which both take its result.
  differs = StylesDiffer(current, initial);
  reference = current;
  FitStyleToDevice(&reference, deviceContext(), differs);
  edited = initial;
  FitStyleToDevice(&edited, deviceContext(), differs);
}

// Takes over the caller's reference to the new device. The fitting is done again only when the
// device really changes.
void TextStyleEditor::setDevice(StyleDevice* newDevice) {
  if (newDevice == device) {
    // The editor already holds one reference to this device, so the second is given back: a count
    // of 2 returns to 1.
    if (newDevice != nullptr) newDevice->release();  // the caller's extra reference
    return;
  }
  releaseDevice();
  device = newDevice;
  // The reference set is made afresh from the unfitted one, while the edited set is fitted in
  // place, so that the user's changes are kept.
  reference = current;
  FitStyleToDevice(&reference, deviceContext(), differs);
  FitStyleToDevice(&edited, deviceContext(), differs);
}

void TextStyleEditor::releaseDevice() {
  if (device != nullptr) device->release();
  // Clearing the pointer makes a second call harmless and lets deviceContext give 0.
  device = nullptr;
}

DcHandle TextStyleEditor::deviceContext() const { return device == nullptr ? 0 : device->dc(); }

// The procedure for a page used as a plain dialog, whose creation parameter is the editor itself.
// Messages that arrive before kMsgInitDialog find no record and are left to the default handling.
intptr_t TextStyleEditor::dialogProc(WindowHandle window, uint32_t message, WParam wParam,
                                     LParam lParam) {
  if (message == kMsgInitDialog) {
    auto* ed = reinterpret_cast<TextStyleEditor*>(lParam);
    if (ed != nullptr) initPage(window, ed);
    return 1;
  }
  TextStyleEditor* ed = EditorOfPage(window);
  return ed == nullptr ? 0 : pageMessage(window, ed, message, wParam, lParam);
}

intptr_t (*AppearanceSheetPageProc())(WindowHandle, uint32_t, WParam, LParam) {
  return &sheetPageProc;
}

TextStyleEditor* EditorOfPage(WindowHandle page) {
  const auto found = pageRecords().find(page);
  return found == pageRecords().end() ? nullptr : found->second;
}

// Gives kInvalidColor both when the user cancels and when the template cannot be read, so callers
// must test for it before storing the result.
ColorRef ChooseColour(WindowHandle owner, WindowHandle control, ColorRef initial, bool full) {
  DialogTemplate dialogTemplate;
  if (!ReadUiDialogTemplate(kColourDialog, &dialogTemplate)) return kInvalidColor;
  ChooseColorRecord record;
  record.structSize = kChooseColorSize;
  record.owner = owner;
  // The record only points to the template, which must therefore live until ChooseColor returns.
  record.templateHandle = &dialogTemplate;
  record.result = initial;
  record.customColors = g_customColours;
  record.custData = static_cast<LParam>(control);
  record.hook = &colourHook;
  record.flags = kCcRgbInit | kCcFullOpen | kCcShowHelp | kCcEnableHook | kCcEnableTemplateHandle |
                 (full ? kCcSolidColor : kCcAnyColor);
  // The help context is in force just while the dialog is open, so that its Help button, handled
  // in colourHook, opens the right topic; each push needs its pop.
  PushHelpContext(kColourDialog);
  const bool chosen = ChooseColor(&record);
  PopHelpContext();
  return chosen ? record.result : kInvalidColor;
}

std::u16string FontDescriptionLine(std::u16string_view label, const StoredFont& font, ColorRef text,
                                   ColorRef background, DcHandle dc) {
  // At most 60 characters of the label are used. A label that ends in a blank gets no colon.
  std::u16string line(label.substr(0, 60));
  if (!line.empty() && line.back() != u' ') line += u": ";
  // The length is bounded because a face name may fill all 32 bytes without a closing zero.
  line += AnsiToUtf16Text(std::string_view(font.faceName, strnlen(font.faceName, 32)));
  int height = font.height;
  // A positive height is that of the whole character cell, so the font is made and its ascent
  // taken instead, as a negative height in twips. At 96 dots per inch an ascent of 16 pixels gives
  // -240.
  if (height > 0) {
    LogFont logFont;
    UnpackLogFont(font, &logFont);
    logFont.height = TwipsToPixelsY(height, 0);
    GdiHandle made = CreateFontIndirect(logFont);
    // Without a dc the screen's is borrowed, and only that one is released below.
    const bool screen = dc == 0;
    DcHandle measure = screen ? GetDC(0) : dc;
    GdiHandle old = SelectObject(measure, made);
    TextMetrics metrics;
    if (GetTextMetrics(measure, &metrics)) height = -PixelsToTwipsY(metrics.ascent, 0);
    SelectObject(measure, old);
    DeleteObject(made);
    if (screen) ReleaseDC(0, measure);
  }
  line += u" " + DecimalText(PointsOfHeight(height));
  if (font.weight > 500) line += StyleUiText(1924);
  if (font.italic != 0) line += StyleUiText(1925);
  if (font.underline != 0) line += StyleUiText(1926);
  // Black text and a white background count as the usual case and are not mentioned.
  if (text != 0) line += fillNumbers(StyleUiText(1927), {RedOf(text), GreenOf(text), BlueOf(text)});
  if (background != 0xFFFFFF) {
    line += fillNumbers(StyleUiText(1928),
                        {RedOf(background), GreenOf(background), BlueOf(background)});
  }
  line += u".";
  return line;
}

namespace {

void writeLine(DcHandle dc, int x, int* y, const std::u16string& line) {
  TextOut(dc, x, *y, line);
  // The next line starts below the height and external leading of the font selected in dc, or 16
  // lower if the metrics cannot be read.
  TextMetrics metrics;
  *y += GetTextMetrics(dc, &metrics) ? metrics.height + metrics.externalLeading : 16;
}

}  // namespace

void DescribeFontSet(DcHandle dc, int x, int* y, const FontSetDescription& set) {
  // Alignment 0 makes x and y the top left corner of each text; the caller's alignment is restored
  // at the end.
  const uint32_t align = SetTextAlign(dc, 0);
  // The label strings follow this order, not that of the font indexes: label 1921 belongs to
  // kStyleIndexed, the second entry here.
  const int order[] = {kStyleNormal, kStyleIndexed, kStyleCaptions, kStyleExtraText};
  for (int i = 0; i < 4; ++i) {
    const int f = order[i];
    writeLine(dc, x, y,
              FontDescriptionLine(StyleUiText(1920 + i), set.fonts[f], set.textColours[f],
                                  set.backgrounds[f], dc));
  }
  SetTextAlign(dc, align);
}

void DescribeTextStyle(DcHandle dc, int x, int* y, const FontSetDescription& style, int kind) {
  const uint32_t align = SetTextAlign(dc, 0);
  // Each kind has four label ids in a row, so font 1 of kind 2 uses kStyleLabelBase + 9.
  for (int f = 0; f < StyleFontCount(kind); ++f) {
    writeLine(dc, x, y,
              FontDescriptionLine(StyleUiText(kStyleLabelBase + 4 * kind + f), style.fonts[f],
                                  style.textColours[f], style.backgrounds[f], dc));
  }
  SetTextAlign(dc, align);
}

// Draws a frame with n - 1 upright lines that split it into n columns; with n of 0 or less only
// the frame is drawn.
void DrawDivisions(DcHandle dc, int left, int top, int right, int bottom, int n) {
  GdiHandle frame = GetStockObject(kBlackBrush);
  FrameRect(dc, Rect{left, top, right, bottom}, frame);
  if (n <= 0) return;
  for (int i = 1; i < n; ++i) {
    // Multiplying before dividing keeps the columns nearly even: a width of 10 in 3 parts puts the
    // lines at 3 and 6.
    const int x = left + (right - left) * i / n;
    FillRect(dc, Rect{x, top, x + 1, bottom}, frame);
  }
}

// All three registrations are tried even if an earlier one fails; the result is 1 only when each
// succeeded.
int RegisterAppearanceClasses() {
  const int grid = RegisterColourGridClass();
  const int marker = RegisterDiffMarkerClass();
  const int preview = RegisterStylePreviewClass();
  return grid != 0 && marker != 0 && preview != 0 ? 1 : 0;
}

}  // namespace norvane
