/*
 * Runs the printer settings sheet over one shared working copy of a print specification, and turns
 * the choices made on its pages into settings, lists and text. A caller's specification is copied
 * into the session, given the format's dimensions, edited by the installed sheet and copied back
 * only when the answer is OK; the working copy is then reset. Both entry points go through
 * RunPrinterSettingsSheet, which loads the edited style before the sheet opens and takes it or
 * restores the old one afterwards. The list, report and page functions further down work only on
 * the values handed to them and leave the session alone.
 */
#include "Client/Program/Source/formats/PrinterSettings.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "Client/Program/Source/formats/Format.h"
#include "Client/Program/Source/formats/LabelGeometry.h"
#include "Client/Program/Source/formats/PrinterLibrary.h"
#include "Client/Program/Source/services/text/UiMessageBoxes.h"
#include "Client/Program/Source/services/text/UiStringLoaders.h"
#include "Platform/core/AsciiCase.h"
#include "Platform/ui/Printing.h"

namespace norvane {
namespace {

constexpr int kPaperNameStrings = 8000;
constexpr int kLastNamedPaper = 41;

// Null until a sheet is installed; a run then answers cancelled.
PrinterSettingsSheet installedSheet = nullptr;

// An installed string wins over the driver's name: id 9 asks for string 8009. When that string is
// missing or empty the driver's name is used, which may itself be empty, so callers must expect an
// empty result.
std::string PaperName(const PrinterPaper& paper) {
  if (paper.id >= 1 && paper.id <= kLastNamedPaper) {
    char name[128] = {};
    int length = LoadInstalledUiString(static_cast<std::uint32_t>(kPaperNameStrings + paper.id),
                                       name, sizeof name);
    if (length > 0) return std::string(name, static_cast<std::size_t>(length));
  }
  return paper.driverName;
}

// Folds ASCII case only, so names that differ just in case count as equal and the stable sort
// leaves them in their given order.
bool LabelNameBefore(const std::string& a, const std::string& b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return ToLowerAscii(x) < ToLowerAscii(y);
  });
}

// Gives a style as a fixed block of bytes, so that two styles can be compared and stored as a
// whole.
std::array<std::uint8_t, kPrintTextStyleSize> StoredStyleOf(const FontSetDescription& description) {
  std::array<std::uint8_t, kPrintTextStyleSize> bytes{};
  WriteFontSetDescription(description, bytes.data());
  return bytes;
}

// Reads the session's font set afresh at each call, so the pointer must still be valid when the
// sheet has closed and TakeAppearanceStyle compares against it.
std::array<std::uint8_t, kPrintTextStyleSize> FormatStyle() {
  const FontSetDescription* fontSet = PrinterSettings().fontSet;
  return StoredStyleOf(fontSet != nullptr ? *fontSet : DefaultFontSetDescription());
}

}  // namespace

// Built on the first call and kept until the process ends. Every caller gets the same object, so
// only one specification can be under edit at a time.
PrinterSettingsSession& PrinterSettings() {
  static PrinterSettingsSession session;
  return session;
}

void InstallPrinterSettingsSheet(PrinterSettingsSheet sheet) { installedSheet = sheet; }

void LoadAppearanceStyle() {
  PrinterSettingsSession& session = PrinterSettings();
  session.editedStyle =
      (session.working.flags & kPrintFormatStyle) != 0 ? FormatStyle() : session.working.textStyle;
}

void TakeAppearanceStyle() {
  PrinterSettingsSession& session = PrinterSettings();
  // The bytes are stored even when they match the format's style; the flag alone decides whether
  // LoadAppearanceStyle reads them again.
  session.working.textStyle = session.editedStyle;
  if (session.editedStyle == FormatStyle()) {
    session.working.flags |= kPrintFormatStyle;
  } else {
    session.working.flags &= ~kPrintFormatStyle;
  }
}

int RunPrinterSettingsSheet(WindowHandle owner, bool offerResetAll) {
  PrinterSettingsSession& session = PrinterSettings();
  StandardLabelTypes();
  LoadAppearanceStyle();
  // LoadAppearanceStyle writes only editedStyle, so these are still the caller's values. They are
  // the only two fields put back later; other edits stay in the working copy after a cancel, which
  // is why callers must not copy it back then.
  const int flags = session.working.flags;
  const auto textStyle = session.working.textStyle;
  if (EnumPrinters().empty()) {
    // Nothing to choose from: the sheet does not open.
    char text[256] = {};
    char caption[128] = {};
    LoadInstalledUiString(kNoPrintersMessage, text, sizeof text);
    LoadInstalledUiString(kPrinterSettingsCaption, caption, sizeof caption);
    ShowInstalledMessageBox(owner, 0, text, caption, kBoxIconHand);
    // Nothing has touched flags or textStyle yet, so this exit has nothing to restore.
    return kPrinterSettingsCancelled;
  }
  int result =
      installedSheet != nullptr ? installedSheet(owner, offerResetAll) : kPrinterSettingsCancelled;
  // Done for every answer, so the dialog's unit is kept after a cancel too.
  setMeasurementUnit(DialogMeasurementUnit());
  // Reset All takes the other branch, just as a cancel does.
  if (result == kPrinterSettingsOk) {
    TakeAppearanceStyle();
  } else {
    session.working.flags = flags;
    session.working.textStyle = textStyle;
  }
  return result;
}

// A null format is allowed and leaves the traced name empty; spec must not be null. The sheet's
// answer is narrowed to 1 for OK and 0 for everything else.
int ProcessPrinterSetup(formats::Format* format, WindowHandle owner, PrintSpecification* spec) {
  char name[256] = {};
  if (format != nullptr) format->getName(name);
  NORVANE_PRINTER_TRACE("ProcessPrinterSetup(%s)", name);
  PrinterSettingsSession& session = PrinterSettings();
  session.working = *spec;
  // The dimensions go into the working copy, not into spec, so a cancelled sheet leaves the
  // caller's own dimensions as they were.
  TakeFormatDimensions(&session.working, format);
  int result = RunPrinterSettingsSheet(owner, false);
  if (result == kPrinterSettingsOk) {
    *spec = session.working;
    NORVANE_PRINTER_TRACE("ProcessPrinterSetup(%s): orientation=%d", name,
                          printSpecOrientation(*spec));
  }
  session.working.reset();
  return result == kPrinterSettingsOk ? 1 : 0;
}

int EditPrinterSettings(PrintSpecification* spec, WindowHandle owner, bool formatHasExtraText,
                        int styleFlags, int formatWidth, int formatLines) {
  (void)styleFlags;  // the list-style test of the Records page reads the format itself
  NORVANE_PRINTER_TRACE("EditPrinterSettings()");
  PresetFormatDimensions preset;
  preset.hasExtraText = formatHasExtraText;
  preset.width = formatWidth;
  preset.lines = formatLines;
  // There is no format object here: the preset is how the designer's dimensions reach
  // TakeFormatDimensions, which gets a null format below. It must therefore be set before that
  // call.
  SetPresetFormatDimensions(&preset);
  PrinterSettingsSession& session = PrinterSettings();
  session.working = *spec;
  TakeFormatDimensions(&session.working, nullptr);
  // The metrics depend on the dimensions just taken, so this call has to follow them.
  computePageMetrics(0, session.fontSet, &session.working, false);
  int result = RunPrinterSettingsSheet(owner, false);
  if (result == kPrinterSettingsOk) *spec = session.working;
  // The preset is withdrawn before the local variable it points to goes out of scope.
  SetPresetFormatDimensions(nullptr);
  session.working.reset();
  return result;
}

// Changes the first character only: " Alpha" becomes "+Alpha", and a name without a leading blank
// passes through.
std::string LabelNameForList(const std::string& name) {
  std::string text = name;
  if (!text.empty() && text.front() == ' ') text.front() = '+';
  return text;
}

std::string LabelNameFromList(const std::string& text) {
  std::string name = text;
  if (!name.empty() && name.front() == '+') name.front() = ' ';
  return name;
}

std::vector<PaperListEntry> BuildPaperList(const std::vector<PrinterPaper>& papers,
                                           const std::vector<StandardLabelType>& labelTypes) {
  std::vector<PaperListEntry> list;
  for (const PrinterPaper& paper : papers) {
    std::string name = PaperName(paper);
    if (name.empty()) continue;
    list.push_back({name, paper.id});
    std::vector<std::string> names;
    for (const StandardLabelType& type : labelTypes) {
      // atoi stops at the first comma, so a record starting "9,1,1" belongs to paper 9.
      if (std::atoi(type.record.c_str()) == paper.id) {
        names.push_back(type.name);
      }
    }
    std::stable_sort(names.begin(), names.end(), LabelNameBefore);
    for (const std::string& label : names) {
      // The blank is put in front first and then shown as a plus. "Alpha" under paper 9 becomes
      // "+Alpha" with data 9 + 65536 = 65545, from which ChoosePaperEntry recovers both the paper
      // and the label type.
      list.push_back({LabelNameForList(" " + label), paper.id + kLabelTypeItemBit});
    }
  }
  return list;
}

}  // namespace norvane

namespace norvane {
namespace {

// One line of the report from a string with printf arguments.
template <class... Args>
std::string ReportLine(int id, Args... args) {
  char format[256] = {};
  LoadInstalledUiFormat(static_cast<std::uint32_t>(id), format, sizeof format);
  // A line without arguments skips snprintf, so a percent sign in it is kept as written.
  if constexpr (sizeof...(Args) == 0) {
    return format;
  } else {
    char line[512] = {};
    // The loaded string is the format, so the arguments must match its conversions in type and
    // order. Strings are passed as char pointers, and a longer line is cut to 511 characters.
    std::snprintf(line, sizeof line, format, args...);
    return line;
  }
}

std::string ReportLength(int pixels, int unit) {
  std::string text;
  formatMeasure(&text, MeasureOf(pixels, kUnitPixels), unit);
  return text;
}

}  // namespace

std::vector<std::string> PageWidthReport(const PrintSpecification& spec, const PageWidthFont& font,
                                         int unit) {
  const int code = unit == kUnitMillimetres ? kUnitMillimetres : kUnitInches;
  auto length = [&](int pixels) { return ReportLength(pixels, code); };
  const auto& m = spec.measures;
  const int labelWidth = toDisplay(m[kLabelWidth], kUnitPixels);
  const int left = toDisplay(m[kLeftMargin], kUnitPixels);
  const int right = toDisplay(m[kRightMargin], kUnitPixels);
  const int offset = toDisplay(m[kLeftOffset], kUnitPixels);
  // Right end of the printable area, counted from the paper's left edge. At 254 dpi, 200 mm is
  // 2000 pixels; with an offset of 50 the area ends at 2050, and on paper 2100 wide a strip of 50
  // remains.
  const int printableEnd =
      toDisplay(makeMeasure(spec.horzSizeMm, kUnitMillimetres), kUnitPixels) + spec.offsetX;
  const int rightStrip = std::max(0, spec.physicalWidth - printableEnd);
  LabelRect text = labelTextRect(spec, 0);
  const int available = std::max(0, text.right - text.left);

  std::vector<std::string> lines;
  lines.push_back(ReportLine(4514, spec.dpiX));
  // The sign of across is ignored; only the number of labels counts.
  if (std::abs(spec.across) > 1) {
    lines.push_back(ReportLine(4515, length(labelWidth).c_str()));
    if (left != 0) lines.push_back(ReportLine(4516, length(left).c_str()));
    if (right != 0) lines.push_back(ReportLine(4517, length(right).c_str()));
    // Only a width the printer's edges took from says so.
    if (labelWidth - left - right > available) {
      // Labels of 700 pixels without margins compare 700 with 650 available, so the edge lines
      // appear. Margins of 20 and 30 pixels make it 650 against 650 and the lines are left out.
      if (spec.offsetX != 0) lines.push_back(ReportLine(4518, length(spec.offsetX).c_str()));
      if (rightStrip != 0) lines.push_back(ReportLine(4519, length(rightStrip).c_str()));
      lines.push_back(ReportLine(4520));
    }
    lines.push_back(ReportLine(4521, length(available).c_str(), available));
  } else {
    // The margin counts from the label, the printer's edge from the paper, hence the offset. A
    // margin of 0 against an edge of 50 pixels reports 50 as required by the printer; a margin of
    // 100 is reported as the user's own.
    if (left + offset < spec.offsetX) {
      lines.push_back(ReportLine(4522, length(spec.offsetX - offset).c_str()));
    } else {
      lines.push_back(ReportLine(4523, length(left).c_str()));
    }
    // The same test on the right: a label ending at 2100 without a margin passes the printable end
    // at 2050, so 50 pixels are reported.
    if (printableEnd < labelWidth + offset - right) {
      lines.push_back(ReportLine(4524, length(labelWidth + offset - printableEnd).c_str()));
    } else {
      lines.push_back(ReportLine(4525, length(right).c_str()));
    }
    lines.push_back(
        ReportLine(4526, length(spec.physicalWidth).c_str(), length(available).c_str(), available));
  }
  lines.emplace_back();
  if (font.printerFont) {
    lines.push_back(ReportLine(4560, font.chosenName.c_str()));
  } else {
    lines.push_back(ReportLine(4561, font.chosenName.c_str()));
    lines.push_back(ReportLine(4562, font.printerName.c_str()));
  }
  lines.push_back(ReportLine(4563, font.averageWidth, font.maximumWidth));
  const int chosen = (spec.flags & kPrintFormatWidth) != 0
                         ? toDisplay(makeMeasure(spec.formatWidth, 4), kUnitPixels)
                         : available;
  lines.push_back(ReportLine(4564, chosen, length(chosen).c_str()));
  // Whole columns only: 2000 pixels at an average of 20 give 100, and a partial column is dropped.
  // An average of 0 gives 0 instead of a division by zero.
  lines.push_back(ReportLine(4565, font.averageWidth > 0 ? chosen / font.averageWidth : 0));
  lines.emplace_back();
  lines.push_back(ReportLine(4566, spec.formatWidth));
  return lines;
}

// Puts the break between lines, not after the last one, and an empty entry becomes a blank line.
// Windows edit controls need the CR LF pair.
std::string JoinReportLines(const std::vector<std::string>& lines) {
  std::string report;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) report += "\r\n";
    report += lines[i];
  }
  return report;
}

}  // namespace norvane

namespace norvane {

// The layout picks the wording, while onePerPage picks which control and which setting are shown.
// Negative across or down count by their size, so -1 by 1 is still one per page.
RecordsPageControls RecordsPageControlsOf(const PrintSpecification& spec) {
  const bool onePage = std::abs(spec.across) == 1 && std::abs(spec.down) == 1;
  RecordsPageControls controls;
  controls.onePerPageText = onePage ? 1304 : 1305;
  if (spec.onePerPage) {
    controls.checkBox = 1341;
    controls.checkBoxText = onePage ? 1311 : 1313;
    controls.checkBoxChecked = spec.truncateAtEnd != 0;
    controls.edit = 1346;
    controls.editLabelText = 29732;
  } else {
    controls.checkBox = 1340;
    controls.checkBoxText = onePage ? 1312 : 1314;
    controls.checkBoxChecked = spec.keepTogether != 0;
    controls.edit = 1345;
    controls.editLabelText = 29731;
  }
  return controls;
}

// The conditional selects the field itself, so the assignment reaches one setting and the other
// keeps its value.
void TakeRecordsCheckBox(PrintSpecification* spec, bool checked) {
  (spec->onePerPage ? spec->truncateAtEnd : spec->keepTogether) = checked ? 1 : 0;
}

bool TakeRecordsEdit(PrintSpecification* spec, const std::string& text) {
  if (spec->onePerPage) {
    char* end = nullptr;
    long copies = std::strtol(text.c_str(), &end, 10);
    // Rejects text without digits, text left over after the number, and values outside 0 to 65535;
    // strtol clamps an overflow to a limit that also falls outside. A 0 passes here and is raised
    // to 1 by LeaveRecordsPage.
    if (end == text.c_str() || *end != '\0' || copies < 0 || copies > 0xFFFF) return false;
    spec->copiesPerRecord = static_cast<int>(copies);
    return true;
  }
  std::int32_t parsed = parseMeasure(text, true);
  if (parsed == kInvalidMeasure) return false;
  Measure gap = static_cast<Measure>(parsed);
  if (MeasureIsAuto(gap)) gap = MeasureOf(0, MeasureUnit(gap));
  spec->measures[kRecordGap] = gap;
  return true;
}

// Copies are settled only here, so switching onePerPage back and forth on the page does not lose
// the number typed.
void LeaveRecordsPage(PrintSpecification* spec) {
  if (!spec->onePerPage) {
    spec->copiesPerRecord = 1;
  } else if (spec->copiesPerRecord < 1) {
    spec->copiesPerRecord = 1;
  }
}

}  // namespace norvane

namespace norvane {

std::string PrinterNameFromChoice(bool useDefault, const std::string& listed) {
  if (useDefault) return "";
  return listed.substr(0, kPrinterNameSize - 1);
}

std::string ShownPrinterText(const std::string& text) {
  std::string shown = text;
  for (char& c : shown) {
    // Without the unsigned cast, characters from 0x80 up would be negative where char is signed
    // and would turn into dots as well.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '.';
  }
  return shown;
}

void ChoosePaperEntry(PrintSpecification* spec, const PaperListEntry& entry) {
  const int paper = entry.data & ~kLabelTypeItemBit;
  // A shorter devMode has no complete public part to write to; then only the label type name
  // changes.
  if (spec->devMode.size() >= static_cast<std::size_t>(kDevModePublicSize)) {
    std::uint8_t* devMode = spec->devMode.data();
    // The size is stored low byte first, and the dmFields bit set below marks it as valid while
    // keeping the other bits.
    devMode[kDmPaperSizeAt] = static_cast<std::uint8_t>(paper);
    devMode[kDmPaperSizeAt + 1] = static_cast<std::uint8_t>(paper >> 8);
    devMode[kDmFieldsAt] |= static_cast<std::uint8_t>(kDmPaperSize);
  }
  // The temporary string lives until the end of this statement, so its pointer is still valid
  // while the name is assigned.
  spec->labelTypeName =
      (entry.data & kLabelTypeItemBit) != 0 ? LabelNameFromList(entry.text).c_str() : "";
}

std::string PaperText(const PrintSpecification& spec) {
  const int unit = DialogMeasurementUnit();
  auto across = [&](int pixels) { return ReportLength(pixels, unit); };
  // Heights carry the vertical unit, since a printer's resolution down the page can differ from
  // the one across.
  auto down = [&](int pixels) {
    std::string text;
    formatMeasure(&text, MeasureOf(pixels, kUnitPixelsDown), unit | kUnitVertical);
    return text;
  };
  const std::string paper = across(spec.physicalWidth) + " x " + down(spec.physicalHeight);
  char text[256] = {};
  if (spec.labelTypeName.c_str()[0] == '\0') {
    LoadInstalledUiString(29707, text, sizeof text);
    return text + paper + ".";
  }
  std::string shown;
  LoadInstalledUiString(29708, text, sizeof text);
  shown = text + across(toDisplay(spec.measures[kLabelWidth], kUnitPixels)) + " x " +
          down(toDisplay(spec.measures[kLabelHeight], kUnitPixelsDown)) + " (";
  // The first text is already copied into shown, so the buffer can be used again.
  LoadInstalledUiString(29709, text, sizeof text);
  return shown + text + paper + ").";
}

}  // namespace norvane
