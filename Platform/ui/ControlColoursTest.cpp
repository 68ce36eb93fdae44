// The colours controls ask their parent for before they paint: which
// message each kind sends, and that the brush and text colour answered
// show in its pixels while an answer of 0 leaves its own.

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QComboBox>
#include <QImage>
#include <QWidget>
#include <algorithm>
#include <string_view>
#include <vector>

#include "Platform/core/Window.h"
#include "Platform/ui/Dialog.h"
#include "Platform/ui/DrawingSurface.h"
#include "Platform/ui/GdiObjects.h"
#include "Platform/ui/SystemMetrics.h"
#include "Platform/ui/UiMessages.h"
#include "Platform/ui/UiTestSupport.h"
#include "Platform/ui/UiWidgets.h"
#include "Platform/ui/UiWindow.h"

namespace norvane::control_colours_test {
namespace {

// Creates controls under a window whose procedure logs colour questions, renders them to images
// and compares the pixels with two marker colours. The procedures are plain functions, so they
// reach the running test through two globals: the log to fill and whether to answer with a brush
// or 0. The fixture points the log at its own vector and takes it away before the window goes.
// Each check follows one order: choose the answer, empty the log, paint, then read both log and
// pixels.
constexpr ColorRef kAnsweredBrush = Rgb(0, 160, 80);
constexpr ColorRef kAnsweredText = Rgb(200, 0, 120);

struct Asked {
  uint32_t message;
  WindowHandle control;
  bool operator==(const Asked&) const = default;
};
// Null outside a running test, and then questions go unrecorded. The vector belongs to the
// fixture.
std::vector<Asked>* g_asked = nullptr;
bool g_answering = false;

// A range test, so it relies on the colour messages being numbered together, with the dialog's and
// the scroll bar's between the edit's and the static's.
bool IsColourMessage(uint32_t message) {
  return message >= kMsgCtlColorEdit && message <= kMsgCtlColorStatic;
}

// Logs before looking at g_answering, so a question answered with 0 still counts as asked. The
// text colour is set on the DC the message carries in wParam, and the brush goes back as the
// result.
LResult Answer(uint32_t message, WParam wParam, LParam lParam) {
  if (g_asked != nullptr) g_asked->push_back({message, static_cast<WindowHandle>(lParam)});
  if (!g_answering) return 0;
  // Made at the first answered question and shared by all later ones, so repeated paints do not
  // create more brushes.
  static const GdiHandle brush = CreateSolidBrush(kAnsweredBrush);
  SetTextColor(static_cast<DcHandle>(wParam), kAnsweredText);
  return static_cast<LResult>(brush);
}

LResult ColouringParentProc(WindowHandle window, uint32_t message, WParam wParam, LParam lParam) {
  if (IsColourMessage(message)) return Answer(message, wParam, lParam);
  return DefWindowProc(window, message, wParam, lParam);
}

// A dialog procedure returns 0 for what it leaves to the default handling, so an answer of 0 to a
// colour question reads the same as not handling it.
intptr_t ColouringDialogProc(WindowHandle, uint32_t message, WParam wParam, LParam lParam) {
  if (message == kMsgInitDialog) return 1;
  if (IsColourMessage(message)) return static_cast<intptr_t>(Answer(message, wParam, lParam));
  return 0;
}

// Exact in all three channels and blind to alpha; a blended pixel at the edge of a letter does not
// match.
bool Is(QRgb pixel, ColorRef colour) {
  return qRed(pixel) == RedOf(colour) && qGreen(pixel) == GreenOf(colour) &&
         qBlue(pixel) == BlueOf(colour);
}

// The share, in percent, of the image's pixels in the colour.
int PercentIn(const QImage& image, ColorRef colour) {
  int count = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) count += Is(image.pixel(x, y), colour) ? 1 : 0;
  }
  // Rounds down: of the 4200 pixels of a 140 by 30 control, 2099 hits give 49 and 2100 give 50,
  // while 41 or fewer give 0. A null image gives 0 without dividing by its zero area.
  return image.isNull() ? 0 : count * 100 / (image.width() * image.height());
}

// For text, which covers too small a share to measure: one pixel of the pure colour is enough.
bool Shows(const QImage& image, ColorRef colour) {
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      if (Is(image.pixel(x, y), colour)) return true;
    }
  }
  return false;
}

// grab() renders the widget at once, which runs its paint code and so its colour question. The
// fixed format gives every image the same pixel layout.
QImage Painted(QWidget* widget) {
  ui_test::Pump();
  return widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

class ControlColoursTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ui_test::EnsureUiThread();
    const PlatformStatus s =
        RegisterClass(WindowClass{"ControlColoursParent", ColouringParentProc, 0});
    // The class stays registered after the first test, so later ones find it there already.
    ASSERT_TRUE(s == kPlatformOk || s == kPlatformExists);
    parent_ =
        CreateWindowEx(0, "ControlColoursParent", "", kWsVisible, 0, 0, 320, 240, 0, 0, nullptr);
    ASSERT_NE(parent_, 0u);
    g_asked = &asked_;
  }
  void TearDown() override {
    // Comes before DestroyWindow: a question sent while the window goes must not reach a vector
    // about to die with the fixture.
    g_asked = nullptr;
    g_answering = false;
    DestroyWindow(parent_);
    ui_test::Pump();
  }
  // Paints the control anew (answered or not) and gives its pixels.
  QImage paintedWith(WindowHandle control, bool answering) {
    g_answering = answering;
    // Drops what was asked at creation or by an earlier paint, so wasAsked speaks for this
    // painting.
    asked_.clear();
    InvalidateRect(control, nullptr, true);
    WidgetOfWindow(control)->update();
    return Painted(WidgetOfWindow(control));
  }
  bool wasAsked(uint32_t message, WindowHandle control) const {
    return std::find(asked_.begin(), asked_.end(), Asked{message, control}) != asked_.end();
  }

  WindowHandle parent_ = 0;
  std::vector<Asked> asked_;
};

TEST_F(ControlColoursTest, EachControlAsksWithItsKindsMessageAndPaintsInTheAnswer) {
  const struct Row {
    const char* what;
    const char* className;
    // Added to kWsChild and kWsVisible. The 3 in the combo box rows selects the drop-down list,
    // which has no edit.
    uint32_t style;
    // For a combo box this is the height with its list open; shut, it is fixed at one line, and
    // its share is measured on that.
    int height;
    uint32_t message;
    int filledAtLeast;  // percent of its pixels in the brush; 0: the brush is not used
    // Checked both ways: where false, the answered text colour must not appear at all.
    bool textColoured;
  } rows[] = {
      {"an edit", "Edit", kWsBorder, 30, kMsgCtlColorEdit, 50, true},
      {"a read-only edit: as a static", "Edit", kWsBorder | kEsReadOnly, 30, kMsgCtlColorStatic, 50,
       true},
      {"a disabled edit: as a static, its text grey", "Edit", kWsBorder | kWsDisabled, 30,
       kMsgCtlColorStatic, 50, false},
      {"a multi-line edit", "Edit", kWsBorder | kEsMultiline, 40, kMsgCtlColorEdit, 50, true},
      {"a static", "Static", 0, 30, kMsgCtlColorStatic, 60, true},
      {"a disabled static: its parent's text colour still", "Static", kWsDisabled, 30,
       kMsgCtlColorStatic, 60, true},
      {"a check box: as a static", "Button", kBsAutoCheckBox, 30, kMsgCtlColorStatic, 40, true},
      {"an option button: as a static", "Button", kBsAutoRadioButton, 30, kMsgCtlColorStatic, 40,
       true},
      {"a group box: its caption's colour", "Button", kBsGroupBox, 40, kMsgCtlColorStatic, 0, true},
      {"a push button: asks, keeps the system's colours", "Button", kBsPushButton, 30,
       kMsgCtlColorButton, 0, false},
      {"a list box", "ListBox", kWsBorder, 60, kMsgCtlColorListBox, 50, true},
      {"a drop-down list: its field as an edit's", "ComboBox", 3, 100, kMsgCtlColorEdit, 30, true},
      {"a disabled drop-down list: as a static", "ComboBox", 3 | kWsDisabled, 100,
       kMsgCtlColorStatic, 30, false},
      {"a scroll bar: its shaft", "ScrollBar", 0, 17, kMsgCtlColorScrollBar, 40, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const WindowHandle control =
        CreateWindowEx(0, row.className, "XXXX", kWsChild | kWsVisible | row.style, 10, 10, 140,
                       row.height, parent_, 5, nullptr);
    ASSERT_NE(control, 0u);
    // These kinds do not show the window text given at creation, so they get their content by
    // message. The combo box also needs a chosen entry for its field to show text.
    if (std::string_view(row.className) == "ListBox") {
      SendMessage(control, kLbAddString, 0, reinterpret_cast<LParam>(u"XXXX"));
    } else if (std::string_view(row.className) == "ComboBox") {
      SendMessage(control, kCbAddString, 0, reinterpret_cast<LParam>(u"XXXX"));
      SendMessage(control, kCbSetCurSel, 0, 0);
    } else if (std::string_view(row.className) == "ScrollBar") {
      SendMessage(control, kSbmSetRange, 0, 100);
    }
    const QImage coloured = paintedWith(control, true);
    EXPECT_TRUE(wasAsked(row.message, control));
    if (row.filledAtLeast > 0) {
      EXPECT_GE(PercentIn(coloured, kAnsweredBrush), row.filledAtLeast);
    } else {
      EXPECT_EQ(PercentIn(coloured, kAnsweredBrush), 0);
    }
    EXPECT_EQ(Shows(coloured, kAnsweredText), row.textColoured);

    // The same control painted again, so colours kept from the answered paint would show up here.
    const QImage own = paintedWith(control, false);
    EXPECT_TRUE(wasAsked(row.message, control)) << "asked at every paint";
    EXPECT_EQ(PercentIn(own, kAnsweredBrush), 0) << "an answer of 0: its own colours again";
    EXPECT_FALSE(Shows(own, kAnsweredText));
    DestroyWindow(control);
  }
}

TEST_F(ControlColoursTest, AComboBoxsOpenListAsksAsAListBoxThroughTheComboBox) {
  const WindowHandle combo = CreateWindowEx(0, "ComboBox", "", kWsChild | kWsVisible | 3, 10, 10,
                                            140, 100, parent_, 6, nullptr);
  ASSERT_NE(combo, 0u);
  for (const char16_t* word : {u"North", u"South"})
    SendMessage(combo, kCbAddString, 0, reinterpret_cast<LParam>(word));
  // A subclass of the combo box hears what its list asks before the parent.
  static std::vector<uint32_t>* heard = nullptr;
  // Static, as is the pointer to the log, because a lambda used as a window procedure cannot
  // capture.
  static WindowProc own = nullptr;
  std::vector<uint32_t> subclassHeard;
  heard = &subclassHeard;
  own = SetWindowProc(combo, [](WindowHandle w, uint32_t m, WParam wp, LParam lp) -> LResult {
    if (IsColourMessage(m) && heard != nullptr) heard->push_back(m);
    // The former procedure must still run: it is what hands the list's question on to the combo
    // box's parent.
    return CallWindowProc(own, w, m, wp, lp);
  });
  // Set before the list opens, since opening may already paint it.
  g_answering = true;
  SendMessage(combo, kCbShowDropDown, 1, 0);
  auto* box = qobject_cast<QComboBox*>(WidgetOfWindow(combo));
  ASSERT_NE(box, nullptr);
  const QImage list = Painted(box->view()->viewport());
  EXPECT_TRUE(std::count(subclassHeard.begin(), subclassHeard.end(), kMsgCtlColorListBox) > 0);
  // Looks at the message alone: the combo box passes lParam on unchanged, so the logged handle is
  // whichever one the question named.
  EXPECT_TRUE(std::any_of(asked_.begin(), asked_.end(), [](const Asked& a) {
    return a.message == kMsgCtlColorListBox;
  })) << "passed on to the combo box's parent";
  EXPECT_GE(PercentIn(list, kAnsweredBrush), 40);
  EXPECT_TRUE(Shows(list, kAnsweredText));
  SendMessage(combo, kCbShowDropDown, 0, 0);
  // Cleared before the window goes, as the static pointer outlives the local vector it points to.
  heard = nullptr;
  DestroyWindow(combo);
}

// Here the window asks its own procedure, so the handle logged is the dialog's own and no parent
// takes part.
TEST_F(ControlColoursTest, ADialogIsErasedWithTheBrushItsProcedureGivesForItself) {
  for (const bool answering : {true, false}) {
    SCOPED_TRACE(answering ? "answered" : "answered 0");
    g_answering = answering;
    asked_.clear();
    DialogTemplate t;
    t.style = kWsPopup | kWsVisible;
    t.cx = 100;
    t.cy = 60;
    const WindowHandle dialog = CreateDialogFromTemplate(t, 0, ColouringDialogProc, 0);
    ASSERT_NE(dialog, 0u);
    const QImage image = Painted(WidgetOfWindow(dialog));
    EXPECT_TRUE(wasAsked(kMsgCtlColorDialog, dialog));
    // One check for both rounds: the dialog has no controls, so an answered brush must fill over
    // 90 percent, and with 0 it must not.
    EXPECT_EQ(PercentIn(image, kAnsweredBrush) > 90, answering);
    DestroyWindow(dialog);
  }
}

}  // namespace
}  // namespace norvane::control_colours_test
