/*
 * Checks sharing, reuse and the fallback by comparing font handles and by asking whether a handle
 * still names a font object. Requests go through CreateFontIndirectCached and releases through
 * DeleteFontCached. The tests look at use counts and entry indexes, so they count on a cache that
 * is empty at the start.
 */
#include "Client/Program/Source/formats/FontCache.h"

#include <gtest/gtest.h>

#include <string>

#include "Client/Program/Source/formats/FormatsTestSupport.h"
#include "Client/Program/Source/services/drawing/SharedFontCache.h"

namespace norvane {
namespace {

using FontCacheTest = formats_test::DrawingTest;

// Requests made here differ in height alone, so equal heights share a font and different ones do
// not.
LogFont fontOfHeight(int height) {
  LogFont font;
  font.height = height;
  font.weight = kFwNormal;
  std::u16string face = u"Arial";
  face.copy(font.faceName, face.size());
  return font;
}

TEST_F(FontCacheTest, OneRequestTwiceSharesAFontThatStaysCachedAfterBothReleases) {
  FontCacheEntry* first = nullptr;
  FontCacheEntry* second = nullptr;
  const GdiHandle a = CreateFontIndirectCached(fontOfHeight(-13), &first);
  const GdiHandle b = CreateFontIndirectCached(fontOfHeight(-13), &second);
  ASSERT_NE(a, 0u);
  EXPECT_EQ(a, b);
  ASSERT_EQ(first, second);
  EXPECT_EQ(first->useCount, 2);
  // A face in another case is another request.
  LogFont other = fontOfHeight(-13);
  other.faceName[0] = u'a';
  EXPECT_NE(CreateFontIndirectCached(other, nullptr), a);

  EXPECT_EQ(DeleteFontCached(a), 1);
  EXPECT_EQ(DeleteFontCached(b), 1);
  EXPECT_EQ(first->useCount, 0);
  EXPECT_EQ(GetObjectType(a), kObjFont) << "a released font stays in the cache";
  // The count had fallen to 0, yet the same handle comes back: the entry was not reused in
  // between.
  EXPECT_EQ(CreateFontIndirectCached(fontOfHeight(-13), nullptr), a);
}

TEST_F(FontCacheTest, AFullCacheReusesTheLeastRecentlyUsedFreeEntryElseHandsOutAFontOfItsOwn) {
  GdiHandle fonts[FontCache::kEntries];
  for (int i = 0; i < FontCache::kEntries; ++i) {
    // Heights run from -10 to -59 and entries fill in order, so entry i holds height -(i + 10).
    fonts[i] = CreateFontIndirectCached(fontOfHeight(-(i + 10)), nullptr);
  }
  // Entries 3 and 7 fall to 0; 7 is used again later, so 3 is the older.
  DeleteFontCached(fonts[7]);
  DeleteFontCached(fonts[3]);
  // Height -17 is entry 7; acquiring it again makes its last use later than entry 3's.
  CreateFontIndirectCached(fontOfHeight(-17), nullptr);
  DeleteFontCached(fonts[7]);
  FontCacheEntry* entry = nullptr;
  const GdiHandle fresh = CreateFontIndirectCached(fontOfHeight(-100), &entry);
  EXPECT_EQ(entry, &FontCache::entryAt(3));
  EXPECT_EQ(GetObjectType(fonts[3]), 0) << "the reused entry's old font is deleted";

  // Every entry in use again: the 52nd font is made outside the cache.
  const GdiHandle again = CreateFontIndirectCached(fontOfHeight(-17), nullptr);
  const GdiHandle outside = CreateFontIndirectCached(fontOfHeight(-200), &entry);
  EXPECT_EQ(entry, nullptr);
  LogFont made;
  ASSERT_EQ(GetObject(outside, sizeof made, &made), static_cast<int>(sizeof made));
  EXPECT_EQ(made.height, -200);
  EXPECT_EQ(DeleteFontCached(outside), 1);
  EXPECT_EQ(GetObjectType(outside), 0) << "a font of its own is deleted at its release";
  EXPECT_EQ(DeleteFontCached(0), 0);
  (void)fresh;
  (void)again;
}

}  // namespace
}  // namespace norvane
