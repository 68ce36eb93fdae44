#pragma once
// The three barcode kinds that merge items can draw in place of their
// text: EAN-13, EAN-8 and UPC-A ("Barcode"), the 4-state customer code
// ("RoyalMail") and Code 39. The encoders turn text into bars and are
// pure; the drawers fill the rectangle white and draw the code on the
// surface's output DC, sized from the reference DC's resolution.
//
// REQUIRES: the UI thread for the drawers.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Client/Program/Source/formats/DrawingSurface.h"

namespace norvane::formats {

struct EanSettings {
  bool standardSize = false;
  bool showNumbers = false;
  bool calculateCheckDigit = false;
};

struct RoyalMailSettings {
  int orientation = 0;  // 0 left to right, 1 top to bottom, 2 right to left, 3 bottom to top
  bool calculateChecksum = false;
};

struct Code39Settings {
  int32_t narrowMicrons = 0;
  int32_t wideMicrons = 0;  // 0: 5/2 of the narrow bar
  bool calculateCheckCharacter = false;
};

// The digits of text in order, with the EAN check digit appended when
// asked.
std::string EanDigits(std::string_view text, bool withCheckDigit);
char EanCheckDigit(std::string_view digits);

// Bars of an EAN/UPC code as alternating widths in modules, starting with
// a bar (start guard to end guard); empty when the digits make no code.
// Digits: as EanDigits gives them; an odd count's first digit chooses the
// parity of the left half and is not drawn.
std::vector<int> EanModules(std::string_view digits);

// The 4-state bars of text: per bar 'F' (full), 'A' (ascender), 'D'
// (descender) or 'T' (tracker), start and stop bars included; empty when
// no character maps.
std::string RoyalMailBars(std::string_view text, bool withChecksum);

// The Code 39 characters of text (upper case, bytes 2-7 as blanks, others
// dropped) with the check character appended when asked.
std::string Code39Characters(std::string_view text, bool withCheckCharacter);
// The nine elements of c ('n' narrow, 'w' wide, bar first); null for a
// character without a Code 39 value.
const char* Code39Pattern(char c);

// Draw text's code into rect (surface coordinates): 1 when drawn, 0 when
// the text gives no code (the rectangle is left white).
int DrawEanBarcode(DrawingSurface& surface, const Rect& rect, std::string_view text,
                   const EanSettings& settings);
int DrawRoyalMailBarcode(DrawingSurface& surface, const Rect& rect, std::string_view text,
                         const RoyalMailSettings& settings);
int DrawCode39Barcode(DrawingSurface& surface, const Rect& rect, std::string_view text,
                      const Code39Settings& settings);

// [BARCODE.DLL] "NarrowBlack" of the private ini file: pixels taken off
// wide bars on raster printers, read once; tests forget it.
int BarcodeNarrowBlack();
void ForgetBarcodeNarrowBlack();

}  // namespace norvane::formats
