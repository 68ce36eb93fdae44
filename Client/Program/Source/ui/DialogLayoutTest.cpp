/*
 * Builds dialog templates in memory, runs them through the rewriter and the automatic layout, and
 * reads the resulting bytes back to compare positions, sizes, texts and style bits. Most layout
 * tests add their items, set translations and then call layOut, which leaves the parsed outcome in
 * result_ for at() to search by control identifier. Measuring happens on a fixed-metric test
 * device, so the results don't hang on the screen's fonts. Exact positions are expected only
 * relative to a grown control, whose own width is checked merely to have increased.
 */
#include "Client/Program/Source/ui/DialogLayout.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "Client/Program/Source/services/diagnostics/TraceLog.h"
#include "Platform/core/DialogTemplate.h"
#include "Platform/ui/TestDevices.h"
#include "Platform/ui/UiTestSupport.h"

namespace norvane {
namespace {

using ui_test::kAtomButton;
using ui_test::kAtomEdit;
using ui_test::kAtomStatic;
constexpr uint16_t kAtomComboBox = 0x85;
// These two bits make 0x50000000, the style that the overlap report prints in parentheses.
constexpr uint32_t kChild = kWsChild | kWsVisible;

// Control c's text is string 9000 + c; the caption is 9000.
const DialogControlText kControls[] = {
    {0, 9000},   {101, 9101}, {102, 9102}, {103, 9103}, {201, 9201}, {301, 9301}, {302, 9302},
    {303, 9303}, {401, 9401}, {501, 9501}, {502, 9502}, {503, 9503}, {0, 0}};
// Controls 202, 402, 403 and 777 have no entry here, so the tests that use them keep the
// template's own text for them.
const DialogTableRowData kRow = {20001, "IDDLG_LAYOUT_TEST", kControls};

// A control's rectangle in dialog units as the template stores it. right() is the first unit past
// the control, so the gap to a neighbour is neighbour.x - right().
struct Placed {
  int x, y, cx, cy;
  int right() const { return x + cx; }
};

class DialogLayout : public ::testing::Test {
 protected:
  void SetUp() override {
    ui_test::EnsureUiThread();
    device_ = CreateFixedMetricDc(400, 400, 96, 24);
    // The layout keeps using this device until it is told otherwise, so it must be set before any
    // template is laid out.
    SetDialogLayoutDevice(device_);
    texts_ = LanguageTextTable::create();
    ASSERT_NE(texts_, nullptr);
  }
  void TearDown() override {
    // Must come before DeleteDC, or the layout would still hold a handle to a deleted device.
    SetDialogLayoutDevice(0);
    DeleteDC(device_);
    LanguageTextTable::destroy(texts_);
  }
  void translate(uint16_t id, std::u16string text) {
    kept_.push_back(std::move(text));
    texts_->entry(id) = kept_.back().c_str();
  }
  // Rewrites the template with the translations and lays it out.
  void layOut(const std::string& english) {
    TextBuffer out;
    ASSERT_TRUE(RewriteDialogTemplate(english, &kRow, texts_, 0, 0, &out));
    // Copied out because the layout changes its bytes in place and out is gone when this helper
    // returns.
    bytes_.assign(out.data(), out.data() + out.length());
    ASSERT_TRUE(AutoLayoutDialog(kRow, bytes_.data(), bytes_.size()));
    // Parsing the bytes again also shows that the layout left a well-formed template.
    ASSERT_EQ(ReadDialogTemplate(
                  std::string_view(reinterpret_cast<const char*>(bytes_.data()), bytes_.size()),
                  &result_),
              kPlatformOk);
  }
  // An unknown identifier is recorded as a failure and yields an all-zero rectangle, so the test
  // runs on to its other checks.
  Placed at(uint32_t id) const {
    for (const DialogItemTemplate& item : result_.items) {
      if (item.id == id) return Placed{item.x, item.y, item.cx, item.cy};
    }
    ADD_FAILURE() << "no control " << id;
    return Placed{};
  }
  // Starts a template of the plain, not extended, form. The header stores count before any item is
  // written, so a test must add exactly that many items.
  static ui_test::TemplateWriter dialog(uint16_t count) {
    ui_test::TemplateWriter w(false);
    w.header(kWsPopup | kWsCaption | kDsSetFont, count, 0, 0, 220, 120, u"Layout", 8,
             u"MS Shell Dlg");
    return w;
  }

  DcHandle device_ = 0;
  LanguageTextTable* texts_ = nullptr;
  std::vector<std::u16string> kept_;
  std::vector<std::uint8_t> bytes_;
  DialogTemplate result_;
};

TEST_F(DialogLayout, ALongerButtonTextGrowsItRightwardsAndItsColumnFollows) {
  auto w = dialog(3);
  w.item(kChild, 10, 10, 40, 14, 101, kAtomButton, u"", u"OK");
  w.item(kChild, 10, 30, 40, 14, 102, kAtomButton, u"", u"Cancel");
  w.item(kChild, 60, 10, 40, 14, 103, kAtomButton, u"", u"Help");
  translate(9101, u"A much longer translated caption");
  layOut(w.bytes());
  const Placed grown = at(101), below = at(102), beside = at(103);
  EXPECT_EQ(grown.x, 10);
  EXPECT_GT(grown.cx, 40);
  EXPECT_EQ(grown.cy, 14);
  EXPECT_EQ(below.x, 10);
  // Both buttons began at x 10 with width 40, and the lower one takes over the new width although
  // its own text is unchanged.
  EXPECT_EQ(below.cx, grown.cx);
  // The button beside it is pushed, keeping a gap of 4 of its 10.
  EXPECT_EQ(beside.x, grown.right() + 4);
  EXPECT_EQ(beside.cx, 40);
  EXPECT_EQ(beside.y, 10);
  // The pushed button ends at 10 + grown.cx + 4 + 40, so the dialog's initial width of 220
  // suffices until the grown button is wider than 166.
  EXPECT_GE(result_.cx, beside.right());
}

// The label ends at 40 and the edit starts at 43. Their rows overlap (10 to 18 and 9 to 21), so
// growth to the right runs into the edit, which moves but keeps its width.
TEST_F(DialogLayout, AGrowingStaticPushesItsRightNeighbourByTheOverlap) {
  auto w = dialog(2);
  w.item(kChild, 10, 10, 30, 8, 201, kAtomStatic, u"", u"Name:");
  w.item(kChild | kWsBorder, 43, 9, 60, 12, 202, kAtomEdit, u"", u"");
  translate(9201, u"Name of the whole card index:");
  layOut(w.bytes());
  const Placed label = at(201), edit = at(202);
  EXPECT_EQ(label.x, 10);
  EXPECT_GT(label.cx, 30);
  EXPECT_EQ(label.cy, 8);
  EXPECT_EQ(edit.x, label.right() + 3);  // the gap of 3 stays
  EXPECT_EQ(edit.cx, 60);
  EXPECT_EQ(edit.y, 9);
}

// Only the check box gets a longer text, so the group box widens because of its content and not
// its own caption. The box first ends at 85, ten units before the button at 95, and pushes it once
// that gap has shrunk to 4.
TEST_F(DialogLayout, AControlOutgrowingItsGroupBoxWidensItAndTheBoxPushesItsNeighbours) {
  auto w = dialog(3);
  w.item(kChild | kBsGroupBox, 5, 5, 80, 40, 301, kAtomButton, u"", u"Group");
  w.item(kChild | kBsAutoCheckBox, 10, 18, 60, 10, 302, kAtomButton, u"", u"Check");
  w.item(kChild, 95, 10, 40, 14, 303, kAtomButton, u"", u"Push");
  translate(9302, u"Check this box to keep every card in view");
  layOut(w.bytes());
  const Placed box = at(301), check = at(302), push = at(303);
  EXPECT_EQ(check.x, 10);
  EXPECT_EQ(check.y, 18);
  EXPECT_GT(check.cx, 60);
  EXPECT_EQ(box.x, 5);
  EXPECT_GT(box.cx, 80);
  EXPECT_LE(check.right(), box.right());
  EXPECT_EQ(push.x, box.right() + 4);
  EXPECT_EQ(push.cx, 40);
}

// The combo's height of 80 includes its dropped list, so its full rectangle runs from y 9 to 89
// and covers the static at y 40 to 48. Counting that whole area would make the two overlap.
TEST_F(DialogLayout, ADropDownComboTakesPartWithItsEditOnlyAndKeepsItsListHeight) {
  auto w = dialog(3);
  w.item(kChild, 10, 10, 30, 8, 401, kAtomStatic, u"", u"Kind:");
  w.item(kChild | kWsVScroll | 3, 43, 9, 60, 80, 402, kAtomComboBox, u"", u"");
  w.item(kChild, 43, 40, 60, 8, 403, kAtomStatic, u"", u"Below");
  translate(9401, u"Kind of the records:");
  const std::string log = testing::TempDir() + "/combo.log";
  ASSERT_NE(StartTraceLog(log.c_str(), 0), nullptr);
  layOut(w.bytes());
  StopTraceLog();
  const Placed label = at(401), combo = at(402), below = at(403);
  EXPECT_EQ(combo.x, label.right() + 3);
  EXPECT_EQ(combo.y, 9);
  EXPECT_EQ(combo.cy, 80);
  EXPECT_EQ(combo.cx, 60);
  // The static inside the list's area is neither moved nor seen as overlapping.
  EXPECT_EQ(below.x, 43);
  EXPECT_EQ(below.y, 40);
  std::ifstream in(log);
  std::stringstream text;
  text << in.rdbuf();
  // This is the word the layout writes for an overlapping pair, as the next test checks.
  EXPECT_EQ(text.str().find("intersects"), std::string::npos) << text.str();
}

TEST_F(DialogLayout, OverlappingControlsAreReportedAndTheRestIsLaidOut) {
  auto w = dialog(3);
  w.item(kChild, 10, 10, 50, 8, 501, kAtomStatic, u"", u"One");
  w.item(kChild, 30, 12, 50, 8, 502, kAtomStatic, u"", u"Two");
  w.item(kChild, 10, 30, 30, 8, 503, kAtomStatic, u"", u"Grow");
  // The layout has nothing to do unless some control needs more room, so this one must outgrow its
  // 30 units for the overlap above it to be reported.
  translate(9503, u"Grown a good deal longer");
  const std::string log = testing::TempDir() + "/overlap.log";
  ASSERT_NE(StartTraceLog(log.c_str(), 0), nullptr);
  layOut(w.bytes());
  StopTraceLog();
  std::ifstream in(log);
  std::stringstream read;
  read << in.rdbuf();
  const std::string text = read.str();
  EXPECT_NE(text.find("In IDDLG_LAYOUT_TEST"), std::string::npos) << text;
  // The report gives corners, not sizes: x 10 with width 50 ends at 60, and y 10 with height 8
  // ends at 18.
  EXPECT_NE(text.find("Item 0 1 501 Static (50000000) (10,10) - (60,18) : \"One\""),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("intersects 0 2 502 Static (50000000) (30,12) - (80,20) : \"Two\""),
            std::string::npos)
      << text;
  EXPECT_GT(at(503).cx, 30);
  EXPECT_EQ(at(501).x, 10);
  EXPECT_EQ(at(502).x, 30);
}

TEST_F(DialogLayout, TemplatesThatFitAreLeftAlone) {
  auto w = dialog(2);
  w.item(kChild, 10, 10, 100, 8, 201, kAtomStatic, u"", u"Name:");
  w.item(kChild, 10, 30, 40, 14, 101, kAtomButton, u"", u"OK");
  translate(9201, u"Nom :");
  TextBuffer out;
  ASSERT_TRUE(RewriteDialogTemplate(w.bytes(), &kRow, texts_, 0, 0, &out));
  // Taken after the rewriting, so the translated text is already in both copies and any difference
  // could come only from the layout.
  std::vector<std::uint8_t> before(out.data(), out.data() + out.length());
  std::vector<std::uint8_t> after = before;
  ASSERT_TRUE(AutoLayoutDialog(kRow, after.data(), after.size()));
  EXPECT_EQ(after, before);
}

TEST_F(DialogLayout, RewritingTranslatesTextsAndChangesTheStyle) {
  for (bool extended : {false, true}) {
    ui_test::TemplateWriter w(extended);
    w.header(kWsPopup | kWsCaption | kDsSetFont, 2, 3, 4, 120, 60, u"Layout", 8, u"MS Shell Dlg");
    w.item(kChild, 10, 10, 40, 8, 201, kAtomStatic, u"", u"Name:");
    w.item(kChild, 10, 30, 40, 14, 777, kAtomButton, u"", u"Untranslated");
    translate(9000, u"Anordnung");
    translate(9201, u"Familienname:");
    TextBuffer out;
    ASSERT_TRUE(RewriteDialogTemplate(w.bytes(), &kRow, texts_, kWsCaption, kDsModalFrame, &out));
    DialogTemplate t;
    ASSERT_EQ(
        ReadDialogTemplate(std::string_view(out.chars(), static_cast<size_t>(out.length())), &t),
        kPlatformOk);
    EXPECT_EQ(t.extended, extended);
    // The caption bit is cleared and the modal frame bit added, while the font bit has to survive
    // because it tells a reader that font fields follow the title.
    EXPECT_EQ(t.style, kWsPopup | kDsSetFont | kDsModalFrame);
    EXPECT_EQ(t.title, u"Anordnung");
    EXPECT_EQ(t.face, u"MS Shell Dlg");
    ASSERT_EQ(t.items.size(), 2u);
    EXPECT_EQ(t.items[0].title.name, u"Familienname:");
    EXPECT_EQ(t.items[1].title.name, u"Untranslated");
    EXPECT_EQ(t.items[1].x, 10);
    EXPECT_EQ(t.x, 3);
    EXPECT_EQ(out.length() % 4, 0);
  }
}

// The translation's first sentence is replaced by the template's and the remainder is kept. A
// translation without a sentence end offers no remainder, so the template's whole text stays. The
// test calls the rewriter directly because layOut works with kRow, which doesn't name the notice.
TEST_F(DialogLayout, TheAboutNoticeKeepsItsFirstSentence) {
  const DialogControlText notice[] = {{5, kAboutNoticeText}, {0, 0}};
  const DialogTableRowData about = {10012, "IDDLG_NORVANE_ABOUT", notice};
  auto w = dialog(1);
  w.item(kChild, 10, 10, 150, 30, 5, kAtomStatic, u"", u"Norvane 3 by us. Free text in fields.");
  struct Case {
    const char16_t* translated;
    const char16_t* shown;
  } cases[] = {
      {u"Norvane 3 von jemand anderem. Freier Text.", u"Norvane 3 by us. Freier Text."},
      {u"Kein Satzende", u"Norvane 3 by us. Free text in fields."},
  };
  for (const Case& c : cases) {
    texts_->entry(kAboutNoticeText) = c.translated;
    TextBuffer out;
    ASSERT_TRUE(RewriteDialogTemplate(w.bytes(), &about, texts_, 0, 0, &out));
    DialogTemplate t;
    ASSERT_EQ(
        ReadDialogTemplate(std::string_view(out.chars(), static_cast<size_t>(out.length())), &t),
        kPlatformOk);
    EXPECT_EQ(t.items[0].title.name, c.shown);
  }
}

TEST_F(DialogLayout, DamagedTemplatesAreRefused) {
  auto w = dialog(2);
  w.item(kChild, 10, 10, 40, 8, 201, kAtomStatic, u"", u"Name:");
  w.item(kChild, 10, 30, 40, 14, 101, kAtomButton, u"", u"OK");
  const std::string whole = w.bytes();
  TextBuffer out;
  ASSERT_TRUE(RewriteDialogTemplate(whole, &kRow, texts_, 0, 0, &out));
  // Every cut before the last item's creation-data word is refused.
  for (size_t length = 0; length + 2 <= whole.size() - 2; ++length) {
    // The first round passes an empty template, for which cut.data() below may be null. The last
    // length tried is four bytes short of the whole.
    EXPECT_FALSE(RewriteDialogTemplate(whole.substr(0, length), &kRow, texts_, 0, 0, &out))
        << length;
    std::vector<std::uint8_t> cut(whole.begin(),
                                  whole.begin() + static_cast<std::ptrdiff_t>(length));
    EXPECT_FALSE(AutoLayoutDialog(kRow, cut.data(), cut.size())) << length;
  }
  // A creation-data length past the end.
  std::string long_data = whole;
  // Sets the low byte of the last item's creation-data length, which then announces 64 bytes
  // although none follow.
  long_data[long_data.size() - 2] = '\x40';
  EXPECT_FALSE(RewriteDialogTemplate(long_data, &kRow, texts_, 0, 0, &out));
  // An extended form of another version.
  std::string version2 = std::string("\x02\x00\xFF\xFF", 4) + std::string(40, '\0');
  // The explicit length of 4 in the string above is needed because its bytes include a zero, which
  // would otherwise end it early.
  EXPECT_FALSE(RewriteDialogTemplate(version2, &kRow, texts_, 0, 0, &out));
}

}  // namespace
}  // namespace norvane
