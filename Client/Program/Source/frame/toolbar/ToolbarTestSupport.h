#pragma once
// For the toolbar tests: items made in one line, lists compared as the
// user sees them, and the handle tracker freeing the picture blocks whose
// last use goes (as the program's own free functions would).

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "Client/Program/Source/frame/toolbar/ToolbarItem.h"
#include "Client/Program/Source/seams/RecordWindowServices.h"
#include "Client/Program/Source/services/localfiles/HandleTracker.h"
#include "Platform/ui/UiWindow.h"

namespace norvane::toolbar_test {

inline ToolbarItem Item(std::int32_t key, std::uint16_t command, std::int32_t image = 0,
                        std::uint32_t textId = 0) {
  ToolbarItem item;
  item.key = key;
  item.setCommand(command);
  item.image = image;
  item.setTextId(textId);
  return item;
}

inline ToolbarItemList List(const std::vector<ToolbarItem>& items) {
  ToolbarItemList list;
  list.items() = items;
  return list;
}

// One line per shown item: key, command, image and text.
inline std::string Describe(const ToolbarItem& item) {
  std::string text = item.ownsText() ? "'" + item.ownText() + "'" : std::to_string(item.textId());
  return std::to_string(item.key) + ":" + std::to_string(item.command()) + ":" +
         std::to_string(item.image) + ":" + text;
}
inline std::vector<std::string> Shown(const ToolbarItemList& list) {
  std::vector<std::string> lines;
  for (const ToolbarItem& item : list.items()) {
    if (item.shown) lines.push_back(Describe(item));
  }
  return lines;
}

// Command states by command for the toolbar's windows; every other command
// is enabled.
class FakeCommandStates : public RecordWindowServices {
 public:
  std::uint32_t getCommandState(std::uint32_t id, WindowHandle window) override {
    (void)window;
    auto found = states.find(id);
    return found != states.end() ? found->second : 0x8000;
  }
  std::map<std::uint32_t, std::uint32_t> states;
};

inline LResult PlainWindowProc(WindowHandle window, std::uint32_t message, WParam wParam,
                               LParam lParam) {
  return DefWindowProc(window, message, wParam, lParam);
}

class TrackedPictures : public ::testing::Test {
 protected:
  void SetUp() override {
    ThingFreeFunctions free;
    free.globalFree = [](ThingHandle handle) { GlobalFree(reinterpret_cast<HGLOBAL>(handle)); };
    SetThingFreeFunctions(free);
  }
  void TearDown() override { SetThingFreeFunctions(ThingFreeFunctions{}); }
};

}  // namespace norvane::toolbar_test
