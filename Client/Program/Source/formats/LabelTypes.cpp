/*
 * Keeps label types as texts in the registry and turns them into the label grid of a print
 * specification and back. loadLabelType is the main path: it looks a name up in the registry, then
 * among the menu's standard types, then in the record the specification carries, and applies what
 * it finds. Records stay in portrait terms, so both directions between record and specification
 * turn them for a landscape page. Readers first run the move of the old ini section, guarded by a
 * flag that lasts for the process.
 */
#include "Client/Program/Source/formats/LabelTypes.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Client/Program/Source/formats/LabelGeometry.h"
#include "Client/Program/Source/formats/PrinterDC.h"
#include "Client/Program/Source/formats/PrinterLibrary.h"
#include "Client/Program/Source/services/settings/PrivateIniFile.h"
#include "Client/Program/Source/services/settings/RegistrySettings.h"
#include "Client/Program/Source/services/text/UiMessageBoxes.h"
#include "Client/Program/Source/services/text/UiStringLoaders.h"
#include "Platform/core/AsciiCase.h"
#include "Platform/core/IniFile.h"
#include "Platform/core/Registry.h"
#include "Platform/core/ResourceData.h"
#include "Platform/ui/DrawingSurface.h"
#include "Platform/ui/Menus.h"
#include "Platform/ui/Printing.h"

extern "C" const unsigned char norvane_resources_client_formats_begin[];
extern "C" const unsigned char norvane_resources_client_formats_end[];

namespace norvane {
namespace {

constexpr int kLabelRecordValues = 9;
// The ini move reads at most this much of the key list, and values of at
// most 100 characters.
constexpr std::uint32_t kIniKeyListSize = 2000;
constexpr std::uint32_t kIniValueSize = 101;
// The vertical bit of a measure's unit code.
constexpr Measure kMeasureVerticalBit = static_cast<Measure>(kUnitVertical) << 16;

// Set by the first call of moveLabelTypesFromIni, whatever comes of it, so that later reads cost
// one test.
bool labelTypesMoved = false;

// A specification writes " Mine" where the registry has "Mine". The result is a view into the
// caller's text, which has to outlive it; tabs are not dropped.
std::string_view withoutLeadingBlanks(std::string_view name) {
  while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
  return name;
}

bool sameLabelName(std::string_view a, std::string_view b) { return EqualsIgnoringAsciiCase(a, b); }

std::string narrowMenuText(const std::u16string& text) {
  std::string narrow;
  for (char16_t c : text) narrow += c < 0x100 ? static_cast<char>(c) : '?';
  return narrow;
}

// An item is split at its first equals sign: "Avery L7160=9,3,7,250,..." gives the name "Avery
// L7160" and the rest as record text, which is not parsed here.
std::vector<StandardLabelType> loadStandardLabelTypes() {
  std::vector<StandardLabelType> types;
  static const ResourceData& resources = EmbeddedResources(norvane_resources_client_formats_begin,
                                                           norvane_resources_client_formats_end);
  MenuHandle menu = LoadMenuW(&resources, ResourceId(kStandardLabelTypesMenu));
  if (menu == nullptr) return types;
  MenuHandle list = GetSubMenu(menu, 0);
  for (int i = 0; list != nullptr && i < GetMenuItemCount(list); ++i) {
    MenuItemInfo item;
    item.mask = kMiimString;
    if (!GetMenuItemInfoW(list, static_cast<std::uint32_t>(i), true, &item)) continue;
    std::string text = narrowMenuText(item.text);
    std::size_t equals = text.find('=');
    if (equals == std::string::npos) continue;
    types.push_back({text.substr(0, equals), text.substr(equals + 1)});
  }
  DestroyMenu(menu);
  return types;
}

// The value in the registry as it is, without the ini move.
bool readStoredLabelType(std::string_view name, std::string* text) {
  std::string key(withoutLeadingBlanks(name));
  return ReadSettingsText(kLabelTypesSubkey, key.c_str(), text);
}

// Swaps the pairs of a record between portrait and landscape terms; the
// measures change axis with their slots.
LabelRecord turned(LabelRecord record) {
  // Turning twice gives the record back, so one function serves both directions. For
  // "9,3,7,250,8388758,..." the counts 3 and 7 become 7 and 3, and the width slot takes 8388758,
  // which is the vertical bit 8388608 plus 150; the flip below leaves a horizontal 150.
  std::swap(record.across, record.down);
  for (int i = 0; i < 6; i += 2) std::swap(record.measures[i], record.measures[i + 1]);
  for (Measure& m : record.measures) m ^= kMeasureVerticalBit;
  return record;
}

// Lowest byte first, whatever the machine's own order. Bits beyond the given bytes are dropped, so
// -2 in two bytes is FE FF.
void putLittle(std::uint8_t* at, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::uint32_t getLittle(const std::uint8_t* at, int bytes) {
  std::uint32_t value = 0;
  for (int i = 0; i < bytes; ++i) value |= static_cast<std::uint32_t>(at[i]) << (8 * i);
  return value;
}

void reportLabelType(int message, std::string_view name) {
  char format[512] = {};
  char caption[256] = {};
  LoadInstalledUiFormat(static_cast<std::uint32_t>(message), format, sizeof format);
  LoadInstalledUiString(kLabelTypeCaption, caption, sizeof caption);
  std::string shown(name);
  char text[700] = {};
  std::snprintf(text, sizeof text, format, shown.c_str());
  ShowInstalledMessageBox(0, static_cast<std::uint32_t>(message), text, caption,
                          kBoxIconHand | kBoxHelp);
}

// Counts of -1 and auto sizes are the state without a label type. The gaps are auto here as well,
// a bit that DeleteLabelTypeOf takes off again.
void resetLabelGrid(PrintSpecification* spec) {
  auto& m = spec->measures;
  m[kLabelWidth] = MeasureOf(0, kUnitInches) | kMeasureAuto;
  m[kLabelHeight] = MeasureOf(0, kUnitVertical) | kMeasureAuto;
  m[kLeftOffset] = MeasureOf(0, kUnitInches);
  m[kTopOffset] = MeasureOf(0, kUnitVertical);
  m[kGapAcross] = MeasureOf(0, kUnitInches) | kMeasureAuto;
  m[kGapDown] = MeasureOf(0, kUnitVertical) | kMeasureAuto;
  spec->across = -1;
  spec->down = -1;
}

}  // namespace

int printLabelSample(const PrintSpecification& spec) {
  DcHandle dc = PrinterDC::createDC(PrinterLibrary::nameOrDefault(spec.printerName.c_str()).c_str(),
                                    spec.devMode.empty() ? nullptr : spec.devMode.data());
  if (dc == 0) return -1;
  // The grid as this context measures it, without reloading the type: the
  // label dialog's copy may hold changes not stored yet.
  PrintSpecification sheet(spec);
  ApplyPrinterMetrics(&sheet, PrinterMetricsOf(dc), nullptr);
  int result = StartDoc(dc, DocInfo{"Norvane Label Sample", ""});
  if (result > 0) result = StartPage(dc);
  if (result > 0) {
    // This setting is not part of sheet, so it is switched off after the last box and does not
    // reach layouts made later.
    SetRawLabelRects(true);
    // Counts can be negative: -1 by -1, a specification without a label type, gives 1 label; 3 by
    // 7 gives 21.
    int labels = std::abs(sheet.across) * std::abs(sheet.down);
    for (int n = 0; n < labels; ++n) {
      LabelRect box = labelTextRect(sheet, n);
      // The right and bottom edges lie just past the box, so a label 250 pixels wide gets its
      // right line at offset 249.
      box.right -= 1;
      box.bottom -= 1;
      const Point outline[] = {{box.left, box.top},
                               {box.right, box.top},
                               {box.right, box.bottom},
                               {box.left, box.bottom},
                               {box.left, box.top}};
      Polyline(dc, outline, 5);
      MoveToEx(dc, box.left, box.top, nullptr);
      LineTo(dc, box.right, box.bottom);
      MoveToEx(dc, box.right, box.top, nullptr);
      LineTo(dc, box.left, box.bottom);
    }
    SetRawLabelRects(false);
    result = EndPage(dc);
    if (result > 0) result = EndDoc(dc);
  }
  DeleteDC(dc);
  return result > 0 ? 0 : result;
}

std::string FormatLabelRecord(const LabelRecord& record) {
  char text[160] = {};
  const auto& m = record.measures;
  // The cast to 32 bits comes first, so a measure with bit 31 set prints as a negative number even
  // where long has 64 bits.
  auto s = [](Measure v) { return static_cast<long>(static_cast<std::int32_t>(v)); };
  std::snprintf(text, sizeof text, "%d,%d,%d,%ld,%ld,%ld,%ld,%ld,%ld", record.paper, record.across,
                record.down, s(m[0]), s(m[1]), s(m[2]), s(m[3]), s(m[4]), s(m[5]));
  return text;
}

bool ParseLabelRecord(std::string_view text, LabelRecord* record) {
  long long values[kLabelRecordValues] = {};
  int count = 0;
  std::size_t at = 0;
  while (true) {
    std::size_t comma = text.find(',', at);
    // Without another comma the field runs to the end of the text. A comma at the very end leaves
    // an empty field, which is refused below.
    std::string field(text.substr(at, comma == std::string_view::npos ? comma : comma - at));
    const char* begin = field.c_str();
    while (*begin == ' ') ++begin;
    char* end = nullptr;
    errno = 0;
    long long value = std::strtoll(begin, &end, 10);
    // Either no digits were found or the number is beyond 64 bits. strtoll does not clear errno
    // itself, hence the reset above.
    if (end == begin || errno != 0) return false;
    while (*end == ' ') ++end;
    if (*end != '\0') return false;
    if (count == kLabelRecordValues) return false;
    bool measure = count >= 3;
    // Paper and counts have to fit the 16-bit places of the packed copy. A measure may be written
    // signed or unsigned: -1 and 4294967295 give the same 32 bits.
    if (measure ? (value < INT32_MIN || value > UINT32_MAX) : (value < -32768 || value > 32767)) {
      return false;
    }
    values[count++] = value;
    if (comma == std::string_view::npos) break;
    at = comma + 1;
  }
  if (count != kLabelRecordValues) return false;
  record->paper = static_cast<int>(values[0]);
  record->across = static_cast<int>(values[1]);
  record->down = static_cast<int>(values[2]);
  for (int i = 0; i < 6; ++i) record->measures[i] = static_cast<Measure>(values[3 + i]);
  return true;
}

std::array<std::uint8_t, kLabelRecordSize> PackLabelRecord(const LabelRecord& record) {
  std::array<std::uint8_t, kLabelRecordSize> bytes{};
  putLittle(&bytes[0], static_cast<std::uint32_t>(record.paper), 2);
  putLittle(&bytes[2], static_cast<std::uint32_t>(record.across), 2);
  putLittle(&bytes[4], static_cast<std::uint32_t>(record.down), 2);
  // The measures follow six bytes of paper and counts, at 6, 10 and so on to 26, ending at byte
  // 30.
  for (int i = 0; i < 6; ++i) putLittle(&bytes[6 + 4 * i], record.measures[i], 4);
  return bytes;
}

LabelRecord UnpackLabelRecord(const std::array<std::uint8_t, kLabelRecordSize>& bytes) {
  LabelRecord record;
  record.paper = static_cast<std::int16_t>(getLittle(&bytes[0], 2));
  record.across = static_cast<std::int16_t>(getLittle(&bytes[2], 2));
  record.down = static_cast<std::int16_t>(getLittle(&bytes[4], 2));
  for (int i = 0; i < 6; ++i) record.measures[i] = getLittle(&bytes[6 + 4 * i], 4);
  return record;
}

int LabelPaperOf(const PrintSpecification& spec) {
  if (spec.devMode.size() < static_cast<std::size_t>(kDevModePublicSize)) return kDefaultLabelPaper;
  return static_cast<std::int16_t>(getLittle(spec.devMode.data() + kDmPaperSizeAt, 2));
}

LabelRecord LabelRecordOf(const PrintSpecification& spec) {
  LabelRecord record;
  record.across = spec.across;
  record.down = spec.down;
  // Relies on the specification keeping its six label measures side by side in the record's order.
  for (int i = 0; i < 6; ++i) record.measures[i] = spec.measures[kLabelWidth + i];
  if (IsLandscape(spec)) record = turned(record);
  record.paper = LabelPaperOf(spec);
  return record;
}

void ApplyLabelRecord(PrintSpecification* spec, const LabelRecord& record) {
  LabelRecord shown = IsLandscape(*spec) ? turned(record) : record;
  spec->across = shown.across;
  spec->down = shown.down;
  for (int i = 0; i < 6; ++i) spec->measures[kLabelWidth + i] = shown.measures[i];
}

const std::vector<StandardLabelType>& StandardLabelTypes() {
  static const std::vector<StandardLabelType> types = loadStandardLabelTypes();
  return types;
}

bool isStandardLabelType(std::string_view name) {
  name = withoutLeadingBlanks(name);
  for (const auto& type : StandardLabelTypes()) {
    if (sameLabelName(type.name, name)) return true;
  }
  return false;
}

bool copyStandardLabelType(std::string_view name) {
  name = withoutLeadingBlanks(name);
  for (const auto& type : StandardLabelTypes()) {
    if (sameLabelName(type.name, name)) {
      // Replaces a value already stored under that name, so loadLabelType comes here only after an
      // empty read. A failed write gives false too.
      return writeLabelType(name, type.record.c_str()) == registry::kSuccess;
    }
  }
  return false;
}

std::vector<StandardLabelType> StandardLabelTypesOf(int paper) {
  std::vector<StandardLabelType> types;
  for (const auto& type : StandardLabelTypes()) {
    if (std::atoi(type.record.c_str()) == paper) types.push_back(type);
  }
  return types;
}

bool UseStandardLabelType(PrintSpecification* spec, std::string_view name) {
  name = withoutLeadingBlanks(name);
  if (!copyStandardLabelType(name)) return false;
  spec->labelTypeName = (" " + std::string(name)).c_str();
  return true;
}

int CheckLabelTypeName(std::string_view typed, std::string_view started) {
  typed = withoutLeadingBlanks(typed);
  if (!sameLabelName(typed, withoutLeadingBlanks(started))) {
    // Asked before the registry: a standard type once used has a copy there and would otherwise be
    // answered with kLabelTypeReplace.
    if (isStandardLabelType(typed)) return kLabelTypeNameStandard;
    std::string stored;
    return readLabelType(typed, &stored) > 0 ? kLabelTypeReplace : 0;
  }
  return isStandardLabelType(typed) ? kLabelTypeStandardKept : 0;
}

registry::Result StoreEditedLabelType(PrintSpecification* spec, std::string_view name) {
  name = withoutLeadingBlanks(name);
  const registry::Result result = storeLabelTypeOf(name, *spec);
  spec->labelTypeName = (" " + std::string(name)).c_str();
  return result;
}

void DeleteLabelTypeOf(PrintSpecification* spec) {
  // Comes first because the next line empties the name. For a standard type just the registry copy
  // goes; the next load by that name writes it again.
  deleteLabelType(spec->labelTypeName.c_str());
  spec->labelTypeName = "";
  resetLabelGrid(spec);
  // Without a type the gaps are a fixed 0, not the auto that the reset sets.
  spec->measures[kGapAcross] &= ~kMeasureAuto;
  spec->measures[kGapDown] &= ~kMeasureAuto;
}

registry::Result writeLabelType(std::string_view name, const char* text) {
  std::string key(withoutLeadingBlanks(name));
  return WriteSettingsText(kLabelTypesSubkey, key.c_str(), text);
}

registry::Result deleteLabelType(std::string_view name) { return writeLabelType(name, nullptr); }

int readLabelType(std::string_view name, std::string* text) {
  moveLabelTypesFromIni();
  text->clear();
  // Drops whatever a failed read left in text, so a length of 0 stands for a missing value as well
  // as an empty one.
  if (!readStoredLabelType(name, text)) text->clear();
  return static_cast<int>(text->size());
}

registry::Result storeLabelRecord(std::string_view name, const LabelRecord& record) {
  return writeLabelType(name, FormatLabelRecord(record).c_str());
}

registry::Result storeLabelTypeOf(std::string_view name, const PrintSpecification& spec) {
  return storeLabelRecord(name, LabelRecordOf(spec));
}

std::vector<StandardLabelType> ListLabelTypes() {
  moveLabelTypesFromIni();
  std::vector<StandardLabelType> types;
  char path[128] = {};
  if (!SettingsKeyPath(kLabelTypesSubkey, path, sizeof path)) return types;
  registry::Key key = 0;
  if (registry::OpenKey(registry::kCurrentUser, path, &key) != registry::kSuccess) return types;
  for (std::uint32_t i = 0;; ++i) {
    std::string name;
    std::uint32_t type = 0;
    char data[101] = {};
    std::uint32_t size = sizeof data - 1;
    registry::Result result = registry::EnumValue(key, i, &name, &type, data, &size);
    if (result == registry::kNoMoreItems) break;
    if (result != registry::kSuccess || type != registry::kRegSz) continue;
    // The size may or may not count a terminating zero; strnlen ends the text at the zero or at
    // size, whichever comes first.
    types.push_back({name, std::string(data, strnlen(data, size))});
  }
  registry::CloseKey(key);
  return types;
}

void moveLabelTypesFromIni() {
  if (labelTypesMoved) return;
  // Set before the work, so an empty path or section also counts as done and is not looked at
  // again.
  labelTypesMoved = true;
  std::string path = GetPrivateIniPath();
  if (path.empty()) return;
  std::vector<char> keys(kIniKeyListSize);
  std::uint32_t length =
      ReadIniString(kLabelTypesIniSection, nullptr, "", keys.data(), kIniKeyListSize, path);
  if (length == 0) return;
  std::vector<std::string> names;
  // With "Kept" and "Moved" in the list the names start at 0 and at 4 + 1 = 5.
  for (std::size_t at = 0; at < length && keys[at] != '\0';) {
    names.emplace_back(keys.data() + at);
    at += names.back().size() + 1;
  }
  // A list that filled the buffer ends in a cut name.
  if (length == kIniKeyListSize - 2 && !names.empty()) names.pop_back();
  for (const std::string& name : names) {
    std::string stored;
    // A value in the registry wins over the ini file's. readLabelType would call back into this
    // function.
    if (readStoredLabelType(name, &stored)) continue;
    char value[kIniValueSize] = {};
    ReadIniString(kLabelTypesIniSection, name.c_str(), "", value, sizeof value, path);
    writeLabelType(name, value);
  }
  WriteIniString(kLabelTypesIniSection, nullptr, nullptr, path);
}

void ForgetLabelTypesMove() { labelTypesMoved = false; }

int loadLabelType(PrintSpecification* spec, bool report) {
  // Done before the first return, so a failed load leaves no counts or sizes of an earlier type.
  resetLabelGrid(spec);
  std::string name(withoutLeadingBlanks(spec->labelTypeName.c_str()));
  if (name.empty()) return -1;
  std::string text;
  // A standard type is copied on its first use and read back, so it goes on as registry text like
  // a user's own. A value stored under a standard name is found first and used as it stands.
  if (readLabelType(name, &text) == 0 && copyStandardLabelType(name)) readLabelType(name, &text);
  int error = 0;
  LabelRecord record;
  if (text.empty()) {
    // The carried record is also written to the registry, where the next load by this name finds
    // it.
    if (spec->labelRecordValid) {
      record = UnpackLabelRecord(spec->labelRecord);
      storeLabelRecord(name, record);
    } else {
      error = kLabelTypeMissing;
    }
  } else {
    std::string first = text.substr(0, text.find(','));
    char* end = nullptr;
    long paper = std::strtol(first.c_str(), &end, 10);
    LabelRecord parsed;
    // Compared before the full parse, so "1,3" on paper 9 is reported as other paper although it
    // is also too short. A text that does not begin with a number goes on to the parse and fails
    // there.
    if (end != first.c_str() && paper != LabelPaperOf(*spec)) {
      error = kLabelTypeOtherPaper;
    } else if (!ParseLabelRecord(text, &parsed)) {
      error = kLabelTypeWrongFormat;
    } else {
      record = parsed;
      // Refreshes the carried copy, so a later load without the registry value uses the definition
      // last loaded.
      spec->labelRecord = PackLabelRecord(record);
      spec->labelRecordValid = 1;
    }
  }
  if (error != 0) {
    if (report) reportLabelType(error, name);
    // With the name empty, the next load returns -1 and does not report the same fault again.
    spec->labelTypeName = SimpleString();
    return error;
  }
  ApplyLabelRecord(spec, record);
  return 0;
}

}  // namespace norvane
