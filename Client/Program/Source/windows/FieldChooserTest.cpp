/*
 * Creates the field chooser inside a real parent window, feeds it messages or typed characters,
 * then compares the field number, the combo's text and the notification codes the parent heard.
 * The window procedures below can reach only globals, so they record into two shared vectors that
 * SetUp empties before each test. The expected numbers rest on the fixture's name list, where
 * title, colour and notes are fields 1, 2 and 3. A second fixture puts its own frame and two
 * target windows into the shared frame state, so a pick begun by the button can be steered by
 * direct mouse and key calls and the state put back afterwards.
 */
#include "Client/Program/Source/windows/FieldChooser.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "Client/Program/Source/formats/FaceTestSupport.h"
#include "Client/Program/Source/formats/FormatsTestSupport.h"
#include "Client/Program/Source/frame/FrameWindow.h"
#include "Client/Program/Source/ui/ControlClasses.h"
#include "Client/Program/Source/windows/FieldPick.h"
#include "Client/Program/Source/windows/PrivateMessages.h"
#include "Components/qorv3msg/StringIds.h"
#include "Platform/core/MessageLoop.h"
#include "Platform/ui/ComboTrailingText.h"
#include "Platform/ui/MessageBox.h"
#include "Platform/ui/UiTestSupport.h"
#include "Platform/ui/UiWindow.h"
#include "Platform/ui/WindowPlacement.h"

namespace norvane::windows {
namespace {

constexpr const char* kChooserParentClass = "ChooserTestParent";
constexpr const char* kChooserTargetClass = "ChooserTestTarget";
// Given to the control as its child identifier in make() and looked for again by the parent
// procedure, so both must use this one value.
constexpr int kChooserId = 7;

// What the parent heard: notification codes from the control, in order.
std::vector<std::uint32_t> g_chooserCodes;
// Messages to the status window: (message, wParam).
std::vector<std::pair<std::uint32_t, WParam>> g_statusLines;

// Serves both the dialog that holds the control and the frame of the picking tests, which is also
// their status window. Recording does not consume a message: each still goes on to DefWindowProc.
LResult chooserParentProc(WindowHandle window, std::uint32_t message, WParam wParam,
                          LParam lParam) {
  // The low word is the identifier of the sending control and the high word its notification code,
  // so commands from other children are not recorded.
  if (message == kMsgCommand && LowWord(wParam) == static_cast<std::uint32_t>(kChooserId)) {
    g_chooserCodes.push_back(HighWord(wParam));
  }
  // A range test, so the pick's ending message is recorded only because its number lies between
  // these two.
  if (message >= kStatusPickBegins && message <= kStatusPickReason) {
    g_statusLines.emplace_back(message, wParam);
  }
  return DefWindowProc(window, message, wParam, lParam);
}

// A record window stand-in: answers "NorvaneFetch" of kind 4 with the
// field in its data slot and outlines a rectangle of its own.
LResult chooserTargetProc(WindowHandle window, std::uint32_t message, WParam wParam,
                          LParam lParam) {
  if (IsFetchMessage(message) && wParam == 4) {
    // The sender's own structure is filled in place: value1 takes the field, value2 the window
    // that answered.
    auto* query = reinterpret_cast<LinkQuery*>(lParam);
    // Slot 0 is set by the picking fixture, so the whole window stands for one field wherever the
    // cursor is within it.
    query->value1 = GetWindowData(window, 0);
    query->value2 = static_cast<std::intptr_t>(window);
    const Rect outline{10, 10, 60, 30};
    SetPickOutline(window, static_cast<int>(query->value1), &outline);
    return 0;
  }
  return DefWindowProc(window, message, wParam, lParam);
}

// Sends the characters to the inner combo box, where a user's typing would land. SendMessage
// returns only after each one is handled, so a test can check the result at once.
void TypeInto(WindowHandle chooser, std::u16string_view text) {
  const WindowHandle combo = GetDlgItem(chooser, kChooserComboItem);
  for (char16_t c : text) SendMessage(combo, kMsgChar, c, 1);
}

class FieldChooser : public ::testing::Test {
 protected:
  void SetUp() override {
    ui_test::EnsureUiThread();
    RegisterClassOnce(WindowClass{kChooserParentClass, chooserParentProc, 1});
    RegisterClassOnce(WindowClass{kChooserTargetClass, chooserTargetProc, 1});
    ASSERT_EQ(RegisterToolkitControlClasses(), 1);
    ASSERT_EQ(RegisterFieldChooserClass(), 1);
    const char names[] = "**\0title\0colour\0notes\0";
    // The position of a name is its field number: "**" is 0, title 1, colour 2, notes 3. The
    // literal ends in a written zero and an implied one; taking 1 from sizeof leaves out the
    // implied one, so no empty fifth name is read.
    ASSERT_EQ(formats_test::ReadNamedFields(file_.get(), names, sizeof names - 1), kStatusOk);
    g_chooserCodes.clear();
    g_statusLines.clear();
    // Reading the beeps also empties the record, so beeps of an earlier test cannot show up in
    // this one.
    TakeRecordedBeeps();
    parent_ = CreateWindowEx(0, kChooserParentClass, "chooser", 0, 0, 0, 320, 120, 0, 0, nullptr);
    ShowWindow(parent_, kSwShow);
  }
  void TearDown() override {
    // Destroys the controls along with their parent. The fixture's file_ is released only after
    // TearDown, so no control outlives the format file it was given.
    DestroyWindow(parent_);
    ui_test::Pump();
  }
  // The style bits go in beside the ordinary child window bits. With a null file the control is
  // left without a source, for tests that set one themselves.
  WindowHandle make(std::uint32_t style, formats::FormatFile* file) {
    const WindowHandle chooser =
        CreateWindowEx(0, kFieldChooserClass, "", kWsChild | kWsVisible | style, 10, 10, 280, 24,
                       parent_, kChooserId, nullptr);
    if (chooser != 0 && file != nullptr) {
      // The 1 says that the pointer is a FormatFile; a Format needs 0. The pointer travels as a
      // bare integer, so nothing else tells the control which type it has.
      SendMessage(chooser, kChooserSetSource, reinterpret_cast<WParam>(file), 1);
      SendMessage(chooser, kChooserRefill, 1, 0);
    }
    return chooser;
  }
  static int field(WindowHandle chooser) {
    return static_cast<int>(SendMessage(chooser, kChooserGetField, 0, 0));
  }
  static std::u16string text(WindowHandle chooser) {
    return GetWindowText(GetDlgItem(chooser, kChooserComboItem));
  }
  formats_test::FileRef file_{formats::FormatFile::create()};
  WindowHandle parent_ = 0;
};

TEST_F(FieldChooser, TypingTakesTheNamedFieldAndTheTerminatorNeedsOne) {
  const WindowHandle chooser = make(0, file_.get());
  ASSERT_NE(chooser, 0u);
  EXPECT_EQ(field(chooser), kChooserNoField);
  EXPECT_NE(GetDlgItem(chooser, kChooserButtonItem), 0u) << "the pick button";

  TypeInto(chooser, u"/");
  EXPECT_EQ(TakeRecordedBeeps(), std::vector<std::uint32_t>{0xFFFFFFFFu}) << "no field yet";
  EXPECT_EQ(text(chooser), u"") << "the terminator is swallowed";
  EXPECT_EQ(SendMessage(chooser, kChooserGetTerminator, 0, 0), 0);

  // Five of the six letters name no field, so a prefix is not enough. The number stays at
  // kChooserNoField throughout, hence no notification.
  TypeInto(chooser, u"colou");
  EXPECT_EQ(field(chooser), kChooserNoField);
  EXPECT_TRUE(g_chooserCodes.empty()) << "no change while no field is named";
  // The sixth letter completes the name: one notification for the whole word, not one for each
  // key.
  TypeInto(chooser, u"r");
  EXPECT_EQ(field(chooser), 2);
  EXPECT_EQ(g_chooserCodes, std::vector<std::uint32_t>{kChooserFieldChanged});

  g_chooserCodes.clear();
  // Now that a field is chosen the terminator is kept for kChooserGetTerminator and reported to
  // the parent, but still stays out of the text.
  TypeInto(chooser, u"\\");
  EXPECT_EQ(SendMessage(chooser, kChooserGetTerminator, 0, 0), '\\');
  EXPECT_EQ(g_chooserCodes, std::vector<std::uint32_t>{kChooserTerminatorTyped});
  EXPECT_EQ(text(chooser), u"colour");
  EXPECT_TRUE(TakeRecordedBeeps().empty());

  // A blank is typed as an underscore.
  TypeInto(chooser, u" x");
  EXPECT_EQ(text(chooser), u"colour_x");
  // The longer text names no field, so the earlier choice of colour is dropped rather than kept.
  EXPECT_EQ(field(chooser), kChooserNoField);
}

TEST_F(FieldChooser, StylesDecideWhichNamesAreFields) {
  formats_test::FormatRef layout{formats::Format::create(file_.get(), u"Card")};
  formats_test::LayoutWriter writer(20, 1);
  // The layout shows title only. Colour is in the format file but not in the layout, which is the
  // difference kChooserShownOnly has to notice.
  writer.field(1, 0, 0, 20, 1);
  const auto blob = writer.blob();
  ASSERT_EQ(formats::ReadFormatBlob(layout.get(), blob.data(), blob.size()), kStatusOk);

  struct Case {
    std::uint32_t style;
    bool layoutSource;
    const char* name;
    int field;
  };
  // Blanks alone count as the empty entry, but only where the style allows one. TITLE finds title,
  // so case does not matter. "**" is field 0 unless kChooserNoExtraText shuts it out.
  const Case cases[] = {
      {0, false, "", kChooserNoField},
      {kChooserAllowEmpty, false, "", kChooserEmptyEntry},
      {kChooserAllowEmpty, false, "   ", kChooserEmptyEntry},
      {0, false, "**", 0},
      {kChooserNoExtraText, false, "**", kChooserNoField},
      {kChooserNoExtraText, false, "TITLE", 1},
      {0, true, "colour", 2},
      {kChooserShownOnly, true, "colour", kChooserNoField},
      {kChooserShownOnly, true, "title", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " style " + std::to_string(c.style));
    // A new control for each case, so neither the style nor the chosen field carries over from the
    // one before.
    const WindowHandle chooser = make(c.style, nullptr);
    ASSERT_NE(chooser, 0u);
    if (c.layoutSource) {
      SendMessage(chooser, kChooserSetSource, reinterpret_cast<WParam>(layout.get()), 0);
    } else {
      SendMessage(chooser, kChooserSetSource, reinterpret_cast<WParam>(file_.get()), 1);
    }
    // Starts each case from field 1, so that a change can be told from none. The codes this causes
    // are cleared before the name is sent.
    SendMessage(chooser, kChooserSetField, 1, 0);
    g_chooserCodes.clear();
    SendMessage(chooser, kChooserTypeName, 0, reinterpret_cast<LParam>(c.name));
    EXPECT_EQ(field(chooser), c.field);
    // Naming the field already chosen is no change: "TITLE" goes from 1 to 1 and reports nothing,
    // while "colour" goes from 1 to 2 and reports once.
    const std::vector<std::uint32_t> changed =
        c.field == 1 ? std::vector<std::uint32_t>{}
                     : std::vector<std::uint32_t>{kChooserFieldChanged};
    EXPECT_EQ(g_chooserCodes, changed);
    DestroyWindow(chooser);
  }
}

TEST_F(FieldChooser, TheListFollowsTheStyle) {
  const WindowHandle plain = make(0, file_.get());
  const WindowHandle picky =
      make(kChooserNoExtraText | kChooserAllowEmpty | kChooserNoButton, file_.get());
  auto entries = [](WindowHandle chooser) {
    const WindowHandle combo = GetDlgItem(chooser, kChooserComboItem);
    std::vector<std::u16string> out;
    const int count = static_cast<int>(SendMessage(combo, kCbGetCount, 0, 0));
    for (int i = 0; i < count; ++i) {
      // The message writes into the buffer without being told its size, so 64 units must be enough
      // for the longest entry; the longest here has six letters.
      char16_t buffer[64] = {};
      SendMessage(combo, kCbGetLbText, static_cast<WParam>(i), reinterpret_cast<LParam>(buffer));
      out.emplace_back(buffer);
    }
    return out;
  };
  // The format file's order puts field 0 last.
  EXPECT_EQ(entries(plain), (std::vector<std::u16string>{u"title", u"colour", u"notes", u"**"}));
  // The empty entry comes first and "**" is gone, so this list also has four entries.
  EXPECT_EQ(entries(picky), (std::vector<std::u16string>{u"", u"title", u"colour", u"notes"}));
  EXPECT_EQ(GetDlgItem(picky, kChooserButtonItem), 0u);
  // Adding a name by message must obey the style too: the count stays at 4 instead of growing to
  // 5.
  SendMessage(picky, kChooserAddName, 0, reinterpret_cast<LParam>("**"));
  EXPECT_EQ(entries(picky).size(), 4u) << "\"**\" is not listed under style 0x08";
}

TEST_F(FieldChooser, ALayoutListsTheFieldsItShows) {
  // Builds a layout over the fixture's format file that shows one field, so two layouts can differ
  // in what they show while sharing the file.
  auto layoutShowing = [&](int16_t shown) {
    formats_test::FormatRef layout{formats::Format::create(file_.get(), u"Card")};
    formats_test::LayoutWriter writer(20, 1);
    writer.field(shown, 0, 0, 20, 1);
    const auto blob = writer.blob();
    EXPECT_EQ(formats::ReadFormatBlob(layout.get(), blob.data(), blob.size()), kStatusOk);
    return layout;
  };
  formats_test::FormatRef titles = layoutShowing(1);
  formats_test::FormatRef notes = layoutShowing(3);
  const WindowHandle chooser = make(0, nullptr);
  const WindowHandle combo = GetDlgItem(chooser, kChooserComboItem);
  auto firstEntry = [&] {
    char16_t buffer[64] = {};
    SendMessage(combo, kCbGetLbText, 0, reinterpret_cast<LParam>(buffer));
    return std::u16string(buffer);
  };
  SendMessage(chooser, kChooserSetSource, reinterpret_cast<WParam>(titles.get()), 0);
  // A refill without force, unlike the one in make(), so it relies on the new source having marked
  // the list as out of date.
  SendMessage(chooser, kChooserRefill, 0, 0);
  EXPECT_EQ(SendMessage(combo, kCbGetCount, 0, 0), 1);
  EXPECT_EQ(firstEntry(), u"title");
  // The same format file: the list is marked all the same.
  SendMessage(chooser, kChooserSetSource, reinterpret_cast<WParam>(notes.get()), 0);
  // If only a change of format file marked the list, this unforced refill would leave "title"
  // standing here.
  SendMessage(chooser, kChooserRefill, 0, 0);
  EXPECT_EQ(SendMessage(combo, kCbGetCount, 0, 0), 1);
  EXPECT_EQ(firstEntry(), u"notes");
}

TEST_F(FieldChooser, AnotherFormatFileKeepsTheFieldByName) {
  formats_test::FileRef moved{formats::FormatFile::create()};
  // Here notes is 1, extra 2 and colour 3. Keeping the number 2 across the change would turn
  // colour into extra, so the control has to look the name up again.
  const char movedNames[] = "**\0notes\0extra\0colour\0";
  ASSERT_EQ(formats_test::ReadNamedFields(moved.get(), movedNames, sizeof movedNames - 1),
            kStatusOk);
  formats_test::FileRef other{formats::FormatFile::create()};
  const char otherNames[] = "**\0name\0";
  ASSERT_EQ(formats_test::ReadNamedFields(other.get(), otherNames, sizeof otherNames - 1),
            kStatusOk);

  const WindowHandle chooser = make(0, file_.get());
  SendMessage(chooser, kChooserSetField, 2, 0);
  EXPECT_EQ(text(chooser), u"colour");
  EXPECT_EQ(field(chooser), 2);

  SendMessage(chooser, kChooserSetSource, reinterpret_cast<WParam>(moved.get()), 1);
  EXPECT_EQ(field(chooser), 3) << "colour is field 3 there";
  // This file has no colour at all, so the choice is lost.
  SendMessage(chooser, kChooserSetSource, reinterpret_cast<WParam>(other.get()), 1);
  EXPECT_EQ(field(chooser), kChooserNoField);

  // Set and read back; a negative field shows no name.
  SendMessage(chooser, kChooserSetField, 1, 0);
  EXPECT_EQ(field(chooser), 1);
  EXPECT_EQ(text(chooser), u"name");
  // The -1 is widened to the unsigned WParam and has to come back from the control as -1.
  SendMessage(chooser, kChooserSetField, static_cast<WParam>(-1), 0);
  EXPECT_EQ(field(chooser), kChooserNoField);
  EXPECT_EQ(text(chooser), u"");
}

TEST_F(FieldChooser, DescriptionsBehindTheTypedText) {
  const WindowHandle chooser = make(kChooserAllowEmpty, file_.get());
  SendMessage(chooser, kChooserSetField, 0, 0);
  EXPECT_EQ(FieldChooserDescription(chooser), u"(extra text)");
  SendMessage(chooser, kChooserTypeName, 0, reinterpret_cast<LParam>(""));
  ASSERT_EQ(field(chooser), kChooserEmptyEntry);
  EXPECT_EQ(FieldChooserDescription(chooser), u"(to search all fields, leave this blank)");
  // The first argument is the text in the list, the second the description. Both are given the
  // same string here, and only the description is checked.
  EXPECT_EQ(SendMessage(chooser, kChooserSetEmptyTexts, IDS_NATIVE_FORMAT, IDS_NATIVE_FORMAT), 1);
  EXPECT_EQ(FieldChooserDescription(chooser), u"((native))");
  // Replaces the low style byte and so clears kChooserAllowEmpty. The text is still blank, but a
  // blank no longer stands for an entry that has a description.
  SendMessage(chooser, kChooserSetStyleByte, 0, 0);
  EXPECT_EQ(FieldChooserDescription(chooser), u"") << "no empty entry without style 0x01";
}

TEST_F(FieldChooser, TheDescriptionIsDrawnBehindTheTypedName) {
  const WindowHandle chooser = make(0, file_.get());
  const WindowHandle combo = GetDlgItem(chooser, kChooserComboItem);
  SendMessage(chooser, kChooserSetField, 0, 0);
  int x = 0;
  EXPECT_EQ(ComboTrailingText(combo, &x), u"(extra text)");
  EXPECT_GT(x, 0);
  // The added letter makes the text name no field, so the trailing text goes and its position is
  // given as -1.
  TypeInto(chooser, u"x");
  EXPECT_EQ(ComboTrailingText(combo, &x), u"") << "no field, nothing behind";
  EXPECT_EQ(x, -1);
}

// Two record windows side by side in the top of the frame; the dialog holds the
// control. A pick begun by the button points at each, then ends.
class FieldPicking : public FieldChooser {
 protected:
  void SetUp() override {
    // Has to come first: it registers the window classes that the frame and the targets are
    // created from.
    FieldChooser::SetUp();
    frame_ = CreateWindowEx(0, kChooserParentClass, "frame", 0, 0, 200, 400, 200, 0, 0, nullptr);
    ShowWindow(frame_, kSwShow);
    // Each target is 200 wide and 150 high in a frame 200 high, which leaves a strip at the bottom
    // that belongs to the frame alone.
    left_ = CreateWindowEx(0, kChooserTargetClass, "left", kWsChild | kWsVisible, 0, 0, 200, 150,
                           frame_, 1, nullptr);
    right_ = CreateWindowEx(0, kChooserTargetClass, "right", kWsChild | kWsVisible, 200, 0, 200,
                            150, frame_, 2, nullptr);
    // Picking in the left window gives title (1), in the right one notes (3).
    SetWindowData(left_, 0, 1);
    SetWindowData(right_, 0, 3);
    // The frame state is shared by the whole program, so it is copied before the four members
    // below are replaced.
    saved_ = TheFrame();
    TheFrame().frameWindow = frame_;
    // The frame doubles as status window, so its procedure records the pick's status messages.
    TheFrame().statusWindow = frame_;
    TheFrame().mdiClient = 0;
    TheFrame().activeChild = left_;
    ui_test::Pump();
  }
  void TearDown() override {
    // Ends a pick that a failed assertion may have left running, before the windows it works with
    // are destroyed.
    EndFieldPick();
    // Puts back just the members SetUp replaced, and does so before the frame is destroyed so that
    // the shared state does not go on naming a dead window.
    TheFrame().frameWindow = saved_.frameWindow;
    TheFrame().statusWindow = saved_.statusWindow;
    TheFrame().mdiClient = saved_.mdiClient;
    TheFrame().activeChild = saved_.activeChild;
    DestroyWindow(frame_);
    FieldChooser::TearDown();
  }
  // Sends the WM_COMMAND that the button itself would send when clicked: identifier and code in
  // wParam, the button's handle in lParam.
  void pressPick(WindowHandle chooser) {
    SendMessage(chooser, kMsgCommand, MakeWParam(kChooserButtonItem, kBnClicked),
                static_cast<LParam>(GetDlgItem(chooser, kChooserButtonItem)));
  }
  // Looks at the dialog holding the control, not at the frame. Either minimized state counts,
  // whether or not the window was activated.
  bool dialogMinimized() const {
    WindowPlacement placement;
    GetWindowPlacement(parent_, &placement);
    return placement.showCommand == static_cast<std::uint32_t>(kSwShowMinimized) ||
           placement.showCommand == static_cast<std::uint32_t>(kSwShowMinNoActive);
  }
  FrameState saved_;
  WindowHandle frame_ = 0;
  WindowHandle left_ = 0;
  WindowHandle right_ = 0;
};

TEST_F(FieldPicking, TheOutlineFollowsTheCursorAndEscapeSendsNothing) {
  const WindowHandle chooser = make(0, file_.get());
  pressPick(chooser);
  ASSERT_TRUE(FieldPickActive());
  // With the frame holding the capture, mouse input reaches it even while the cursor is over
  // another window of the program.
  EXPECT_EQ(GetCapture(), frame_);
  ASSERT_FALSE(g_statusLines.empty());
  EXPECT_EQ(g_statusLines.front(), std::make_pair(kStatusPickBegins, WParam{904}));

  Rect outline;
  // x = 50 falls in the left target and x = 250 below in the right one, whose left edge is at 200.
  // The outline's 10 is the one the target sets.
  PickModeMouse(kMsgMouseMove, Point{50, 50});
  EXPECT_EQ(PickOutlineWindow(&outline), left_);
  EXPECT_EQ(outline.left, 10);
  EXPECT_EQ(FieldPickData().value1, 1);
  EXPECT_EQ(g_statusLines.back(), std::make_pair(kStatusPickReason, WParam{0}));
  PickModeMouse(kMsgMouseMove, Point{250, 50});
  EXPECT_EQ(PickOutlineWindow(&outline), right_);
  EXPECT_EQ(FieldPickData().value1, 3);

  g_chooserCodes.clear();
  // An ordinary key is not taken by the pick; Escape is taken and ends it.
  EXPECT_FALSE(PickModeKey('a'));
  EXPECT_TRUE(PickModeKey(27));
  EXPECT_FALSE(FieldPickActive());
  EXPECT_EQ(PickOutlineWindow(nullptr), 0u) << "the outline goes";
  EXPECT_EQ(GetCapture(), 0u);
  EXPECT_FALSE(dialogMinimized());
  EXPECT_TRUE(g_chooserCodes.empty()) << "no completion";
  EXPECT_EQ(field(chooser), kChooserNoField);
  EXPECT_EQ(g_statusLines.back(), std::make_pair(kStatusPickEnds, WParam{0}));
}

TEST_F(FieldPicking, AClickTakesThePickedField) {
  const WindowHandle chooser = make(0, file_.get());
  pressPick(chooser);
  PickModeMouse(kMsgMouseMove, Point{250, 50});
  PickModeMouse(kMsgLButtonDown, Point{250, 50});
  EXPECT_FALSE(FieldPickActive());
  EXPECT_EQ(field(chooser), 3);
  EXPECT_EQ(text(chooser), u"notes");
  // The change is reported before the pick, so a parent acting on kChooserFieldPicked can already
  // read the new field.
  EXPECT_EQ(g_chooserCodes,
            (std::vector<std::uint32_t>{kChooserFieldChanged, kChooserFieldPicked}));
  EXPECT_FALSE(dialogMinimized());
}

TEST_F(FieldPicking, NothingUnderTheCursorIsReasonTwentyTwoAndEnterBeeps) {
  const WindowHandle chooser = make(0, file_.get());
  // Over the frame itself the remembered active child is asked: none here.
  TheFrame().activeChild = 0;
  pressPick(chooser);
  // y = 180 is below the targets, which end at 150, so the point is over the frame itself.
  PickModeMouse(kMsgMouseMove, Point{100, 180});
  EXPECT_EQ(FieldPickData().status, kPickNothingThere);
  EXPECT_EQ(g_statusLines.back(), std::make_pair(kStatusPickReason, WParam{22}));
  TakeRecordedBeeps();
  // Enter is taken although there is nothing to accept: it beeps and the pick goes on.
  EXPECT_TRUE(PickModeKey(13));
  EXPECT_TRUE(FieldPickActive()) << "Enter with nothing picked";
  EXPECT_EQ(TakeRecordedBeeps(), std::vector<std::uint32_t>{1});
  // Over the left target there is a field, so the same key now completes the pick with field 1.
  PickModeMouse(kMsgMouseMove, Point{50, 50});
  EXPECT_TRUE(PickModeKey(13));
  EXPECT_FALSE(FieldPickActive());
  EXPECT_EQ(field(chooser), 1);
}

TEST_F(FieldPicking, AnyWindowStyleAdoptsThePickedWindowFirst) {
  const WindowHandle chooser = make(kChooserAnyWindow, file_.get());
  // The targets here answer kind 4 only; the control asks with kind 11
  // under this style, so the pick is completed by hand.
  pressPick(chooser);
  ASSERT_TRUE(FieldPickActive());
  // Ends the pick without a completion, so the codes checked below come only from the message sent
  // by hand.
  EndFieldPick();
  g_chooserCodes.clear();
  LinkQuery picked;
  picked.value1 = 2;
  picked.value2 = static_cast<std::intptr_t>(right_);
  // The completion arrives as a command whose lParam points at the result. A local is enough,
  // because SendMessage returns after the control has dealt with it.
  SendMessage(chooser, kMsgCommand, kChooserPickDone, reinterpret_cast<LParam>(&picked));
  // The adopted format is reported first, so the parent hears of it before it hears of a field
  // number that belongs to it.
  EXPECT_EQ(g_chooserCodes, (std::vector<std::uint32_t>{kChooserAdoptedFormat, kChooserFieldChanged,
                                                        kChooserFieldPicked}));
  EXPECT_EQ(static_cast<WindowHandle>(SendMessage(chooser, kChooserGetWindow, 0, 0)), right_);
  EXPECT_EQ(field(chooser), 2);
}

}  // namespace
}  // namespace norvane::windows
