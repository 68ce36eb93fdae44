/*
 * The services object makes the per-window data, and the creator passes its pointer through the
 * MDI create structure to the window procedure. There the window takes a use of the data, stores
 * the pointer in its own slots and links it; getPerWindow reads it back from those slots until the
 * window is destroyed, which undoes the steps. In between, the setters hold a use of what they are
 * given, and the getters let a test see what arrived.
 */
#pragma once
// Tests only: a record window for tests of the frame alone, which cannot
// link the record windows' library. Its per-window data takes the Open
// command's hand-over (format file, database, bottom level, baseset,
// format) and keeps the baseset's record count; its MDI child class
// "QorvMDIChild" keeps the data in its window data, links it into the
// rings while the window lives and paints nothing.

#include <cstdint>
#include <memory>
#include <new>

#include "Client/Program/Source/formats/FontSet.h"
#include "Client/Program/Source/formats/PrintSpecification.h"
#include "Client/Program/Source/frame/FrameWindowUtilities.h"
#include "Client/Program/Source/seams/PerWindowTestSupport.h"
#include "Client/Program/Source/seams/RecordWindowServices.h"
#include "Client/Program/Source/search/BMCB.h"
#include "Client/Program/Source/search/LFCB.h"
#include "Client/Program/Source/search/Levels.h"
#include "Client/Program/Source/search/Scan.h"
#include "Platform/ui/Mdi.h"
#include "Platform/ui/UiWindow.h"

namespace norvane::opentest {

class FakePerWindow final : public TestPerWindow {
 public:
  // The current level is let go first, while the baseset it may share is still held. The static
  // release functions are called even with null, whereas format and formatFile are released
  // through the object and need the check.
  ~FakePerWindow() override {
    selection::SetCurrentLevel(this, nullptr);
    BMCB::release(baseset);
    if (format != nullptr) format->release();
    if (formatFile != nullptr) formatFile->release();
    LFCB::safeRelease(database);
    FontSet::release(ownSet);
  }
  Scan* getScan() override { return currentLevel != nullptr ? currentLevel->records : nullptr; }
  std::int32_t getRecordCount() override { return recordCount; }
  void openingDone() override { state &= ~kPerWindowOpening; }
  // The level becomes the window's current one, numbered 0. A baseset set earlier is not applied
  // to it here, so the level has to come before setBaseset.
  void setBottomLevel(Level* level) override {
    if (level != nullptr) level->number = 0;
    selection::SetCurrentLevel(this, level);
  }
  // The new bitmap gets its use before the old one loses its own, so setting the same bitmap again
  // cannot free it in between. The other setters that count uses keep this order too.
  void setBaseset(BMCB* bitmap) override {
    BMCB::addRef(bitmap);
    BMCB::release(baseset);
    baseset = bitmap;
    recordCount = static_cast<std::int32_t>(BMCB::countUpTo(bitmap, BMCB::kNoRecord));
    // The level and its scan have to work on the same bitmap as the window, so both are switched
    // here. Without a level only the window's baseset and count change.
    if (currentLevel != nullptr) {
      selection::Level::setBitmap(currentLevel, bitmap);
      currentLevel->recordCount =
          static_cast<std::int32_t>(Scan::attach(currentLevel->records, nullptr, bitmap));
    }
  }
  void changeFormat(Format* newFormat) override {
    if (newFormat != nullptr) newFormat->addRef();
    if (format != nullptr) format->release();
    format = newFormat;
  }
  void setFormatFile(FormatFile* file) override {
    if (file != nullptr) file->addRef();
    if (formatFile != nullptr) formatFile->release();
    formatFile = file;
  }
  void moveToPosition(std::int32_t position) override { shownPosition = position; }
  const PrintSpecification* ownPrintSettings() override { return printSettings.get(); }
  void setOwnPrintSettings(const PrintSpecification& settings) override {
    printSettings = std::make_unique<PrintSpecification>(settings);
  }
  FontSet* ownFontSet() override { return ownSet; }
  // Adds a use of its own, so the caller still has to release the one it holds.
  void takeOwnFontSet(FontSet* set) override {
    if (set != nullptr) set->addRef();
    FontSet::release(ownSet);
    ownSet = set;
  }
  void paneMeasurements(std::int16_t* first, std::int16_t* second) override {
    *first = panes[0];
    *second = panes[1];
  }
  void restorePaneMeasurements(std::int16_t first, std::int16_t second) override {
    panes[0] = first;
    panes[1] = second;
  }
  void setDatabase(LFCB* newDatabase) override {
    LFCB::safeAddRef(newDatabase);
    LFCB::safeRelease(database);
    database = newDatabase;
  }

  BMCB* baseset = nullptr;
  std::int32_t recordCount = 0;     // the baseset's
  // Starts at -1, so a move to position 0 can be told from no move at all.
  std::int32_t shownPosition = -1;  // the last moveToPosition's
  std::unique_ptr<PrintSpecification> printSettings;
  FontSet* ownSet = nullptr;  // one use
  std::int16_t panes[2] = {};
};

class FakeRecordWindowServices final : public RecordWindowServices {
 public:
  PerWindow* createPerWindow() override { return new (std::nothrow) FakePerWindow(); }
  // The mark tells windows that hold this data from others. Both slots are cleared on destruction,
  // so a window past that point gives null as well.
  PerWindow* getPerWindow(WindowHandle window) override {
    if (window == 0 || GetWindowData(window, kMarkSlot) != kMark) return nullptr;
    return reinterpret_cast<PerWindow*>(GetWindowData(window, kDataSlot));
  }
  void registerRecordWindowClasses() override {
    RegisterClassOnce(WindowClass{kRecordWindowClass, &windowProc, 2});
  }

 private:
  static constexpr int kDataSlot = 0;
  static constexpr int kMarkSlot = 1;
  static constexpr intptr_t kMark = 1;

  static LResult windowProc(WindowHandle window, std::uint32_t message, WParam wParam,
                            LParam lParam) {
    if (message == kMsgCreate) {
      const auto* info = reinterpret_cast<const CreateInfo*>(lParam);
      const auto* mdi =
          info != nullptr ? static_cast<const MdiCreateStruct*>(info->createParam) : nullptr;
      auto* data = mdi != nullptr
                       ? static_cast<FakePerWindow*>(reinterpret_cast<PerWindow*>(mdi->lParam))
                       : nullptr;
      // Without data the window is useless, and -1 makes its creation fail.
      if (data == nullptr) return -1;
      // The window's own use, given back when it is destroyed; the creator's use is left as it
      // was.
      data->addRef();
      data->window = window;
      SetWindowData(window, kDataSlot, reinterpret_cast<intptr_t>(data));
      SetWindowData(window, kMarkSlot, kMark);
      // As a record window, it joins the rings when it is made.
      (void)PerWindow::link(data);
    } else if (message == kMsgDestroy) {
      auto* data = static_cast<FakePerWindow*>(
          reinterpret_cast<PerWindow*>(GetWindowData(window, kDataSlot)));
      // The slots are cleared before the data is unlinked and released, so a lookup during these
      // steps finds null and not data that is going away.
      SetWindowData(window, kDataSlot, 0);
      SetWindowData(window, kMarkSlot, 0);
      if (data != nullptr) {
        (void)PerWindow::unlink(data, 0);
        // Others may hold the data longer than the window lives, so it must not keep the old
        // handle.
        data->window = 0;
        data->release();
      }
    }
    return DefMDIChildProc(window, message, wParam, lParam);
  }
};

}  // namespace norvane::opentest
