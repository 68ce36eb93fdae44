#pragma once
// For the record window tests of this folder: a real record window made by
// the MDI client of a test frame, with its panes and per-window data, a
// selection of the records given, and the area the front pane paints.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "Client/Program/Source/seams/FormatObjects.h"
#include "Client/Program/Source/search/BMCB.h"
#include "Client/Program/Source/search/LFCB.h"
#include "Client/Program/Source/search/Levels.h"
#include "Client/Program/Source/search/Scan.h"
#include "Client/Program/Source/search/SelectionTestSupport.h"
#include "Client/Program/Source/ui/UiLanguage.h"
#include "Client/Program/Source/windows/PerWindow.h"
#include "Client/Program/Source/windows/RecordDisplay.h"
#include "Client/Program/Source/windows/RecordWindowProc.h"
#include "Platform/core/Window.h"
#include "Platform/ui/DeviceContext.h"
#include "Platform/ui/DrawingSurface.h"
#include "Platform/ui/Mdi.h"
#include "Platform/ui/UiTestSupport.h"
#include "Platform/ui/UiWindow.h"

namespace norvane::windows_test {

using windows::PerWindow;

// A test frame with its MDI client for record windows: the UI thread, the
// user-interface texts and the record window classes made ready first.
inline ui_test::MdiTestFrame MakeRecordWindowFrame() {
  ui_test::EnsureUiThread();
  InstallUiLanguageLoaders();
  EXPECT_TRUE(windows::RegisterRecordWindowClasses());
  return ui_test::MakeMdiTestFrame();
}

// New data in a new record window of the MDI client at the default place
// (the window holds it once created); null when either cannot be made.
inline PerWindow* OpenRecordWindowIn(WindowHandle mdiClient) {
  PerWindow* data = PerWindow::create();
  if (data == nullptr) return nullptr;
  MdiCreateStruct create;
  create.className = windows::kRecordWindowClassName;
  create.title = "";
  create.x = create.y = create.cx = create.cy = kCwUseDefault;
  create.style = 0x56CF0000;
  create.lParam = reinterpret_cast<LParam>(data);
  SendMessage(mdiClient, kMsgMdiCreate, 0, reinterpret_cast<LParam>(&create));
  EXPECT_NE(data->window, 0u);
  return data;
}

// A 600 x 500 record window in a 1000 x 900 frame.
class TestRecordWindow {
 protected:
  // False when the window could not be made.
  bool makeRecordWindow() {
    ui_test::EnsureUiThread();
    if (!windows::RegisterRecordWindowClasses()) return false;
    const ui_test::MdiTestFrame made = ui_test::MakeMdiTestFrame(nullptr, 1000, 900);
    frame = made.frame;
    data = PerWindow::create();
    if (data == nullptr) return false;
    MdiCreateStruct create;
    create.className = windows::kRecordWindowClassName;
    create.title = "";
    create.x = create.y = 0;
    create.cx = 600;
    create.cy = 500;
    create.style = 0x56CF0000;
    create.lParam = reinterpret_cast<LParam>(data);
    window = static_cast<WindowHandle>(
        SendMessage(made.client, kMsgMdiCreate, 0, reinterpret_cast<LParam>(&create)));
    GetClientRect(window, &client);
    return window != 0;
  }
  // Another 300 x 200 record window beside the first, in the same MDI
  // client, for the other's data; 0 when it could not be made.
  WindowHandle makeSiblingWindow(PerWindow* other) {
    MdiCreateStruct create;
    create.className = windows::kRecordWindowClassName;
    create.title = "";
    create.cx = 300;
    create.cy = 200;
    create.style = 0x56CF0000;
    create.lParam = reinterpret_cast<LParam>(other);
    return static_cast<WindowHandle>(
        SendMessage(GetParent(window), kMsgMdiCreate, 0, reinterpret_cast<LParam>(&create)));
  }
  // The window goes, and with it the creator's use of its data.
  void destroyRecordWindow() {
    if (notingPaints_) windows::InstallRecordDisplay(previousDisplay_);
    notingPaints_ = false;
    if (data != nullptr) data->currentLevel = nullptr;
    if (level != nullptr) Level::release(level);
    level = nullptr;
    DestroyWindow(frame);
    ui_test::Pump();
    if (data != nullptr) data->release();
    data = nullptr;
  }
  // The selection shows the records.
  // The window's database: a new one over a link's database conversation,
  // with a use for the caller to release.
  LFCB* linkDatabase(ROpenDataFile* file) {
    auto* database = new LFCB();
    database->conversation = file;
    file->addRef();
    database->addRef();
    data->setDatabase(database);
    return database;
  }
  void show(const std::vector<std::uint32_t>& records) {
    level = Level::create();
    BMCB* bitmap = selection::testing_support::MakeBitmap(records);
    Level::setBitmap(level, bitmap);
    Scan::attach(level->records, nullptr, bitmap);
    BMCB::release(bitmap);
    data->currentLevel = level;
  }
  // From now on the front pane's paints are noted (its record display is
  // one that notes the clip box of each paint); what was pending is painted.
  void notePaints() {
    previousDisplay_ = windows::InstallRecordDisplay(&notingDisplay_);
    notingPaints_ = true;
    data->frontReady = true;
    ui_test::Pump();
    notingDisplay_.painted.clear();
  }
  // The bounds of what the front pane painted since the last look; empty
  // when it painted nothing.
  Rect paintedArea() {
    ui_test::Pump();
    Rect area;
    for (const Rect& r : notingDisplay_.painted) {
      if (area.width() <= 0 || area.height() <= 0) {
        area = r;
        continue;
      }
      area = Rect{std::min(area.left, r.left), std::min(area.top, r.top),
                  std::max(area.right, r.right), std::max(area.bottom, r.bottom)};
    }
    notingDisplay_.painted.clear();
    return area;
  }

  WindowHandle frame = 0;
  WindowHandle window = 0;
  PerWindow* data = nullptr;
  Level* level = nullptr;
  Rect client;

 private:
  class NotingDisplay final : public windows::RecordDisplay {
   public:
    bool paintFront(PerWindow*, DcHandle dc, bool) override {
      Rect box;
      GetClipBox(dc, &box);
      painted.push_back(box);
      return true;
    }
    std::vector<Rect> painted;
  };
  NotingDisplay notingDisplay_;
  windows::RecordDisplay* previousDisplay_ = nullptr;
  bool notingPaints_ = false;
};

// A format with a name (the native format has none).
class NamedFormat : public Format {
 public:
  explicit NamedFormat(const char* name) : name_(name) {}
  int getName(char* buffer) override {
    if (buffer != nullptr) std::strcpy(buffer, name_);
    return static_cast<int>(std::strlen(name_));
  }

 private:
  const char* name_;
};

}  // namespace norvane::windows_test
