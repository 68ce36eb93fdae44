#include "Client/Program/Source/designer/GrowthDependencies.h"

#include <gtest/gtest.h>

#include <memory>

#include "Client/Program/Source/designer/DesignerTestSupport.h"
#include "Client/Program/Source/formats/Format.h"
#include "Client/Program/Source/formats/FormatsTestSupport.h"
#include "Client/Program/Source/formats/GrowthCache.h"

namespace norvane::designer {
namespace {

using Anchors = std::vector<int32_t>;

class GrowthDependenciesTest : public test::DesignerTest {
 protected:
  void SetUp() override {
    DesignerTest::SetUp();
    editor_.pageRight = 60;
    editor_.pageBottom = 20;
  }
  // An object numbered as the item block would number it.
  FEDObject* item(int kind, CellRect cells, int32_t anchor) {
    FEDObject* object = place(kind, cells);
    object->saveIndex = anchor;
    return object;
  }
  FEDMerge* growing(CellRect cells, int32_t anchor) {
    auto* block = static_cast<FEDMerge*>(item(kKindMerge, cells, anchor));
    block->mergeFlags |= kMergeAutomaticHeight;
    return block;
  }
  // The anchors of a set, in order.
  Anchors bits(const std::vector<uint8_t>& set) const {
    Anchors on;
    for (int32_t b = 0; b <= anchors_; ++b)
      if (HasAnchorBit(set, b)) on.push_back(b);
    return on;
  }
  void compute(int32_t anchors) {
    anchors_ = anchors;
    ASSERT_TRUE(ComputeGrowthDependencies(&editor_, anchors));
  }
  int32_t anchors_ = 0;
};

TEST_F(GrowthDependenciesTest, WithoutGrowingBlocksNoBlockPushesAnything) {
  FEDMerge* fixed = static_cast<FEDMerge*>(item(kKindMerge, {0, 2, 10, 4}, 0));
  item(kKindField, {0, 4, 10, 5}, 1);
  compute(2);
  EXPECT_TRUE(fixed->pushSet.empty());
  // Both hang from the top: the block sees nothing above it, the field
  // sees the block.
  EXPECT_EQ(bits(editor_.growthMatrix), (Anchors{0, 1, 2}));
}

TEST_F(GrowthDependenciesTest, AnItemBelowABlockMovesWithItDirectlyOrThroughAnother) {
  FEDMerge* block = growing({0, 2, 10, 4}, 0);  // grows at anchor 1
  item(kKindField, {5, 4, 15, 5}, 2);           // just below, partly
  item(kKindField, {12, 6, 20, 7}, 3);          // below the field only
  item(kKindField, {30, 6, 40, 7}, 4);          // below nothing
  item(kKindField, {0, 8, 4, 9}, 5);            // below the block, past the field
  compute(6);
  EXPECT_EQ(bits(block->pushSet), (Anchors{1, 2, 3, 5, 6}));
  // What hangs from the top: the block and the fourth field, which has
  // nothing above it, and through that field the end of the body.
  EXPECT_EQ(bits(editor_.growthMatrix), (Anchors{0, 4, 6}));
}

TEST_F(GrowthDependenciesTest, ABoxAroundABlockKeepsItsTopAndHasItsBottomPushed) {
  item(kKindLine, {0, 1, 20, 8}, 0);  // top edge 0, bottom edge 1
  FEDMerge* block = growing({2, 3, 10, 4}, 2);
  item(kKindField, {2, 9, 10, 10}, 4);  // below the box
  compute(5);
  EXPECT_EQ(bits(block->pushSet), (Anchors{1, 3, 4, 5}));
  EXPECT_FALSE(HasAnchorBit(block->pushSet, 0));
}

TEST_F(GrowthDependenciesTest, ABackgroundGraphicNeverBlocksTheView) {
  FEDMerge* block = growing({0, 2, 10, 3}, 0);
  place<FEDGraphic>(kKindGraphic, {0, 3, 10, 6})->options |= kGraphicBackground;
  editor_.objects->saveIndex = 2;  // edges 2 and 3
  item(kKindField, {0, 5, 10, 6}, 4);
  compute(5);
  EXPECT_TRUE(HasAnchorBit(block->pushSet, 4));
  // The graphic's own edges: its top is met at row 3, its bottom at 6.
  EXPECT_EQ(bits(block->pushSet), (Anchors{1, 2, 3, 4, 5}));
}

TEST_F(GrowthDependenciesTest, HeadingAndFootingItemsTakeNoPart) {
  editor_.pageTop = -2;
  editor_.pageHeadingRows = 2;
  editor_.pageFootingRows = 2;
  FEDMerge* block = growing({0, 2, 10, 3}, 0);
  item(kKindField, {0, -2, 10, -1}, 2);  // heading
  item(kKindField, {0, 18, 10, 19}, 3);  // footing
  compute(4);
  EXPECT_EQ(bits(block->pushSet), (Anchors{1, 4}));
  EXPECT_EQ(bits(editor_.growthMatrix), (Anchors{0}));
}

TEST_F(GrowthDependenciesTest, AnAutomaticWidthBlockCountsAsGrownToItsLimit) {
  FEDMerge* block = growing({0, 2, 5, 3}, 0);
  item(kKindField, {12, 4, 15, 5}, 2);
  compute(3);
  EXPECT_FALSE(HasAnchorBit(block->pushSet, 2));
  block->mergeFlags |= kMergeAutomaticWidth;
  block->workValue = 20;
  compute(3);
  EXPECT_TRUE(HasAnchorBit(block->pushSet, 2));
  EXPECT_EQ(block->position, (CellRect{0, 2, 5, 3}));
}

TEST_F(GrowthDependenciesTest, TheRecordRendererMovesTheItemsTheSetsName) {
  FEDMerge* block = growing({0, 2, 10, 4}, 0);
  item(kKindField, {0, 4, 10, 5}, 2);
  item(kKindField, {0, 6, 10, 7}, 3);
  item(kKindField, {20, 1, 30, 2}, 4);
  constexpr int32_t kAnchors = 5;
  compute(kAnchors);

  // The '>' item: N, K, the row size, the growing block's top anchor, then
  // the editor's set and the block's.
  const uint16_t rowBytes = kAnchors / 8 + 1;
  ASSERT_EQ(editor_.growthMatrix.size(), rowBytes);
  ASSERT_EQ(block->pushSet.size(), rowBytes);
  const std::vector<uint8_t> blob = formats_test::LayoutBlob(60, 20, [&](BlobWriter* w) {
    w->put8(format_blob::kGrowthItemTag);
    w->put8(0);
    w->put16(uint16_t(format_blob::GrowthLayoutItem::kFixedLength + 2 + 2 * rowBytes));
    w->put16(kAnchors);
    w->put16(1);
    w->put16(rowBytes);
    w->put16(uint16_t(block->saveIndex));
    w->putBytes(editor_.growthMatrix.data(), rowBytes);
    w->putBytes(block->pushSet.data(), rowBytes);
  });
  std::unique_ptr<formats::Format, void (*)(formats::Format*)> layout(
      formats::Format::create(nullptr, u"Growth"), [](formats::Format* f) { f->release(); });
  ASSERT_NE(layout, nullptr);
  ASSERT_EQ(formats::ReadFormatBlob(layout.get(), blob.data(), blob.size()), kStatusOk);
  formats::GrowthRecord* record =
      formats::GrowthCache::makeUnmeasured(nullptr, editor_.fontSet, layout.get(), 400);
  ASSERT_NE(record, nullptr);
  formats::GrowthCache::setGrowth(record, 1, 3);
  // The block's top and the field beside it stay; its bottom, the two
  // fields below it and the end of the body move down by its growth.
  const int32_t expected[] = {0, 3, 3, 3, 0, 3};
  for (int p = 0; p <= kAnchors; ++p)
    EXPECT_EQ(formats::GrowthCache::shift(record, p), expected[p]) << p;
  formats::GrowthCache::discard(nullptr, nullptr);
}

}  // namespace
}  // namespace norvane::designer
