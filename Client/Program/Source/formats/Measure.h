#pragma once
// Lengths of the printing code: a Measure is one 32-bit word holding a
// signed 23-bit value in raw steps of a unit, the unit's code and an "auto"
// flag (the layout computes the value). Bits 0-15 hold the value's low 16
// bits, 16-23 the unit code, 24 the auto flag, 25-31 the value's bits 16-22
// (bit 31 its sign).
//
// Unit codes: 0 inches (hundredths), 1 millimetres (tenths), 2 points
// (twentieths), 3 character cells, 6 printer pixels; 0x80 added marks a
// vertical measure (0x83 lines, 0x86 pixels down). Codes 4 and 5 (0x84,
// 0x85) name the second and third text style's cells (lines); code 3 maps
// to one of them by the Print dialog's print mode (0x40 asks for the third
// style, 0x20 for code 3's own slot).
//
// The table of steps per inch is process-wide: the page layout sets the
// character, line and pixel entries whenever it measures a printer.
// REQUIRES: the frame thread.

#include <cstdint>
#include <string>

#include "Platform/core/WindowMessages.h"

namespace norvane {

using Measure = std::uint32_t;

inline constexpr std::uint32_t kMeasureAuto = 0x01000000;
inline constexpr int kUnitInches = 0;
inline constexpr int kUnitMillimetres = 1;
inline constexpr int kUnitPoints = 2;
inline constexpr int kUnitCharacters = 3;
inline constexpr int kUnitPixels = 6;
inline constexpr int kUnitVertical = 0x80;
inline constexpr int kUnitLines = 0x83;
inline constexpr int kUnitPixelsDown = 0x86;
// A code with this bit takes code 3's own slot, whatever the print mode.
inline constexpr int kUnitFixedSlot = 0x20;
// Code 3 with this bit takes the third style's slot.
inline constexpr int kUnitThirdStyle = 0x40;

// parseMeasure's answer for a text that is not a measure.
inline constexpr std::int32_t kInvalidMeasure = -1;

// The signed 23-bit value, the unit code, the auto flag.
int MeasureValue(Measure m);
int MeasureUnit(Measure m);
inline bool MeasureIsAuto(Measure m) { return (m & kMeasureAuto) != 0; }
// m with value n (its bits 0-22; the unit and the auto flag kept).
Measure WithMeasureValue(Measure m, int n);
// A measure of raw value n in unit code, auto flag clear.
Measure MeasureOf(int n, int code);

// The print mode of the Print dialog (what to print in each record: 0 no
// extra text, 1 the main record, 2 the extra text, 3 everything, -1 none),
// which picks the style of code 3.
int CurrentPrintMode();
void SetCurrentPrintMode(int mode);

int unitsPerInch(int code);
// n steps per inch for code's slot (code 3's own slot for 3 and 0x83).
void setUnitsPerInch(int code, int n);
// Puts the table back as it starts: 1000 per inch for cells, 600 for
// lines, pixels unset.
void ResetUnitsPerInch();
// Hundredths of the displayed unit in one raw step: 1 for inches, 10 for
// millimetres, 5 for points, 100 for pixels.
int unitScale(int code);

// n whole units of code (millimetres, pixels, ...).
Measure makeMeasure(int n, int code);
// m's value in raw steps of code, truncated toward zero.
int convert(Measure m, int code);
// m as a whole number of code's units (printer pixels for 6 and 0x86).
int toDisplay(Measure m, int code);

// The unit the printer-settings dialogs show measures in: the user's
// "Measurement Unit" (0 inches, 1 millimetres, 3 chars/lines) until a
// dialog changes it.
int DialogMeasurementUnit();
// The user's stored "Measurement Unit", read once.
int UserMeasurementUnit();
void SetDialogMeasurementUnit(int code);
// Stores the dialog unit as the user's "Measurement Unit" when it differs
// from the stored one.
void setMeasurementUnit(int code);

// A typed measure ("2.5", "25mm", "3L", "auto") of a horizontal or vertical
// field; kInvalidMeasure when it is none.
std::int32_t parseMeasure(const std::string& text, bool vertical);
// m converted to code with code's suffix ("0.4pts", "1.5in"); the length.
int formatMeasure(std::string* text, Measure m, int code);
// What an edit control shows for m: "auto" when m is auto (or 0 and
// autoWhenZero), nothing for pixels, else the number in m's own unit with
// the suffix only when m is not 0 and its unit is not the dialog's.
std::string MeasureText(Measure m, bool autoWhenZero);
void setMeasureText(WindowHandle dialog, int control, Measure m, bool autoWhenZero);
// " =" and m in the dialog unit, or "" when m is not auto and either is in
// the dialog unit already or is 0.
std::string conversionNote(Measure m);

}  // namespace norvane
