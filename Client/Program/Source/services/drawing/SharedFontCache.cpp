/*
 * Sends font requests and releases through whichever pair of functions is installed at that
 * moment; both ways of creating a font end in the same call. No record is kept of which pair made
 * a font, so one handed out before a change is released by the pair installed after it.
 */
#include "Client/Program/Source/services/drawing/SharedFontCache.h"

#include <iterator>
#include <string_view>

namespace norvane {
namespace {

GdiHandle createPlain(const LogFont& font) { return CreateFontIndirect(font); }
int releasePlain(GdiHandle font) { return DeleteObject(font) ? 1 : 0; }

constexpr FontCacheFunctions kPlain = {createPlain, releasePlain};
const FontCacheFunctions* g_cache = &kPlain;

}  // namespace

void InstallFontCache(const FontCacheFunctions* functions) {
  g_cache = functions != nullptr ? functions : &kPlain;
}

GdiHandle CreateFontIndirectCached(const LogFont& font) { return g_cache->create(font); }

GdiHandle CreateFontCached(int height, int width, int escapement, int orientation, int weight,
                           bool italic, bool underline, bool strikeOut, std::uint8_t charSet,
                           std::uint8_t outPrecision, std::uint8_t clipPrecision,
                           std::uint8_t quality, std::uint8_t pitchAndFamily,
                           const char16_t* face) {
  // A face too long for the description is left to the font mapper.
  std::u16string_view name = face != nullptr ? std::u16string_view(face) : std::u16string_view();
  // The array's size counts the terminating zero, so 31 characters are kept and 32 are dropped.
  if (name.size() >= std::size(LogFont{}.faceName)) name = {};
  return CreateFontIndirectCached(DescribeFont(height, width, escapement, orientation, weight,
                                               italic, underline, strikeOut, charSet, outPrecision,
                                               clipPrecision, quality, pitchAndFamily, name));
}

// A zero handle stops here and never reaches the installed function.
int DeleteFontCached(GdiHandle font) { return font == 0 ? 0 : g_cache->release(font); }

}  // namespace norvane
