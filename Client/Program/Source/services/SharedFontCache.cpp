/*
 * Routes font creation and deletion through a replaceable pair of functions. Until another pair is
 * installed, the plain one makes a new font for each request and deletes it on release. A font
 * goes back through the pair in force at that moment, not the one that made it, so a swap belongs
 * before the first font is created.
 */
#include "Client/Program/Source/services/SharedFontCache.h"

#include <algorithm>
#include <string_view>

namespace norvane {
namespace {

GdiHandle createPlain(const LogFont& font) { return CreateFontIndirect(font); }
int releasePlain(GdiHandle font) { return DeleteObject(font) ? 1 : 0; }

constexpr FontCacheFunctions kPlain = {createPlain, releasePlain};
const FontCacheFunctions* g_cache = &kPlain;

}  // namespace

// Keeps the pointer, not a copy, so the table must outlive its use; null brings back the plain
// pair.
void InstallFontCache(const FontCacheFunctions* functions) {
  g_cache = functions != nullptr ? functions : &kPlain;
}

GdiHandle CreateFontIndirectCached(const LogFont& font) { return g_cache->create(font); }

GdiHandle CreateFontCached(int height, int width, int escapement, int orientation, int weight,
                           bool italic, bool underline, bool strikeOut, std::uint8_t charSet,
                           std::uint8_t outPrecision, std::uint8_t clipPrecision,
                           std::uint8_t quality, std::uint8_t pitchAndFamily, const char16_t* face) {
  LogFont font;
  font.height = height;
  font.width = width;
  font.escapement = escapement;
  font.orientation = orientation;
  font.weight = weight;
  font.italic = italic ? 1 : 0;
  font.underline = underline ? 1 : 0;
  font.strikeOut = strikeOut ? 1 : 0;
  font.charSet = charSet;
  font.outPrecision = outPrecision;
  font.clipPrecision = clipPrecision;
  font.quality = quality;
  font.pitchAndFamily = pitchAndFamily;
  if (face != nullptr) {
    const std::u16string_view name(face);
    // The strict comparison leaves room for a terminator; a name that is too long is left out
    // whole, not cut.
    if (name.size() < std::size(font.faceName)) std::copy(name.begin(), name.end(), font.faceName);
  }
  return CreateFontIndirectCached(font);
}

int DeleteFontCached(GdiHandle font) { return font == 0 ? 0 : g_cache->release(font); }

}  // namespace norvane
