#include "Client/Program/Source/frame/toolbar/FormatSetMaker.h"

#include <new>

#include "Client/Program/Source/formats/FormatToolbarSets.h"
#include "Client/Program/Source/frame/toolbar/SpecialMenu.h"
#include "Client/Program/Source/frame/toolbar/Toolbar.h"
#include "Client/Program/Source/frame/toolbar/ToolbarSet.h"
#include "Client/Program/Source/frame/toolbar/ToolbarStoredForm.h"

namespace norvane {
namespace {

// A set whose own list lives in its object's stored bytes.
class HeldStoredSet final : public StoredToolbarSet {
 public:
  HeldStoredSet(ToolbarSet* parent, int level, bool macroMenu, std::vector<std::uint8_t>* bytes)
      : StoredToolbarSet(parent, level, macroMenu), bytes_(bytes) {
    fill();
  }
  void fill() { setOwnFromBytes(bytes_->data(), bytes_->size()); }

 protected:
  // A list without differences leaves no 'T' list behind.
  void save() override {
    bytes_->clear();
    if (!ownList().empty()) WriteStoredToolbarList(ownList(), bytes_);
  }

 private:
  std::vector<std::uint8_t>* bytes_;
};

bool isMacroMenuKind(ToolbarSetKind kind) {
  return kind == ToolbarSetKind::kViewingMacroMenu || kind == ToolbarSetKind::kEditingMacroMenu;
}

int modeOfKind(ToolbarSetKind kind) {
  return kind == ToolbarSetKind::kEditingToolbar || kind == ToolbarSetKind::kEditingMacroMenu
             ? kSetModeEditing
             : kSetModeViewing;
}

class FrameFormatSets final : public formats::FormatToolbarSets {
 public:
  ToolbarSet* create(int level, ToolbarSetKind kind, ToolbarSet* parent,
                     std::vector<std::uint8_t>* bytes) override {
    const bool macroMenu = isMacroMenuKind(kind);
    if (parent == nullptr) {
      ToolbarSetChain* chain = StandardToolbarSets(modeOfKind(kind), macroMenu);
      parent = chain != nullptr ? &chain->workspace : nullptr;
    }
    return new (std::nothrow) HeldStoredSet(parent, level, macroMenu, bytes);
  }
  void reload(ToolbarSet* set) override { static_cast<HeldStoredSet*>(set)->fill(); }
  // The toolbar shows, and the Special menu's entries point into, the
  // list of the set in force: neither may outlive it. The frame puts up
  // the next window's sets with its next menu update.
  void destroy(ToolbarSet* set) override {
    if (set == CurrentToolbarSet()) {
      if (set->parent() != nullptr)
        SetCurrentToolbarSet(set->parent(), nullptr);
      else
        FrameToolbar().setList(nullptr, 0);
    }
    if (set == CurrentMacroMenuSet()) SetSpecialMenu(nullptr, nullptr, nullptr);
    delete static_cast<HeldStoredSet*>(set);
  }
};

FrameFormatSets g_formatSets;

}  // namespace

void InstallFormatSetMaker() { formats::InstallFormatToolbarSets(&g_formatSets); }

void RemoveFormatSetMaker() { formats::InstallFormatToolbarSets(nullptr); }

}  // namespace norvane
