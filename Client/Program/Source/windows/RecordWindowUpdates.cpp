/*
 * Collects update requests in bits on each PerWindow and carries them out when the program is
 * idle. RequestUpdate sets the bits and wakes the message loop; UpdateRecordWindows later walks
 * the record windows and turns the bits into messages; RunIdleRepaint does the painting when such
 * a window gets kMsgUser. The bits in updateFlags are the only link between the three, so a
 * request can be repeated or combined at little cost. A paint bit is cleared only after its
 * painting succeeded, which leaves failed work for a later pass.
 */
#include "Client/Program/Source/windows/RecordWindowUpdates.h"

#include <string>

#include "Client/Program/Source/seams/RelationalUpdateServices.h"
#include "Client/Program/Source/services/diagnostics/TraceLog.h"
#include "Client/Program/Source/ui/DialogCreation.h"
#include "Client/Program/Source/windows/FormatFileChanges.h"
#include "Client/Program/Source/windows/RecordDisplay.h"
#include "Client/Program/Source/windows/RecordPanes.h"
#include "Client/Program/Source/windows/RecordWindowProc.h"
#include "Platform/core/MessageLoop.h"
#include "Platform/core/Window.h"
#include "Platform/ui/DeviceContext.h"
#include "Platform/ui/Mdi.h"
#include "Platform/ui/UiWindow.h"

namespace norvane::windows {
namespace {

// What the frame's own idle pass does for each request bit.
struct IdleShare {
  // Bits of updateFlags, any one of which selects this row.
  std::uint32_t request;
  // Bits then added to deferredUpdates, the set the frame's own pass works from.
  std::uint32_t deferred;
};
constexpr IdleShare kIdleShares[] = {
    {kUpdateRefillPage | kUpdateStyleFlags | kUpdateBackPane | kUpdateCurrentField,
     kDeferRedisplay},
    {kUpdateFrames, kDeferFrameRepaint},
    {kUpdateMessage1051, kDeferMessage1051},
    {kUpdateMessage1049, kDeferMessage1049},
};
// The same four bits as the first row of kIdleShares. The two must stay in step, or this pass and
// the frame's would disagree on what needs a redisplay.
constexpr std::uint32_t kUpdateRepaint =
    kUpdateRefillPage | kUpdateStyleFlags | kUpdateBackPane | kUpdateCurrentField;

// Looks at the key and mouse ranges for any window of the thread and leaves the messages queued.
// Timers, paints and posted messages do not count as input.
bool inputWaiting() {
  Msg message;
  return PeekMessage(&message, 0, kMsgKeyFirst, kMsgKeyLast, kPeekNoRemove) ||
         PeekMessage(&message, 0, kMsgMouseFirst, kMsgMouseLast, kPeekNoRemove);
}

// Passes only direct children of the MDI client that have the record window class and are not
// minimised. A child destroyed earlier in the same pass also fails here, since it no longer has
// that parent.
bool isIdleTarget(WindowHandle child, WindowHandle mdiClient) {
  std::string name;
  if (GetParent(child) != mdiClient || !GetWindowClassName(child, &name) ||
      name != kRecordWindowClassName) {
    return false;
  }
  return (GetWindowLongPtr(child, kGwlStyle) & kWsMinimize) == 0;
}

void repaintFrames(PerWindow* window) {
  // The panes have frames of their own, so each gets its own message. A wParam of 1 asks for the
  // whole frame rather than a region.
  for (WindowHandle target : {window->window, window->hFront, window->hBack}) {
    if (target != 0) SendMessage(target, kMsgNcPaint, 1, 0);
  }
}

// Paints one pane into its backing image, outside its paint message.
bool paintPane(PerWindow* window, WindowHandle pane, bool front) {
  // A missing pane counts as painted; otherwise its bit would never be cleared and each pass would
  // try again.
  if (pane == 0) return true;
  const DcHandle dc = GetDC(pane);
  if (dc == 0) return false;
  const bool painted = front ? TheRecordDisplay().paintFront(window, dc, false)
                             : TheRecordDisplay().paintBack(window, dc, false);
  ReleaseDC(pane, dc);  // shows the backing image, without a paint message
  return painted;
}

}  // namespace

// Bits add up until a pass serves them. For example, 0x80002 sets both bits in updateFlags, and
// the rows for frames and message 1049 each add their share to deferredUpdates.
void RequestUpdate(PerWindow* window, std::uint32_t flags) {
  if (window == nullptr) return;
  TraceLog(1, 0, "%X: RequestUpdate(%X)", static_cast<unsigned>(window->window),
           static_cast<unsigned>(flags));
  window->updateFlags |= flags;
  for (const IdleShare& share : kIdleShares) {
    if ((flags & share.request) != 0) window->deferredUpdates |= share.deferred;
  }
  // An internal paint makes the loop run without marking any area as invalid. Data that has no
  // window yet just keeps its bits.
  if (window->window != 0) RedrawWindow(window->window, nullptr, kRdwInternalPaint);
}

namespace {

// A format file or format that changed on the engine is taken in by a
// browsing window; the waits of the reload pump messages, which do not
// start another.
void takeChangedFormat(PerWindow* window) {
  // One flag for all windows: a pass nested in the reload's message pumping skips this step for
  // each window, not just for the one being reloaded.
  static bool taking = false;
  if (taking || window->inEditMode() || (window->viewFlags & kViewNotInitialised) != 0) return;
  taking = true;
  (void)ReloadChangedFormat(window, CurrentStatusProgress());
  taking = false;
}

}  // namespace

void UpdateRecordWindows(WindowHandle frame, WindowHandle mdiClient) {
  if (frame == 0 || !IsWindowVisible(frame) || mdiClient == 0) return;
  // Runs before the walk, so that update requests raised by recomputed levels can be served in
  // this same pass.
  RelationalUpdates().runPending();
  for (WindowHandle child : GetChildWindows(mdiClient)) {
    if (!isIdleTarget(child, mdiClient)) continue;
    PerWindow* window = PerWindow::fromWindow(child);
    if (window == nullptr) continue;
    // The frame's pass owes nothing more to a window this pass served.
    window->deferredUpdates = 0;
    takeChangedFormat(window);
    if ((window->viewFlags & kViewRecordsAdded) != 0) {
      window->viewFlags &= ~kViewRecordsAdded;
      SendMessage(child, kRecordsAdded, reinterpret_cast<WParam>(window->database), 0);
    }
    if ((window->updateFlags & kUpdateMessage1051) != 0) {
      // Message 1051 also settles a waiting 1049, so both bits go. They go before the send, so a
      // 1049 requested by the handler is still seen by the next test.
      window->updateFlags &= ~(kUpdateMessage1051 | kUpdateMessage1049);
      SendMessage(child, kRecordEditIdle1051, 0, 0);
    }
    if ((window->updateFlags & kUpdateMessage1049) != 0) {
      window->updateFlags &= ~kUpdateMessage1049;
      SendMessage(child, kRecordEditIdle1049, 1, 0);
    }
    if ((window->updateFlags & kUpdateFrames) != 0) {
      window->updateFlags &= ~kUpdateFrames;
      repaintFrames(window);
    }
    if ((window->updateFlags & kUpdateRepaint) != 0) {
      // The repaint bits are left set here, because the handler needs them to know what to paint.
      SendMessage(child, kMsgUser, 0, 0);
      // Windows not yet reached keep their bits, and a later pass serves them.
      if (inputWaiting()) break;
    }
  }
}

void RunIdleRepaint(PerWindow* window) {
  if ((window->viewFlags & kViewNotInitialised) != 0) return;
  // Comes before the flag tests, so a paint bit it sets is served in this same call.
  PrepareForPaint(window);
  if ((window->updateFlags & kUpdateStyleFlags) != 0) {
    TheRecordDisplay().readStyleFlags(window);
    TraceLog(1, 0, "%X:+WM_%sPAINT", static_cast<unsigned>(window->hFront), "MY");
    const bool painted = paintPane(window, window->hFront, true);
    TraceLog(1, 0, "%X:+WM_%sPAINT=%d", static_cast<unsigned>(window->hFront), "MY",
             painted ? 1 : 0);
    // Leaves the back pane's bit untouched too, so both panes are tried again later.
    if (!painted) return;
    window->updateFlags &= ~kUpdateStyleFlags;
  }
  if ((window->updateFlags & kUpdateBackPane) != 0) {
    if (!paintPane(window, window->hBack, false)) return;
    window->updateFlags &= ~kUpdateBackPane;
  }
}

}  // namespace norvane::windows
