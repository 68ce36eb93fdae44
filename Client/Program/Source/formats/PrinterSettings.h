#pragma once
// The printer settings sheet's session: one process-wide working copy of
// the print settings being edited, the font set the page is measured with,
// and the entry points of the Print dialog (ProcessPrinterSetup) and the
// format designer (EditPrinterSettings). The sheet itself belongs to the
// toolkit, which installs its runner; the pages work on the working copy
// and the caller copies it back only on OK.
//
// REQUIRES: the frame thread.

#include <string>
#include <vector>

#include "Client/Program/Source/formats/FontSetDescription.h"
#include "Client/Program/Source/formats/LabelTypes.h"
#include "Client/Program/Source/formats/PrintSpecification.h"
#include "Platform/core/WindowMessages.h"

namespace norvane {

inline constexpr int kPrinterSettingsCaption = 1322;
inline constexpr int kPrinterSettingsHelpContext = 27173;

// What the sheet's runner answers.
enum PrinterSettingsResult {
  kPrinterSettingsCancelled = 0,
  kPrinterSettingsOk = 1,
  kPrinterSettingsResetAll = 2,  // "&Reset All": closed as cancelled
};

struct PrinterSettingsSession {
  PrintSpecification working;
  const FontSetDescription* fontSet = nullptr;  // the format's style; null: the default
  // The style the Appearance page shows and edits.
  std::array<std::uint8_t, kPrintTextStyleSize> editedStyle{};
};
PrinterSettingsSession& PrinterSettings();

// Shows the sheet over PrinterSettings() (owner; "&Reset All" offered when
// asked) and answers a PrinterSettingsResult; without one installed the
// sheet does not open (cancelled).
using PrinterSettingsSheet = int (*)(WindowHandle owner, bool offerResetAll);
void InstallPrinterSettingsSheet(PrinterSettingsSheet sheet);

// The Appearance page's style: the working copy's own when flags bit 0 is
// clear, else the format's font set's.
void LoadAppearanceStyle();
// Takes the edited style: textStyle := it, and flags bit 0 set exactly when
// it equals the format's own.
void TakeAppearanceStyle();

// Runs the sheet on the working copy as it stands: on OK the edited style
// is taken, on anything else flags and textStyle are put back; the dialog
// unit is stored as the user's. The runner's answer.
int RunPrinterSettingsSheet(WindowHandle owner, bool offerResetAll);

// The Print dialog's "&Settings...": 1 when spec took the edited settings.
int ProcessPrinterSetup(formats::Format* format, WindowHandle owner, PrintSpecification* spec);
// The designer's printer settings on spec, with the format's dimensions
// given: the sheet's answer (spec changed only on OK).
int EditPrinterSettings(PrintSpecification* spec, WindowHandle owner, bool formatHasExtraText,
                        int styleFlags, int formatWidth, int formatLines);

// An entry of the paper size list: the text shown and its item data (the
// paper id, plus 0x10000 for a label type).
inline constexpr int kLabelTypeItemBit = 0x10000;
struct PaperListEntry {
  std::string text;
  int data = 0;
  bool operator==(const PaperListEntry&) const = default;
};
struct PrinterPaper {
  int id = 0;
  std::string driverName;  // the driver's own name; used for ids above 41
};
// The printer's papers in its order, named by strings 8000 + id for ids 1
// to 41 (else the driver's name; a paper without a name is left out), each
// followed by the label types of its size in name order (case ignored),
// their leading blank shown as "+". A label type of a paper the list lacks
// is left out.
std::vector<PaperListEntry> BuildPaperList(const std::vector<PrinterPaper>& papers,
                                           const std::vector<StandardLabelType>& labelTypes);
// The stored blank of a label type name shown as "+", and back.
std::string LabelNameForList(const std::string& name);
std::string LabelNameFromList(const std::string& text);

}  // namespace norvane

namespace norvane {

// The font lines of the "Page width" report: the chosen style's first
// font as the user chose it and as the printer realises it.
struct PageWidthFont {
  bool printerFont = false;  // a font of the printer itself
  std::string chosenName;
  std::string printerName;
  int averageWidth = 0;  // printer pixels
  int maximumWidth = 0;
};
// The report's lines on spec as laid out (lengths in millimetres when unit
// is millimetres, else in inches), and the report as the edit shows it.
std::vector<std::string> PageWidthReport(const PrintSpecification& spec, const PageWidthFont& font,
                                         int unit);
std::string JoinReportLines(const std::vector<std::string>& lines);

}  // namespace norvane

namespace norvane {

// The Records page: one check box and one edit field serve two settings
// each, by onePerPage (truncateAtEnd and the copies with it, keepTogether
// and the gap between records without it).
struct RecordsPageControls {
  int onePerPageText = 0;  // caption of check box 1344
  int checkBox = 0;        // 1341 or 1340
  int checkBoxText = 0;
  bool checkBoxChecked = false;
  int edit = 0;  // 1346 or 1345
  int editLabelText = 0;
};
RecordsPageControls RecordsPageControlsOf(const PrintSpecification& spec);
// The check box's state into the setting it carries now.
void TakeRecordsCheckBox(PrintSpecification* spec, bool checked);
// The edit's text into the setting it carries now: false (nothing stored)
// when the text is not a number of copies or a measure; a typed "auto" gap
// is stored as 0 without its auto flag.
bool TakeRecordsEdit(PrintSpecification* spec, const std::string& text);
// On leaving the page: at least one copy, and one only without onePerPage.
void LeaveRecordsPage(PrintSpecification* spec);

}  // namespace norvane

namespace norvane {

inline constexpr int kNoPrintersMessage = 1325;

// Page "Printer and Paper": the printer name the choice stands for (empty
// with "Always use the default printer", else the listed name cut to 259
// characters), a driver's text as shown (control characters as "."), and
// an entry of the size list chosen: dmPaperSize := its paper, the label
// type named when it is one and cleared when it is a plain size.
std::string PrinterNameFromChoice(bool useDefault, const std::string& listed);
std::string ShownPrinterText(const std::string& text);
void ChoosePaperEntry(PrintSpecification* spec, const PaperListEntry& entry);
// The paper text in the dialog unit: "Paper size is W x H." or, with a
// label type, "Label size is W x H (paper is W x H).".
std::string PaperText(const PrintSpecification& spec);

}  // namespace norvane
