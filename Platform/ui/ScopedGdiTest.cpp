/*
 * Checks the scoped owners against real drawing handles: that leaving a scope puts the replaced
 * object back and deletes the created one, and that selecting 0 changes nothing.
 */
#include "Platform/ui/ScopedGdi.h"

#include <gtest/gtest.h>

#include "Platform/ui/UiTestSupport.h"

namespace norvane {
namespace {

// Draws with a red pen on dc, leaving early when asked: the pen is
// unselected and deleted on either road.
GdiHandle DrawWithRedPen(DcHandle dc, bool leaveEarly) {
  // Destructors run in reverse order, so selected puts the old pen back before pen deletes the red
  // one.
  ScopedGdiObject pen(CreatePen(0, 1, Rgb(255, 0, 0)));
  ScopedSelect selected(dc, pen.get());
  EXPECT_EQ(GetCurrentObject(dc, kObjPen), pen.get());
  // The handle's value is copied out before the destructors run; the caller may use it just to ask
  // whether the object still exists.
  if (leaveEarly) return pen.get();
  MoveToEx(dc, 0, 0, nullptr);
  LineTo(dc, 4, 4);
  return pen.get();
}

TEST(ScopedGdi, ASelectionIsUndoneAndItsObjectDeletedOnEveryRoadOut) {
  ui_test::EnsureUiThread();
  ScopedWindowDc screen(0);
  ASSERT_TRUE(screen);
  ScopedMemoryDc dc(screen.get());
  ASSERT_TRUE(dc);
  ScopedGdiObject bitmap(CreateCompatibleBitmap(screen.get(), 8, 8));
  ScopedSelect drawnOn(dc.get(), bitmap.get());
  const GdiHandle originalPen = GetCurrentObject(dc.get(), kObjPen);
  for (bool leaveEarly : {false, true}) {
    SCOPED_TRACE(leaveEarly ? "early return" : "to the end");
    const GdiHandle pen = DrawWithRedPen(dc.get(), leaveEarly);
    EXPECT_EQ(GetCurrentObject(dc.get(), kObjPen), originalPen);
    // Type 0 means the handle no longer names an object.
    EXPECT_EQ(GetObjectType(pen), 0);
  }
}

TEST(ScopedGdi, NothingIsSelectedForAnObjectThatCouldNotBeMade) {
  ui_test::EnsureUiThread();
  ScopedMemoryDc dc(0);
  const GdiHandle originalBrush = GetCurrentObject(dc.get(), kObjBrush);
  {
    // The inner scope ends the selection before the brush is compared, so the destructor is tested
    // as well.
    ScopedSelect none(dc.get(), 0);
    EXPECT_EQ(none.previous(), 0u);
  }
  EXPECT_EQ(GetCurrentObject(dc.get(), kObjBrush), originalBrush);
}

}  // namespace
}  // namespace norvane
