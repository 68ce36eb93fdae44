/*
 * Turns text into the bars of EAN/UPC, 4-state and Code 39 codes and paints them as filled blocks.
 * Each drawer whitens its rectangle, passes a capped stretch of the text through its encoder,
 * scales the result by the reference DC's resolution and fills black blocks on the output DC; the
 * spaces are simply left white. Sizes are rounded to whole pixels before the loop over the bars,
 * so equal elements get equal widths. The only shared state is the cached NarrowBlack setting,
 * which DrawBar applies to EAN and Code 39 bars on raster printers; the 4-state drawer fills its
 * bars directly.
 */
#include "Client/Program/Source/formats/Barcodes.h"

#include <algorithm>
#include <cstring>

#include "Client/Program/Source/formats/FontCache.h"
#include "Client/Program/Source/services/drawing/SharedFontCache.h"
#include "Client/Program/Source/services/settings/PrivateIniFile.h"
#include "Platform/core/IniFile.h"
#include "Platform/core/MulDiv.h"
#include "Platform/ui/SystemMetrics.h"

namespace norvane::formats {
namespace {

// -1 means not read yet, so the next BarcodeNarrowBlack call goes to the ini file.
int g_narrowBlack = -1;

// Space, bar, space, bar of each digit in the left half's odd parity; the
// even parity takes them in reverse, the right half as bar, space, bar,
// space.
constexpr int kEanWidths[10][4] = {{3, 2, 1, 1}, {2, 2, 2, 1}, {2, 1, 2, 2}, {1, 4, 1, 1},
                                   {1, 1, 3, 2}, {1, 2, 3, 1}, {1, 1, 1, 4}, {1, 3, 1, 2},
                                   {1, 2, 1, 3}, {3, 1, 1, 2}};
// Per leading digit, the left half's parities: bit i set = digit i even.
constexpr uint8_t kEanParity[10] = {0x00, 0x34, 0x2C, 0x1C, 0x32, 0x26, 0x0E, 0x2A, 0x1A, 0x16};

// A character's position is its value, used both for the check sum modulo 43 and as the index into
// kCode39Patterns. The pattern at index 43 belongs to the start and stop '*', which has no value
// and so is absent here.
constexpr const char* kCode39Alphabet = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ-. $/+%";
constexpr const char* kCode39Patterns[44] = {
    "nnnwwnwnn", "wnnwnnnnw", "nnwwnnnnw", "wnwwnnnnn", "nnnwwnnnw", "wnnwwnnnn", "nnwwwnnnn",
    "nnnwnnwnw", "wnnwnnwnn", "nnwwnnwnn", "wnnnnwnnw", "nnwnnwnnw", "wnwnnwnnn", "nnnnwwnnw",
    "wnnnwwnnn", "nnwnwwnnn", "nnnnnwwnw", "wnnnnwwnn", "nnwnnwwnn", "nnnnwwwnn", "wnnnnnnww",
    "nnwnnnnww", "wnwnnnnwn", "nnnnwnnww", "wnnnwnnwn", "nnwnwnnwn", "nnnnnnwww", "wnnnnnwwn",
    "nnwnnnwwn", "nnnnwnwwn", "wwnnnnnnw", "nwwnnnnnw", "wwwnnnnnn", "nwnnwnnnw", "wwnnwnnnn",
    "nwwnwnnnn", "nwnnnnwnw", "wwnnnnwnn", "nwwnnnwnn", "nwnwnwnnn", "nwnwnnnwn", "nwnnnwnwn",
    "nnnwnwnwn", "nwnnwnwnn"};

// The row and column patterns of the 4-state code: bar k takes bit 2^k.
constexpr int kRoyalPatterns[6] = {12, 10, 6, 9, 5, 3};

int Code39Value(char c) {
  if (c >= 2 && c <= 7) c = ' ';
  if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  const char* at = std::strchr(kCode39Alphabet, c);
  // strchr also matches the terminating zero, so without the c != 0 test a NUL byte would get 43,
  // the slot of the start and stop pattern.
  return c != 0 && at != nullptr ? static_cast<int>(at - kCode39Alphabet) : -1;
}

// The values 0 to 35 fill a 6 by 6 grid, with v / 6 as the row and v % 6 as the column: 'A' is 10,
// hence row 1, column 4.
int RoyalValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  return -1;
}

bool IsRasterPrinter(DcHandle dc) { return GetDeviceCaps(dc, kTechnology) == kDtRasPrinter; }

// A black bar of width pixels at x, narrowed on raster printers.
void DrawBar(DcHandle dc, int x, int y, int width, int height, bool narrow) {
  const int take = narrow ? BarcodeNarrowBlack() : 0;
  // Pixels are taken only while more than half the bar remains: with a setting of 1 a 3-pixel bar
  // becomes 2, but a 2-pixel bar stays. The left edge is kept and callers still advance by the
  // full width, so the space after the bar grows by what was taken.
  if (take != 0 && 2 * take < width) width -= take;
  PatBlt(dc, x, y, width, height, kBlackness);
}

// The rectangle in the output DC's coordinates, filled white; false when
// it is not visible and nothing is to be drawn.
bool WhitenCodeRect(DrawingSurface& surface, const Rect& rect, Rect* out) {
  if (surface.isRectVisible(rect) == 0) return false;
  *out = Rect{rect.left - surface.offsetX, rect.top - surface.offsetY, rect.right - surface.offsetX,
              rect.bottom - surface.offsetY};
  PatBlt(surface.outputDc, out->left, out->top, out->right - out->left, out->bottom - out->top,
         kWhiteness);
  return true;
}

// The numbers under an EAN code: the boxes cover the bar ends below the
// guards.
void DrawEanNumbers(DcHandle dc, std::string_view digits, int left, int barsLeft, int textTop,
                    int textBottom, int module) {
  const size_t n = digits.size();
  const bool odd = n % 2 == 1;
  const size_t drawn = odd ? n - 1 : n;
  const std::string_view bars = digits.substr(odd ? 1 : 0);
  const int half = static_cast<int>(drawn / 2);
  // The opaque fill is what wipes the lower ends of the digit bars, so the background colour must
  // be white by now; clipping keeps a wide glyph off the guards.
  const uint32_t options = kEtoOpaque | kEtoClipped;
  if (odd) {
    const Rect box{left, textTop, left + 7 * module, textBottom};
    ExtTextOutA(dc, box.left, textTop, options, &box, digits.substr(0, 1));
  }
  // The boxes leave the guards uncovered, which is why those reach lower than the other bars. For
  // 13 digits at module 2 the first box spans 6 to 90 from barsLeft, and the shift of 94 puts the
  // second at 100 to 184, just before the end guard.
  Rect box{barsLeft + 3 * module, textTop, barsLeft + 3 * module + half * 7 * module, textBottom};
  ExtTextOutA(dc, box.left, textTop, options, &box, bars.substr(0, drawn / 2));
  const int shift = (half * 7 + 5) * module;
  box.left += shift;
  box.right += shift;
  ExtTextOutA(dc, box.left, textTop, options, &box, bars.substr(drawn / 2));
}

}  // namespace

// Weights are counted from the right end, so the length does not matter. Weights 7 and 9 equal -3
// and -1 modulo 10, which gives the digit without a final subtraction: for 9638507 the sums are 24
// and 14, and 168 + 126 = 294 yields '4'.
char EanCheckDigit(std::string_view digits) {
  int odd = 0;
  int even = 0;
  for (size_t i = 0; i < digits.size(); ++i) {
    const int value = digits[digits.size() - 1 - i] - '0';
    (i % 2 == 0 ? odd : even) += value;
  }
  return static_cast<char>('0' + (7 * odd + 9 * even) % 10);
}

std::string EanDigits(std::string_view text, bool withCheckDigit) {
  std::string digits;
  for (char c : text) {
    if (c >= '0' && c <= '9') digits += c;
  }
  if (withCheckDigit && !digits.empty()) digits += EanCheckDigit(digits);
  return digits;
}

std::vector<int> EanModules(std::string_view digits) {
  const size_t n = digits.size();
  const bool odd = n % 2 == 1;
  const size_t drawn = odd ? n - 1 : n;
  // An odd count loses its first digit to the parity choice and needs 12 more, so 9 or 11 digits
  // are refused while 8, 12 and 13 pass.
  if (drawn < 8 || (odd && drawn < 12)) return {};
  const uint8_t parity = odd ? kEanParity[digits[0] - '0'] : 0;
  const std::string_view bars = digits.substr(odd ? 1 : 0);
  const size_t half = drawn / 2;
  std::vector<int> modules = {1, 1, 1};
  for (size_t i = 0; i < half; ++i) {
    const int* w = kEanWidths[bars[i] - '0'];
    // The i < 8 test keeps the shift within the parity byte for longer halves, whose further
    // digits take odd parity. A leading 4 selects 0x32 with bits 1, 4 and 5 set, so the second,
    // fifth and sixth digits are reversed.
    const bool even = i < 8 && (parity >> i & 1) != 0;
    for (int k = 0; k < 4; ++k) modules.push_back(even ? w[3 - k] : w[k]);
  }
  // The centre guard starts at an odd position, 27 for six digits a side, and so with a space. Its
  // five widths bring the right half to position 32, where the same table rows begin with a bar.
  for (int k = 0; k < 5; ++k) modules.push_back(1);
  for (size_t i = half; i < drawn; ++i) {
    for (int k = 0; k < 4; ++k) modules.push_back(kEanWidths[bars[i] - '0'][k]);
  }
  for (int k = 0; k < 3; ++k) modules.push_back(1);
  // Even positions are bars: each half's digits and the centre guard keep
  // the alternation the start guard began.
  return modules;
}

std::string RoyalMailBars(std::string_view text, bool withChecksum) {
  std::vector<int> values;
  for (char c : text) {
    const int v = RoyalValue(c);
    if (v >= 0) values.push_back(v);
  }
  if (values.empty()) return {};
  if (withChecksum) {
    // Rows and columns are summed counting from 1, and (sum + 5) % 6 leads back to an index from
    // 0: a sum of 6 gives 5 and a sum of 7 gives 0.
    int rows = 0;
    int columns = 0;
    for (int v : values) {
      rows += v / 6 + 1;
      columns += v % 6 + 1;
    }
    values.push_back((rows + 5) % 6 * 6 + (columns + 5) % 6);
  }
  std::string bars = "A";
  for (int v : values) {
    const int up = kRoyalPatterns[v / 6];
    const int down = kRoyalPatterns[v % 6];
    // Each pattern has two of its four bits set, so a character always has two ascenders and two
    // descenders. Value 0 takes pattern 12 for both, which makes its bars TTFF.
    for (int k = 0; k < 4; ++k) {
      const bool a = (up >> k & 1) != 0;
      const bool d = (down >> k & 1) != 0;
      bars += a && d ? 'F' : a ? 'A' : d ? 'D' : 'T';
    }
  }
  bars += 'F';
  return bars;
}

std::string Code39Characters(std::string_view text, bool withCheckCharacter) {
  std::string out;
  int sum = 0;
  for (char c : text) {
    const int v = Code39Value(c);
    if (v < 0) continue;
    out += kCode39Alphabet[v];
    sum += v;
  }
  // Dropped characters add nothing to the sum. For abc123 it is 10 + 11 + 12 + 1 + 2 + 3 = 39, and
  // position 39 is '$'.
  if (withCheckCharacter && !out.empty()) out += kCode39Alphabet[sum % 43];
  return out;
}

const char* Code39Pattern(char c) {
  // Code39Value gives -1 for '*', so it is answered first. For the same reason a '*' in the text
  // is dropped by Code39Characters and cannot end the code early.
  if (c == '*') return kCode39Patterns[43];
  const int v = Code39Value(c);
  return v < 0 ? nullptr : kCode39Patterns[v];
}

int DrawEanBarcode(DrawingSurface& surface, const Rect& rect, std::string_view text,
                   const EanSettings& settings) {
  Rect r;
  // A rectangle that is not visible returns 1 before the text is looked at, so 1 alone does not
  // prove that the text gives a code.
  if (!WhitenCodeRect(surface, rect, &r)) return 1;
  const DcHandle out = surface.outputDc;
  // The cap counts punctuation too, so digits after the 19th character are ignored.
  const std::string digits = EanDigits(text.substr(0, 19), settings.calculateCheckDigit);
  const std::vector<int> modules = EanModules(digits);
  if (modules.empty()) return 0;
  const bool odd = digits.size() % 2 == 1;
  const int drawn = static_cast<int>(odd ? digits.size() - 1 : digits.size());
  const int dpiX = GetDeviceCaps(surface.referenceDc, kLogPixelsX);
  const int dpiY = GetDeviceCaps(surface.referenceDc, kLogPixelsY);
  int module = 0;
  int barHeight = 0;
  if (settings.standardSize) {
    // A module is 1/75 inch rounded to whole pixels, 4 at 300 dpi, and the bars are 7/8 inch high.
    module = (2 * dpiX + 75) / 150;
    barHeight = dpiY * 7 / 8;
  } else {
    // Each digit takes 7 modules and the three guards 3 + 5 + 3 = 11. Shown numbers need one more
    // column for the leading digit: 13 digits take 102 modules, so a width of 1200 gives modules
    // of 11 pixels.
    const int columns = (odd && settings.showNumbers) ? drawn + 1 : drawn;
    module = (r.right - r.left) / (columns * 7 + 11);
    barHeight = r.bottom - r.top;
  }
  // Less than one pixel per module cannot be drawn, so the result is 0 with the rectangle already
  // white.
  if (module <= 0) return 0;
  int barsLeft = r.left;
  GdiHandle font = 0;
  GdiHandle oldReference = 0;
  GdiHandle oldOutput = 0;
  TextMetrics metrics;
  if (settings.showNumbers) {
    LogFont request;
    // A character is asked to be as wide as a digit's 7 modules and 10/6 of that high, corrected
    // for unequal horizontal and vertical resolution.
    request.height = MulDiv(7 * module, 10 * dpiY, 6 * dpiX);
    request.width = 7 * module;
    request.pitchAndFamily = kFixedPitch;
    font = CreateFontIndirectCached(request, nullptr);
    if (font != 0) {
      oldReference = SelectObject(surface.referenceDc, font);
      if (out != surface.referenceDc) oldOutput = SelectObject(out, font);
      SetTextAlign(out, kTaTop);
      GetTextMetrics(out, &metrics);
    }
    if (odd) barsLeft += 7 * module;
    // The text starts half an ascent above the bar ends, so only the rest of its height needs room
    // below them. With height 20 and ascent 16 the bars give up 12 pixels.
    const int below = metrics.height - metrics.ascent / 2;
    if (settings.standardSize) {
      barHeight = std::min(barHeight, r.bottom - r.top - below);
    } else {
      barHeight -= below;
    }
  } else if (settings.standardSize) {
    barHeight = std::min(barHeight, r.bottom - r.top);
  }
  const bool narrow = IsRasterPrinter(out);
  int x = barsLeft;
  for (size_t i = 0; i < modules.size(); ++i) {
    const int width = modules[i] * module;
    if (i % 2 == 0) DrawBar(out, x, r.top, width, barHeight, narrow);
    x += width;
  }
  if (settings.showNumbers && font != 0) {
    const ColorRef oldText = SetTextColor(out, 0);
    const ColorRef oldBack = SetBkColor(out, 0xFFFFFF);
    const int textTop = r.top + barHeight - metrics.ascent / 2;
    DrawEanNumbers(out, digits, r.left, barsLeft, textTop, textTop + metrics.height, module);
    SetTextColor(out, oldText);
    SetBkColor(out, oldBack);
    // The font must be out of both DCs before it is given up. oldOutput stays 0 when both are the
    // same DC, which the first call has then already restored.
    SelectObject(surface.referenceDc, oldReference);
    if (oldOutput != 0) SelectObject(out, oldOutput);
    DeleteFontCached(font);
    surface.resetStyle();
  }
  return 1;
}

int DrawRoyalMailBarcode(DrawingSurface& surface, const Rect& rect, std::string_view text,
                         const RoyalMailSettings& settings) {
  Rect r;
  if (!WhitenCodeRect(surface, rect, &r)) return 1;
  const DcHandle out = surface.outputDc;
  const std::string bars = RoyalMailBars(text.substr(0, 19), settings.calculateChecksum);
  if (bars.empty()) return 0;
  const int orientation = settings.orientation & 3;
  const bool vertical = orientation == 1 || orientation == 3;
  const int d = GetDeviceCaps(surface.referenceDc, vertical ? kLogPixelsY : kLogPixelsX);
  const int e = GetDeviceCaps(surface.referenceDc, vertical ? kLogPixelsX : kLogPixelsY);
  // Rounded sizes for 22 bars an inch; at 300 dpi the pitch is 14, a bar 6 wide, the tracker 15
  // high, each extender 23 and the quiet zone 24. d is the resolution along the code and e across
  // it, so the two swap for vertical codes.
  const int pitch = (2 * d + 22) / 44;
  const int barWidth = (10 * d + 254) / 508;
  const int tracker = (2 * e + 20) / 40;
  const int extender = (6 * e + 40) / 80;
  const int quiet = (10 * d + 126) / 127;
  const int centreX = (r.left + r.right) / 2;
  const int centreY = (r.top + r.bottom) / 2;
  // Across the code, v runs from the ascender's tip (negative) to the
  // descender's; the orientations map (along, v) onto the DC.
  const int trackerTop = -tracker / 2;
  for (size_t i = 0; i < bars.size(); ++i) {
    const char kind = bars[i];
    int v0 = trackerTop;
    int v1 = trackerTop + tracker;
    if (kind == 'A' || kind == 'F') v0 -= extender;
    if (kind == 'D' || kind == 'F') v1 += extender;
    const int along = quiet + static_cast<int>(i) * pitch;
    // Ascenders have negative v and point up, right, down and left for orientations 0 to 3. Where
    // the axis is mirrored the block starts from the far end, hence -v1 and -barWidth.
    switch (orientation) {
      case 0:
        PatBlt(out, r.left + along, centreY + v0, barWidth, v1 - v0, kBlackness);
        break;
      case 1:
        PatBlt(out, centreX - v1, r.top + along, v1 - v0, barWidth, kBlackness);
        break;
      case 2:
        PatBlt(out, r.right - along - barWidth, centreY - v1, barWidth, v1 - v0, kBlackness);
        break;
      default:
        PatBlt(out, centreX + v0, r.bottom - along - barWidth, v1 - v0, barWidth, kBlackness);
        break;
    }
  }
  return 1;
}

int DrawCode39Barcode(DrawingSurface& surface, const Rect& rect, std::string_view text,
                      const Code39Settings& settings) {
  Rect r;
  if (!WhitenCodeRect(surface, rect, &r)) return 1;
  const DcHandle out = surface.outputDc;
  const std::string chars = Code39Characters(text.substr(0, 499), settings.calculateCheckCharacter);
  if (chars.empty()) return 0;
  const int dpi = GetDeviceCaps(surface.referenceDc, kLogPixelsX);
  // Microns are rounded to the nearest pixel, 25400 to the inch, in 64 bits because the product
  // can exceed an int. A narrow element never vanishes.
  const int narrowWidth =
      std::max<int>(1, static_cast<int>((int64_t{dpi} * settings.narrowMicrons + 12700) / 25400));
  int wideWidth = static_cast<int>((int64_t{dpi} * settings.wideMicrons + 12700) / 25400);
  // A width that rounds to 0 takes the default ratio too. The next line keeps wide elements at
  // least twice the narrow ones, so that the two stay distinguishable.
  if (wideWidth == 0) wideWidth = narrowWidth * 5 / 2;
  wideWidth = std::max(wideWidth, 2 * narrowWidth);
  const std::string code = "*" + chars + "*";
  // Every pattern has three wide and six narrow elements, and the seventh narrow width is the gap
  // after each character, the last one included.
  const int total = (3 * wideWidth + 7 * narrowWidth) * static_cast<int>(code.size());
  int x = (r.left + r.right - total) / 2;
  const bool narrow = IsRasterPrinter(out);
  for (char c : code) {
    const char* pattern = Code39Pattern(c);
    for (int k = 0; k < 9; ++k) {
      const int width = pattern[k] == 'w' ? wideWidth : narrowWidth;
      if (k % 2 == 0) DrawBar(out, x, r.top, width, r.bottom - r.top, narrow);
      x += width;
    }
    x += narrowWidth;
  }
  return 1;
}

int BarcodeNarrowBlack() {
  if (g_narrowBlack < 0) {
    g_narrowBlack = ReadIniInt("BARCODE.DLL", "NarrowBlack", 0, GetPrivateIniPath());
  }
  return g_narrowBlack;
}

void ForgetBarcodeNarrowBlack() { g_narrowBlack = -1; }

}  // namespace norvane::formats
