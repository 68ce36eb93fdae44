// The tree view: item handles and their links, data and texts; the
// selection told to the parent; deleting an item with its children; the
// label edit ended by Enter (the parent deciding whether the label stays)
// and by Escape; an image list cut from a bitmap with its mask colour.

#include "Platform/ui/TreeView.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTest>
#include <vector>

#include "Platform/core/Utf16Text.h"
#include "Platform/ui/UiTestSupport.h"
#include "Platform/ui/UiWidgets.h"
#include "Platform/ui/UiWindow.h"

namespace norvane {
namespace {

// These tests drive the tree only through SendMessage and the helper functions and judge it by two
// things: its answers and what its parent window hears. The fixture builds a parent with the tree
// inside it, and the parent's procedure writes each notification into this record, reached through
// a global because a window procedure gets no pointer to the fixture. The record also works the
// other way: refuseBegin sets the parent's next answer. The record must be attached before a
// notification is to be heard and stay attached until the windows are destroyed. The image list
// test needs no window and stands apart.
struct TreeHeard {
  std::vector<uint32_t> codes;
  TreeItemHandle selected = 0;
  std::vector<std::u16string> endings;  // "(cancelled)" for a null text
  bool refuseBegin = false;
};
TreeHeard* g_treeHeard = nullptr;

// Notifications are consumed only while a record is attached; otherwise they fall through to
// DefWindowProc like other messages.
LResult treeParentProc(WindowHandle window, uint32_t message, WParam wParam, LParam lParam) {
  if (message == kMsgNotify && g_treeHeard != nullptr) {
    const auto* header = reinterpret_cast<const NotifyHeader*>(lParam);
    g_treeHeard->codes.push_back(header->code);
    if (header->code == kTvnSelChanged)
      g_treeHeard->selected = reinterpret_cast<const NmTreeView*>(lParam)->itemNew.item;
    if (header->code == kTvnBeginLabelEdit) return g_treeHeard->refuseBegin ? 1 : 0;
    if (header->code == kTvnEndLabelEdit) {
      const auto* info = reinterpret_cast<const NmTreeViewDispInfo*>(lParam);
      // Copied into a string of its own, so the record does not depend on the notification's
      // pointer after this call returns.
      const std::u16string text = info->item.text != nullptr ? info->item.text : u"(cancelled)";
      g_treeHeard->endings.push_back(text);
      // Only the exact text "refused" is turned down. A cancelled edit is answered 1 as well, so
      // the Escape case also shows that this answer does not bring the typed text in.
      return text != u"refused" ? 1 : 0;
    }
    return 0;
  }
  return DefWindowProc(window, message, wParam, lParam);
}

class TreeViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ui_test::EnsureUiThread();
    g_treeHeard = &heard_;
    parent_ = CreateWindowEx(0, "TreeViewTestParent", "parent", kWsOverlapped | kWsVisible, 0, 0,
                             300, 300, 0, 0, nullptr);
    tree_ = CreateWindowEx(0, "SysTreeView32", "", kWsChild | kWsVisible | kTvsEditLabels, 0, 0,
                           280, 280, parent_, 0, nullptr);
    ui_test::Pump();
  }
  void TearDown() override {
    // The record is detached only after the windows are gone and messages pumped, so late
    // notifications still find heard_ alive.
    DestroyWindow(parent_);
    ui_test::Pump();
    g_treeHeard = nullptr;
  }

  // Appends under parent, since insertAfter keeps its default kTreeLast: siblings stand in the
  // order of the calls. The text is copied because TreeItem takes a non-const pointer; the copy
  // lives until SendMessage has returned.
  TreeItemHandle add(TreeItemHandle parent, const char16_t* text, LParam data) {
    std::u16string copy = text;
    TreeInsert request;
    request.parent = parent;
    request.item.mask = kTvifText | kTvifParam;
    request.item.text = copy.data();
    request.item.data = data;
    return static_cast<TreeItemHandle>(
        SendMessage(tree_, kTvmInsertItem, 0, reinterpret_cast<LParam>(&request)));
  }
  TreeItemHandle next(uint32_t which, TreeItemHandle item) {
    return static_cast<TreeItemHandle>(
        SendMessage(tree_, kTvmGetNextItem, which, static_cast<LParam>(item)));
  }
  // Answers -1 when the tree does not know the item, so no test item may carry -1 as its data.
  LParam data(TreeItemHandle item) {
    TreeItem query;
    query.mask = kTvifParam;
    query.item = item;
    return SendMessage(tree_, kTvmGetItem, 0, reinterpret_cast<LParam>(&query)) != 0 ? query.data
                                                                                     : -1;
  }
  QLineEdit* labelEdit() { return WidgetOfWindow(tree_)->findChild<QLineEdit*>(); }

  ui_test::ScopedWindowClass class_{WindowClass{"TreeViewTestParent", &treeParentProc, 0}};
  TreeHeard heard_;
  WindowHandle parent_ = 0;
  WindowHandle tree_ = 0;
};

TEST_F(TreeViewTest, ItemsKeepTheirHandlesLinksAndDataAndGoWithTheirChildren) {
  const TreeItemHandle top = add(kTreeRoot, u"Top", 0x4001);
  const TreeItemHandle second = add(kTreeRoot, u"Second", 2);
  const TreeItemHandle child = add(top, u"Child", -3);
  const TreeItemHandle grandchild = add(child, u"Grandchild", 4);
  ASSERT_NE(grandchild, 0u);
  EXPECT_EQ(add(12345, u"nowhere", 0), 0u) << "an unknown parent";
  EXPECT_EQ(next(kTvgnRoot, 0), top);
  EXPECT_EQ(next(kTvgnNext, top), second);
  EXPECT_EQ(next(kTvgnPrevious, second), top);
  EXPECT_EQ(next(kTvgnNext, second), 0u);
  EXPECT_EQ(next(kTvgnChild, top), child);
  EXPECT_EQ(next(kTvgnParent, grandchild), child);
  // A top-level item's parent reads as 0, not as kTreeRoot.
  EXPECT_EQ(next(kTvgnParent, top), 0u);
  EXPECT_EQ(data(top), 0x4001);
  EXPECT_EQ(data(child), -3);
  EXPECT_EQ(TreeItemText(tree_, grandchild), u"Grandchild");
  // Top, Second, Child and Grandchild; the refused insert adds nothing.
  EXPECT_EQ(SendMessage(tree_, kTvmGetCount, 0, 0), 4);

  // Selecting tells the parent; deleting the selected item's ancestor
  // takes the whole branch and tells the new selection.
  ASSERT_NE(SendMessage(tree_, kTvmSelectItem, kTvgnCaret, static_cast<LParam>(grandchild)), 0);
  EXPECT_EQ(heard_.selected, grandchild);
  EXPECT_EQ(next(kTvgnCaret, 0), grandchild);
  ASSERT_NE(SendMessage(tree_, kTvmDeleteItem, 0, static_cast<LParam>(top)), 0);
  // Deleting Top takes Child and Grandchild too, 4 - 3 = 1, leaving Second.
  EXPECT_EQ(SendMessage(tree_, kTvmGetCount, 0, 0), 1);
  EXPECT_EQ(data(grandchild), -1) << "its handle is gone with it";
  EXPECT_NE(heard_.selected, grandchild);
  EXPECT_EQ(SendMessage(tree_, kTvmDeleteItem, 0, static_cast<LParam>(kTreeRoot)), 1);
  EXPECT_EQ(next(kTvgnRoot, 0), 0u);
}

TEST_F(TreeViewTest, EnterEndsALabelEditAndTheParentDecidesWhetherTheLabelStays) {
  const TreeItemHandle item = add(kTreeRoot, u"Old", 1);
  struct Case {
    const char* typed;
    Qt::Key key;
    const char16_t* heard;
    const char16_t* label;
  };
  // The cases share one item and run in order: the first turns "Old" into "New", so the refused
  // and the cancelled edit must both leave "New".
  const Case cases[] = {{"New", Qt::Key_Return, u"New", u"New"},
                        {"refused", Qt::Key_Return, u"refused", u"New"},
                        {"Ignored", Qt::Key_Escape, u"(cancelled)", u"New"}};
  for (const Case& c : cases) {
    heard_.endings.clear();
    ASSERT_NE(SendMessage(tree_, kTvmEditLabel, 0, static_cast<LParam>(item)), 0);
    QLineEdit* edit = labelEdit();
    ASSERT_NE(edit, nullptr);
    // With the old label selected, the typed keys replace it instead of adding to it.
    edit->selectAll();
    QTest::keyClicks(edit, c.typed);
    ui_test::Pump();
    std::u16string typed;
    ASSERT_TRUE(TreeLabelEditText(tree_, &typed));
    EXPECT_EQ(typed, Utf8ToUtf16(c.typed));
    QTest::keyClick(edit, c.key);
    ui_test::Pump();
    EXPECT_FALSE(TreeLabelEditText(tree_, nullptr)) << c.typed << ": the edit has ended";
    EXPECT_EQ(heard_.endings, std::vector<std::u16string>{c.heard});
    EXPECT_EQ(TreeItemText(tree_, item), c.label);
  }
  heard_.refuseBegin = true;
  EXPECT_EQ(SendMessage(tree_, kTvmEditLabel, 0, static_cast<LParam>(item)), 0);
  EXPECT_FALSE(TreeLabelEditText(tree_, nullptr));
}

TEST(ImageLists, ABitmapIsCutIntoPicturesAndItsMaskColourBecomesTransparent) {
  ui_test::EnsureUiThread();
  const ResourceData& resources =
      EmbeddedResources(norvane_resources_ui_fixture_begin, norvane_resources_ui_fixture_end);
  // The 4 x 2 fixture: its top row red, its bottom row blue.
  const ImageListHandle list = ImageListLoadBitmap(&resources, 202, 2, 0x000000FF);
  ASSERT_NE(list, 0u);
  // 4 pixels of width cut by 2 give two pictures.
  EXPECT_EQ(ImageListCount(list), 2);
  for (int index : {0, 1}) {
    const QImage picture = ImageListImage(list, index);
    ASSERT_EQ(picture.size(), QSize(2, 2));
    EXPECT_EQ(qAlpha(picture.pixel(0, 0)), 0) << "red is the mask";
    // The mask 0x000000FF is red as 0x00BBGGRR, while QImage pixels are 0xAARRGGBB, where the same
    // low byte is blue.
    EXPECT_EQ(picture.pixel(1, 1) & 0xFFFFFFu, 0x0000FFu) << "blue stays";
  }
  EXPECT_TRUE(ImageListImage(list, 2).isNull());
  EXPECT_EQ(ImageListLoadBitmap(&resources, 202, 5, 0), 0u) << "wider than the bitmap";
  EXPECT_EQ(ImageListLoadBitmap(&resources, 999, 2, 0), 0u) << "no such bitmap";
  EXPECT_TRUE(ImageListDestroy(list));
  EXPECT_FALSE(ImageListDestroy(list));
}

}  // namespace
}  // namespace norvane
