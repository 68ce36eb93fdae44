/*
 * Checks the text list against a real combo box: texts go in through append, come out through
 * fillDropList, and are compared with what the box then holds. The fixture builds a small dialog
 * from a template in memory to get that box.
 */
#include "Client/Program/Source/search/StringList.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Client/Program/Source/search/IDESC.h"
#include "Client/Program/Source/search/SelectionTestSupport.h"
#include "Platform/ui/ControlTestSupport.h"
#include "Platform/ui/UiTestSupport.h"

namespace norvane::selection {
namespace {

LResult QuietDialogProc(WindowHandle, uint32_t message, WParam, LParam) {
  return message == kMsgInitDialog ? 1 : 0;
}

class StringListTest : public testing_support::LocalFileTest {
 protected:
  void SetUp() override {
    LocalFileTest::SetUp();
    // The UI thread must be ready before a window is created on it.
    ui_test::EnsureUiThread();
    ui_test::TemplateWriter w(false);
    w.header(kWsPopup | kDsSetFont, 1, 0, 0, 120, 80, u"", 8, u"MS Shell Dlg");
    // The id 201 is the one GetDlgItem looks for below.
    w.item(kWsChild | kWsVisible | 3, 5, 5, 80, 60, 201, 0x85, u"", u"");
    const std::string bytes = w.bytes();
    dialog_ = CreateDialogIndirect(bytes.data(), bytes.size(), 0, QuietDialogProc, 0);
    combo_ = GetDlgItem(dialog_, 201);
  }
  void TearDown() override {
    DestroyWindow(dialog_);
    // The cursor lives in the base fixture's file, so it goes before the base is torn down.
    IDESC::release(list_);
    LocalFileTest::TearDown();
  }
  std::vector<std::u16string> items() const { return ui_test::ComboBoxItems(combo_); }
  WindowHandle dialog_ = 0;
  WindowHandle combo_ = 0;
  IDESC* list_ = nullptr;
};

TEST_F(StringListTest, TextsKeepTheirOrderAndAnEmptyOneShowsAsFF) {
  ASSERT_TRUE(StringList::open(&list_, file_));
  EXPECT_TRUE(list_->ownsTree());
  const std::string longest(203, 'x');
  // "zebra" ahead of "apple" would expose any sorting, and the byte E9 must come out as U+00E9.
  for (const std::string& text :
       {std::string("zebra"), std::string(), std::string("Caf\xe9"), std::string("apple"), longest})
    ASSERT_EQ(StringList::append(&list_, text.data(), static_cast<uint32_t>(text.size())),
              kStatusOk);
  // One byte over the limit. The refused text must leave no entry, so it is missing from the items
  // expected below.
  const std::string tooLong(204, 'y');
  EXPECT_EQ(StringList::append(&list_, tooLong.data(), 204), kStatusItemTooLong);
  // An item already present shows that filling adds to the box and does not replace its contents.
  SendMessage(combo_, kCbAddString, 0, reinterpret_cast<LParam>(u"already there"));
  StringList::fillDropList(&list_, combo_);
  EXPECT_EQ(items(),
            (std::vector<std::u16string>{u"already there", u"zebra", u"\u00ff", u"Caf\u00e9",
                                         u"apple", std::u16string(203, u'x')}));
}

}  // namespace
}  // namespace norvane::selection
