#pragma once
// For the layer's tests: the offscreen QApplication and UI thread, made
// once per test process; template bytes as a resource compiler writes
// them; and a pump that hands what is queued to a dialog or dispatches it.

#include <QApplication>
#include <cstdlib>
#include <string>

#include "Platform/core/ByteOrder.h"
#include "Platform/core/ResourceData.h"
#include "Platform/ui/Dialog.h"
#include "Platform/ui/Mdi.h"
#include "Platform/ui/UiWindow.h"

extern "C" const unsigned char norvane_resources_ui_fixture_begin[];
extern "C" const unsigned char norvane_resources_ui_fixture_end[];

namespace norvane::ui_test {

inline constexpr uint16_t kFixtureDialog = 100;
inline constexpr uint16_t kControlsDialog = 101;

// The bytes of a dialog template of testdata/DialogFixture.rc, as windres
// compiled it; empty when missing.
inline std::string_view CompiledDialog(uint16_t id) {
  const ResourceData& resources =
      EmbeddedResources(norvane_resources_ui_fixture_begin, norvane_resources_ui_fixture_end);
  const ResourceEntry* entry = resources.find(kResourceDialog, id);
  return entry == nullptr ? std::string_view() : entry->bytes;
}

inline void EnsureUiThread() {
  static QApplication* app = [] {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static int argc = 1;
    static char name[] = "platform_ui_tests";
    static char* argv[] = {name, nullptr};
    auto* made = new QApplication(argc, argv);
    const PlatformStatus attached = AttachUiThread();
    NORVANE_ASSERT(attached == kPlatformOk, {});
    return made;
  }();
  (void)app;
}

// A window class registered for the life of a test fixture and forgotten
// after it, so that a later test can register the name with a procedure of
// its own. registered() is false when the name was taken: windows made of
// it would run the other registration's procedure.
class ScopedWindowClass {
 public:
  explicit ScopedWindowClass(const WindowClass& windowClass)
      : name_(windowClass.name), status_(RegisterClass(windowClass)) {}
  ~ScopedWindowClass() {
    if (status_ == kPlatformOk) {
      EXPECT_EQ(UnregisterClass(name_.c_str()), kPlatformOk);
    }
  }
  ScopedWindowClass(const ScopedWindowClass&) = delete;
  ScopedWindowClass& operator=(const ScopedWindowClass&) = delete;
  bool registered() const { return status_ == kPlatformOk; }

 private:
  std::string name_;
  PlatformStatus status_;
};

// A shown frame whose procedure leaves everything to DefFrameProc, with an
// MDI client (children from id 2001, listed in windowMenu) filling it.
struct MdiTestFrame {
  WindowHandle frame = 0;
  WindowHandle client = 0;
};
inline LResult MdiTestFrameProc(WindowHandle window, uint32_t message, WParam wParam,
                                LParam lParam) {
  return DefFrameProc(window, FindMdiClient(window), message, wParam, lParam);
}
inline MdiTestFrame MakeMdiTestFrame(MenuHandle windowMenu = nullptr, int width = 800,
                                     int height = 600) {
  RegisterClassOnce(WindowClass{"MdiTestFrame", MdiTestFrameProc, 1});
  MdiTestFrame made;
  made.frame =
      CreateWindowEx(0, "MdiTestFrame", "Frame", kWsCaption, 0, 0, width, height, 0, 0, nullptr);
  ClientCreateStruct create{windowMenu, 2001};
  made.client = CreateWindowEx(0, kMdiClientClass, "", kWsChild | kWsVisible, 0, 0, width, height,
                               made.frame, 0, &create);
  ShowWindow(made.frame, kSwShowNormal);
  return made;
}

// Takes everything queued (and what handling it queues) through the
// dialog's keyboard interface, or dispatches it when dialog is 0.
inline void Pump(WindowHandle dialog = 0) {
  Msg msg;
  while (PeekMessage(&msg, 0, 0, 0, kPeekRemove)) {
    if (dialog != 0 && IsDialogMessage(dialog, &msg)) continue;
    TranslateMessage(&msg);
    DispatchMessage(&msg);
  }
}

// Writes dialog templates byte by byte, little-endian, items aligned to 4.
class TemplateWriter {
 public:
  explicit TemplateWriter(bool extended) : extended_(extended) {}

  void header(uint32_t style, uint16_t count, int16_t x, int16_t y, int16_t cx, int16_t cy,
              const std::u16string& title, uint16_t pointSize, const std::u16string& face) {
    if (extended_) {
      put16(1);
      put16(0xFFFF);
      put32(0);  // help id
      put32(0);  // extended style
      put32(style);
    } else {
      put32(style);
      put32(0);
    }
    put16(count);
    put16(static_cast<uint16_t>(x));
    put16(static_cast<uint16_t>(y));
    put16(static_cast<uint16_t>(cx));
    put16(static_cast<uint16_t>(cy));
    put16(0);  // no menu
    put16(0);  // the dialog class
    putString(title);
    if ((style & kDsSetFont) != 0) {
      put16(pointSize);
      if (extended_) {
        put16(400);
        bytes_.push_back(0);  // italic
        bytes_.push_back(1);  // charset
      }
      putString(face);
    }
  }

  // atom != 0: a predefined class; else className.
  void item(uint32_t style, int16_t x, int16_t y, int16_t cx, int16_t cy, uint32_t id,
            uint16_t atom, const std::u16string& className, const std::u16string& title) {
    while (bytes_.size() % 4 != 0) bytes_.push_back(0);
    if (extended_) {
      put32(0);
      put32(0);
      put32(style);
    } else {
      put32(style);
      put32(0);
    }
    put16(static_cast<uint16_t>(x));
    put16(static_cast<uint16_t>(y));
    put16(static_cast<uint16_t>(cx));
    put16(static_cast<uint16_t>(cy));
    if (extended_) {
      put32(id);
    } else {
      put16(static_cast<uint16_t>(id));
    }
    if (atom != 0) {
      put16(0xFFFF);
      put16(atom);
    } else {
      putString(className);
    }
    putString(title);
    put16(0);  // no creation data
  }

  const std::string& bytes() const { return bytes_; }

 private:
  void put16(uint16_t v) { AppendLittleEndian(&bytes_, v); }
  void put32(uint32_t v) { AppendLittleEndian(&bytes_, v); }
  void putString(const std::u16string& s) {
    for (char16_t c : s) put16(c);
    put16(0);
  }

  bool extended_;
  std::string bytes_;
};

inline constexpr uint16_t kAtomButton = 0x80;
inline constexpr uint16_t kAtomEdit = 0x81;
inline constexpr uint16_t kAtomStatic = 0x82;

// The fixture dialog written out by hand: two labelled edits (102, 103),
// OK (default) and Cancel.
inline std::string FixtureDialog(bool extended = true) {
  TemplateWriter w(extended);
  w.header(kWsPopup | kWsCaption | kWsSysMenu | kDsModalFrame | kDsSetFont, 6, 10, 10, 180, 70,
           u"Fixture", 8, u"MS Shell Dlg");
  w.item(kWsChild | kWsVisible, 7, 9, 40, 8, 0xFFFF, kAtomStatic, u"", u"&Name:");
  w.item(kWsChild | kWsVisible | kWsTabStop | kWsBorder, 50, 7, 120, 14, 102, kAtomEdit, u"", u"");
  w.item(kWsChild | kWsVisible, 7, 27, 40, 8, 0xFFFF, kAtomStatic, u"", u"&City:");
  w.item(kWsChild | kWsVisible | kWsTabStop | kWsBorder, 50, 25, 120, 14, 103, kAtomEdit, u"", u"");
  w.item(kWsChild | kWsVisible | kWsTabStop | kBsDefPushButton, 66, 48, 50, 14, kIdOk, kAtomButton,
         u"", u"OK");
  w.item(kWsChild | kWsVisible | kWsTabStop, 120, 48, 50, 14, kIdCancel, kAtomButton, u"",
         u"Cancel");
  return w.bytes();
}

}  // namespace norvane::ui_test
