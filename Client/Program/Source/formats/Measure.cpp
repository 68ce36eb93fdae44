/*
 * Packs lengths with their unit into one 32-bit value and converts, parses and prints them. SlotOf
 * turns a unit code into an index, and the tables of units per inch, scales and suffixes all
 * depend on it. Values convert by way of units per inch, while scales turn raw steps into
 * hundredths of a unit for text. The print mode, the units per inch and the two preferred units
 * are shared state, so the same code can convert differently after the mode changes. The preferred
 * units are read from the registry on first use.
 */
#include "Client/Program/Source/formats/Measure.h"

#include <cstdint>
#include <cstdlib>

#include "Client/Program/Source/services/settings/RegistrySettings.h"
#include "Client/Program/Source/services/text/UiStringLoaders.h"
#include "Platform/ui/UiWindow.h"

namespace norvane {

namespace {

constexpr int kUnitSlots = 11;
constexpr std::uint32_t kUnitSuffixesString = 1324;
constexpr std::uint32_t kAutoString = 29742;
constexpr const char* kMeasurementUnitValue = "Measurement Unit";
constexpr const char* kUserInterfaceKey = "User Interface";
// The largest raw value a measure holds: 23 signed bits.
constexpr std::int64_t kMeasureLimit = 1 << 22;

struct MeasureUnits {
  // Raw steps per inch, one for each slot: 254 tenths of a millimetre, 1440 twentieths of a point.
  // Slots 6 and 10 stay 0 until they are set, and convert relies on that to detect them.
  int perInch[kUnitSlots] = {100, 254, 1440, 1000, 1000, 1000, 0, 600, 600, 600, 0};
  int printMode = 0;
  bool userUnitRead = false;
  int userUnit = 0;
  int dialogUnit = 0;
};

MeasureUnits& Units() {
  static MeasureUnits units;
  return units;
}

// Hundredths of a unit in one raw step. A raw 254 in slot 1 is 2540 hundredths, or 25.4 mm.
constexpr int kScales[kUnitSlots] = {1, 10, 5, 1, 1, 1, 100, 1, 1, 1, 100};

// The slot of a unit code in the tables (see Measure.h).
int SlotOf(int code) {
  int low = code & 0x1F;
  int slot = low <= kUnitPixels ? low : kUnitInches;
  // A plain character unit takes its slot from the print mode, so its width can change without the
  // measure changing. kUnitFixedSlot bypasses this, which lets setUnitsPerInch write exactly the
  // slot the code names.
  if (low == kUnitCharacters && (code & kUnitFixedSlot) == 0) {
    int mode = Units().printMode;
    if ((code & kUnitThirdStyle) != 0) {
      slot = mode != -1 ? 5 : 3;
    } else if (mode == 0 || mode == 1) {
      slot = 4;
    } else if (mode == 2) {
      slot = 5;
    }
  }
  // Slots 3 to 6 have vertical twins at 7 to 10; inches, millimetres and points are the same in
  // both directions.
  if ((code & kUnitVertical) != 0 && slot >= 3) slot += 4;
  return slot;
}

// The text of a UI string, or the library's own when none is installed.
std::string UiText(std::uint32_t id, const char* fallback) {
  char buffer[128];
  int length = LoadInstalledUiString(id, buffer, sizeof buffer);
  return length > 0 ? std::string(buffer, static_cast<size_t>(length)) : fallback;
}

// The suffix of each slot, from "in;mm;pts;chars;lines".
std::string SuffixOf(int code) {
  // Loaded once, on the first call; strings installed later do not change the suffixes.
  static const std::string names = UiText(kUnitSuffixesString, "in;mm;pts;chars;lines");
  int slot = SlotOf(code);
  if (slot == 6 || slot == 10) return "";
  // The three character slots share one name, and so do the three line slots.
  int entry = slot <= 2 ? slot : slot <= 5 ? 3 : 4;
  size_t start = 0;
  for (int i = 0; i < entry; ++i) {
    size_t next = names.find(';', start);
    if (next == std::string::npos) return "";
    start = next + 1;
  }
  // For the last name find returns npos, and the huge count makes substr run to the end of the
  // string.
  return names.substr(start, names.find(';', start) - start);
}

char AutoLetter() {
  static const char letter = [] {
    std::string text = UiText(kAutoString, "auto");
    char first = text.empty() ? 'a' : text[0];
    return first >= 'a' && first <= 'z' ? static_cast<char>(first - 32) : first;
  }();
  return letter;
}

void ReadUserUnit() {
  MeasureUnits& units = Units();
  if (units.userUnitRead) return;
  // Both preferred units start from the registry value, and only millimetres and characters are
  // accepted; any other value becomes 0. Later calls return early, so they don't overwrite a unit
  // set since.
  units.userUnitRead = true;
  std::uint32_t unit = GetRegistryDword(kUserInterfaceKey, kMeasurementUnitValue, 0);
  units.userUnit = unit == kUnitMillimetres || unit == kUnitCharacters ? static_cast<int>(unit) : 0;
  units.dialogUnit = units.userUnit;
}

// Hundredths written as "1.5", "1", "1.05", "-0.2".
std::string FormatHundredths(std::int64_t hundredths) {
  // The sign is handled apart because -20 / 100 is 0 and would lose it.
  bool negative = hundredths < 0;
  std::int64_t magnitude = negative ? -hundredths : hundredths;
  std::string text = std::to_string(magnitude / 100);
  int decimals = static_cast<int>(magnitude % 100);
  if (decimals != 0) {
    text += '.';
    text += static_cast<char>('0' + decimals / 10);
    if (decimals % 10 != 0) text += static_cast<char>('0' + decimals % 10);
  }
  return negative ? "-" + text : text;
}

// Tenths for the units other than inches and millimetres, halves to the
// even tenth: 25 hundredths give 20, 35 give 40.
std::int64_t RoundToTenths(std::int64_t hundredths) {
  bool negative = hundredths < 0;
  std::int64_t magnitude = negative ? -hundredths : hundredths;
  // Works in pairs of tenths so that halves fall on the even one: 25 is 20 with rest 5 and stays
  // 20, 26 gives 30, and 35 has rest 15 and gives 40.
  std::int64_t base = magnitude - magnitude % 20;
  std::int64_t rest = magnitude % 20;
  std::int64_t rounded = rest <= 5 ? base : rest <= 14 ? base + 10 : base + 20;
  return negative ? -rounded : rounded;
}

bool SameUnit(int a, int b) { return SlotOf(a) == SlotOf(b); }

}  // namespace

// The value is split: its low 16 bits are bits 0 to 15 and its high 7 are bits 25 to 31. Bit 22 of
// the joined value is the sign, so 0x7FFFFF less 0x800000 gives -1.
int MeasureValue(Measure m) {
  std::uint32_t raw = (m & 0xFFFFu) | (((m >> 25) & 0x7Fu) << 16);
  return (raw & 0x400000u) != 0 ? static_cast<int>(raw) - 0x800000 : static_cast<int>(raw);
}

int MeasureUnit(Measure m) { return static_cast<int>((m >> 16) & 0xFFu); }

// Keeps bits 16 to 24 of the measure and replaces only the value. Bits of n above the 23rd are
// dropped, so callers check the range first.
Measure WithMeasureValue(Measure m, int n) {
  std::uint32_t bits = static_cast<std::uint32_t>(n);
  return (m & 0x01FF0000u) | (bits & 0xFFFFu) | (((bits >> 16) & 0x7Fu) << 25);
}

Measure MeasureOf(int n, int code) {
  return WithMeasureValue((static_cast<std::uint32_t>(code) & 0xFFu) << 16, n);
}

int CurrentPrintMode() { return Units().printMode; }
void SetCurrentPrintMode(int mode) { Units().printMode = mode; }

int unitsPerInch(int code) { return Units().perInch[SlotOf(code)]; }

void setUnitsPerInch(int code, int n) { Units().perInch[SlotOf(code | kUnitFixedSlot)] = n; }

void ResetUnitsPerInch() {
  MeasureUnits fresh;
  // Slots 0 to 2 are fixed physical ratios and are left alone.
  for (int slot = 3; slot < kUnitSlots; ++slot) Units().perInch[slot] = fresh.perInch[slot];
}

int unitScale(int code) { return kScales[SlotOf(code)]; }

// Takes whole units: 3 millimetres become 3 * 100 / 10 = 30 raw steps.
Measure makeMeasure(int n, int code) {
  return MeasureOf(static_cast<int>(static_cast<std::int64_t>(n) * 100 / unitScale(code)), code);
}

// Rounded to the nearest step, halves away from zero, so that a negative
// measure converts as its positive counterpart does and a measure keeps its
// value in its own unit.
int convert(Measure m, int code) {
  std::int64_t value = MeasureValue(m);
  // Measures in the same slot skip the arithmetic, so they come back exactly, even when the slot
  // has 0 units per inch.
  if (SlotOf(MeasureUnit(m)) == SlotOf(code)) return static_cast<int>(value);
  std::int64_t from = unitsPerInch(MeasureUnit(m));
  if (from == 0) return 0;  // pixels before any printer was measured
  // Multiplied in 64 bits before dividing. One inch, raw 100, becomes 100 * 254 / 100 = 254 in
  // millimetre steps.
  std::int64_t scaled = value * unitsPerInch(code);
  return static_cast<int>((scaled + (scaled < 0 ? -from / 2 : from / 2)) / from);
}

// Cuts to whole units toward zero: one inch shows as 25 mm, not 25.4.
int toDisplay(Measure m, int code) {
  return static_cast<int>(static_cast<std::int64_t>(convert(m, code)) * unitScale(code) / 100);
}

int DialogMeasurementUnit() {
  ReadUserUnit();
  return Units().dialogUnit;
}

int UserMeasurementUnit() {
  ReadUserUnit();
  return Units().userUnit;
}

void SetDialogMeasurementUnit(int code) {
  // Read first, or the first later read would replace the unit set here with the registry's.
  ReadUserUnit();
  Units().dialogUnit = code & 0x7F;
}

void setMeasurementUnit(int code) {
  ReadUserUnit();
  MeasureUnits& units = Units();
  int unit = code & 0x7F;
  // An unchanged unit causes no registry write. The dialog unit is not touched here.
  if (unit == units.userUnit) return;
  units.userUnit = unit;
  SetRegistryDword(kUserInterfaceKey, kMeasurementUnitValue, static_cast<std::uint32_t>(unit),
                   0xFFFFFFFFu);  // written even when 0
}

// Accepts an optional sign, digits with at most one point, and a unit recognised by its first
// letter alone, so "1i" and "1in" are equal. Spaces are rejected. Empty text gives 0 in the dialog
// unit.
std::int32_t parseMeasure(const std::string& text, bool vertical) {
  int vertical_bit = vertical ? kUnitVertical : 0;
  size_t at = 0;
  bool negative = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
  std::int64_t whole = 0;
  int decimals = 0;
  int decimalCount = 0;
  bool point = false;
  for (; at < text.size(); ++at) {
    char c = text[at];
    if (c == '.') {
      if (point) return kInvalidMeasure;
      point = true;
    } else if (c >= '0' && c <= '9') {
      if (!point) {
        whole = whole * 10 + (c - '0');
        // Checked at each digit, so a long run of digits cannot overflow the 64-bit sum.
        if (whole >= kMeasureLimit * 100) return kInvalidMeasure;
      } else if (decimalCount < 2) {
        decimals = decimals * 10 + (c - '0');
        ++decimalCount;
      }
    } else {
      break;
    }
  }
  int unit = DialogMeasurementUnit();
  bool isAuto = false;
  if (at < text.size()) {
    char letter = text[at];
    if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 32);
    if (letter == 'I' || letter == '"') {
      unit = kUnitInches;
    } else if (letter == 'M') {
      unit = kUnitMillimetres;
    } else if (letter == 'P') {
      unit = kUnitPoints;
    } else if (letter == 'C' || letter == 'L') {
      unit = kUnitCharacters;
    } else if (letter == AutoLetter()) {
      isAuto = true;
    } else {
      return kInvalidMeasure;
    }
  }
  unit = (unit & 0x7F) | vertical_bit;
  // A single decimal counts as tenths: "1.5" gives 150 and "1.05" gives 105.
  std::int64_t hundredths = whole * 100 + (decimalCount == 1 ? decimals * 10 : decimals);
  std::int64_t scale = unitScale(unit);
  // Rounded to the nearest raw step: 2.54 mm is 254 hundredths, and (254 + 5) / 10 leaves 25, or
  // 2.5 mm.
  std::int64_t raw = (hundredths + scale / 2) / scale;
  if (raw >= kMeasureLimit) return kInvalidMeasure;
  Measure m = MeasureOf(static_cast<int>(negative ? -raw : raw), unit);
  if (isAuto) m |= kMeasureAuto;
  return static_cast<std::int32_t>(m);
}

int formatMeasure(std::string* text, Measure m, int code) {
  std::int64_t hundredths = static_cast<std::int64_t>(convert(m, code)) * unitScale(code);
  int slot = SlotOf(code);
  // A point measure of raw 25 is 125 hundredths and prints as "1.2pts".
  if (slot != 0 && slot != 1) hundredths = RoundToTenths(hundredths);
  *text = FormatHundredths(hundredths) + SuffixOf(code);
  return static_cast<int>(text->size());
}

std::string MeasureText(Measure m, bool autoWhenZero) {
  int unit = MeasureUnit(m);
  if (MeasureIsAuto(m) || (MeasureValue(m) == 0 && autoWhenZero)) {
    return UiText(kAutoString, "auto");
  }
  int slot = SlotOf(unit);
  if (slot == 6 || slot == 10) return "";
  std::string text;
  formatMeasure(&text, m, unit);
  // Takes over the measure's vertical flag so that lines are compared with lines, not with
  // characters.
  int dialogUnit = DialogMeasurementUnit() | (unit & kUnitVertical);
  if (MeasureValue(m) == 0 || SameUnit(unit, dialogUnit)) {
    // formatMeasure has just appended this same suffix, so cutting its length leaves only the
    // number.
    text.resize(text.size() - SuffixOf(unit).size());
  }
  return text;
}

void setMeasureText(WindowHandle dialog, int control, Measure m, bool autoWhenZero) {
  std::string text = MeasureText(m, autoWhenZero);
  SetDlgItemText(dialog, control, std::u16string(text.begin(), text.end()));
}

std::string conversionNote(Measure m) {
  int unit = MeasureUnit(m);
  int dialogUnit = DialogMeasurementUnit() | (unit & kUnitVertical);
  // An auto measure gets a note even when it is zero or already in the dialog unit. One inch with
  // a millimetre dialog unit gives " =25.4mm".
  if (!MeasureIsAuto(m) && (SameUnit(unit, dialogUnit) || MeasureValue(m) == 0)) return "";
  std::string text;
  formatMeasure(&text, m, dialogUnit);
  return " =" + text;
}

}  // namespace norvane
