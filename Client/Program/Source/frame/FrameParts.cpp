#include "Client/Program/Source/frame/FrameParts.h"

#include "Client/Program/Source/serverlink/Server.h"
#include "Platform/ui/UiMessages.h"
#include "Platform/ui/UiWindow.h"

namespace norvane {
namespace {

LResult standInProc(WindowHandle window, uint32_t message, WParam wParam, LParam lParam) {
  return DefWindowProc(window, message, wParam, lParam);
}

WindowHandle makeStandIn(const char* className, WindowHandle frame, int height, bool visible) {
  if (!GetClassWindowProc(className)) RegisterClass(WindowClass{className, standInProc, 1});
  return CreateWindowEx(0, className, "", kWsChild | (visible ? kWsVisible : 0), 0, 0, 0, height,
                        frame, 0, nullptr);
}

}  // namespace

WindowHandle FrameParts::createStatusWindow(WindowHandle frame, int height) {
  called("StatusWindow::create");
  return makeStandIn(kStatusWindowClass, frame, height, true);
}

WindowHandle FrameParts::createMenuHelpLine(WindowHandle frame, int height) {
  called("MenuHelpLine::create");
  // Shown only while a menu is open.
  return makeStandIn(kMenuHelpWindowClass, frame, height, false);
}

void FrameParts::releaseServer(IRServer* server, ServerCallbackNode* link, const char* traceName) {
  called("IRServer::unlinkAndRelease");
  IRServer::unlinkAndRelease(server, link, traceName);
}

}  // namespace norvane
