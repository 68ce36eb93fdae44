#pragma once
// Tests of levels and search commands: record windows that keep the level
// they are told of (message 1032) and the step-browse hand-overs (1087),
// behind a record-window seam that knows only them; levels made from
// record lists.

#include <map>
#include <memory>
#include <vector>

#include "Client/Program/Source/seams/HistoryServices.h"
#include "Client/Program/Source/seams/PerWindowTestSupport.h"
#include "Client/Program/Source/seams/RecordWindowRings.h"
#include "Client/Program/Source/seams/RecordWindowServices.h"
#include "Client/Program/Source/search/BMCB.h"
#include "Client/Program/Source/search/Levels.h"
#include "Client/Program/Source/search/Scan.h"
#include "Client/Program/Source/search/SelectionTestSupport.h"
#include "Platform/ui/UiWindow.h"

namespace norvane::selection::testing_support {

struct StepBrowse {
  WindowHandle window;
  WParam kind;
  std::vector<std::uint32_t> records;
};

class LevelHistory : public HistoryServices {
 public:
  void add(WindowHandle window, Level* level, bool newLevel) override {
    notes.push_back({window, level, newLevel});
  }

  struct Note {
    WindowHandle window;
    Level* level;
    bool newLevel;
  };
  std::vector<Note> notes;
};

class LevelWindows : public RecordWindowServices {
 public:
  PerWindow* getPerWindow(WindowHandle window) override {
    const auto it = windows.find(window);
    return it == windows.end() ? nullptr : it->second.get();
  }

  std::map<WindowHandle, std::unique_ptr<TestPerWindow>> windows;
  std::vector<StepBrowse> browsed;
};

inline LevelWindows*& CurrentLevelWindows() {
  static LevelWindows* current = nullptr;
  return current;
}

inline LResult LevelWindowProc(WindowHandle window, std::uint32_t message, WParam wParam,
                               LParam lParam) {
  LevelWindows* windows = CurrentLevelWindows();
  PerWindow* data = windows != nullptr ? windows->getPerWindow(window) : nullptr;
  if (data != nullptr && message == kRecordLevelChanged) {
    SetCurrentLevel(data, reinterpret_cast<Level*>(lParam));
    return 0;
  }
  if (data != nullptr && message == kRecordSelectionBitmap) {
    return data->getCurrentLevel() != nullptr
               ? reinterpret_cast<LResult>(data->getCurrentLevel()->bitmap)
               : 0;
  }
  if (data != nullptr && message == kRecordStepBrowse) {
    const auto* bitmap = reinterpret_cast<const BMCB*>(lParam);
    windows->browsed.push_back(
        {window, wParam, bitmap != nullptr ? RecordsOf(bitmap) : std::vector<std::uint32_t>()});
    return 0;
  }
  return DefWindowProc(window, message, wParam, lParam);
}

// A level of the records, its record set attached, under the parent when
// given (numbered one above it).
inline Level* MakeLevel(const std::vector<std::uint32_t>& records, Level* parent = nullptr) {
  Level* level = Level::create();
  BMCB* bitmap = MakeBitmap(records);
  Level::setBitmap(level, bitmap);
  BMCB::release(bitmap);
  level->recordCount = static_cast<std::int32_t>(Scan::attach(level->records, nullptr, bitmap));
  if (parent != nullptr) {
    Level::setParent(level, parent);
    level->number = parent->number + 1;
  }
  return level;
}

// Installs the seam and makes record windows of class "LevelTestWindow";
// every window and level is gone at the end.
class LevelWindowsFixture {
 public:
  LevelWindowsFixture() {
    CurrentLevelWindows() = &windows_;
    RegisterClassOnce(WindowClass{"LevelTestWindow", LevelWindowProc, 1});
  }
  ~LevelWindowsFixture() {
    for (auto& [window, per] : windows_.windows) {
      SetCurrentLevel(per.get(), nullptr);
      PerWindow::unlink(per.get(), 0);
      DestroyWindow(window);
    }
    CurrentLevelWindows() = nullptr;
  }
  LevelWindowsFixture(const LevelWindowsFixture&) = delete;
  LevelWindowsFixture& operator=(const LevelWindowsFixture&) = delete;

  // A window linked into ring 0 (sharing ring 2 with partner when given)
  // whose current level is the one given (a use taken).
  PerWindow* window(Level* current, const char* title = "records", WindowHandle partner = 0) {
    const WindowHandle w = CreateWindow("LevelTestWindow", title, nullptr);
    auto per = std::make_unique<TestPerWindow>();
    TestPerWindow* data = per.get();
    data->window = w;
    windows_.windows[w] = std::move(per);
    PerWindow::link(data);
    if (partner != 0) PerWindow::joinRings(w, 2, partner);
    SetCurrentLevel(data, current);
    return data;
  }

  LevelWindows windows_;
  LevelHistory history_;
  ScopedNeighbour<RecordWindowServices> installed_{&windows_};
  ScopedNeighbour<HistoryServices> historyInstalled_{&history_};
};

}  // namespace norvane::selection::testing_support
