// Files dragged onto the frame: database files among them are offered a
// move (a copy with Ctrl) and are the only ones opened; a drag without
// one, or whose list of files cannot be read, is refused and opens
// nothing.

#include "Client/Program/Source/automation/ApplicationDropTarget.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Client/Program/Source/windows/DataObjectTestSupport.h"
#include "Platform/ui/UiTestSupport.h"

namespace norvane::automation {
namespace {

using windows_test::DropFiles;
using windows_test::OfferedData;

class ApplicationDrop : public ::testing::Test {
 protected:
  void SetUp() override {
    ui_test::EnsureUiThread();
    target_.setOpener([this](const std::u16string& name) { opened_.push_back(name); });
  }
  // The effect DragEnter answers for a drag that allows copy and move.
  DWORD enter(IDataObject* data, DWORD keys) {
    DWORD effect = DROPEFFECT_COPY | DROPEFFECT_MOVE;
    EXPECT_EQ(target_.DragEnter(data, keys, POINTL{5, 5}, &effect), S_OK);
    return effect;
  }
  DWORD drop(IDataObject* data, DWORD keys) {
    DWORD effect = DROPEFFECT_COPY | DROPEFFECT_MOVE;
    EXPECT_EQ(target_.Drop(data, keys, POINTL{5, 5}, &effect), S_OK);
    return effect;
  }

  ApplicationDropTarget target_;
  std::vector<std::u16string> opened_;
};

TEST_F(ApplicationDrop, ADatabaseWithATextFileIsMovedOrCopiedWithCtrlAndOnlyTheDatabaseOpens) {
  OfferedData data;
  data.offer(CF_HDROP, DropFiles({"/cards/notes.txt", "/cards/Books.FIL"}));
  EXPECT_EQ(enter(&data, 0), DROPEFFECT_MOVE);
  EXPECT_TRUE(target_.accepting());
  DWORD effect = DROPEFFECT_COPY | DROPEFFECT_MOVE;
  EXPECT_EQ(target_.DragOver(MK_CONTROL, POINTL{6, 6}, &effect), S_OK);
  EXPECT_EQ(effect, DROPEFFECT_COPY);
  // A source that allows one effect gets that one.
  effect = DROPEFFECT_COPY;
  EXPECT_EQ(target_.DragOver(0, POINTL{6, 6}, &effect), S_OK);
  EXPECT_EQ(effect, DROPEFFECT_COPY);

  EXPECT_EQ(drop(&data, MK_CONTROL), DROPEFFECT_COPY);
  EXPECT_EQ(opened_, (std::vector<std::u16string>{u"/cards/Books.FIL"}));
  EXPECT_FALSE(target_.accepting()) << "the drop ends the drag";
}

TEST_F(ApplicationDrop, DragsWithoutADatabaseOrWithAnUnreadableListGetNoDrop) {
  OfferedData texts;
  texts.offer(CF_HDROP, DropFiles({"/cards/a.txt", "/cards/b.txt"}));
  std::string cut = DropFiles({"/cards/Books.fil"});
  // The list's offset points past its end.
  cut[0] = static_cast<char>(0xF0);
  OfferedData unreadable;
  unreadable.offer(CF_HDROP, cut);
  OfferedData noFiles;
  noFiles.offer(CF_UNICODETEXT, std::string("B\0o\0o\0k\0s\0.\0f\0i\0l\0\0\0", 20));
  struct Case {
    const char* what;
    IDataObject* data;
  };
  for (const Case& c : {Case{"text files", &texts}, Case{"unreadable list", &unreadable},
                        Case{"no file list", &noFiles}, Case{"no data", nullptr}}) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(enter(c.data, 0), DROPEFFECT_NONE);
    EXPECT_FALSE(target_.accepting());
    EXPECT_EQ(drop(c.data, 0), DROPEFFECT_NONE);
  }
  EXPECT_TRUE(opened_.empty());
}

TEST_F(ApplicationDrop, ADragThatLeavesIsForgotten) {
  OfferedData data;
  data.offer(CF_HDROP, DropFiles({"/cards/Books.fil"}));
  EXPECT_EQ(enter(&data, 0), DROPEFFECT_MOVE);
  EXPECT_EQ(target_.DragLeave(), S_OK);
  EXPECT_EQ(drop(&data, 0), DROPEFFECT_NONE);
  EXPECT_TRUE(opened_.empty());
  // The target is part of the application: it answers and never goes.
  void* face = nullptr;
  EXPECT_EQ(target_.QueryInterface(IID_IDropTarget, &face), S_OK);
  EXPECT_EQ(face, static_cast<IDropTarget*>(&target_));
  EXPECT_EQ(target_.Release(), 1u);
}

}  // namespace
}  // namespace norvane::automation
