#include "Client/Program/Source/windows/PictureButtonPresses.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Client/Program/Source/formats/FaceGeometry.h"
#include "Client/Program/Source/formats/ModeUpdates.h"
#include "Client/Program/Source/formats/PictureButtons.h"
#include "Client/Program/Source/seams/NeighbourService.h"
#include "Client/Program/Source/seams/ScriptingServices.h"
#include "Client/Program/Source/windows/EditRecordTestSupport.h"
#include "Client/Program/Source/windows/PageGeometry.h"
#include "Client/Program/Source/windows/PagePaint.h"
#include "Client/Program/Source/windows/RecordWindowInput.h"
#include "Engine/storage/shared/BlobItemLayouts.h"
#include "Platform/core/Utf16Text.h"
#include "Platform/ui/MessageBox.h"
#include "Platform/ui/UiTestSupport.h"
#include "Platform/ui/UiWindow.h"

namespace norvane::windows::edit_test {
namespace {

// What the buttons asked the scripting family to play.
class PlayedMacros : public Recording<ScriptingServices> {
 public:
  void playMacroByName(const std::u16string& name, WindowHandle, int location, int flags) override {
    played.push_back("name " + Utf16ToUtf8(name) + " " + std::to_string(location) + " " +
                     std::to_string(flags));
  }
  int playMacroText(const std::u16string& text, WindowHandle, int flags) override {
    played.push_back("text " + Utf16ToUtf8(text) + " " + std::to_string(flags));
    return 1;
  }
  bool macroWaitsOnFrameThread() override { return waiting; }
  std::vector<std::string> played;
  bool waiting = false;
};

// The record window's card with field 2 and the picture buttons 7 (cells
// 12,2 to 16,4) and 8 (cells 12,5 to 16,7), their flags and texts as given.
class PressingPictureButtons : public EditingARecord {
 protected:
  void SetUp() override {
    EditingARecord::SetUp();
    previous_ = &TheRecordInputParts();
    InstallPictureButtons();
  }
  void TearDown() override {
    InstallRecordInputParts(previous_ == &TheRecordInputParts() ? nullptr : previous_);
    EditingARecord::TearDown();
  }
  // Builds the layout, loads it and gives it to the window. A button's texts are stored as one run
  // of bytes, each text ended by a zero. Callers therefore pass a length: std::string("Other\0",
  // 6) keeps the five letters and the zero, while a plain literal would stop before the zero.
  void buttons(std::uint8_t flags7, const std::string& texts7, std::uint8_t flags8 = 0x08,
               const std::string& texts8 = std::string("Other\0", 6)) {
    formats_test::LayoutWriter writer(20, 8);
    writer.field(2, 1, 0, 11, 1);
    const auto button = [&](int id, std::uint8_t flags, int top, const std::string& texts) {
      writer.raw([=](BlobWriter* w) {
        w->put8(format_blob::kPictureItemTag);
        w->put8(flags);
        w->put16(
            static_cast<uint16_t>(format_blob::PictureLayoutItem::kFixedLength + texts.size()));
        w->put16(0);
        w->put16(static_cast<uint16_t>(id));
        for (int v : {12, top, 16, top + 2}) w->put16(static_cast<uint16_t>(v));
        w->putZeros(6);
        w->put16(static_cast<uint16_t>(texts.size()));
        w->putBytes(reinterpret_cast<const uint8_t*>(texts.data()), texts.size());
      });
    };
    button(7, flags7, 2, texts7);
    button(8, flags8, 5, texts8);
    layout_.reset(load(writer));
    data->setFormat(layout_.get());
  }
  // A point of the front pane over the button, found by asking.
  Point over(int id) {
    // The scan goes in steps of 5 pixels, so a button smaller than that could be missed. Rows are
    // tried from the top, so the point found lies near the button's upper edge.
    for (int y = 0; y < 400; y += 5) {
      for (int x = 0; x < 400; x += 5) {
        std::uint32_t flags = 0;
        if (TheRecordInputParts().buttonAt(data, Point{x, y}, &flags) == id) return Point{x, y};
      }
    }
    ADD_FAILURE() << "button " << id << " is nowhere";
    return Point{};
  }
  // Pressed at one point, released at another: whether a press was
  // released.
  bool click(int id, Point down, Point up) {
    std::uint32_t flags = 0;
    // Needed for more than the check: buttonAt remembers the slot that pressButton then stores in
    // the press.
    EXPECT_EQ(TheRecordInputParts().buttonAt(data, down, &flags), id);
    TheRecordInputParts().pressButton(data, id);
    EXPECT_EQ(PageCurrentPressedButton(data, CurrentButtonPress().slot), id)
        << "the slot's face draws it pressed";
    // True wherever the point lies, because following looks at the window and not at the point.
    EXPECT_TRUE(TheRecordInputParts().followButton(data, up)) << "the press holds the mouse";
    return TheRecordInputParts().releaseButton(data, up);
  }
  RecordInputParts* previous_ = nullptr;
};

// Button 7 is released over button 8, over itself, and over itself while a macro waits.
// releaseButton returns true in all three cases, as it reports that a press ended, not that an
// action ran.
TEST_F(PressingPictureButtons, AReleaseOverTheButtonRunsItOnceAndOneElsewhereNothing) {
  PlayedMacros scripting;
  ScopedNeighbour<ScriptingServices> installed(&scripting);
  buttons(0x28, std::string("Macro one\0", 10));
  const Point seven = over(7);
  const Point eight = over(8);
  std::uint32_t flags = 0;
  EXPECT_EQ(TheRecordInputParts().buttonAt(data, Point{395, 395}, &flags), -1);

  EXPECT_TRUE(click(7, seven, eight)) << "released over another button";
  EXPECT_TRUE(scripting.played.empty());
  EXPECT_EQ(PageCurrentPressedButton(data, 0), kNoPressedButton);
  EXPECT_TRUE(click(7, seven, seven));
  // 3 is the location for the database's own macros, 32 the bit 0x20 taken from the flags 0x28.
  EXPECT_EQ(scripting.played, std::vector<std::string>{"name Macro one 3 32"});
  EXPECT_FALSE(TheRecordInputParts().releaseButton(data, seven)) << "nothing pressed any more";
  EXPECT_EQ(scripting.played.size(), 1u);

  (void)TakeRecordedBeeps();
  scripting.waiting = true;
  EXPECT_TRUE(click(7, seven, seven));
  EXPECT_EQ(scripting.played.size(), 1u) << "a macro waits: nothing runs";
  EXPECT_EQ(TakeRecordedBeeps(), std::vector<std::uint32_t>{kMbIconExclamation});
}

// Calls RunButtonAction directly, without a press. Flags 0x0B carry action 3, which matches
// neither the program case nor the DDE case and so plays a macro by name, like action 0.
TEST_F(PressingPictureButtons, EachActionGoesItsOwnWay) {
  PlayedMacros scripting;
  ScopedNeighbour<ScriptingServices> installed(&scripting);
  // In the program row the command line is split after the quoted name, and the quotes inside its
  // arguments are doubled for the macro text; 32 is the minimise bit of 0x29. The last row's text
  // is a lone zero, so the name is empty and the result 0.
  const struct {
    const char* name;
    std::uint8_t flags;
    std::string texts;
    int result;
    std::vector<std::string> played;
  } rows[] = {
      {"a macro, action 0", 0x08, std::string("Tidy\0", 5), 1, {"name Tidy 3 0"}},
      {"a macro, action 3", 0x0B, std::string("Tidy\0", 5), 1, {"name Tidy 3 0"}},
      {"a program, minimised",
       0x29,
       std::string("\"my tool\" -x \"y\"\0", 17),
       1,
       {"text Launch \"my tool\",\"-x \"\"y\"\"\",qvxWindowStateMinimize 32"}},
      {"a macro without a name", 0x08, std::string("\0", 1), 0, {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    scripting.played.clear();
    buttons(row.flags, row.texts);
    EXPECT_EQ(RunButtonAction(layout_.get(), 7, data->window), row.result);
    EXPECT_EQ(scripting.played, row.played);
  }
  scripting.played.clear();
  EXPECT_EQ(RunButtonAction(layout_.get(), -1, data->window), 0);
  EXPECT_EQ(RunButtonAction(nullptr, 7, data->window), 0);
  EXPECT_TRUE(scripting.played.empty());
}

// Button 7 can be pressed in browse mode only, 8 in both: only 7 looks
// different when the mode changes.
class RedrawingPictureButtons : public PressingPictureButtons {
 protected:
  void SetUp() override {
    PressingPictureButtons::SetUp();
    buttons(0x08, std::string("Seven\0", 6), 0x18, std::string("Eight\0", 6));
    ui_test::Pump();
    RecordWindowGetButtonRect(data->window, 0, 7, &seven_);
    RecordWindowGetButtonRect(data->window, 0, 8, &eight_);
    // An empty rectangle would equal an empty update area, and the tests below would pass with
    // nothing redrawn.
    ASSERT_NE(seven_, Rect{});
  }
  // What the front pane has to paint now; empty when nothing.
  Rect invalid() {
    // The update rectangle is the box around the whole invalid area, so an exact match with one
    // button shows that nothing outside it was invalidated.
    Rect area;
    if (!GetUpdateRect(data->hFront, &area)) return Rect{};
    return area;
  }
  // The smallest rectangle around both, gap included, as the update area reports it when two
  // buttons are invalid.
  static Rect Union(const Rect& a, const Rect& b) {
    return Rect{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                std::max(a.bottom, b.bottom)};
  }
  Rect seven_;
  Rect eight_;
};

TEST_F(RedrawingPictureButtons, EditModeStartingAndEndingRedrawsTheButtonsThatChangeAlone) {
  ASSERT_EQ(invalid(), Rect{}) << "everything painted before";
  edit();
  EXPECT_EQ(invalid(), seven_) << "not the whole pane";
  // Empties the update area, so that the next comparison sees just what leaving edit mode
  // invalidates.
  ui_test::Pump();
  PerWindow::leaveEditMode(data);
  EXPECT_EQ(invalid(), seven_);
}

TEST_F(RedrawingPictureButtons, APressAndItsReleaseRedrawTheButtonAlone) {
  const Point seven = over(7);
  std::uint32_t flags = 0;
  ASSERT_EQ(TheRecordInputParts().buttonAt(data, seven, &flags), 7);
  TheRecordInputParts().pressButton(data, 7);
  EXPECT_EQ(invalid(), seven_);
  ui_test::Pump();
  // over(8) asks buttonAt and so sets the remembered slot again; the release redraws the slot
  // stored in the press.
  EXPECT_TRUE(TheRecordInputParts().releaseButton(data, over(8)));
  EXPECT_EQ(invalid(), seven_) << "raised again when released elsewhere";
}

TEST_F(RedrawingPictureButtons, InvalidateButtonsTakesOneByItsIdOrThoseOfAMode) {
  // Button 8 works in both modes, so the second row expects 7 alone; the third expects the box
  // around both buttons.
  const struct {
    const char* what;
    int id;
    Rect expected;
  } rows[] = {
      {"by id", 8, eight_},
      {"not enabled in both modes", formats::kButtonsNotInBothModes, seven_},
      {"enabled in browse mode", formats::kButtonsInBrowseMode, Union(seven_, eight_)},
      {"an id no button has", 99, Rect{}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    ui_test::Pump();
    ASSERT_EQ(invalid(), Rect{});
    formats::ButtonInvalidation what;
    what.window = data->hFront;
    what.face = data->fontSet();
    what.format = layout_.get();
    what.band = formats::kBandBody;
    what.id = row.id;
    formats::InvalidateButtons(what);
    EXPECT_EQ(invalid(), row.expected);
  }
}

}  // namespace
}  // namespace norvane::windows::edit_test
