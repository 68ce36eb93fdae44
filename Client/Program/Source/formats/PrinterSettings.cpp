#include "Client/Program/Source/formats/PrinterSettings.h"

#include <algorithm>
#include <cstdlib>

#include "Client/Program/Source/formats/Format.h"
#include "Client/Program/Source/formats/LabelGeometry.h"
#include "Client/Program/Source/formats/PrinterLibrary.h"
#include "Client/Program/Source/services/text/UiStringLoaders.h"
#include "Platform/core/AsciiCase.h"

namespace norvane {
namespace {

constexpr int kPaperNameStrings = 8000;
constexpr int kLastNamedPaper = 41;

PrinterSettingsSheet installedSheet = nullptr;

std::string PaperName(const PrinterPaper& paper) {
  if (paper.id >= 1 && paper.id <= kLastNamedPaper) {
    char name[128] = {};
    int length = LoadInstalledUiString(static_cast<std::uint32_t>(kPaperNameStrings + paper.id),
                                       name, sizeof name);
    if (length > 0) return std::string(name, static_cast<std::size_t>(length));
  }
  return paper.driverName;
}

bool LabelNameBefore(const std::string& a, const std::string& b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return ToLowerAscii(x) < ToLowerAscii(y);
  });
}

std::array<std::uint8_t, kPrintTextStyleSize> StoredStyleOf(const FontSetDescription& description) {
  std::array<std::uint8_t, kPrintTextStyleSize> bytes{};
  WriteFontSetDescription(description, bytes.data());
  return bytes;
}

std::array<std::uint8_t, kPrintTextStyleSize> FormatStyle() {
  const FontSetDescription* fontSet = PrinterSettings().fontSet;
  return StoredStyleOf(fontSet != nullptr ? *fontSet : DefaultFontSetDescription());
}

}  // namespace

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
  const int flags = session.working.flags;
  const auto textStyle = session.working.textStyle;
  int result =
      installedSheet != nullptr ? installedSheet(owner, offerResetAll) : kPrinterSettingsCancelled;
  setMeasurementUnit(DialogMeasurementUnit());
  if (result == kPrinterSettingsOk) {
    TakeAppearanceStyle();
  } else {
    session.working.flags = flags;
    session.working.textStyle = textStyle;
  }
  return result;
}

int ProcessPrinterSetup(formats::Format* format, WindowHandle owner, PrintSpecification* spec) {
  char name[256] = {};
  if (format != nullptr) format->getName(name);
  NORVANE_PRINTER_TRACE("ProcessPrinterSetup(%s)", name);
  PrinterSettingsSession& session = PrinterSettings();
  session.working = *spec;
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
  SetPresetFormatDimensions(&preset);
  PrinterSettingsSession& session = PrinterSettings();
  session.working = *spec;
  TakeFormatDimensions(&session.working, nullptr);
  computePageMetrics(0, session.fontSet, &session.working, false);
  int result = RunPrinterSettingsSheet(owner, false);
  if (result == kPrinterSettingsOk) *spec = session.working;
  SetPresetFormatDimensions(nullptr);
  session.working.reset();
  return result;
}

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
      if (std::atoi(type.record.c_str()) == paper.id) {
        names.push_back(type.name);
      }
    }
    std::stable_sort(names.begin(), names.end(), LabelNameBefore);
    for (const std::string& label : names) {
      list.push_back({LabelNameForList(" " + label), paper.id + kLabelTypeItemBit});
    }
  }
  return list;
}

}  // namespace norvane
