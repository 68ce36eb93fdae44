// Files dragged onto the frame: database files among them are offered a
// move (a copy with Ctrl) and are the only ones opened; a drag without
// one, or whose list of files cannot be read, is refused and opens
// nothing.

#include "Client/Program/Source/automation/ApplicationDropTarget.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QWidget>

#include <string>
#include <vector>

#include "Client/Program/Source/windows/DataObjectTestSupport.h"
#include "Platform/ui/DroppedFiles.h"
#include "Platform/ui/UiTestSupport.h"
#include "Platform/ui/UiWidgets.h"
#include "Platform/ui/UiWindow.h"

namespace norvane::automation {
namespace {

using windows_test::DropFiles;
using windows_test::OfferedData;

// Puts an opener that notes the names in place of the frame's own, so no database has to exist.
// Each test gets a new target, which starts out not accepting.
class ApplicationDrop : public ::testing::Test {
 protected:
  void SetUp() override {
    ui_test::EnsureUiThread();
    target_.setOpener([this](const std::u16string& name) { opened_.push_back(name); });
  }
  // The effect DragEnter answers for a drag that allows copy and move.
  DWORD enter(IDataObject* data, DWORD keys) {
    // The effect goes both ways: in, it is what the source allows; out, it is what the target
    // chose.
    DWORD effect = DROPEFFECT_COPY | DROPEFFECT_MOVE;
    EXPECT_EQ(target_.DragEnter(data, keys, POINTL{5, 5}, &effect), S_OK);
    return effect;
  }
  // Sends the drop alone. A test that expects files to open has to call enter() first, since the
  // target refuses a drop without an accepted enter.
  DWORD drop(IDataObject* data, DWORD keys) {
    DWORD effect = DROPEFFECT_COPY | DROPEFFECT_MOVE;
    EXPECT_EQ(target_.Drop(data, keys, POINTL{5, 5}, &effect), S_OK);
    return effect;
  }

  ApplicationDropTarget target_;
  std::vector<std::u16string> opened_;
};

int g_frameFileDrops = 0;

// Counts the drops that come to the window as a dropped-files message and not through the target.
// The receiver of that message owns the handle, so DragFinish frees it.
LResult DropFrameProc(WindowHandle window, std::uint32_t message, WParam wParam, LParam lParam) {
  if (message == kMsgDropFiles) {
    ++g_frameFileDrops;
    DragFinish(static_cast<DropHandle>(wParam));
    return 0;
  }
  return DefWindowProc(window, message, wParam, lParam);
}

// Sends Qt's own drag events to the frame's widget, so the way from file URLs to the registered
// target is tested too. The window accepts dropped files as well, which shows which of the two
// gets the drop.
TEST_F(ApplicationDrop, FileUrlsDraggedOntoTheFrameReachTheTargetBeforeTheListOfDroppedFiles) {
  RegisterClassOnce(WindowClass{"ApplicationDropFrame", DropFrameProc, 1});
  const WindowHandle frame =
      CreateWindowEx(0, "ApplicationDropFrame", "", kWsCaption, 0, 0, 200, 200, 0, 0, nullptr);
  ASSERT_EQ(RegisterDragDrop(frame, &target_), S_OK);
  // As the frame does, it takes dropped files as well.
  ASSERT_TRUE(DragAcceptFiles(frame, true));
  QWidget* widget = WidgetOfWindow(frame);
  ASSERT_NE(widget, nullptr);
  g_frameFileDrops = 0;

  QMimeData mime;
  // One database and one text file: the drag is accepted for the first, and the second must be
  // opened by neither way.
  mime.setUrls({QUrl::fromLocalFile("/cards/Books.fil"), QUrl::fromLocalFile("/cards/notes.txt")});
  const QPoint at(10, 20);
  const Qt::DropActions copyOrMove = Qt::CopyAction | Qt::MoveAction;
  QDragEnterEvent withCtrl(at, copyOrMove, &mime, Qt::LeftButton, Qt::ControlModifier);
  QApplication::sendEvent(widget, &withCtrl);
  EXPECT_TRUE(withCtrl.isAccepted());
  EXPECT_EQ(withCtrl.dropAction(), Qt::CopyAction);
  // The same drag with Ctrl let go: the effect is worked out anew on each move, so copy turns into
  // move.
  QDragMoveEvent plain(at, copyOrMove, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(widget, &plain);
  EXPECT_EQ(plain.dropAction(), Qt::MoveAction);
  QDropEvent drop(at, copyOrMove, &mime, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(widget, &drop);
  EXPECT_TRUE(drop.isAccepted());
  EXPECT_EQ(opened_, (std::vector<std::u16string>{u"/cards/Books.fil"}));
  EXPECT_EQ(g_frameFileDrops, 0) << "the text file is not opened as a dropped file";

  QMimeData texts;
  texts.setUrls({QUrl::fromLocalFile("/cards/notes.txt")});
  QDragEnterEvent entered(at, copyOrMove, &texts, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(widget, &entered);
  EXPECT_EQ(entered.dropAction(), Qt::IgnoreAction) << "no database: no drop";
  QDragMoveEvent refused(at, copyOrMove, &texts, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(widget, &refused);
  EXPECT_FALSE(refused.isAccepted());
  // A drop is sent although the drag was refused. It must not come to the window as a
  // dropped-files message either, so the counter stays 0.
  QDropEvent ignored(at, copyOrMove, &texts, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(widget, &ignored);
  EXPECT_EQ(g_frameFileDrops, 0);
  // The one name is still Books.fil from the first half.
  EXPECT_EQ(opened_.size(), 1u);
  // The target is taken off before its window is destroyed.
  EXPECT_EQ(RevokeDragDrop(frame), S_OK);
  DestroyWindow(frame);
}

TEST_F(ApplicationDrop, ADatabaseWithATextFileIsMovedOrCopiedWithCtrlAndOnlyTheDatabaseOpens) {
  OfferedData data;
  // The text file comes first, so the walk has to go on past a name that does not match. The
  // capital ending shows that the pattern ignores case.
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

  // The keys held at the drop decide, not those of the enter, which chose a move.
  EXPECT_EQ(drop(&data, MK_CONTROL), DROPEFFECT_COPY);
  EXPECT_EQ(opened_, (std::vector<std::u16string>{u"/cards/Books.FIL"}));
  EXPECT_FALSE(target_.accepting()) << "the drop ends the drag";
}

TEST_F(ApplicationDrop, DragsWithoutADatabaseOrWithAnUnreadableListGetNoDrop) {
  OfferedData texts;
  texts.offer(CF_HDROP, DropFiles({"/cards/a.txt", "/cards/b.txt"}));
  // The list begins with the offset of its names. Setting the lowest byte to 0xF0 makes that
  // offset at least 240, far more than a list with this one 16-character name is long.
  std::string cut = DropFiles({"/cards/Books.fil"});
  // The list's offset points past its end.
  cut[0] = static_cast<char>(0xF0);
  OfferedData unreadable;
  unreadable.offer(CF_HDROP, cut);
  OfferedData noFiles;
  // Text that spells a database name is still not a list of files. The length is given, nine
  // characters and an end mark at two bytes each, because the string would otherwise stop at the
  // first zero byte.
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
    // The drop after a refused enter must change the offered effects to none, not leave them as
    // they were.
    EXPECT_EQ(drop(c.data, 0), DROPEFFECT_NONE);
  }
  EXPECT_TRUE(opened_.empty());
}

TEST_F(ApplicationDrop, ADragThatLeavesIsForgotten) {
  OfferedData data;
  data.offer(CF_HDROP, DropFiles({"/cards/Books.fil"}));
  EXPECT_EQ(enter(&data, 0), DROPEFFECT_MOVE);
  EXPECT_EQ(target_.DragLeave(), S_OK);
  // The same data would have been accepted a moment ago; the leave alone makes the drop open
  // nothing.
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
