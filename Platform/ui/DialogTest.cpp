/*
 * Creates real dialogs, feeds them synthetic Qt key and mouse events, and compares the windows and
 * the messages their procedure got with what is expected. The usual path is open(), then input,
 * then Pump so that queued messages are handled, then the checks; a check made before Pump could
 * see the old state. The procedure is a plain function, so it reports through g_log, which points
 * at the running test's log. Modal tests cannot act from outside while the call blocks, so they
 * queue their input from kMsgInitDialog with a zero timer and guard the loop with a watchdog.
 */
#include "Platform/ui/Dialog.h"

#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QLineEdit>
#include <QTabBar>
#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <vector>

#include "Platform/core/MulDiv.h"
#include "Platform/ui/Keyboard.h"
#include "Platform/ui/MessageBox.h"
#include "Platform/ui/MessageHooks.h"
#include "Platform/ui/UiState.h"
#include "Platform/ui/UiTestSupport.h"
#include "Platform/ui/UiWidgets.h"

namespace norvane {
namespace {

using ui_test::FixtureDialog;
using ui_test::Pump;

// One kMsgCommand, split into its control id and notification code. The defaulted comparison lets
// tests search the log and compare whole sequences.
struct Command {
  uint32_t id;
  uint32_t code;
  bool operator==(const Command&) const = default;
};

struct DialogLog {
  std::vector<uint32_t> notifications;  // codes of kMsgNotify
  bool initDialog = false;
  LParam initParam = 0;
  std::vector<Command> commands;
  // The text of edit 102 read while its change is being reported. It shows that the edit already
  // holds the new text when the procedure hears of it; a later change overwrites it.
  std::u16string textAtChange;
};
// Set in SetUp and cleared in TearDown. fixtureProc uses it without a null check, so a dialog with
// that procedure must not get messages outside a running test.
DialogLog* g_log = nullptr;

// Records the messages the tests ask about and answers 1 for them; everything else gets 0, which
// marks it as not handled here.
intptr_t fixtureProc(WindowHandle dialog, uint32_t message, WParam wParam, LParam lParam) {
  if (message == kMsgInitDialog) {
    g_log->initDialog = true;
    g_log->initParam = lParam;
    return 1;
  }
  if (message == kMsgNotify) {
    g_log->notifications.push_back(reinterpret_cast<NotifyHeader*>(lParam)->code);
    return 1;
  }
  if (message == kMsgCommand) {
    Command c{LowWord(wParam), HighWord(wParam)};
    g_log->commands.push_back(c);
    if (c.code == kEnChange && c.id == 102) g_log->textAtChange = GetDlgItemText(dialog, 102);
    // Ends a modal dialog with the button's id as its result. It also runs for the modeless
    // dialogs from open(), and the Enter and Esc test goes on sending keys to such a dialog
    // afterwards.
    if (c.code == kBnClicked && (c.id == kIdOk || c.id == kIdCancel)) EndDialog(dialog, c.id);
    return 1;
  }
  return 0;
}

class DialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ui_test::EnsureUiThread();
    g_log = &log_;
  }
  void TearDown() override {
    // Modal tests leave dialog_ at 0, and a window may already be gone, so both are checked. The
    // window is destroyed and the queue pumped while g_log is still set, because either can still
    // call fixtureProc.
    if (dialog_ != 0 && IsWindow(dialog_)) DestroyWindow(dialog_);
    Pump();
    g_log = nullptr;
  }
  // The windres-compiled fixture.
  WindowHandle open() {
    std::string_view bytes = ui_test::CompiledDialog(ui_test::kFixtureDialog);
    // The 77 is the creation parameter; it comes back as lParam of kMsgInitDialog and ends up in
    // initParam.
    dialog_ = CreateDialogIndirect(bytes.data(), bytes.size(), 0, fixtureProc, 77);
    if (dialog_ != 0) {
      ShowWindow(dialog_, kSwShowNormal);
      // Gives the keyboard tests a known start: the Tab test expects its first step to leave 102.
      SetFocus(GetDlgItem(dialog_, 102));
    }
    return dialog_;
  }
  QWidget* item(int id) { return WidgetOfWindow(GetDlgItem(dialog_, id)); }
  // Sends the key to the widget with this id, whether or not it has the focus, and pumps at once.
  // Tests that need several keys waiting together call QTest directly instead.
  void key(int id, Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier) {
    QTest::keyClick(item(id), k, m);
    Pump(dialog_);
  }
  // Looks for the command anywhere in the log, ignoring order and repeats. Where exactly one
  // command is expected, a test clears the log and compares the whole vector.
  bool commanded(Command c) const {
    return std::find(log_.commands.begin(), log_.commands.end(), c) != log_.commands.end();
  }

  DialogLog log_;
  WindowHandle dialog_ = 0;
};

TEST_F(DialogTest, ControlsStandAtTheirDialogUnitRectanglesInTheTemplateFont) {
  ASSERT_NE(open(), 0u);
  // Base units of the template's font, measured as the dialog manager must.
  QFont font(QStringLiteral("DejaVu Sans"));
  // 8 * 96 / 72 is 10.67, rounded to 11.
  font.setPixelSize(11);  // 8 points at 96 pixels per inch
  QFontMetrics metrics(font);
  // The average letter width, rounded: the advance of all 52 letters is divided by 26, then halved
  // with 1 added. An advance of 364 gives 14, then 15 / 2 = 7.
  int baseX = (metrics.horizontalAdvance(
                   QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ")) /
                   26 +
               1) /
              2;
  int baseY = metrics.height();
  // With tiny base units many wrong conversions would still round to the right pixels, so a font
  // that measures too small stops the test here.
  ASSERT_GT(baseX, 3);
  ASSERT_GT(baseY, 8);
  // Converts to pixels rounding to nearest, with position and size rounded apart. With baseX 7, x
  // 66 and cx 50 give 116 + 88 = 204 as the right edge, while converting 66 + 50 = 116 in one go
  // would give 203.
  auto px = [&](int x, int y, int cx, int cy) {
    int l = (x * baseX + 2) / 4;
    int t = (y * baseY + 4) / 8;
    return Rect{l, t, l + (cx * baseX + 2) / 4, t + (cy * baseY + 4) / 8};
  };
  struct Row {
    int id;
    // Holds x, y, width and height in the four fields, not edges; px takes them in that order.
    Rect units;
  } rows[] = {{102, {50, 7, 120, 14}},
              {103, {50, 25, 120, 14}},
              {kIdOk, {66, 48, 50, 14}},
              {kIdCancel, {120, 48, 50, 14}}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.id);
    Rect got;
    ASSERT_TRUE(GetChildRect(GetDlgItem(dialog_, row.id), &got));
    EXPECT_EQ(got, px(row.units.left, row.units.top, row.units.right, row.units.bottom));
  }
  Rect client;
  ASSERT_TRUE(GetClientRect(dialog_, &client));
  EXPECT_EQ(client.width(), px(0, 0, 180, 70).width());
  // A rectangle of 4 by 8 units maps to the base units themselves with no rounding, so it checks
  // them directly.
  Rect mapped{0, 0, 4, 8};
  ASSERT_TRUE(MapDialogRect(dialog_, &mapped));
  EXPECT_EQ(mapped, (Rect{0, 0, baseX, baseY}));
}

TEST_F(DialogTest, ProcedureSeesInitDialogTypingAndTheClick) {
  ASSERT_NE(open(), 0u);
  EXPECT_TRUE(log_.initDialog);
  EXPECT_EQ(log_.initParam, 77);
  QTest::keyClicks(item(102), "ab");
  Pump(dialog_);
  EXPECT_EQ(GetDlgItemText(dialog_, 102), u"ab");
  EXPECT_TRUE(commanded({102, kEnChange}));
  // The log keeps the last change, so this is the text after the second letter, not "a".
  EXPECT_EQ(log_.textAtChange, u"ab");
  QTest::mouseClick(item(kIdOk), Qt::LeftButton);
  Pump(dialog_);
  EXPECT_TRUE(commanded({kIdOk, kBnClicked}));
}

TEST_F(DialogTest, TabFollowsTemplateOrderAndWraps) {
  ASSERT_NE(open(), 0u);
  // Starts at 103 because open() has put the focus on 102; the last entry is the wrap back to it.
  WindowHandle order[] = {GetDlgItem(dialog_, 103), GetDlgItem(dialog_, kIdOk),
                          GetDlgItem(dialog_, kIdCancel), GetDlgItem(dialog_, 102)};
  for (WindowHandle expected : order) {
    // The key goes to whatever has the focus now, so each step depends on the one before it.
    QTest::keyClick(WidgetOfWindow(GetFocus()), Qt::Key_Tab);
    Pump(dialog_);
    EXPECT_EQ(GetFocus(), expected);
  }
  // Qt reports Shift+Tab as its own key, Backtab. From the first edit it must wrap backwards to
  // Cancel.
  QTest::keyClick(WidgetOfWindow(GetFocus()), Qt::Key_Backtab, Qt::ShiftModifier);
  Pump(dialog_);
  EXPECT_EQ(GetFocus(), GetDlgItem(dialog_, kIdCancel));
  // No Tab reached an edit as text (the focus moving is told, no change).
  for (const Command& c : log_.commands) EXPECT_NE(c.code, kEnChange) << "edit " << c.id;
}

TEST_F(DialogTest, AltMnemonicFocusesTheLabelledEdit) {
  ASSERT_NE(open(), 0u);
  // Moves the focus away from 102 first, otherwise Alt+N would have nothing to show.
  SetFocus(GetDlgItem(dialog_, 103));
  key(103, Qt::Key_N, Qt::AltModifier);
  EXPECT_EQ(GetFocus(), GetDlgItem(dialog_, 102));
  key(102, Qt::Key_C, Qt::AltModifier);
  EXPECT_EQ(GetFocus(), GetDlgItem(dialog_, 103));
  EXPECT_EQ(GetDlgItemText(dialog_, 103), u"");  // the letter is no text
}

TEST_F(DialogTest, KeysThatCameBehindAMnemonicGoWhereItMovedTheFocus) {
  ASSERT_NE(open(), 0u);
  SetFocus(GetDlgItem(dialog_, 103));
  // All three come to the second edit before the queue is taken.
  QTest::keyClick(item(103), Qt::Key_N, Qt::AltModifier);
  // QTest hands these letters to 103's widget, and no Pump has run since Alt+N. They reach 102
  // only if a key's target is settled when the message is taken from the queue, not when Qt
  // delivers the event.
  QTest::keyClicks(item(103), "xy");
  Pump(dialog_);
  EXPECT_EQ(GetFocus(), GetDlgItem(dialog_, 102));
  EXPECT_EQ(GetDlgItemText(dialog_, 102), u"xy");
  EXPECT_EQ(GetDlgItemText(dialog_, 103), u"");
}

TEST_F(DialogTest, EnterPressesTheDefaultButtonAndEscGivesCancel) {
  ASSERT_NE(open(), 0u);
  key(102, Qt::Key_Return);
  EXPECT_TRUE(commanded({kIdOk, kBnClicked}));
  // Drops the OK click and whatever came with it, so that the next comparison can demand the
  // Cancel click and nothing else.
  log_.commands.clear();
  key(102, Qt::Key_Escape);
  EXPECT_EQ(log_.commands, (std::vector<Command>{{kIdCancel, kBnClicked}}));
  // With the default moved to Cancel, Enter in an edit presses Cancel.
  SendMessage(dialog_, kMsgDmSetDefId, kIdCancel, 0);
  // Cleared after the default was moved, so commands caused by that message do not count.
  log_.commands.clear();
  key(102, Qt::Key_Return);
  EXPECT_EQ(log_.commands, (std::vector<Command>{{kIdCancel, kBnClicked}}));
}

TEST_F(DialogTest, AGetMessageHookSwallowingAKeyKeepsItFromTheEdit) {
  ASSERT_NE(open(), 0u);
  // Static because a lambda that captures nothing, as a plain callback must be, can still reach it
  // to pass it to CallNextHook.
  static HookHandle hook = 0;
  hook = SetWindowsHook(kWhGetMessage, [](int code, WParam wParam, LParam lParam) -> LResult {
    auto* msg = reinterpret_cast<Msg*>(lParam);
    // Here wParam is a key code, not a character, so 'X' also matches a typed lower-case x.
    // Returning 1 swallows the key-down, and no letter may reach the edit from it: "xyx" leaves
    // "y".
    if (msg->message == kMsgKeyDown && msg->wParam == 'X') return 1;
    return CallNextHook(hook, code, wParam, lParam);
  });
  ASSERT_NE(hook, 0u);
  QTest::keyClicks(item(102), "xyx");
  Pump(dialog_);
  // Removed before the text is checked, so the hook does not outlive this test.
  EXPECT_TRUE(UnhookWindowsHook(hook));
  EXPECT_EQ(GetDlgItemText(dialog_, 102), u"y");
}

TEST_F(DialogTest, AModalDialogRunsItsOwnLoopUntilEndDialog) {
  ui_test::EnsureUiThread();
  std::string_view bytes = ui_test::CompiledDialog(ui_test::kFixtureDialog);
  static intptr_t (*typeAndClick)(WindowHandle, uint32_t, WParam, LParam) =
      [](WindowHandle dialog, uint32_t message, WParam wParam, LParam lParam) -> intptr_t {
    if (message == kMsgInitDialog) {
      // Runs once events are handled again, after this message has returned. Return then presses
      // the default button, and fixtureProc ends the dialog with kIdOk.
      QTimer::singleShot(0, [dialog] {
        QTest::keyClicks(WidgetOfWindow(GetDlgItem(dialog, 102)), "hi");
        QTest::keyClick(WidgetOfWindow(GetDlgItem(dialog, 102)), Qt::Key_Return);
      });
    }
    return fixtureProc(dialog, message, wParam, lParam);
  };
  QTimer watchdog;  // fails instead of hanging
  // Quitting the loop makes the modal call return, so a dialog that never closes shows up as a
  // wrong result after 20 seconds.
  QObject::connect(&watchdog, &QTimer::timeout, [] { PostQuitMessage(5); });
  watchdog.setSingleShot(true);
  watchdog.start(20000);
  intptr_t result = DialogBoxIndirect(bytes.data(), bytes.size(), 0, typeAndClick, 0);
  EXPECT_EQ(result, kIdOk);
  EXPECT_EQ(log_.textAtChange, u"hi");
}

TEST_F(DialogTest, EveryKindOfControlIsBuiltAndAnswersItsMessages) {
  // open() is not used, as it loads the other template and focuses 102. Storing the handle in
  // dialog_ still leaves the clean-up to TearDown.
  std::string_view bytes = ui_test::CompiledDialog(ui_test::kControlsDialog);
  dialog_ = CreateDialogIndirect(bytes.data(), bytes.size(), 0, fixtureProc, 0);
  ASSERT_NE(dialog_, 0u);
  ShowWindow(dialog_, kSwShowNormal);
  std::string name;
  ASSERT_TRUE(GetWindowClassName(GetDlgItem(dialog_, 206), &name));
  EXPECT_EQ(name, "SysTabControl32");
  WindowHandle list = GetDlgItem(dialog_, 204);
  // Adding a string answers its index. "Author" landing at 1 behind "Title" shows that this list
  // appends; a sorted one would put it at 0.
  EXPECT_EQ(SendMessage(list, kLbAddString, 0, reinterpret_cast<LParam>(u"Title")), 0);
  EXPECT_EQ(SendMessage(list, kLbAddString, 0, reinterpret_cast<LParam>(u"Author")), 1);
  EXPECT_EQ(SendMessage(list, kLbSetCurSel, 1, 0), 1);
  EXPECT_EQ(SendMessage(list, kLbGetCurSel, 0, 0), 1);
  WindowHandle combo = GetDlgItem(dialog_, 205);
  SendMessage(combo, kCbAddString, 0, reinterpret_cast<LParam>(u"Plain"));
  EXPECT_EQ(SendMessage(combo, kCbGetCount, 0, 0), 1);

  // Auto radio buttons of one group clear each other; a click notifies.
  WindowHandle ascending = GetDlgItem(dialog_, 202);
  WindowHandle descending = GetDlgItem(dialog_, 203);
  // This first click matters: without it the ascending button would be clear anyway, and the check
  // below would prove nothing.
  QTest::mouseClick(WidgetOfWindow(ascending), Qt::LeftButton);
  Pump(dialog_);
  QTest::mouseClick(WidgetOfWindow(descending), Qt::LeftButton);
  Pump(dialog_);
  EXPECT_EQ(SendMessage(ascending, kBmGetCheck, 0, 0), 0);
  EXPECT_EQ(SendMessage(descending, kBmGetCheck, 0, 0), 1);
  EXPECT_TRUE(commanded({203, kBnClicked}));
  // A click on a tab reports the change through kMsgNotify.
  WindowHandle tabs = GetDlgItem(dialog_, 206);
  TabItem first;
  first.text = u"&General";
  TabItem second;
  second.text = u"&Layout";
  EXPECT_EQ(SendMessage(tabs, kTcmInsertItem, 0, reinterpret_cast<LParam>(&first)), 0);
  EXPECT_EQ(SendMessage(tabs, kTcmInsertItem, 1, reinterpret_cast<LParam>(&second)), 1);
  // The first tab inserted becomes the current one without any click.
  EXPECT_EQ(SendMessage(tabs, kTcmGetCurSel, 0, 0), 0);
  auto* bar = qobject_cast<QTabBar*>(WidgetOfWindow(tabs));
  ASSERT_NE(bar, nullptr);
  // Aims at the middle of the second tab, as the bar itself lays it out.
  QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->tabRect(1).center());
  Pump(dialog_);
  EXPECT_EQ(SendMessage(tabs, kTcmGetCurSel, 0, 0), 1);
  // Compares the whole list, so inserting the tabs must have sent no notification and the click
  // exactly one.
  EXPECT_EQ(log_.notifications, std::vector<uint32_t>{kTcnSelChange});
  // Alt+S toggles the check box through its mnemonic.
  SetFocus(list);
  // The key goes to the list box, not the check box, so the mnemonic has to be looked up across
  // the dialog.
  QTest::keyClick(WidgetOfWindow(list), Qt::Key_S, Qt::AltModifier);
  Pump(dialog_);
  EXPECT_EQ(SendMessage(GetDlgItem(dialog_, 201), kBmGetCheck, 0, 0), 1);
}

TEST_F(DialogTest, ASortedListBoxPlacesEntriesInOrderAndGivesTheirTexts) {
  std::string_view bytes = ui_test::CompiledDialog(ui_test::kControlsDialog);
  dialog_ = CreateDialogIndirect(bytes.data(), bytes.size(), 0, fixtureProc, 0);
  ASSERT_NE(dialog_, 0u);
  // Made by hand to get kLbsSort. The dialog serves as its parent, and 300 is passed where a child
  // window takes its id.
  WindowHandle list =
      CreateWindowEx(0, "ListBox", "", kWsChild | kLbsSort, 0, 0, 100, 100, dialog_, 300, nullptr);
  ASSERT_NE(list, 0u);
  const struct {
    const char16_t* text;
    LResult at;
  } adds[] = {{u"mango", 0}, {u"Apple", 0}, {u"banana", 1}, {u"apple", 1}, {u"zest", 4}};
  for (const auto& add : adds) {
    EXPECT_EQ(SendMessage(list, kLbAddString, 0, reinterpret_cast<LParam>(add.text)), add.at);
  }
  const char16_t* order[] = {u"Apple", u"apple", u"banana", u"mango", u"zest"};
  for (int i = 0; i < 5; ++i) {
    // kLbGetText is given no buffer size, so the buffer must hold the longest entry and its zero;
    // "banana" needs 7 units.
    char16_t text[16] = {};
    EXPECT_EQ(SendMessage(list, kLbGetTextLen, i, 0),
              static_cast<LResult>(std::u16string_view(order[i]).size()));
    SendMessage(list, kLbGetText, i, reinterpret_cast<LParam>(text));
    EXPECT_EQ(std::u16string(text), order[i]);
  }
  char16_t none[4] = {};
  // With five entries, 5 is the first index past the end; -1 is no entry either.
  EXPECT_EQ(SendMessage(list, kLbGetText, 5, reinterpret_cast<LParam>(none)), kLbErr);
  EXPECT_EQ(SendMessage(list, kLbGetTextLen, -1, 0), kLbErr);
  SendMessage(list, kLbSetHorizontalExtent, 240, 0);
  EXPECT_EQ(SendMessage(list, kLbGetHorizontalExtent, 0, 0), 240);
  const int stops[] = {40, 120};
  // The 2 is the number of stops in the array.
  EXPECT_EQ(SendMessage(list, kLbSetTabStops, 2, reinterpret_cast<LParam>(stops)), 1);
}

// Hands every message to DefDlgProc, so a window of this class behaves as a dialog though its
// class has another name.
LResult ownDialogClassProc(WindowHandle window, uint32_t message, WParam wParam, LParam lParam) {
  return DefDlgProc(window, message, wParam, lParam);
}

TEST_F(DialogTest, DialogsAreDialogTypedAndCentredOnTheirOwnerUnlessTheyNameAPlace) {
  const WindowHandle owner =
      CreateWindowEx(0, "#32770", "Owner", kWsOverlapped | kWsCaption | kWsSysMenu, 120, 90, 600,
                     400, 0, 0, nullptr);
  ASSERT_NE(owner, 0u);
  ShowWindow(owner, kSwShowNormal);
  Pump();
  // Declared outside the loop so that the class is there when the second case names it.
  ui_test::ScopedWindowClass ownClass{WindowClass{"OwnDialogClass", ownDialogClassProc, 30}};
  QWidget* ownerWindow = WidgetOfWindow(owner)->window();
  // Taken from the frame, title bar and borders included, since the whole dialog is centred on the
  // whole owner.
  const QPoint ownerCentre = ownerWindow->frameGeometry().center();
  // One placement case. x and y are in dialog units, and a null windowClass leaves the template's
  // class unset. At 0, 0 the dialog is expected to be centred.
  struct Case {
    const char* what;
    std::uint32_t style;
    std::int16_t x, y;
    const char16_t* windowClass;
    bool centred;
    bool minimiseBox;
  };
  const std::uint32_t caption = kWsPopup | kWsCaption | kWsSysMenu | kDsModalFrame;
  const Case cases[] = {
      {"no place of its own", caption, 0, 0, nullptr, true, false},
      {"a class of its own", caption, 0, 0, u"OwnDialogClass", true, false},
      {"asks to be centred", caption | kDsCenter, 30, 20, nullptr, true, false},
      {"names its place", caption, 30, 20, nullptr, false, false},
      {"names a minimise box", caption | kWsMinimizeBox, 0, 0, nullptr, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DialogTemplate t;
    t.style = c.style;
    t.x = c.x;
    t.y = c.y;
    t.cx = 120;
    t.cy = 60;
    t.title = u"Placed";
    if (c.windowClass != nullptr) t.windowClass = ResourceId(std::u16string(c.windowClass));
    const WindowHandle dialog = CreateDialogFromTemplate(t, owner, fixtureProc, 0);
    ASSERT_NE(dialog, 0u);
    QWidget* widget = WidgetOfWindow(dialog);
    ASSERT_NE(widget, nullptr);
    EXPECT_EQ(widget->windowType(), Qt::Dialog);
    const Qt::WindowFlags flags = widget->windowFlags();
    EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_EQ(flags.testFlag(Qt::WindowMinimizeButtonHint), c.minimiseBox);
    Rect placed;
    GetWindowRect(dialog, &placed);
    const QPoint centre((placed.left + placed.right) / 2, (placed.top + placed.bottom) / 2);
    if (c.centred) {
      // Two pixels of slack, because halving odd sizes rounds both centres.
      EXPECT_LE(std::abs(centre.x() - ownerCentre.x()), 2) << centre.x();
      EXPECT_LE(std::abs(centre.y() - ownerCentre.y()), 2) << centre.y();
    } else {
      Rect client;
      GetClientRect(owner, &client);
      // A named place counts from the owner's client corner, not from the screen's, so that corner
      // is first mapped to screen coordinates.
      Point origin{0, 0};
      MapWindowPoints(owner, 0, &origin, 1);
      int baseX = 0, baseY = 0;
      DialogBaseUnits(t, &baseX, &baseY);
      // 30 and 20 repeat the place of the one case that is not centred. With base units 8 and 16
      // they come to 60 and 40 pixels from the owner's client corner.
      EXPECT_EQ(placed.left, origin.x + MulDiv(30, baseX, 4));
      EXPECT_EQ(placed.top, origin.y + MulDiv(20, baseY, 8));
    }
    // These dialogs are not kept in dialog_, so each is destroyed here, before its owner.
    DestroyWindow(dialog);
  }
  DestroyWindow(owner);
}

// A dialog without a sizing border cannot be resized or maximised by the
// user (its widget's least and most sizes are its size), yet the program
// still sizes it; one with a sizing border is left to the window manager.
TEST_F(DialogTest, OnlyADialogWithASizingBorderCanBeResizedByTheUser) {
  const std::uint32_t caption = kWsPopup | kWsCaption | kWsSysMenu | kDsModalFrame;
  for (const bool sizingBorder : {false, true}) {
    SCOPED_TRACE(sizingBorder ? "a sizing border" : "a fixed frame");
    DialogTemplate t;
    t.style = caption | (sizingBorder ? kWsThickFrame : 0);
    t.cx = 120;
    t.cy = 60;
    t.title = u"Sized";
    const WindowHandle dialog = CreateDialogFromTemplate(t, 0, fixtureProc, 0);
    ASSERT_NE(dialog, 0u);
    QWidget* widget = WidgetOfWindow(dialog);
    ASSERT_NE(widget, nullptr);
    // Equal limits are how Qt holds a widget at one size, so they must be equal exactly when the
    // sizing border is missing.
    EXPECT_EQ(widget->minimumSize() == widget->maximumSize(), !sizingBorder);
    // For a fixed dialog this works only if the limits move along, since Qt keeps a widget's size
    // within them. The position arguments are ignored because of kSwpNoMove.
    ASSERT_TRUE(SetWindowPos(dialog, 0, 0, 0, 300, 180, kSwpNoMove | kSwpNoZOrder));
    Rect client;
    GetClientRect(dialog, &client);
    EXPECT_EQ(client.right, 300);
    EXPECT_EQ(client.bottom, 180);
    // Checked again because the resize must neither free a fixed dialog nor pin a sizable one.
    EXPECT_EQ(widget->minimumSize() == widget->maximumSize(), !sizingBorder);
    if (!sizingBorder) {
      EXPECT_EQ(widget->maximumSize(), QSize(300, 180));
    }
    DestroyWindow(dialog);
  }
}

TEST_F(DialogTest, AChildPageStandsInsideItsParentDialog) {
  ASSERT_NE(open(), 0u);
  ui_test::TemplateWriter w(false);
  // The page has one item and stands at 0, 50 with a size of 100 by 20 units. The count must match
  // the item calls that follow, since the reader relies on it.
  w.header(kWsChild | kWsVisible | kDsControl | kDsSetFont, 1, 0, 50, 100, 20, u"", 8,
           u"MS Shell Dlg");
  w.item(kWsChild | kWsVisible | kWsTabStop, 5, 3, 60, 12, 301, ui_test::kAtomEdit, u"", u"");
  WindowHandle page =
      CreateDialogIndirect(w.bytes().data(), w.bytes().size(), dialog_, fixtureProc, 0);
  ASSERT_NE(page, 0u);
  std::string name;
  ASSERT_TRUE(GetWindowClassName(page, &name));
  EXPECT_EQ(name, "#32770");
  EXPECT_TRUE(IsChild(dialog_, page));
  EXPECT_TRUE(IsChild(dialog_, GetDlgItem(page, 301)));
  // The top-level window of a control on the page is the outer dialog, not the page, which is
  // itself a child.
  EXPECT_EQ(GetTopLevel(GetDlgItem(page, 301)), dialog_);
  Rect inParent;
  ASSERT_TRUE(GetChildRect(page, &inParent));
  // These are edges, unlike the template's position and size: 50 + 20 gives the bottom 70. The
  // page's own base units do the conversion.
  Rect units{0, 50, 100, 70};
  MapDialogRect(page, &units);
  EXPECT_EQ(inParent, units);
}

TEST_F(DialogTest, AMessageBoxNestsInsideAModalDialog) {
  std::string_view bytes = ui_test::CompiledDialog(ui_test::kFixtureDialog);
  // Static so that the procedure, which captures nothing, can store the answer for the check after
  // the loop.
  static int boxResult = 0;
  static intptr_t (*askThenClose)(WindowHandle, uint32_t, WParam, LParam) =
      [](WindowHandle dialog, uint32_t message, WParam wParam, LParam) -> intptr_t {
    if (message == kMsgInitDialog) {
      QTimer::singleShot(0, [dialog] {
        QTest::mouseClick(WidgetOfWindow(GetDlgItem(dialog, kIdOk)), Qt::LeftButton);
      });
      return 1;
    }
    if (message == kMsgCommand && LowWord(wParam) == kIdOk) {
      // The owner is disabled while the box runs; the box's loop runs
      // inside this dialog's.
      QTimer::singleShot(0, [dialog] {
        // Shows that the box really runs as modal to this dialog.
        EXPECT_FALSE(IsWindowEnabled(dialog));
        // The box's keyboard interface works though the box was opened
        // from a click: Enter presses its default button, Yes.
        ASSERT_NE(FindWindow("#32770", "Nested"), 0u);
        QTest::keyClick(WidgetOfWindow(GetFocus()), Qt::Key_Return);
      });
      boxResult = MessageBox(dialog, u"Close?", u"Nested", 0x4 /* yes, no */);
      // The owner has to be usable again by the time MessageBox returns.
      EXPECT_TRUE(IsWindowEnabled(dialog));
      // 8 is passed on as the result of the modal call, apart from the box's own answer in
      // boxResult.
      EndDialog(dialog, 8);
      return 1;
    }
    return 0;
  };
  QTimer watchdog;
  QObject::connect(&watchdog, &QTimer::timeout, [] { PostQuitMessage(5); });
  watchdog.setSingleShot(true);
  watchdog.start(20000);
  EXPECT_EQ(DialogBoxIndirect(bytes.data(), bytes.size(), 0, askThenClose, 0), 8);
  EXPECT_EQ(boxResult, kIdYes);
}

TEST_F(DialogTest, AModalDialogEndsTheDragOfTheWindowHoldingTheMouse) {
  static int cancels = 0;
  // The initialiser of a static runs once per process, so the count is reset for a repeated run.
  cancels = 0;
  const PlatformStatus s = RegisterClass(WindowClass{
      "DialogTestDragger",
      [](WindowHandle window, uint32_t message, WParam wParam, LParam lParam) -> LResult {
        if (message == kMsgCancelMode) ++cancels;
        return DefWindowProc(window, message, wParam, lParam);
      },
      0});
  // The class is not unregistered here, so a repeated run in the same process finds it already
  // there.
  ASSERT_TRUE(s == kPlatformOk || s == kPlatformExists);
  const WindowHandle dragger =
      CreateWindowEx(0, "DialogTestDragger", "", kWsVisible, 0, 0, 50, 50, 0, 0, nullptr);
  ASSERT_NE(dragger, 0u);
  SetCapture(dragger);
  std::string_view bytes = ui_test::CompiledDialog(ui_test::kFixtureDialog);
  static intptr_t (*closeAtOnce)(WindowHandle, uint32_t, WParam, LParam) =
      [](WindowHandle dialog, uint32_t message, WParam, LParam) -> intptr_t {
    // Ends the dialog while it is still being set up; the modal call must then return 3 without
    // waiting for input.
    if (message == kMsgInitDialog) EndDialog(dialog, 3);
    return message == kMsgInitDialog ? 1 : 0;
  };
  EXPECT_EQ(DialogBoxIndirect(bytes.data(), bytes.size(), 0, closeAtOnce, 0), 3);
  // One cancel message for the window that held the mouse, and the capture is gone afterwards.
  EXPECT_EQ(cancels, 1);
  EXPECT_EQ(GetCapture(), 0u);
  EXPECT_EQ(DialogBoxIndirect(bytes.data(), bytes.size(), 0, closeAtOnce, 0), 3);
  EXPECT_EQ(cancels, 1) << "nobody held the mouse the second time";
  DestroyWindow(dragger);
}

TEST_F(DialogTest, DamagedTemplatesCreateNothing) {
  std::string bytes = FixtureDialog();
  // Removes the last item's two-byte creation-data count and one byte before it, so the final item
  // is incomplete.
  bytes.resize(bytes.size() - 3);
  EXPECT_EQ(CreateDialogIndirect(bytes.data(), bytes.size(), 0, fixtureProc, 0), 0u);
  // The modal call reports failure as -1, while the modeless one gives the null handle 0.
  EXPECT_EQ(DialogBoxIndirect(bytes.data(), bytes.size(), 0, fixtureProc, 0), -1);
  // The template is rejected before any window exists, so the procedure is never told of a dialog.
  EXPECT_FALSE(log_.initDialog);
}

}  // namespace
}  // namespace norvane
