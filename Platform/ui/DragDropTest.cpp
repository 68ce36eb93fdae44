#include "Platform/ui/DragDrop.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QWidget>
#include <string>
#include <vector>

#include "Platform/ui/Clipboard.h"
#include "Platform/ui/DataTransfer.h"
#include "Platform/ui/DragDropTestSupport.h"
#include "Platform/ui/UiTestSupport.h"
#include "Platform/ui/UiWidgets.h"
#include "Platform/ui/UiWindow.h"

namespace norvane {
namespace {

// A drop target that notes each call and answers the effect it is told.
class NotingTarget final : public IDropTarget {
 public:
  // One logged call. The defaults matter: DragLeave stores nothing but the name, so its entry
  // compares equal to zero keys, zero allowed effects and no text.
  struct Call {
    std::string name;
    DWORD keys = 0;
    POINTL point{0, 0};
    DWORD allowed = 0;
    bool text = false;  // the data object offered CF_UNICODETEXT
  };
  HRESULT QueryInterface(const IID& iid, void** out) override {
    if (iid != IID_IUnknown && iid != IID_IDropTarget) return E_NOINTERFACE;
    *out = this;
    AddRef();
    return S_OK;
  }
  // The count starts at zero and reaching zero deletes nothing, because the target lives on the
  // test's stack. That lets a test read the count afterwards and see whether the registration gave
  // back what it took.
  ULONG AddRef() override { return ++references; }
  ULONG Release() override { return --references; }
  HRESULT DragEnter(IDataObject* data, DWORD keys, POINTL point, DWORD* effect) override {
    const HRESULT result = note("enter", data, keys, point, effect);
    // The call is logged and the effect written before the refusal, so a declined enter still
    // leaves an entry in calls.
    return declineEnter ? S_FALSE : result;
  }
  HRESULT DragOver(DWORD keys, POINTL point, DWORD* effect) override {
    return note("over", nullptr, keys, point, effect);
  }
  HRESULT DragLeave() override {
    calls.push_back({"leave"});
    return S_OK;
  }
  HRESULT Drop(IDataObject* data, DWORD keys, POINTL point, DWORD* effect) override {
    return note("drop", data, keys, point, effect);
  }

  std::vector<Call> calls;
  DWORD answer = DROPEFFECT_NONE;
  bool declineEnter = false;
  ULONG references = 0;

 private:
  HRESULT note(const char* name, IDataObject* data, DWORD keys, POINTL point, DWORD* effect) {
    // Asks for Unicode text as global memory; a null data object, as DragOver passes, counts as
    // offering none.
    FORMATETC text{CF_UNICODETEXT, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    // effect is in and out: the allowed effects are logged here before the next statement
    // overwrites them with the answer.
    calls.push_back(
        {name, keys, point, *effect, data != nullptr && data->QueryGetData(&text) == S_OK});
    *effect = answer;
    return S_OK;
  }
};

LResult plainProc(WindowHandle window, uint32_t message, WParam wParam, LParam lParam) {
  return DefWindowProc(window, message, wParam, lParam);
}

TEST(DragDrop, QtDragsOverARegisteredWidgetReachItsTargetWithKeysAndScreenPoints) {
  ui_test::EnsureUiThread();
  RegisterClassOnce(WindowClass{"DragDropTarget", plainProc, 1});
  const WindowHandle window =
      CreateWindowEx(0, "DragDropTarget", "", kWsCaption, 0, 0, 200, 200, 0, 0, nullptr);
  QWidget* widget = WidgetOfWindow(window);
  ASSERT_NE(widget, nullptr);
  NotingTarget target;
  ASSERT_EQ(RegisterDragDrop(window, &target), S_OK);
  // The second registration has to fail without keeping a reference. The count runs 1 after
  // registering, 2 after RegisteredDropTarget returns its new reference, 1 after the Release
  // below, and 0 once revoked.
  EXPECT_EQ(RegisterDragDrop(window, &target), DRAGDROP_E_ALREADYREGISTERED);
  EXPECT_EQ(RegisteredDropTarget(window), &target);
  target.Release();
  EXPECT_TRUE(widget->acceptDrops());

  QMimeData mime;
  mime.setText("dragged");
  const QPoint at(10, 20);
  // The events carry widget coordinates, while the target is expected to see this screen point in
  // every call that has one.
  const QPoint screen = widget->mapToGlobal(at);
  const Qt::DropActions copyOrMove = Qt::CopyAction | Qt::MoveAction;

  target.answer = DROPEFFECT_COPY;
  QDragEnterEvent enter(at, copyOrMove, &mime, Qt::LeftButton, Qt::ControlModifier);
  QApplication::sendEvent(widget, &enter);
  EXPECT_TRUE(enter.isAccepted());
  EXPECT_EQ(enter.dropAction(), Qt::CopyAction);

  target.answer = DROPEFFECT_NONE;
  QDragMoveEvent over(at, copyOrMove, &mime, Qt::LeftButton, Qt::ShiftModifier);
  QApplication::sendEvent(widget, &over);
  EXPECT_FALSE(over.isAccepted()) << "no effect refuses the spot";

  target.answer = DROPEFFECT_MOVE;
  // The button is already up at a drop, so the expected keys are the two modifiers alone. Link is
  // offered here as well, to show that the allowed effects come from each event and not from the
  // earlier enter.
  QDropEvent drop(at, Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, &mime, Qt::NoButton,
                  Qt::ControlModifier | Qt::ShiftModifier);
  QApplication::sendEvent(widget, &drop);
  EXPECT_TRUE(drop.isAccepted());
  EXPECT_EQ(drop.dropAction(), Qt::MoveAction);

  // The drop ended the first drag, so a second one has to enter before a leave can be delivered to
  // the target.
  QDragEnterEvent second(at, copyOrMove, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(widget, &second);
  QDragLeaveEvent leave;
  QApplication::sendEvent(widget, &leave);

  target.declineEnter = true;
  QDragEnterEvent declined(at, copyOrMove, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(widget, &declined);
  EXPECT_FALSE(declined.isAccepted()) << "left to the parents";
  target.declineEnter = false;
  // The declined enter was logged too; removing it keeps the log at the five calls the table below
  // lists.
  target.calls.pop_back();

  // Fatal on a mismatch, since the loop below indexes five entries without checking.
  ASSERT_EQ(target.calls.size(), 5u);
  const struct {
    const char* name;
    DWORD keys;
    DWORD allowed;
    bool text;
  } expected[] = {
      {"enter", MK_LBUTTON | MK_CONTROL, DROPEFFECT_COPY | DROPEFFECT_MOVE, true},
      {"over", MK_LBUTTON | MK_SHIFT, DROPEFFECT_COPY | DROPEFFECT_MOVE, false},
      {"drop", MK_CONTROL | MK_SHIFT, DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK, true},
      {"enter", MK_LBUTTON, DROPEFFECT_COPY | DROPEFFECT_MOVE, true},
      {"leave", 0, 0, false},
  };
  for (size_t i = 0; i < 5; ++i) {
    SCOPED_TRACE(expected[i].name);
    const NotingTarget::Call& call = target.calls[i];
    EXPECT_EQ(call.name, expected[i].name);
    EXPECT_EQ(call.keys, expected[i].keys);
    EXPECT_EQ(call.allowed, expected[i].allowed);
    EXPECT_EQ(call.text, expected[i].text);
    if (call.name != "leave") {
      EXPECT_EQ(call.point.x, screen.x());
      EXPECT_EQ(call.point.y, screen.y());
    }
  }

  ASSERT_EQ(RevokeDragDrop(window), S_OK);
  EXPECT_EQ(target.references, 0u) << "the registration's reference given back";
  EXPECT_EQ(RevokeDragDrop(window), DRAGDROP_E_NOTREGISTERED);
  EXPECT_EQ(RegisteredDropTarget(window), nullptr);
  // With the registration gone, a further enter on the same widget must not add to the log.
  QDragEnterEvent again(at, copyOrMove, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(widget, &again);
  EXPECT_EQ(target.calls.size(), 5u) << "revoked";
  DestroyWindow(window);
}

TEST(DragDrop, TheDraggedMimeDataCarryEveryListedFormat) {
  ui_test::EnsureUiThread();
  const std::uint32_t own = RegisterClipboardFormatA("Norvane Drag Test");
  QMimeData source;
  source.setText("words");
  // Three raw bytes under a registered format show that data other than text passes through
  // unchanged; the explicit length keeps the array at exactly three bytes.
  source.setData(MimeTypeOfFormat(own), QByteArray("\x01\x02\x03", 3));
  IDataObject* data = CreateMimeDataObject(source);
  ASSERT_NE(data, nullptr);
  QMimeData* dragged = MimeDataOfDataObject(data);
  ASSERT_NE(dragged, nullptr);
  for (std::uint32_t format : FormatsOfMimeData(source)) {
    SCOPED_TRACE(format);
    EXPECT_TRUE(MimeDataHasFormat(*dragged, format));
  }
  EXPECT_EQ(dragged->text(), "words");
  EXPECT_EQ(dragged->data(MimeTypeOfFormat(own)), QByteArray("\x01\x02\x03", 3));
  // The new MIME data belong to the caller, as does the reference on the data object, so both are
  // given up here.
  delete dragged;
  data->Release();
  EXPECT_EQ(MimeDataOfDataObject(nullptr), nullptr);
}

// Goes on while the button is down, cancels on Esc.
class EscapeSource final : public IDropSource {
 public:
  HRESULT QueryInterface(const IID&, void**) override { return E_NOINTERFACE; }
  // Fixed counts: the source is a local of the test and outlives the drag, so nothing depends on
  // them.
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  HRESULT QueryContinueDrag(int escapePressed, DWORD keys) override {
    // Escape is looked at first, so it cancels even while the left button is still held. Without
    // it, releasing the button means drop.
    if (escapePressed != 0) return DRAGDROP_S_CANCEL;
    return (keys & MK_LBUTTON) != 0 ? S_OK : DRAGDROP_S_DROP;
  }
  HRESULT GiveFeedback(DWORD) override { return DRAGDROP_S_USEDEFAULTCURSORS; }
};

TEST(DragDrop, ADragNoTargetTakesEndsCancelledWithNoEffect) {
  ui_test::EnsureUiThread();
  QMimeData source;
  source.setText("words");
  IDataObject* data = CreateMimeDataObject(source);
  EscapeSource dragger;
  // Starts as a move so that reading none afterwards proves the call wrote it. The same is done
  // before the null data object, where the failing call must clear the effect as well.
  DWORD effect = DROPEFFECT_MOVE;
  EXPECT_EQ(DoDragDrop(data, &dragger, DROPEFFECT_COPY | DROPEFFECT_MOVE, &effect),
            DRAGDROP_S_CANCEL);
  EXPECT_EQ(effect, DROPEFFECT_NONE);
  effect = DROPEFFECT_MOVE;
  EXPECT_EQ(DoDragDrop(nullptr, &dragger, DROPEFFECT_COPY, &effect), E_INVALIDARG);
  EXPECT_EQ(effect, DROPEFFECT_NONE);
  EXPECT_EQ(DoDragDrop(data, nullptr, DROPEFFECT_COPY, &effect), E_INVALIDARG);
  data->Release();
}

// Plays the window system's part in DoDragDrop's drags: drops the drag's
// own data (or other data) on the widget, then ends as the row says.
struct PlayedDrag {
  QWidget* widget = nullptr;
  bool ownData = true;
  bool deletedBeforeEnd = false;  // as X11 does for a target of this process
  Qt::DropAction execAnswer = Qt::IgnoreAction;
  // Filled in by PlayDrag, not by the row: the actions DoDragDrop offered, checked after each
  // drag.
  Qt::DropActions offered;
};
PlayedDrag g_played;

Qt::DropAction PlayDrag(QDrag* drag, Qt::DropActions actions) {
  g_played.offered = actions;
  QMimeData other;
  other.setText("another drag's");
  // other is a local that lives until the function returns, so both events can point at it when
  // the row asks for foreign data.
  const QMimeData* mime = g_played.ownData ? drag->mimeData() : &other;
  if (g_played.widget != nullptr) {
    const QPoint at(5, 5);
    QDragEnterEvent enter(at, actions, mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(g_played.widget, &enter);
    QDropEvent drop(at, actions, mime, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(g_played.widget, &drop);
  }
  // Deleting the drag comes after both events because its MIME data go with it. Ignore is then the
  // only answer left, so the target's own answer has to reach DoDragDrop by another way.
  if (g_played.deletedBeforeEnd) {
    delete drag;
    return Qt::IgnoreAction;
  }
  return g_played.execAnswer;
}

TEST(DragDrop, ADropOnATargetOfThisProcessEndsTheDragWithTheTargetsAnswer) {
  ui_test::EnsureUiThread();
  RegisterClassOnce(WindowClass{"DragDropOwnTarget", plainProc, 1});
  const WindowHandle window =
      CreateWindowEx(0, "DragDropOwnTarget", "", kWsCaption, 0, 0, 200, 200, 0, 0, nullptr);
  NotingTarget target;
  ASSERT_EQ(RegisterDragDrop(window, &target), S_OK);
  QMimeData source;
  source.setText("words");
  IDataObject* data = CreateMimeDataObject(source);
  EscapeSource dragger;
  InstallDragExecutor(PlayDrag);

  // The rows separate two sources of the result. A drop of the drag's own data on the target
  // decides it even when the executor answers ignore; with no widget the executor's copy wins over
  // the target's unused move; and foreign data taken by the target count for nothing, leaving a
  // cancel.
  const struct {
    const char* name;
    bool onTarget;
    bool ownData;
    DWORD answer;
    bool deletedBeforeEnd;
    Qt::DropAction execAnswer;
    HRESULT result;
    DWORD effect;
  } rows[] = {
      {"moved, the drag gone before exec's end", true, true, DROPEFFECT_MOVE, true,
       Qt::IgnoreAction, DRAGDROP_S_DROP, DROPEFFECT_MOVE},
      {"copied, the drag gone before exec's end", true, true, DROPEFFECT_COPY, true,
       Qt::IgnoreAction, DRAGDROP_S_DROP, DROPEFFECT_COPY},
      {"refused, the drag gone before exec's end", true, true, DROPEFFECT_NONE, true,
       Qt::IgnoreAction, DRAGDROP_S_CANCEL, DROPEFFECT_NONE},
      {"moved, exec's answer the same", true, true, DROPEFFECT_MOVE, false, Qt::MoveAction,
       DRAGDROP_S_DROP, DROPEFFECT_MOVE},
      {"dropped elsewhere: exec's answer", false, true, DROPEFFECT_MOVE, false, Qt::CopyAction,
       DRAGDROP_S_DROP, DROPEFFECT_COPY},
      {"another drag's data on the target", true, false, DROPEFFECT_MOVE, false, Qt::IgnoreAction,
       DRAGDROP_S_CANCEL, DROPEFFECT_NONE},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // offered is left out of the braces and so goes back to empty, which keeps one row's actions
    // from satisfying the next row's check.
    g_played = PlayedDrag{row.onTarget ? WidgetOfWindow(window) : nullptr, row.ownData,
                          row.deletedBeforeEnd, row.execAnswer};
    target.answer = row.answer;
    // Link is an effect no row expects, so a call that left it untouched would fail.
    DWORD effect = DROPEFFECT_LINK;
    EXPECT_EQ(DoDragDrop(data, &dragger, DROPEFFECT_COPY | DROPEFFECT_MOVE, &effect), row.result);
    EXPECT_EQ(effect, row.effect);
    EXPECT_EQ(g_played.offered, Qt::CopyAction | Qt::MoveAction);
  }
  // The drop of a drag that ended counts for no later one.
  g_played = PlayedDrag{nullptr, true, false, Qt::IgnoreAction};
  DWORD effect = DROPEFFECT_MOVE;
  EXPECT_EQ(DoDragDrop(data, &dragger, DROPEFFECT_COPY | DROPEFFECT_MOVE, &effect),
            DRAGDROP_S_CANCEL);
  EXPECT_EQ(effect, DROPEFFECT_NONE);

  // The executor outlives this test unless taken out, and later drags would then run through
  // PlayDrag.
  InstallDragExecutor(nullptr);
  data->Release();
  ASSERT_EQ(RevokeDragDrop(window), S_OK);
  DestroyWindow(window);
}

}  // namespace
}  // namespace norvane
