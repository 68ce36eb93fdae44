/*
 * Shows and removes the start-up logo window and draws the same logo scaled into other windows.
 * ShowSplash puts the window, bitmap and size into g_splash, paintSplash draws from there, and
 * HideSplash releases them and clears the state, after which the splash can be shown again.
 * AbortSplash empties the message queue before hiding. PaintLogo is independent of that state: it
 * loads and frees its own bitmap on each call.
 */
#include "Client/Program/Source/frame/Splash.h"

#include <cstdint>

#include "Client/Program/Source/frame/FrameWindowUtilities.h"
#include "Client/Program/Source/services/drawing/DrawingHelpers.h"
#include "Platform/core/MessageLoop.h"
#include "Platform/ui/Bitmaps.h"
#include "Platform/ui/DrawingSurface.h"
#include "Platform/ui/GdiObjects.h"
#include "Platform/ui/SystemMetrics.h"
#include "Platform/ui/UiWindow.h"

// Only the addresses of these two symbols matter: they bound the embedded resource data handed to
// EmbeddedResources.
extern "C" const unsigned char norvane_resources_client_frame_begin[];
extern "C" const unsigned char norvane_resources_client_frame_end[];

namespace norvane {

namespace {

constexpr std::uint32_t kWsPopupWindow = kWsPopup | kWsBorder | kWsSysMenu;
// How long start-up waits at most for the window system to show the splash.
constexpr int kSplashShowWaitMs = 500;

struct SplashState {
  WindowHandle window = 0;
  GdiHandle bitmap = 0;
  Size size;
};
// A window of 0 means that no splash is up. While one is, the bitmap belongs to this state, and
// HideSplash deletes it.
SplashState g_splash;

void paintSplash(WindowHandle window) {
  PaintInfo paint;
  const DcHandle dc = BeginPaint(window, &paint);
  if (dc == 0) return;
  FillWithButtonFace(window, dc);
  Rect client;
  GetClientRect(window, &client);
  const int x = (client.width() - g_splash.size.cx) / 2;
  const int y = (client.height() - g_splash.size.cy) / 2;
  DrawRaisedFrame(dc, Rect{x, y, x + g_splash.size.cx, y + g_splash.size.cy});
  DrawBitmap(dc, x, y, g_splash.bitmap, nullptr, nullptr);
  EndPaint(window, &paint);
}

LResult SplashProc(WindowHandle window, std::uint32_t message, WParam wParam, LParam lParam) {
  if (message == kMsgPaint) {
    paintSplash(window);
    return 0;
  }
  return DefWindowProc(window, message, wParam, lParam);
}

}  // namespace

ModuleHandle FrameResources() {
  return &EmbeddedResources(norvane_resources_client_frame_begin,
                            norvane_resources_client_frame_end);
}

IconHandle ProgramIcon() {
  // Loaded on the first call and shared by later ones, so callers must not destroy it.
  static const IconHandle icon = LoadIcon(FrameResources(), kProgramIcon);
  return icon;
}

void ShowSplash() {
  if (g_splash.window != 0) return;
  const PlatformStatus registered = RegisterClass(WindowClass{kSplashClassName, SplashProc, 1});
  // A class that is already registered will do as well.
  if (registered != kPlatformOk && registered != kPlatformExists) return;
  const GdiHandle bitmap = LoadBitmap(FrameResources(), kLogoBitmap);
  const Size size = BitmapSize(bitmap);
  WindowHandle window = 0;
  if (size.cx > 0 && size.cy > 0) {
    // Set before the window is created, because paintSplash takes the bitmap and size from
    // g_splash and the window is visible from the start.
    g_splash.bitmap = bitmap;
    g_splash.size = size;
    const int x = (GetSystemMetrics(kSmCxScreen) - size.cx) / 2;
    const int y = (GetSystemMetrics(kSmCyScreen) - size.cy) / 2;
    window = CreateWindowEx(0, kSplashClassName, "", kWsPopupWindow | kWsVisible, x, y, size.cx,
                            size.cy, 0, 0, nullptr);
  }
  // Reached both for an unusable bitmap and for a window that could not be made. Undoing each step
  // leaves the state as before, so a later call can try again.
  if (window == 0) {
    if (bitmap != 0) DeleteObject(bitmap);
    g_splash = SplashState{};
    (void)UnregisterClass(kSplashClassName);  // registered above; kept by no window
    return;
  }
  g_splash.window = window;
  // Start-up keeps the thread busy until the frame shows: the splash is
  // painted on the screen now, not at a turn of the loop that comes only
  // after it has gone.
  UpdateWindow(window);
  PaintOnScreenNow(window, kSplashShowWaitMs);
}

void HideSplash() {
  // The window goes first: it paints with the bitmap, and its class cannot be unregistered while
  // the window exists.
  if (g_splash.window != 0) DestroyWindow(g_splash.window);
  if (g_splash.bitmap != 0) DeleteObject(g_splash.bitmap);
  g_splash = SplashState{};
  // Not registered when no splash was shown: nothing to forget then.
  (void)UnregisterClass(kSplashClassName);
}

void AbortSplash() {
  PostQuitMessage(0);
  Msg msg;
  // GetMessage returns 0 for the quit message, which ends the loop and takes that message off the
  // queue, so a later loop on this thread does not stop on it.
  while (GetMessage(&msg, 0, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessage(&msg);
  }
  HideSplash();
}

WindowHandle SplashWindow() { return g_splash.window; }

void PaintLogo(DcHandle dc, WindowHandle window) {
  const int saved = SaveDC(dc);
  FillWithButtonFace(window, dc);
  const GdiHandle bitmap = LoadBitmap(FrameResources(), kLogoBitmap);
  const Size size = BitmapSize(bitmap);
  Rect client;
  GetClientRect(window, &client);
  const std::int64_t dpiX = GetDeviceCaps(dc, kLogPixelsX);
  const std::int64_t dpiY = GetDeviceCaps(dc, kLogPixelsY);
  if (size.cx > 0 && size.cy > 0 && dpiX > 0 && dpiY > 0 && client.width() > 0 &&
      client.height() > 0) {
    // The bitmap's width and height in device pixels are in the ratio
    // (cx x dpiX) : (cy x dpiY), which keeps its shape in inches.
    const std::int64_t across = std::int64_t{size.cx} * dpiX;
    const std::int64_t down = std::int64_t{size.cy} * dpiY;
    std::int64_t width = client.width();
    std::int64_t height = client.height();
    // Compares the shapes without dividing. A 200 x 100 bitmap at 96 dpi both ways gives across
    // 19200 and down 9600. A 300 x 300 client keeps its width and gets height 150, drawn from y =
    // 75; a 600 x 100 client keeps its height and gets width 200, drawn from x = 200.
    if (width * down <= height * across) {
      height = width * down / across;
    } else {
      width = height * across / down;
    }
    const DcHandle source = CreateCompatibleDC(dc);
    const GdiHandle old = SelectObject(source, bitmap);
    StretchBlt(dc, static_cast<int>((client.width() - width) / 2),
               static_cast<int>((client.height() - height) / 2), static_cast<int>(width),
               static_cast<int>(height), source, 0, 0, size.cx, size.cy, kSrcCopy);
    // The bitmap must be out of the source context before it can be deleted below.
    SelectObject(source, old);
    DeleteDC(source);
  }
  if (bitmap != 0) DeleteObject(bitmap);
  RestoreDC(dc, saved);
}

}  // namespace norvane
