#pragma once
// Fonts for drawing come from one process-wide cache of shared fonts and go
// back to it. The cache itself belongs to the rendering code above these
// services; it installs itself here, and until it does (and in tests) a
// font is made for each request and deleted at its release.
//
// REQUIRES: the UI thread.

#include <cstdint>

#include "Platform/ui/GdiObjects.h"

namespace norvane {

struct FontCacheFunctions {
  GdiHandle (*create)(const LogFont& font);
  // 1 when the font was one of the cache's, else DeleteObject's result.
  int (*release)(GdiHandle font);
};

// Installs the cache (null: back to the plain form). The functions must
// stay valid while installed.
void InstallFontCache(const FontCacheFunctions* functions);

GdiHandle CreateFontIndirectCached(const LogFont& font);
// The face is taken only when it fits 32 characters with its NUL, else
// the face stays empty (the font mapper chooses).
GdiHandle CreateFontCached(int height, int width, int escapement, int orientation, int weight,
                           bool italic, bool underline, bool strikeOut, std::uint8_t charSet,
                           std::uint8_t outPrecision, std::uint8_t clipPrecision,
                           std::uint8_t quality, std::uint8_t pitchAndFamily, const char16_t* face);
// 0 for no font.
int DeleteFontCached(GdiHandle font);

}  // namespace norvane
