#include "Client/Program/Source/frame/FrameParts.h"

#include "Client/Program/Source/frame/RecentLists.h"
#include "Client/Program/Source/frame/status/StatusWindow.h"
#include "Client/Program/Source/serverlink/Server.h"
#include "Platform/ui/UiMessages.h"
#include "Platform/ui/UiWindow.h"

namespace norvane {
namespace {

// A recent path longer than this is cut (the frame cuts it further).
constexpr std::size_t kRecentPathBytes = 1024;

LResult standInProc(WindowHandle window, uint32_t message, WParam wParam, LParam lParam) {
  return DefWindowProc(window, message, wParam, lParam);
}

WindowHandle makeStandIn(const char* className, WindowHandle frame, int height, bool visible) {
  if (!GetClassWindowProc(className)) RegisterClass(WindowClass{className, standInProc, 1});
  const WindowHandle window = CreateWindowEx(
      0, className, "", kWsChild | (visible ? kWsVisible : 0), 0, 0, 0, height, frame, 0, nullptr);
  // A child made before the frame is first shown would be shown with it.
  if (window != 0 && !visible) {
    ShowWindow(window, kSwShowNa);
    ShowWindow(window, kSwHide);
  }
  return window;
}

}  // namespace

WindowHandle FrameParts::createStatusWindow(WindowHandle frame, int height) {
  called("StatusWindow::create");
  // The frame's band is there from the start; the frame hides it while no
  // record window uses it.
  const WindowHandle status = CreateStatusWindow(frame, height);
  if (status != 0) ShowWindow(status, kSwShowNa);
  return status;
}

WindowHandle FrameParts::createMenuHelpLine(WindowHandle frame, int height) {
  called("MenuHelpLine::create");
  // Shown only while a menu is open.
  return makeStandIn(kMenuHelpWindowClass, frame, height, false);
}

std::string FrameParts::recentUnopened(int n) {
  called("RecentList::nthUnopened");
  char path[kRecentPathBytes] = {};
  RecentFiles().nthUnopened(n, path, sizeof path);
  return path;
}

void FrameParts::releaseServer(IRServer* server, ServerCallbackNode* link, const char* traceName) {
  called("IRServer::unlinkAndRelease");
  IRServer::unlinkAndRelease(server, link, traceName);
}

}  // namespace norvane
