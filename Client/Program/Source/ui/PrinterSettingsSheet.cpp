/*
 * Runs the Printer Settings property sheet, whose page procedures edit one working
 * PrintSpecification in place. Choices go into Spec(); changes of printer, paper, orientation,
 * margins and fonts are followed by Recompute, and controls and error lists are then filled from
 * the result. The pages share g_state, whose filling flag makes them ignore commands raised by
 * their own refreshing. Label types are edited in a nested dialog on a copy that replaces the
 * working settings only on OK. RunPrinterSettingsPages sets g_state before the sheet opens and
 * restores it afterwards; without it the page procedures answer 0.
 */
#include "Client/Program/Source/ui/PrinterSettingsSheet.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Client/Program/Source/formats/FontCache.h"
#include "Client/Program/Source/formats/FontSet.h"
#include "Client/Program/Source/formats/LabelGeometry.h"
#include "Client/Program/Source/formats/LabelTypes.h"
#include "Client/Program/Source/formats/Measure.h"
#include "Client/Program/Source/formats/PrinterDC.h"
#include "Client/Program/Source/formats/PrinterLibrary.h"
#include "Client/Program/Source/formats/PrinterSettings.h"
#include "Client/Program/Source/services/drawing/DrawingHelpers.h"
#include "Client/Program/Source/services/text/AnsiText.h"
#include "Client/Program/Source/services/text/UiMessageBoxes.h"
#include "Client/Program/Source/services/text/UiStringLoaders.h"
#include "Client/Program/Source/ui/DialogCreation.h"
#include "Client/Program/Source/ui/DialogTemplates.h"
#include "Client/Program/Source/ui/HelpContext.h"
#include "Client/Program/Source/ui/TextStyleEditor.h"
#include "Client/Program/Source/ui/TextStyleRules.h"
#include "Client/Program/Source/ui/UiMenus.h"
#include "Platform/ui/Dialog.h"
#include "Platform/ui/DrawingSurface.h"
#include "Platform/ui/Fonts.h"
#include "Platform/ui/GdiObjects.h"
#include "Platform/ui/Menus.h"
#include "Platform/ui/Printing.h"
#include "Platform/ui/PropertySheets.h"
#include "Platform/ui/UiMessages.h"
#include "Platform/ui/UiWindow.h"

namespace norvane::printer_sheet {
namespace {

// Laser-margin warnings (bits 12-14) alone do not show the error list.
constexpr int kLaserMarginBits = 0x7000;
constexpr int kRecordsFormatSizeString = 1300;
constexpr int kSpaceRequiredString = 1046;
constexpr int kSpaceAvailableString = 1049;
// A DEVMODE holds 32 bytes of device name including the terminator, so longer printer names can be
// compared by their first 31 characters only.
constexpr int kDeviceNameChars = 31;

struct SheetState {
  bool offerResetAll = false;
  bool resetAll = false;
  bool filling = false;  // controls being filled: their notifications change nothing
  // A combo box answers -1 for no selection, so -2 equals no possible row and makes the next
  // PrinterChanged load the printer.
  int printerIndex = -2;
  // PaperChosen indexes this with the selected row of the paper list, so both must hold the same
  // entries in the same order.
  std::vector<PaperListEntry> papers;
  // Bin ids by row of the source list, read by SourceChosen.
  std::vector<std::uint16_t> bins;
  TextStyleEditor editor;
  // A reference held from the setup of the appearance page until the sheet has closed. The
  // editor's device draws on its DC, so the editor must let go first.
  PrinterDC* styleDevice = nullptr;
};
// Null while no sheet runs; points to a local of RunPrinterSettingsPages otherwise.
SheetState* g_state = nullptr;

// Handed out by reference, so an edit on one page is seen by the others without any copying.
PrintSpecification& Spec() { return PrinterSettings().working; }

std::string Text(int id, const char* fallback = "") {
  char text[512] = {};
  int length = LoadInstalledUiString(static_cast<std::uint32_t>(id), text, sizeof text);
  return length > 0 ? std::string(text, static_cast<std::size_t>(length)) : std::string(fallback);
}

// The result serves as a printf pattern, so the fallback must take the same arguments in the same
// order as the installed text.
std::string Format(int id, const char* fallback) {
  char text[512] = {};
  int length = LoadInstalledUiFormat(static_cast<std::uint32_t>(id), text, sizeof text);
  return length > 0 ? std::string(text, static_cast<std::size_t>(length)) : std::string(fallback);
}

// The client's own texts are Windows-1252; the printing layer's names are
// UTF-8 and are turned into the client's form where they are shown.
void SetText(WindowHandle page, int id, const std::string& text) {
  SetDlgItemText(page, id, AnsiToUtf16Text(text));
}

std::string ItemText(WindowHandle page, int id) {
  return Utf16ToAnsiText(GetDlgItemText(page, id));
}

bool IsChecked(WindowHandle page, int id) {
  // A control that does not exist answers 0 and so counts as not checked.
  return SendDlgItemMessage(page, id, kBmGetCheck, 0, 0) == 1;
}

void SetChecked(WindowHandle page, int id, bool checked) {
  SendDlgItemMessage(page, id, kBmSetCheck, checked ? 1 : 0, 0);
}

void EnableItem(WindowHandle page, int id, bool enable) {
  // Controls that a page's template does not have are passed over, here and in ShowItem, so shared
  // helpers need not know the page.
  if (WindowHandle control = GetDlgItem(page, id); control != 0) EnableWindow(control, enable);
}

void ShowItem(WindowHandle page, int id, bool show) {
  if (WindowHandle control = GetDlgItem(page, id); control != 0) {
    // Shows without activating, so a refresh does not pull the activation to the control.
    ShowWindow(control, show ? kSwShowNa : kSwHide);
  }
}

int ComboSelection(WindowHandle page, int id) {
  return static_cast<int>(SendDlgItemMessage(page, id, kCbGetCurSel, 0, 0));
}

void ComboAdd(WindowHandle page, int id, const std::string& text, LParam data) {
  const std::u16string wide = AnsiToUtf16Text(text);
  const LResult at =
      SendDlgItemMessage(page, id, kCbAddString, 0, reinterpret_cast<LParam>(wide.c_str()));
  // A negative answer means the row was not added, and there is then no row to attach the data to.
  if (at >= 0) SendDlgItemMessage(page, id, kCbSetItemData, static_cast<WParam>(at), data);
}

std::string ComboText(WindowHandle page, int id, int index) {
  return Utf16ToAnsiText(GetDlgComboEntryText(page, id, index));
}

// A driver's fixed-size, zero-padded name.
template <std::size_t N>
std::string FixedName(const std::array<char, N>& name) {
  // A name that fills all N bytes has no terminator, so the length is capped at N.
  return std::string(name.data(), strnlen(name.data(), N));
}

// Reads a signed 16-bit member at a byte offset, low byte first: the bytes 2C 01 give 300. A
// DEVMODE shorter than its public part, as before any printer has filled it, reads as 0.
int DevModeWord(int at) {
  const auto& devMode = Spec().devMode;
  if (devMode.size() < static_cast<std::size_t>(kDevModePublicSize)) return 0;
  return static_cast<std::int16_t>(devMode[static_cast<std::size_t>(at)] |
                                   devMode[static_cast<std::size_t>(at) + 1] << 8);
}

// Stores the low 16 bits of value, low byte first, and marks the member as set in dmFields,
// because a driver heeds only members whose bit is there. Bits already set are kept. A field bit
// of 0x0200 lands in the second byte as 0x02. Without a full public part nothing is written.
void SetDevModeWord(int at, int value, std::uint32_t field) {
  auto& devMode = Spec().devMode;
  if (devMode.size() < static_cast<std::size_t>(kDevModePublicSize)) return;
  devMode[static_cast<std::size_t>(at)] = static_cast<std::uint8_t>(value);
  devMode[static_cast<std::size_t>(at) + 1] = static_cast<std::uint8_t>(value >> 8);
  devMode[kDmFieldsAt] |= static_cast<std::uint8_t>(field);
  devMode[kDmFieldsAt + 1] |= static_cast<std::uint8_t>(field >> 8);
}

bool DevModeHas(std::uint32_t field) {
  const auto& devMode = Spec().devMode;
  if (devMode.size() < static_cast<std::size_t>(kDevModePublicSize)) return false;
  // The top byte is made unsigned before its shift by 24, which in a signed int could run into the
  // sign bit.
  const std::uint32_t fields = devMode[kDmFieldsAt] | devMode[kDmFieldsAt + 1] << 8 |
                               devMode[kDmFieldsAt + 2] << 16 |
                               static_cast<std::uint32_t>(devMode[kDmFieldsAt + 3]) << 24;
  return (fields & field) != 0;
}

// Must run before the paper text and error list are refreshed, as they show its outcome. Callers
// pass true after a paper or label type was chosen and false for a mere refresh or another kind of
// change.
void Recompute(bool reportLabelErrors) {
  computePageMetrics(0, PrinterSettings().fontSet, &Spec(), reportLabelErrors);
}

// The unit list and the error list every measuring page has.
void FillUnitList(WindowHandle page) {
  // Emptied first because the list is filled anew each time a page is refreshed.
  SendDlgItemMessage(page, kSheetUnitList, kCbResetContent, 0, 0);
  const struct {
    int text;
    const char* fallback;
    int unit;
  } units[] = {{29743, "inches", kUnitInches},
               {29744, "millimetres", kUnitMillimetres},
               {29745, "chars/lines", kUnitCharacters}};
  // Stays on the first row when the current unit matches none of the three.
  int selected = 0;
  for (int i = 0; i < 3; ++i) {
    // The unit travels as item data, so TakeUnit reads it back without relying on the order of the
    // rows.
    ComboAdd(page, kSheetUnitList, Text(units[i].text, units[i].fallback), units[i].unit);
    if (units[i].unit == DialogMeasurementUnit()) selected = i;
  }
  SendDlgItemMessage(page, kSheetUnitList, kCbSetCurSel, static_cast<WParam>(selected), 0);
}

void TakeUnit(WindowHandle page) {
  const int at = ComboSelection(page, kSheetUnitList);
  if (at < 0) return;
  // The unit is common to the pages and the label type dialog, which is why each fills its list
  // again when it is shown.
  SetDialogMeasurementUnit(static_cast<int>(
      SendDlgItemMessage(page, kSheetUnitList, kCbGetItemData, static_cast<WParam>(at), 0)));
}

// The errors and warnings of spec among bits (of each axis).
void ShowErrorList(WindowHandle page, const PrintSpecification& spec, int bits) {
  SendDlgItemMessage(page, kSheetErrorList, kLbResetContent, 0, 0);
  // A message id is the axis's first id plus the bit number: bit 3 of vFlags shows string
  // kVerticalLayoutStrings + 3. For one bit the vertical message precedes the horizontal one, and
  // a bit without a text adds no row.
  for (int bit = 0; bit < 16; ++bit) {
    if ((bits & (1 << bit)) == 0) continue;
    for (const auto& [flags, first] : {std::pair{spec.vFlags, kVerticalLayoutStrings},
                                       std::pair{spec.hFlags, kHorizontalLayoutStrings}}) {
      if ((flags & (1 << bit)) == 0) continue;
      const std::u16string text = AnsiToUtf16Text(Text(first + bit));
      if (!text.empty()) {
        SendDlgItemMessage(page, kSheetErrorList, kLbAddString, 0,
                           reinterpret_cast<LParam>(text.c_str()));
      }
    }
  }
  // Flags of 0x1000 alone leave the list hidden; 0x1001 shows it, and the margin warning is then
  // listed beside the error.
  const bool shown = ((spec.vFlags | spec.hFlags) & bits & ~kLaserMarginBits) != 0;
  std::u16string label = GetDlgItemText(page, kSheetErrorLabel);
  if (!label.empty()) {
    // The first character is overwritten, so the label must begin with one of these two. Only "&"
    // makes the next letter a mnemonic; with "|" the hidden label no longer claims its Alt key.
    label[0] = shown ? u'&' : u'|';
    SetDlgItemText(page, kSheetErrorLabel, label);
  }
  ShowItem(page, kSheetErrorLabel, shown);
  ShowItem(page, kSheetErrorList, shown);
}

void RefreshErrorList(WindowHandle page) { ShowErrorList(page, Spec(), 0xFFFF); }

// The error list in black on yellow: the brush for the list's colour
// request, 0 for every other control.
intptr_t ErrorListColours(WindowHandle page, std::uint32_t message, WParam wParam, LParam lParam) {
  if (message != kMsgCtlColorListBox ||
      static_cast<WindowHandle>(lParam) != GetDlgItem(page, kSheetErrorList)) {
    return 0;
  }
  // Made at the first request and reused for every later paint. The caller of a colour message
  // does not delete the brush it gets.
  static const GdiHandle yellow = CreateSolidBrush(Rgb(255, 255, 0));
  const auto dc = static_cast<DcHandle>(wParam);
  SetTextColor(dc, Rgb(0, 0, 0));
  // Colours the cells behind the text, while the brush fills the rest of the list.
  SetBkColor(dc, Rgb(255, 255, 0));
  return static_cast<intptr_t>(yellow);
}

// Answers a page's notification.
intptr_t Answer(WindowHandle page, LResult result) {
  // The return value of a dialog procedure says only that the message was handled; the sheet reads
  // the actual answer from this slot. An answer of 0 lets a page be left and accepts an apply.
  SetWindowLongPtr(page, kDwlpMsgResult, result);
  return 1;
}

// Valid only for a notify message, where lParam points to the notification.
std::uint32_t NotifyCode(LParam lParam) {
  return reinterpret_cast<const PropSheetNotify*>(lParam)->header.code;
}

// ---- Printer and Paper ----------------------------------------------------

std::string ListedPrinter(WindowHandle page) {
  const int at = ComboSelection(page, kPrinterList);
  // The list shows Windows-1252 text, so the name is turned back into the printing layer's UTF-8.
  // No selection gives an empty name.
  return at < 0 ? std::string() : AnsiToUtf8Text(ComboText(page, kPrinterList, at));
}

void ShowPaperText(WindowHandle page) { SetText(page, kPaperText, PaperText(Spec())); }

void ShowOrientation(WindowHandle page) {
  const PrintSpecification& spec = Spec();
  const bool has = DevModeHas(kDmOrientation);
  // The value 2 means landscape. If the driver has no orientation member, the sheet's shape
  // decides: 297 wide by 210 high is landscape, and a square counts as portrait.
  const bool landscape =
      has ? DevModeWord(kDmOrientationAt) == 2 : spec.vertSizeMm < spec.horzSizeMm;
  SetChecked(page, kPortraitRadio, !landscape);
  SetChecked(page, kLandscapeRadio, landscape);
  // Without the member a choice could not be stored, so the buttons only display the shape.
  EnableItem(page, kPortraitRadio, has);
  EnableItem(page, kLandscapeRadio, has);
  EnableItem(page, 11230, has);
}

void FillPapers(WindowHandle page) {
  PrinterLibrary& library = SharedPrinterLibrary();
  PrintSpecification& spec = Spec();
  const std::uint16_t* ids = nullptr;
  const std::array<char, kPaperNameLength>* names = nullptr;
  const int count = library.getPaperIDs(&ids, &spec.devMode);
  const int named = library.getPaperNames(&names, &spec.devMode);
  std::vector<PrinterPaper> papers;
  for (int i = 0; i < count; ++i) {
    PrinterPaper paper;
    paper.id = ids[i];
    // A driver may report fewer names than ids; the remaining papers keep an empty driver name.
    if (i < named) paper.driverName = FixedName(names[i]);
    papers.push_back(paper);
  }
  moveLabelTypesFromIni();
  g_state->papers = BuildPaperList(papers, ListLabelTypes());
  SendDlgItemMessage(page, kPaperList, kCbResetContent, 0, 0);
  const std::string labelType = spec.labelTypeName.c_str();
  // With no DEVMODE yet, the default label paper is the one looked for.
  const int paper = spec.devMode.empty() ? kDefaultLabelPaper : DevModeWord(kDmPaperSizeAt);
  // Stays -1 when nothing matches, which clears the selection.
  int selected = -1;
  for (std::size_t i = 0; i < g_state->papers.size(); ++i) {
    const PaperListEntry& entry = g_state->papers[i];
    ComboAdd(page, kPaperList, entry.text, entry.data);
    const bool isLabel = (entry.data & kLabelTypeItemBit) != 0;
    // With a label type in use only label rows are compared, by name; otherwise only plain papers,
    // by id. The item bit keeps a label's data from being taken for a paper id. The first match
    // wins.
    if (!labelType.empty() ? isLabel && LabelNameFromList(entry.text) == labelType
                           : !isLabel && entry.data == paper) {
      if (selected < 0) selected = static_cast<int>(i);
    }
  }
  SendDlgItemMessage(page, kPaperList, kCbSetCurSel, static_cast<WParam>(selected), 0);
}

void FillSources(WindowHandle page) {
  PrinterLibrary& library = SharedPrinterLibrary();
  PrintSpecification& spec = Spec();
  const std::uint16_t* ids = nullptr;
  const std::array<char, kBinNameLength>* names = nullptr;
  const int count = library.getBinIDs(&ids, &spec.devMode);
  const int named = library.getBinNames(&names, &spec.devMode);
  SendDlgItemMessage(page, kSourceList, kCbResetContent, 0, 0);
  // A failed query gives a negative count; limiting it to 0 makes the range empty.
  g_state->bins.assign(ids, ids + std::max(count, 0));
  int selected = -1;
  for (int i = 0; i < count; ++i) {
    // A bin without a name still gets a row, so that row numbers and bins stay in step.
    ComboAdd(page, kSourceList, i < named ? FixedName(names[i]) : std::string(), ids[i]);
    if (ids[i] == DevModeWord(kDmDefaultSourceAt)) selected = i;
  }
  SendDlgItemMessage(page, kSourceList, kCbSetCurSel, static_cast<WParam>(selected), 0);
  // A printer that reports no bins leaves the list empty and disabled.
  EnableItem(page, kSourceList, count > 0);
  EnableItem(page, 11231, count > 0);
}

// Fills the lists first, then lays out the page, then shows what the layout produced. The filling
// flag is plain, not counted: it is false on return whatever it was before, so a caller that still
// needs it must set it again.
void RefreshPrinterPage(WindowHandle page) {
  g_state->filling = true;
  FillPapers(page);
  FillSources(page);
  Recompute(false);
  RefreshErrorList(page);
  ShowPaperText(page);
  ShowOrientation(page);
  PrinterLibrary& library = SharedPrinterLibrary();
  SetText(page, kPrinterType, ShownPrinterText(Utf8ToAnsiText(library.driverName())));
  SetText(page, kPrinterConnection, ShownPrinterText(Utf8ToAnsiText(library.port())));
  SetText(page, kPrinterLocation, ShownPrinterText(Utf8ToAnsiText(library.location())));
  SetText(page, kPrinterComment, ShownPrinterText(Utf8ToAnsiText(library.comment())));
  g_state->filling = false;
}

// The printer chosen in the list or by the default box.
void PrinterChanged(WindowHandle page) {
  PrintSpecification& spec = Spec();
  const std::string listed = ListedPrinter(page);
  // Stored before the early return below: ticking the default box changes the name to keep even
  // though the selected row stays the same.
  spec.printerName = PrinterNameFromChoice(IsChecked(page, kUseDefaultPrinter), listed);
  const int index = ComboSelection(page, kPrinterList);
  // Loading a printer is slow and replaces driver data, so it is done only when the row differs
  // from the last one loaded.
  if (index == g_state->printerIndex) return;
  g_state->printerIndex = index;
  WaitCursorScope wait;
  PrinterLibrary& library = SharedPrinterLibrary();
  library.load(listed.c_str(), PrinterOrigin::kChosenThisSession);
  const std::string device = library.printerName().c_str();
  // The DEVMODE is rebuilt by force when it is incomplete or carries another printer's name. A
  // 40-character printer name is compared by its first 31 characters; a full comparison would
  // never match and would force a rebuild each time.
  bool force = spec.devMode.size() < static_cast<std::size_t>(kDevModePublicSize);
  if (!force) {
    const char* stored = reinterpret_cast<const char*>(spec.devMode.data() + kDmDeviceNameAt);
    force = std::string(stored, strnlen(stored, 32)) != device.substr(0, kDeviceNameChars);
  }
  library.revalidateDevMode(&spec.devMode, force);
  RefreshPrinterPage(page);
}

void InitPrinterPage(WindowHandle page) {
  // Selecting and checking below must not be taken for the user's choices; PrinterChanged is
  // called once at the end instead.
  g_state->filling = true;
  FillUnitList(page);
  ShowItem(page, kResetAllButton, g_state->offerResetAll);
  const std::vector<PrinterInfo> printers = EnumPrinters();
  for (const PrinterInfo& printer : printers) {
    ComboAdd(page, kPrinterList, Utf8ToAnsiText(printer.printerName), 0);
  }
  PrintSpecification& spec = Spec();
  // Only the part before the first comma is the printer's name: "Office,a,b" gives "Office". An
  // empty name means that the default printer is used.
  const std::string stored = spec.printerName.substr(0, spec.printerName.find(','));
  SetChecked(page, kUseDefaultPrinter, stored.empty());
  const std::string wanted = stored.empty() ? DefaultPrinterName() : stored;
  // A printer no longer listed: the default one.
  int selected = -1;
  for (const std::string& name : {wanted, DefaultPrinterName()}) {
    // The test on selected ends the search at the first hit, so the default printer is tried only
    // if the wanted one is not listed.
    for (std::size_t i = 0; i < printers.size() && selected < 0; ++i) {
      if (printers[i].printerName == name) selected = static_cast<int>(i);
    }
  }
  // If neither name is listed, the first row is taken.
  selected = std::max(selected, 0);
  SendDlgItemMessage(page, kPrinterList, kCbSetCurSel, static_cast<WParam>(selected), 0);
  g_state->filling = false;
  // Makes PrinterChanged load the printer even if the page is set up again with the same row
  // selected.
  g_state->printerIndex = -2;
  PrinterChanged(page);
}

void PaperChosen(WindowHandle page) {
  const int at = ComboSelection(page, kPaperList);
  if (at < 0 || static_cast<std::size_t>(at) >= g_state->papers.size()) return;
  PrintSpecification& spec = Spec();
  // The entry is used before RefreshPrinterPage, which rebuilds the list it lives in. The driver
  // then adjusts the DEVMODE, and only after that is the page laid out.
  ChoosePaperEntry(&spec, g_state->papers[static_cast<std::size_t>(at)]);
  SharedPrinterLibrary().revalidateDevMode(&spec.devMode, false);
  Recompute(true);
  // A label type that could not be loaded leaves plain paper chosen.
  RefreshPrinterPage(page);
}

void SourceChosen(WindowHandle page) {
  const int at = ComboSelection(page, kSourceList);
  if (at < 0 || static_cast<std::size_t>(at) >= g_state->bins.size()) return;
  // Stores the driver's bin id, not the row number, and lets the driver bring the rest of the
  // DEVMODE into line.
  SetDevModeWord(kDmDefaultSourceAt, g_state->bins[static_cast<std::size_t>(at)], kDmDefaultSource);
  SharedPrinterLibrary().revalidateDevMode(&Spec().devMode, false);
}

void OrientationChosen(WindowHandle page, bool landscape) {
  if (!DevModeHas(kDmOrientation)) return;
  // Portrait is 1 and landscape 2. ShowOrientation below sets the radio buttons from the stored
  // value, not from the click.
  SetDevModeWord(kDmOrientationAt, landscape ? 2 : 1, kDmOrientation);
  Recompute(false);
  RefreshErrorList(page);
  ShowPaperText(page);
  ShowOrientation(page);
}

// ---- Label types -----------------------------------------------------------

constexpr std::uint32_t kAddLabelTypeDialog = 10052;
constexpr int kCustomLabelRadio = 1352;
constexpr int kStandardLabelRadio = 1353;
constexpr int kStandardLabelList = 1354;
constexpr std::uint32_t kManageLabelTypesMenu = 10011;
constexpr std::uint32_t kDefineLabelType = 1226;
constexpr std::uint32_t kEditLabelType = 1227;
constexpr std::uint32_t kDeleteLabelType = 1228;
constexpr std::uint32_t kOpenSizeList = 40060;
constexpr int kDeleteLabelTypeMessage = 4082;
constexpr int kDeleteLabelTypeCaption = 4081;
constexpr std::uint32_t kBoxOkCancel = 0x1;
constexpr std::uint32_t kBoxIconExclamation = 0x30;
constexpr int kBoxAnswerOk = 1;

// "Add a label type": the standard types of the current paper; the one
// chosen, or "" for a custom type or none.
struct AddLabelType {
  // In the order of the list's rows, so the selected row is an index here.
  std::vector<StandardLabelType> offered;
  std::string chosen;
  bool custom = false;
};

// The caller's AddLabelType arrives as the init message's lParam and is kept in the dialog's user
// slot; until then the slot is null and commands are ignored. Ends with 1 on OK or a double click
// and with 0 on Cancel.
intptr_t AddLabelTypeProc(WindowHandle dialog, std::uint32_t message, WParam wParam,
                          LParam lParam) {
  if (message == kMsgInitDialog) {
    SetWindowLongPtr(dialog, kDwlpUser, lParam);
    auto* add = reinterpret_cast<AddLabelType*>(lParam);
    for (const StandardLabelType& type : add->offered) {
      const std::u16string name = AnsiToUtf16Text(type.name);
      SendDlgItemMessage(dialog, kStandardLabelList, kLbAddString, 0,
                         reinterpret_cast<LParam>(name.c_str()));
    }
    // A row is selected from the start, but the custom button is the one checked, so the row
    // counts only after the user turns to the list.
    SendDlgItemMessage(dialog, kStandardLabelList, kLbSetCurSel, 0, 0);
    SetChecked(dialog, kCustomLabelRadio, true);
    return 1;
  }
  auto* add = reinterpret_cast<AddLabelType*>(GetWindowLongPtr(dialog, kDwlpUser));
  if (message != kMsgCommand || add == nullptr) return 0;
  const int id = static_cast<int>(LowWord(wParam));
  // Touching the list switches to the standard choice. A double click goes on to the OK branch;
  // any other notification stops here.
  if (id == kStandardLabelList) {
    SetChecked(dialog, kCustomLabelRadio, false);
    SetChecked(dialog, kStandardLabelRadio, true);
    if (HighWord(wParam) != kLbnDoubleClick) return 1;
  }
  if (id == kIdOk || id == kStandardLabelList) {
    const auto at = SendDlgItemMessage(dialog, kStandardLabelList, kLbGetCurSel, 0, 0);
    add->custom = IsChecked(dialog, kCustomLabelRadio);
    // Without a valid row chosen stays empty, and DefineLabelType then changes nothing.
    if (!add->custom && at >= 0 && static_cast<std::size_t>(at) < add->offered.size()) {
      add->chosen = add->offered[static_cast<std::size_t>(at)].name;
    }
    EndDialog(dialog, 1);
    return 1;
  }
  if (id == kIdCancel) {
    EndDialog(dialog, 0);
    return 1;
  }
  return 0;
}

// Passes true so that problems with the label type are reported while the page is laid out.
void RefreshAfterLabelChange(WindowHandle page) {
  Recompute(true);
  RefreshPrinterPage(page);
}

// "Label type": the grid of a label type on its own copy of the settings,
// named on OK.
constexpr std::uint32_t kLabelTypeDialog = 10051;
constexpr int kLabelNameEdit = 1309;
constexpr int kLabelPaperText = 1325;
constexpr int kAcrossEdit = 1303;
constexpr int kDownEdit = 1305;
constexpr int kAcrossCount = 1318;
constexpr int kDownCount = 1319;
constexpr int kSampleButton = 1311;
constexpr int kLayoutExceedsPage = 0x1;  // of each axis: the only errors shown here
constexpr std::uint32_t kBoxYesNo = 0x4;
constexpr std::uint32_t kBoxIconHand = 0x10;
constexpr int kBoxAnswerYes = 6;

// Ties each edit field to its measure; vertical tells parseMeasure along which axis the text is to
// be read.
constexpr struct {
  int control;
  int measure;
  bool vertical;
} kLabelMeasureEdits[] = {{1306, kLabelWidth, false}, {1308, kLabelHeight, true},
                          {1310, kLeftOffset, false}, {1314, kTopOffset, true},
                          {1312, kGapAcross, false},  {1316, kGapDown, true}};

struct LabelTypeEdit {
  PrintSpecification spec;  // without its name while it is edited
  std::string started;      // the name the dialog started with
  // Set while the fields are being written, so that LabelTypeProc does not take the new text for
  // typing.
  bool filling = false;
};

// Null until the init message has stored the pointer.
LabelTypeEdit* EditOf(WindowHandle dialog) {
  return reinterpret_cast<LabelTypeEdit*>(GetWindowLongPtr(dialog, kDwlpUser));
}

// A count as its field shows it: the number, or "auto" (the count then
// computed is shown beside the field).
std::string CountText(int count) { return count > 0 ? std::to_string(count) : "auto"; }
// A negative count is an automatic one with its computed size: -3 shows "auto" in the field and "
// =3" beside it, while 3 shows "3" and nothing beside it.
std::string ComputedCountText(int count) {
  return count < 0 ? " =" + std::to_string(-count) : std::string();
}

// Writes to no edit field, so it can run while the user is typing a name.
void RefreshLabelTypeState(WindowHandle dialog, const LabelTypeEdit& edit) {
  const PrintSpecification& spec = edit.spec;
  SetText(dialog, kLabelPaperText, PaperText(spec));
  SetText(dialog, kAcrossCount, ComputedCountText(spec.across));
  SetText(dialog, kDownCount, ComputedCountText(spec.down));
  ShowErrorList(dialog, spec, kLayoutExceedsPage);
  const bool fits = ((spec.vFlags | spec.hFlags) & kLayoutExceedsPage) == 0;
  // OK needs both a grid that fits and a name; the sample needs only the grid.
  EnableItem(dialog, kIdOk, fits && !GetDlgItemText(dialog, kLabelNameEdit).empty());
  EnableItem(dialog, kSampleButton, fits);
}

void RefreshLabelType(WindowHandle dialog, LabelTypeEdit* edit) {
  // Writing "auto" or a number into a count field raises a change notification, which would
  // otherwise run TakeCount on the text just set.
  edit->filling = true;
  FillUnitList(dialog);
  const PrintSpecification& spec = edit->spec;
  SetText(dialog, kAcrossEdit, CountText(spec.across));
  SetText(dialog, kDownEdit, CountText(spec.down));
  for (const auto& m : kLabelMeasureEdits) {
    setMeasureText(dialog, m.control, spec.measures[static_cast<std::size_t>(m.measure)],
                   m.measure == kLabelWidth || m.measure == kLabelHeight);
  }
  RefreshLabelTypeState(dialog, *edit);
  edit->filling = false;
}

// A count typed: unsigned, and 0 or nothing is auto.
void TakeCount(WindowHandle dialog, LabelTypeEdit* edit, int control) {
  const std::string text = ItemText(dialog, control);
  char* end = nullptr;
  const unsigned long count = std::strtoul(text.c_str(), &end, 10);
  // The whole text must be a number up to 32767: "4" gives 4, while "0", "auto", "3x", "40000" and
  // an empty field all give -1, the automatic count.
  const bool number = !text.empty() && end != nullptr && *end == '\0' && count <= 0x7FFF;
  (control == kAcrossEdit ? edit->spec.across : edit->spec.down) =
      number && count > 0 ? static_cast<int>(count) : -1;
}

void TakeLabelMeasure(WindowHandle dialog, LabelTypeEdit* edit, int control) {
  for (const auto& m : kLabelMeasureEdits) {
    if (m.control != control) continue;
    Measure& measure = edit->spec.measures[static_cast<std::size_t>(m.measure)];
    const std::string text = ItemText(dialog, control);
    // Text equal to the measure's plain text is not parsed again, so the stored value keeps its
    // unit and precision.
    if (text == MeasureText(measure, false)) return;
    const std::int32_t parsed = parseMeasure(text, m.vertical);
    // Text that is no measure leaves the old value in place, and the next refresh shows that value
    // again.
    if (parsed == kInvalidMeasure) return;
    measure = static_cast<Measure>(parsed);
    // A width or height of 0 would be no label at all, so it is marked automatic; an offset or gap
    // of 0 stays a true 0.
    if ((m.measure == kLabelWidth || m.measure == kLabelHeight) && MeasureValue(measure) == 0)
      measure |= kMeasureAuto;
  }
}

// OK: the name checked against the standard types and the user's own.
bool AcceptLabelType(WindowHandle dialog, LabelTypeEdit* edit) {
  std::string name = ItemText(dialog, kLabelNameEdit);
  // The edit field limits UTF-16 units; this cut applies the limit to the converted text that is
  // stored.
  name.resize(std::min<std::size_t>(name.size(), kLabelTypeNameLength));
  // The answer is 0 for a free name. Otherwise it names the problem and is also the id of the
  // message that describes it.
  const int answer = CheckLabelTypeName(name, edit->started);
  if (answer != 0) {
    char text[512] = {};
    std::snprintf(text, sizeof text, Format(answer, "\"%s\"").c_str(), name.c_str());
    const int caption =
        answer == kLabelTypeStandardKept ? kLabelTypeEditCaption : kLabelTypeNewCaption;
    const std::string title = Text(caption, "Label type");
    // Only a clash with a type that may be replaced can be settled by a question; other answers
    // send the user back to the name field.
    if (answer != kLabelTypeReplace) {
      ShowInstalledMessageBox(dialog, 0, text, title.c_str(), kBoxIconHand);
      SetFocus(GetDlgItem(dialog, kLabelNameEdit));
      return false;
    }
    if (ShowInstalledMessageBox(dialog, 0, text, title.c_str(), kBoxYesNo) != kBoxAnswerYes)
      return false;
  }
  // Reached only with a free name or after the user agreed to replace, so a refusal stores
  // nothing.
  StoreEditedLabelType(&edit->spec, name);
  return true;
}

intptr_t LabelTypeProc(WindowHandle dialog, std::uint32_t message, WParam wParam, LParam lParam) {
  if (message == kMsgInitDialog) {
    SetWindowLongPtr(dialog, kDwlpUser, lParam);
    auto* edit = reinterpret_cast<LabelTypeEdit*>(lParam);
    SendDlgItemMessage(dialog, kLabelNameEdit, kEmLimitText, kLabelTypeNameLength, 0);
    SetText(dialog, kLabelNameEdit, edit->started);
    // Laid out first, because the refresh shows the computed counts and enables OK from the layout
    // flags.
    computeLayout(&edit->spec);
    RefreshLabelType(dialog, edit);
    // A new type begins at its name, an existing one at its grid.
    SetFocus(GetDlgItem(dialog, edit->started.empty() ? kLabelNameEdit : kAcrossEdit));
    // Returning 0 keeps the focus just set; 1 would let the dialog manager move it to its own
    // first control.
    return 0;
  }
  if (message == kMsgCtlColorListBox) return ErrorListColours(dialog, message, wParam, lParam);
  LabelTypeEdit* edit = EditOf(dialog);
  if (message != kMsgCommand || edit == nullptr || edit->filling) return 0;
  const int id = static_cast<int>(LowWord(wParam));
  const std::uint32_t code = HighWord(wParam);
  switch (id) {
    case kLabelNameEdit:
      if (code == kEnChange) RefreshLabelTypeState(dialog, *edit);
      return 1;
    case kAcrossEdit:
    case kDownEdit:
      // Each keystroke stores the count, but layout and refresh wait until the field is left,
      // because the refresh rewrites the text being typed.
      if (code == kEnChange) TakeCount(dialog, edit, id);
      if (code == kEnKillFocus) {
        computeLayout(&edit->spec);
        RefreshLabelType(dialog, edit);
      }
      return 1;
    case kSheetUnitList:
      if (code == kCbnSelChange) {
        // The fields are written again in the new unit. Moving to the list has already taken the
        // focus from an edit, so its text was read in the old unit.
        TakeUnit(dialog);
        RefreshLabelType(dialog, edit);
      }
      return 1;
    case kSampleButton: {
      WaitCursorScope wait;
      (void)printLabelSample(edit->spec);
      return 1;
    }
    case kIdOk:
      // Enter can press OK while an edit still has the focus, so all measures are read here. The
      // counts were taken as they were typed.
      for (const auto& m : kLabelMeasureEdits) TakeLabelMeasure(dialog, edit, m.control);
      computeLayout(&edit->spec);
      RefreshLabelTypeState(dialog, *edit);
      // The measures just read may make the grid too large even though OK was enabled; the dialog
      // then stays open with the error shown.
      if (((edit->spec.vFlags | edit->spec.hFlags) & kLayoutExceedsPage) != 0) return 1;
      if (AcceptLabelType(dialog, edit)) EndDialog(dialog, 1);
      return 1;
    case kIdCancel:
      EndDialog(dialog, 0);
      return 1;
    default:
      // Any other control losing the focus ends here; TakeLabelMeasure ignores an id that is not
      // in its table.
      if (code == kEnKillFocus) {
        TakeLabelMeasure(dialog, edit, id);
        computeLayout(&edit->spec);
        RefreshLabelType(dialog, edit);
      }
      return 0;
  }
}

// The label type dialog over a copy of the working settings; on OK the
// type is stored and the working settings take it under its paper size.
void EditLabelTypeOf(WindowHandle page, PrintSpecification copy) {
  LabelTypeEdit edit;
  const char* name = copy.labelTypeName.c_str();
  // A leading space in the stored name is not shown: " Jars" is edited as "Jars". The text is
  // copied out at once, since name points into the field that is cleared next.
  edit.started = name[0] == ' ' ? name + 1 : name;
  // Unnamed while edited, so that laying it out keeps the grid as typed.
  copy.labelTypeName = "";
  edit.spec = copy;
  if (UiDialogBox(kLabelTypeDialog, page, &LabelTypeProc, reinterpret_cast<LParam>(&edit)) != 1)
    return;
  // Reached only on OK; after Cancel the working settings are as they were.
  Spec() = edit.spec;
  RefreshAfterLabelChange(page);
}

void DefineLabelType(WindowHandle page) {
  AddLabelType add;
  add.offered = StandardLabelTypesOf(LabelPaperOf(Spec()));
  if (UiDialogBox(kAddLabelTypeDialog, page, &AddLabelTypeProc, reinterpret_cast<LParam>(&add)) !=
      1) {
    return;
  }
  // Works on a copy, so cancelling a dialog or failing to load the type leaves the working
  // settings alone. The cleared name makes a custom type start unnamed, with the current grid.
  PrintSpecification chosen(Spec());
  chosen.labelTypeName = "";
  if (add.custom) {
    EditLabelTypeOf(page, chosen);
    return;
  }
  if (add.chosen.empty()) return;
  // A type that cannot be applied ends the command with nothing changed.
  if (!UseStandardLabelType(&chosen, add.chosen)) return;
  Spec() = chosen;
  RefreshAfterLabelChange(page);
}

void DeleteLabelType(WindowHandle page) {
  const std::string name = Spec().labelTypeName.c_str();
  char text[512] = {};
  // The question leaves out the first character of the stored name; an empty name is not stepped
  // into.
  std::snprintf(text, sizeof text,
                Format(kDeleteLabelTypeMessage, "Delete the label type \"%s\"?").c_str(),
                name.c_str() + (name.empty() ? 0 : 1));
  const std::string caption = Text(kDeleteLabelTypeCaption, "Deleting Label Type");
  if (ShowInstalledMessageBox(page, 0, text, caption.c_str(), kBoxOkCancel | kBoxIconExclamation) !=
      kBoxAnswerOk) {
    return;
  }
  DeleteLabelTypeOf(&Spec());
  RefreshAfterLabelChange(page);
}

// The popup of "Manage Label Types" at the button's right edge.
void ManageLabelTypes(WindowHandle page) {
  MenuHandle menu = LoadUiMenu(ResourceId(kManageLabelTypesMenu), 0);
  if (menu == nullptr) return;
  MenuHandle popup = GetSubMenu(menu, 0);
  const bool chosen = Spec().labelTypeName.c_str()[0] != '\0';
  // Editing and deleting need a label type in use; defining one and opening the size list do not.
  EnableMenuItem(popup, kEditLabelType, kMfByCommand | (chosen ? 0 : kMfGrayed));
  EnableMenuItem(popup, kDeleteLabelType, kMfByCommand | (chosen ? 0 : kMfGrayed));
  Rect button;
  GetWindowRect(GetDlgItem(page, kManageLabelTypes), &button);
  // The chosen id is returned directly instead of arriving as a command message, and is 0 when the
  // menu is closed without a choice.
  const auto command = static_cast<std::uint32_t>(
      TrackPopupMenu(popup, kTpmReturnCmd, button.right, button.top, page));
  // Destroyed before the command runs, as the dialogs below may stay open for long; the popup goes
  // with its menu.
  DestroyUiMenu(menu);
  if (command == kDefineLabelType) DefineLabelType(page);
  if (command == kEditLabelType && chosen) EditLabelTypeOf(page, Spec());
  if (command == kDeleteLabelType && chosen) DeleteLabelType(page);
  // Choosing from the sizes is left to the paper list itself, which is merely dropped open.
  if (command == kOpenSizeList) SendDlgItemMessage(page, kPaperList, kCbShowDropDown, 1, 0);
}

// Commands act only while filling is false, and notifications are all answered with 0, so this
// page can be left at any time.
intptr_t PrinterPageProc(WindowHandle page, std::uint32_t message, WParam wParam, LParam lParam) {
  if (g_state == nullptr) return 0;
  if (message == kMsgCtlColorListBox) return ErrorListColours(page, message, wParam, lParam);
  if (message == kMsgInitDialog) {
    InitPrinterPage(page);
    return 1;
  }
  if (message == kMsgNotify) {
    // Another page may have changed the unit or the settings since this one was last shown, so
    // everything is filled again.
    if (NotifyCode(lParam) == kPsnSetActive) {
      g_state->filling = true;
      FillUnitList(page);
      g_state->filling = false;
      RefreshPrinterPage(page);
    }
    return Answer(page, 0);
  }
  if (message != kMsgCommand || g_state->filling) return 0;
  const int id = static_cast<int>(LowWord(wParam));
  const std::uint32_t code = HighWord(wParam);
  switch (id) {
    case kUseDefaultPrinter:
    case kPrinterList:
      // The check box needs no test of the code, but the list also sends focus and drop-down
      // notifications that must not reload the printer.
      if (id == kUseDefaultPrinter || code == kCbnSelChange) PrinterChanged(page);
      return 1;
    case kPaperList:
      if (code == kCbnSelChange) PaperChosen(page);
      return 1;
    case kSourceList:
      if (code == kCbnSelChange) SourceChosen(page);
      return 1;
    case kPortraitRadio:
    case kLandscapeRadio:
      OrientationChosen(page, id == kLandscapeRadio);
      return 1;
    case kPrinterProperties:
      // The driver's own dialog can change paper, source and orientation at once, hence the full
      // refresh.
      if (SharedPrinterLibrary().propertiesDialog(page, &Spec().devMode) == 1) {
        RefreshPrinterPage(page);
      }
      return 1;
    case kManageLabelTypes:
      ManageLabelTypes(page);
      return 1;
    case kResetAllButton:
      // The wish is recorded and the sheet closed through its Cancel button;
      // RunPrinterSettingsPages looks at this flag before the sheet's own result. Posting lets
      // this handler return before the sheet goes away.
      g_state->resetAll = true;
      PostLocalMessage(GetParent(page), kPsmPressButton, kPsbtnCancel, 0);
      return 1;
    case kSheetUnitList:
      if (code == kCbnSelChange) {
        TakeUnit(page);
        // The paper text is all that depends on the unit here, as the page has no measure fields.
        ShowPaperText(page);
      }
      return 1;
    default:
      return 0;
  }
}

// ---- Text Margins ---------------------------------------------------------

constexpr struct {
  int control;
  int measure;
  bool vertical;
} kMarginEdits[] = {{kLeftMarginEdit, kLeftMargin, false},
                    {kTopMarginEdit, kTopMargin, true},
                    {kRightMarginEdit, kRightMargin, false},
                    {kBottomMarginEdit, kBottomMargin, true}};

void RefreshMarginsPage(WindowHandle page) {
  g_state->filling = true;
  FillUnitList(page);
  const PrintSpecification& spec = Spec();
  for (const auto& edit : kMarginEdits) {
    setMeasureText(page, edit.control, spec.measures[static_cast<std::size_t>(edit.measure)],
                   false);
  }
  SetText(page, kMarginsPaperText, PaperText(spec));
  // The note follows the laser-margin bits alone, which by themselves do not bring up the error
  // list.
  ShowItem(page, kLaserMarginNote, ((spec.vFlags | spec.hFlags) & kLaserMarginBits) != 0);
  RefreshErrorList(page);
  g_state->filling = false;
}

// A margin typed: stored when it is a measure, and the page laid out again.
void TakeMargin(WindowHandle page, int control) {
  for (const auto& edit : kMarginEdits) {
    if (edit.control != control) continue;
    // A margin shown as it stands is left in its own unit.
    const std::string text = ItemText(page, control);
    Measure& margin = Spec().measures[static_cast<std::size_t>(edit.measure)];
    if (text == MeasureText(margin, false)) return;
    const std::int32_t parsed = parseMeasure(text, edit.vertical);
    // Text that is no measure is not stored, and the margin keeps its last good value.
    if (parsed == kInvalidMeasure) return;
    margin = static_cast<Measure>(parsed);
    Recompute(false);
    RefreshErrorList(page);
    ShowItem(page, kLaserMarginNote, ((Spec().vFlags | Spec().hFlags) & kLaserMarginBits) != 0);
  }
}

intptr_t MarginsPageProc(WindowHandle page, std::uint32_t message, WParam wParam, LParam lParam) {
  if (g_state == nullptr) return 0;
  if (message == kMsgCtlColorListBox) return ErrorListColours(page, message, wParam, lParam);
  if (message == kMsgInitDialog) {
    RefreshMarginsPage(page);
    return 1;
  }
  if (message == kMsgNotify) {
    const std::uint32_t code = NotifyCode(lParam);
    if (code == kPsnSetActive) RefreshMarginsPage(page);
    if (code == kPsnKillActive || code == kPsnApply) {
      // OK can be pressed with the focus still in an edit, so all the fields are read on leaving
      // and on applying. Fields that show the stored value are skipped by TakeMargin.
      for (const auto& edit : kMarginEdits) TakeMargin(page, edit.control);
    }
    return Answer(page, 0);
  }
  if (message != kMsgCommand || g_state->filling) return 0;
  const int id = static_cast<int>(LowWord(wParam));
  if (id == kSheetUnitList && HighWord(wParam) == kCbnSelChange) {
    TakeUnit(page);
    // Shows the margins again in the new unit; a margin being typed was taken when its field lost
    // the focus to the list.
    RefreshMarginsPage(page);
    return 1;
  }
  // Sent by any control that reports this code; ids other than the margin fields match no row in
  // TakeMargin.
  if (HighWord(wParam) == kEnKillFocus) TakeMargin(page, id);
  return 0;
}

// ---- Records --------------------------------------------------------------

void RefreshRecordsPage(WindowHandle page) {
  g_state->filling = true;
  FillUnitList(page);
  RefreshErrorList(page);
  const PrintSpecification& spec = Spec();
  char line[256] = {};
  std::snprintf(
      line, sizeof line,
      Format(kRecordsFormatSizeString, "Format occupies %d lines of %d characters.").c_str(),
      spec.formatLines, spec.formatWidth);
  SetText(page, kFormatSizeText, line);
  const RecordsPageControls controls = RecordsPageControlsOf(spec);
  SetText(page, kOnePerPageBox, Text(controls.onePerPageText, "&1 record per page"));
  SetChecked(page, kOnePerPageBox, spec.onePerPage != 0);
  const bool one = spec.onePerPage != 0;
  // Two sets of controls take turns: truncation and copies for one record per page, keeping
  // together and the gap otherwise.
  ShowItem(page, kTruncateBox, one);
  ShowItem(page, kKeepTogetherBox, !one);
  ShowItem(page, kCopiesEdit, one);
  ShowItem(page, kCopiesLabel, one);
  ShowItem(page, kRecordGapEdit, !one);
  ShowItem(page, kRecordGapLabel, !one);
  // Which box is meant and what it says depend on the mode; an empty text leaves the template's
  // wording.
  const std::string boxText = Text(controls.checkBoxText);
  if (!boxText.empty()) SetText(page, controls.checkBox, boxText);
  SetChecked(page, controls.checkBox, controls.checkBoxChecked);
  // Only the edit that is visible in this mode is filled, and it is also the one that
  // TakeRecordsEditText reads.
  if (one) {
    SetText(page, kCopiesEdit, std::to_string(spec.copiesPerRecord));
  } else {
    setMeasureText(page, kRecordGapEdit, spec.measures[kRecordGap], false);
  }
  SetChecked(page, kOmitBlankLinesBox, spec.omitBlankLines != 0);
  SetChecked(page, kUnderlinesBox, (spec.flags & kPrintTranslateUnderlines) != 0);
  SetChecked(page, kAcrossThenDownBox, spec.acrossThenDown != 0);
  // The order matters only for a grid with several labels both ways. Automatic counts are
  // negative, so their size is compared: -3 across and 8 down enables the box, -3 and 1 does not.
  EnableItem(page, kAcrossThenDownBox, std::abs(spec.across) > 1 && std::abs(spec.down) > 1);
  const bool variable = spec.printMode >= 2;
  for (int id : {kVariableWidthGroup, kSameWidthRadio, kWidestRadio}) {
    EnableItem(page, id, variable);
  }
  // The two buttons are the two states of one flag, so exactly one of them is checked.
  SetChecked(page, kSameWidthRadio, (spec.flags & kPrintFormatWidth) != 0);
  SetChecked(page, kWidestRadio, (spec.flags & kPrintFormatWidth) == 0);
  const bool extraOnly = spec.printMode == 2;
  EnableItem(page, kOmitBlankLinesBox, !extraOnly);
  EnableItem(page, kFormatSizeText, !extraOnly);
  g_state->filling = false;
}

// Reads the copies or the gap according to the mode stored in the settings. It therefore has to
// run before onePerPage changes, or it would read the field of the other mode.
void TakeRecordsEditText(WindowHandle page) {
  PrintSpecification& spec = Spec();
  (void)TakeRecordsEdit(&spec, ItemText(page, spec.onePerPage ? kCopiesEdit : kRecordGapEdit));
}

intptr_t RecordsPageProc(WindowHandle page, std::uint32_t message, WParam wParam, LParam lParam) {
  if (g_state == nullptr) return 0;
  if (message == kMsgCtlColorListBox) return ErrorListColours(page, message, wParam, lParam);
  if (message == kMsgInitDialog) {
    RefreshRecordsPage(page);
    return 1;
  }
  PrintSpecification& spec = Spec();
  if (message == kMsgNotify) {
    const std::uint32_t code = NotifyCode(lParam);
    if (code == kPsnSetActive) RefreshRecordsPage(page);
    if (code == kPsnKillActive || code == kPsnApply) {
      // The edit is taken before LeaveRecordsPage, so that the latter works on what was typed
      // last.
      TakeRecordsEditText(page);
      LeaveRecordsPage(&spec);
    }
    return Answer(page, 0);
  }
  if (message != kMsgCommand || g_state->filling) return 0;
  const int id = static_cast<int>(LowWord(wParam));
  switch (id) {
    case kSheetUnitList:
      if (HighWord(wParam) == kCbnSelChange) {
        // Taken before the unit changes: a gap of "5" typed in millimetres would otherwise be read
        // as 5 inches.
        TakeRecordsEditText(page);
        TakeUnit(page);
        RefreshRecordsPage(page);
      }
      return 1;
    case kOnePerPageBox:
      // Saves the field of the old mode before the box switches to the new one and the refresh
      // swaps the fields.
      TakeRecordsEditText(page);
      spec.onePerPage = IsChecked(page, kOnePerPageBox) ? 1 : 0;
      RefreshRecordsPage(page);
      return 1;
    case kKeepTogetherBox:
    case kTruncateBox:
      // Both boxes share this path because only one of them is visible; the mode in the settings
      // tells which is meant.
      TakeRecordsCheckBox(&spec, IsChecked(page, id));
      return 1;
    case kRecordGapEdit:
    case kCopiesEdit:
      if (HighWord(wParam) == kEnKillFocus) TakeRecordsEditText(page);
      return 1;
    case kOmitBlankLinesBox:
      spec.omitBlankLines = IsChecked(page, id) ? 1 : 0;
      return 1;
    case kUnderlinesBox:
      spec.flags = IsChecked(page, id) ? spec.flags | kPrintTranslateUnderlines
                                       : spec.flags & ~kPrintTranslateUnderlines;
      return 1;
    case kAcrossThenDownBox:
      spec.acrossThenDown = IsChecked(page, id) ? 1 : 0;
      return 1;
    case kSameWidthRadio:
    case kWidestRadio:
      // Either button leads here, and the state of the first one alone decides the flag.
      spec.flags = IsChecked(page, kSameWidthRadio) ? spec.flags | kPrintFormatWidth
                                                    : spec.flags & ~kPrintFormatWidth;
      return 1;
    default:
      return 0;
  }
}

// ---- Appearance -----------------------------------------------------------

FontSetDescription EditedStyle() {
  FontSetDescription style{};
  const auto& bytes = PrinterSettings().editedStyle;
  if (!ReadFontSetDescription(bytes.data(), bytes.size(), &style)) {
    style = DefaultFontSetDescription();
  }
  return style;
}

// Packs the editor's style over the stored bytes in place, where EditedStyle reads it again.
void TakeEditedStyle() {
  WriteFontSetDescription(g_state->editor.edited, PrinterSettings().editedStyle.data());
}

intptr_t AppearancePageProc(WindowHandle page, std::uint32_t message, WParam wParam,
                            LParam lParam) {
  if (g_state == nullptr) return 0;
  TextStyleEditor& editor = g_state->editor;
  if (message == kMsgInitDialog) {
    editor.init(kStyleKindFieldItem);
    PrintSpecification& spec = Spec();
    // Shared and counted: this reference is given back after the sheet has closed. Without a
    // printer the editor gets no device.
    g_state->styleDevice = PrinterDC::getSharedPrinterIC(
        PrinterLibrary::nameOrDefault(spec.printerName.c_str()).c_str(), spec.devMode);
    if (g_state->styleDevice != nullptr && g_state->styleDevice->hdc() != 0) {
      editor.setDevice(new StyleDevice(g_state->styleDevice->hdc()));
    }
    const FontSetDescription* format = PrinterSettings().fontSet;
    const FontSetDescription own = EditedStyle();
    editor.loadFromItem(format != nullptr ? *format : DefaultFontSetDescription(), &own);
    // Set after loadFromItem, so that editing starts from the whole stored style, which is the
    // field TakeEditedStyle writes back.
    editor.edited = own;
    // The editor's procedure expects the editor in lParam, not what the sheet passes to a page
    // being set up.
    return TextStyleEditor::dialogProc(page, message, wParam, reinterpret_cast<LParam>(&editor));
  }
  if (message == kMsgNotify) {
    const std::uint32_t code = NotifyCode(lParam);
    if (code == kPsnKillActive || code == kPsnApply) {
      // The bytes are written first because TakeAppearanceStyle gets no argument and has to find
      // the new style in the settings.
      TakeEditedStyle();
      TakeAppearanceStyle();
      return Answer(page, 0);
    }
    if (code == kPsnSetActive) return Answer(page, 0);
  }
  if (message == kMsgCommand &&
      LowWord(wParam) == static_cast<std::uint32_t>(kDeviceRefitCommand)) {
    // A refit changes the fonts and with them the layout, so style and page metrics are brought up
    // to date before the editor handles the command below.
    TakeEditedStyle();
    TakeAppearanceStyle();
    Recompute(false);
  }
  return TextStyleEditor::dialogProc(page, message, wParam, lParam);
}

// ---- Page width -----------------------------------------------------------

PageWidthFont ReportFont() {
  PageWidthFont font;
  const FontSetDescription style = EditedStyle();
  const StoredFont& chosen = style.fonts[0];
  font.chosenName = std::string(chosen.faceName, strnlen(chosen.faceName, sizeof chosen.faceName));
  // The chosen name is reported for the printer as well.
  font.printerName = font.chosenName;
  PrintSpecification& spec = Spec();
  PrinterDC* device = PrinterDC::getSharedPrinterIC(
      PrinterLibrary::nameOrDefault(spec.printerName.c_str()).c_str(), spec.devMode);
  // Without a device the report has the names, and the widths keep their initial values.
  if (device == nullptr) return font;
  if (FontSet* fonts = CreatePrintFontSet(device->hdc(), PrinterSettings().fontSet, spec);
      fonts != nullptr) {
    FontCacheEntry* entry = nullptr;
    (void)FontSet::getFont(fonts, device->hdc(), 0, &entry);
    TextMetrics metrics;
    if (entry != nullptr && FontCache::entryMetrics(entry, device->hdc(), &metrics)) {
      font.averageWidth = metrics.aveCharWidth;
      font.maximumWidth = metrics.maxCharWidth;
    }
    // The font set was made for the device's DC, so it is released before the device.
    FontSet::release(fonts);
  }
  device->release();
  return font;
}

void RefreshWidthPage(WindowHandle page) {
  PrintSpecification& spec = Spec();
  // Runs first, because the lines below print the width and the available columns of the current
  // settings.
  Recompute(false);
  char line[128] = {};
  std::snprintf(line, sizeof line,
                Format(kSpaceRequiredString, "Space required: %d columns").c_str(),
                spec.formatWidth);
  SetText(page, kSpaceRequiredText, line);
  std::snprintf(line, sizeof line,
                Format(kSpaceAvailableString, "Space available: %d columns").c_str(),
                checkAxis(&spec, false, true));
  SetText(page, kSpaceAvailableText, line);
  SetText(page, kPageWidthReport,
          JoinReportLines(PageWidthReport(spec, ReportFont(), DialogMeasurementUnit())));
}

intptr_t WidthPageProc(WindowHandle page, std::uint32_t message, WParam wParam, LParam lParam) {
  if (g_state == nullptr) return 0;
  if (message == kMsgInitDialog) {
    RefreshWidthPage(page);
    return 1;
  }
  if (message == kMsgNotify) {
    // Margins, paper or fonts may have changed on another page, so the report is made anew each
    // time this one is shown.
    if (NotifyCode(lParam) == kPsnSetActive) RefreshWidthPage(page);
    return Answer(page, 0);
  }
  if (message == kMsgCommand && LowWord(wParam) == static_cast<std::uint32_t>(kCopyReportButton)) {
    const WindowHandle report = GetDlgItem(page, kPageWidthReport);
    // Copying takes only the selected text, so all of it is selected for a moment and the user's
    // selection then restored. The answer packs the start in the low word and the end in the high
    // word: 0x000C0005 is 5 to 12.
    const LResult selection = SendMessage(report, kEmGetSel, 0, 0);
    SendMessage(report, kEmSetSel, 0, -1);
    SendMessage(report, kMsgCopy, 0, 0);
    SendMessage(report, kEmSetSel, LowWord(static_cast<WParam>(selection)),
                static_cast<LParam>(HighWord(static_cast<WParam>(selection))));
    return 1;
  }
  return 0;
}

}  // namespace
}  // namespace norvane::printer_sheet

namespace norvane {

// Builds the pages from dialog templates, runs the sheet modally and turns its end into OK,
// cancelled or reset all. The state lives on this function's stack, so the sheet must be closed
// before it returns, as the modal call ensures.
int RunPrinterSettingsPages(WindowHandle owner, bool offerResetAll) {
  using namespace printer_sheet;
  SheetState state;
  state.offerResetAll = offerResetAll;
  // Kept and put back at the end, so a sheet opened while another one runs does not leave that one
  // without its state.
  SheetState* outer = g_state;
  g_state = &state;
  const struct {
    std::uint32_t dialog;
    DialogProc proc;
  } kinds[] = {{kPrinterPaperPage, &PrinterPageProc},
               {kTextMarginsPage, &MarginsPageProc},
               {kRecordsPage, &RecordsPageProc},
               {kPrintAppearancePage, &AppearancePageProc},
               {kPageWidthPage, &WidthPageProc}};
  std::vector<PropSheetPage> pages;
  for (const auto& kind : kinds) {
    PropSheetPage page;
    std::size_t size = 0;
    page.templateRef =
        reinterpret_cast<std::uintptr_t>(LoadDialogTemplate(kind.dialog, 0, 0, &size));
    page.templateSize = size;
    page.flags = kPspDlgIndirect | kPspUseTitle;
    page.instance = UiResourceModule();
    page.proc = kind.proc;
    // A page whose template cannot be loaded is left out. The count then falls short of the table,
    // and the sheet is not opened at all.
    if (page.templateRef != 0) pages.push_back(page);
  }
  // The appearance page holds controls of these window classes, so they must exist before the
  // sheet creates its pages.
  RegisterAppearanceClasses();
  // The header keeps only a pointer to this text, so it has to live until the sheet has closed.
  const std::u16string caption = AnsiToUtf16Text(Text(kPrinterSettingsCaption, "Printer Settings"));
  PropSheetHeader header;
  header.flags = kPshNoApplyNow;
  header.parent = owner;
  header.instance = UiResourceModule();
  header.caption = caption.c_str();
  header.pageCount = static_cast<std::uint32_t>(pages.size());
  header.startPage = 0;
  header.pages = pages.data();
  intptr_t ended = -1;
  {
    // The help context applies just while the sheet is up and is restored at the end of this
    // block.
    HelpContextScope help(kPrinterSettingsHelpContext);
    ended = pages.size() == std::size(kinds) ? PropertySheet(header) : -1;
  }
  // The editor's device draws on the DC of styleDevice, so it goes first.
  state.editor.releaseDevice();
  if (state.styleDevice != nullptr) state.styleDevice->release();
  g_state = outer;
  // Tested first, since the reset button closes the sheet through Cancel and would otherwise look
  // like a plain cancel.
  if (state.resetAll) return kPrinterSettingsResetAll;
  // Anything but 1 counts as cancelled, including the -1 of a sheet that could not be opened.
  return ended == 1 ? kPrinterSettingsOk : kPrinterSettingsCancelled;
}

// Passes the sheet on as a function pointer, so the settings can open it only once this has run.
void InstallPrinterSettingsPages() { InstallPrinterSettingsSheet(&RunPrinterSettingsPages); }

}  // namespace norvane
