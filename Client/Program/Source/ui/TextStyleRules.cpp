/*
 * Supplies per-kind font counts, default-colour bits, colour arithmetic, text helpers, style
 * comparison and device fitting as free functions that keep no state of their own. Fitting runs in
 * two stages: each font is realised on the device and takes over the face and height found there,
 * then the colours are reduced if the device shows no colour. The reduction rests on the integer
 * luminance computed here, while the user-interface text comes from the language loader.
 */
#include "Client/Program/Source/ui/TextStyleRules.h"

#include <cmath>
#include <cstring>

#include "Client/Program/Source/services/drawing/SharedFontCache.h"
#include "Client/Program/Source/ui/DeviceUnits.h"
#include "Client/Program/Source/ui/UiLanguage.h"
#include "Platform/ui/Fonts.h"
#include "Platform/ui/SystemMetrics.h"

namespace norvane {
namespace {

// Both tables are indexed by kind, so their entries must stay in the order of the kStyleKind
// constants.
constexpr int kFontCounts[kStyleKindCount] = {4, 1, 1, 3, 0, 3};
constexpr int kFirstFonts[kStyleKindCount] = {1, 0, 0, 1, 0, 1};

// Folds A to Z alone, so accented letters must match exactly. Names that agree over all 32 bytes
// count as equal even without a terminating null.
bool facesEqualIgnoringCase(const char* a, const char* b) {
  for (int i = 0; i < 32; ++i) {
    const auto ca = static_cast<unsigned char>(a[i]);
    const auto cb = static_cast<unsigned char>(b[i]);
    const int la = ca >= 'A' && ca <= 'Z' ? ca + 32 : ca;
    const int lb = cb >= 'A' && cb <= 'Z' ? cb + 32 : cb;
    if (la != lb) return false;
    if (ca == 0) return true;
  }
  return true;
}

ColorRef level(int grey) { return Rgb(grey, grey, grey); }

// Asks the device which font it would really use and copies back just the face and the height.
// Weight, italic and underline are neutralised for the probe, so the stored record keeps its own.
// If no font can be made, the record stays unchanged.
void fitFont(StoredFont* stored, DcHandle device) {
  LogFont font;
  UnpackLogFont(*stored, &font);
  font.height = TwipsToPixelsY(font.height, 0);
  font.width = TwipsToPixelsX(font.width, 0);
  font.weight = 400;
  font.italic = 0;
  font.underline = 0;
  GdiHandle made = CreateFontIndirectCached(font);
  if (made == 0) return;
  GdiHandle old = SelectObject(device, made);
  TextMetrics metrics;
  char16_t face[32] = {};
  if (GetTextMetrics(device, &metrics) && GetTextFace(device, 32, face) > 0) {
    std::memcpy(font.faceName, face, sizeof face);
    font.faceName[31] = 0;
    LogFont packed = font;
    StoredFont fitted;
    PackLogFont(packed, &fitted);
    std::memcpy(stored->faceName, fitted.faceName, sizeof stored->faceName);
    // The negative value is a character height, without internal leading: a height of 16 with a
    // leading of 3 gives -13 pixels, which is then turned into twips.
    stored->height =
        static_cast<int16_t>(PixelsToTwipsY(metrics.internalLeading - metrics.height, 0));
  }
  // The font must be out of the device context before it is given back to the cache.
  SelectObject(device, old);
  DeleteFontCached(made);
}

}  // namespace

int StyleFontCount(int kind) { return kind >= 0 && kind < kStyleKindCount ? kFontCounts[kind] : 0; }
int StyleFirstFont(int kind) { return kind >= 0 && kind < kStyleKindCount ? kFirstFonts[kind] : 0; }

uint32_t TextDefaultBit(int font) {
  switch (font) {
    case 0:
      return 16;
    case 1:
      return 0;
    case 2:
      return 32;
    case 3:
      return 8;
    default:
      return static_cast<uint32_t>(font);
  }
}

uint32_t BackgroundDefaultBit(int font) {
  switch (font) {
    case 0:
      return 128;
    case 1:
      return 0;
    case 2:
      return 256;
    case 3:
      return 64;
    default:
      return static_cast<uint32_t>(font);
  }
}

// A bit of 0, as for font 1, or one above 255 leaves the flags untouched whether set is true or
// false.
void SetDefaultColourBit(FontSetDescription* d, uint32_t bit, bool set) {
  const auto fitting = static_cast<uint8_t>(bit & 0xFF);
  uint8_t& flags = DefaultColourFlagsOf(*d);
  flags = static_cast<uint8_t>(set ? flags | fitting : flags & ~fitting);
}

// Hue is a fraction of the full circle, and 1.0 wraps to 0. For hue 0.25 with saturation and value
// 1, h is 1.5, sector 1 and f 0.5, so the result is (127, 255, 0), since channels are truncated.
ColorRef HsvToColour(double hue, double saturation, double value) {
  auto scaled = [](double v) { return static_cast<int>(v * 255.0); };
  if (saturation <= 0.0) return level(scaled(value));
  double h = hue * 6.0;
  if (h >= 6.0) h = 0.0;
  const int sector = static_cast<int>(std::floor(h));
  const double f = h - sector;
  const double p = value * (1.0 - saturation);
  const double q = value * (1.0 - saturation * f);
  const double t = value * (1.0 - saturation * (1.0 - f));
  double r = value, g = t, b = p;
  switch (sector) {
    case 0:
      r = value;
      g = t;
      b = p;
      break;
    case 1:
      r = q;
      g = value;
      b = p;
      break;
    case 2:
      r = p;
      g = value;
      b = t;
      break;
    case 3:
      r = p;
      g = q;
      b = value;
      break;
    case 4:
      r = t;
      g = p;
      b = value;
      break;
    default:
      r = value;
      g = p;
      b = q;
      break;
  }
  return Rgb(scaled(r), scaled(g), scaled(b));
}

ColorRef GreyOf(ColorRef colour) {
  return level((GreenOf(colour) * 59 + BlueOf(colour) * 11 + RedOf(colour) * 30) / 100);
}

// The weights add up to 256, so white gives 65280 and dividing by 256 returns exactly 255.
int LuminanceOf(ColorRef colour) {
  return 77 * RedOf(colour) + 150 * GreenOf(colour) + 29 * BlueOf(colour);
}

ColorRef GreyLevelOf(ColorRef colour) { return level(LuminanceOf(colour) / 256); }

std::u16string StyleUiText(uint32_t id) {
  char16_t buffer[256] = {};
  LoadUiStringW(id, buffer, 256);
  return buffer;
}

std::u16string DecimalText(int value) {
  const std::string digits = std::to_string(value);
  return std::u16string(digits.begin(), digits.end());
}

// A sign is not a digit, so "-5" gives 0, while "12 pt" gives 12.
int LeadingNumber(std::u16string_view text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == u' ' || text[i] == u'\t')) ++i;
  long long value = 0;
  for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
    value = value * 10 + (text[i] - u'0');
    if (value > 1000000000) break;
  }
  return static_cast<int>(value);
}

bool StylesDiffer(const FontSetDescription& a, const FontSetDescription& b) {
  if (a.lineWidth != b.lineWidth || a.widthPercentage != b.widthPercentage) return true;
  // All font slots are compared, including those a kind does not use.
  for (int i = 0; i < kFontSetStyles; ++i) {
    if (a.textColours[i] != b.textColours[i] || a.backgrounds[i] != b.backgrounds[i]) return true;
    if (!facesEqualIgnoringCase(a.fonts[i].faceName, b.fonts[i].faceName)) return true;
    if (std::memcmp(&a.fonts[i], &b.fonts[i], kStoredFontLookBytes) != 0) return true;
  }
  return false;
}

bool IsColourDevice(DcHandle device) {
  if (device == 0) return true;
  if (GetDeviceCaps(device, kPlanes) > 1) return true;
  if (GetDeviceCaps(device, kBitsPixel) <= 1) return false;
  // A device with several bits per pixel may still offer greys alone; pure red then comes back
  // with three equal channels.
  const ColorRef red = GetNearestColor(device, Rgb(255, 0, 0));
  return !(RedOf(red) == GreenOf(red) && GreenOf(red) == BlueOf(red));
}

void FitColoursToMonochrome(FontSetDescription* d, bool differs, bool showsGreyExactly) {
  // Luminance above 40959 means a grey level of 160 or more: grey 160 gives 40960 and becomes
  // white, grey 159 gives 40704 and stays.
  constexpr int kLightLuminance = 40959;
  for (int i = 0; i < kFontSetStyles; ++i) {
    if (differs && LuminanceOf(d->backgrounds[i]) > kLightLuminance) d->backgrounds[i] = 0xFFFFFF;
  }
  for (int i = 0; i < kFontSetStyles; ++i) {
    ColorRef& text = d->textColours[i];
    ColorRef& back = d->backgrounds[i];
    if (!showsGreyExactly) {
      // Decided before either colour is overwritten. Equal luminance counts as a dark background
      // and gives black.
      const bool lightBack = LuminanceOf(back) > LuminanceOf(text);
      text = GreyLevelOf(text);
      back = lightBack ? Rgb(255, 255, 255) : Rgb(0, 0, 0);
    } else {
      text = GreyLevelOf(text);
      back = GreyLevelOf(back);
    }
  }
}

void FitStyleToDevice(FontSetDescription* d, DcHandle device, bool differs) {
  // Without a device the style stays as it is, fonts included.
  if (device == 0) return;
  for (StoredFont& font : d->fonts) fitFont(&font, device);
  if (IsColourDevice(device)) return;
  const ColorRef grey = Rgb(128, 128, 128);
  FitColoursToMonochrome(d, differs, GetNearestColor(device, grey) == grey);
}

}  // namespace norvane
