/*
 * Keeps the toolbar sets of all levels and works out the list each one puts in force. A set holds
 * its own differences; resolve() walks down to the root, then merges each level's differences on
 * the way back up. Changes clear the resolved state of the set and its dependants, found through a
 * shared registry that the constructor and destructor maintain, and the lists are rebuilt on next
 * use.
 */
#include "Client/Program/Source/frame/toolbar/ToolbarSet.h"

#include <algorithm>
#include <cstdlib>

#include "Client/Program/Source/frame/toolbar/ToolbarStoredForm.h"
#include "Client/Program/Source/services/settings/RegistrySettings.h"
#include "Engine/storage/shared/TextBuffer.h"

namespace norvane {

namespace {

struct SetRegistry {
  std::vector<ToolbarSet*> sets;  // newest first
  std::int32_t generations = 0;
  ToolbarSet* toolbar = nullptr;
  ToolbarSet* macroMenu = nullptr;
};

// The registry is created inside the first set's constructor and so is complete before that set
// is. Static sets are therefore destroyed before it, and their destructors can still use it.
SetRegistry& Sets() {
  static SetRegistry registry;
  return registry;
}

}  // namespace

const char* ToolbarSetValueName(int mode, bool macroMenu) {
  switch (mode) {
    case kSetModeViewing:
      return macroMenu ? "MacroMenu_V" : "Toolbar_V";
    case kSetModeEditing:
      return macroMenu ? "MacroMenu_E" : "Toolbar_E";
    case kSetModeNoDatabase:
      return macroMenu ? "MacroMenu_N" : "Toolbar_N";
    default:
      return macroMenu ? "MacroMenu" : "Toolbar";
  }
}

// The parent is not owned and must outlive this set, because resolve(), mode() and name() go
// through it.
ToolbarSet::ToolbarSet(ToolbarSet* parent, int level, bool macroMenu)
    : parent_(parent), level_(level), macroMenu_(macroMenu) {
  newGeneration();
  auto& sets = Sets().sets;
  sets.insert(sets.begin(), this);
}

ToolbarSet::~ToolbarSet() {
  SetRegistry& registry = Sets();
  std::erase(registry.sets, this);
  // Without this the current pointers would dangle once the set is gone.
  if (registry.toolbar == this) registry.toolbar = nullptr;
  if (registry.macroMenu == this) registry.macroMenu = nullptr;
}

// The counter is shared by all sets, so two sets have the same generation only when resolve()
// copied it from a parent.
void ToolbarSet::newGeneration() { generation_ = ++Sets().generations; }

void ToolbarSet::setOwnList(const ToolbarItemList& list) {
  own_.copyFrom(list);
  // Marks the list as loaded, or the next resolve() would call load() over it.
  loaded_ = true;
  save();
  ownListChanged();
}

void ToolbarSet::ownListChanged() {
  resolved_ = false;
  newGeneration();
  invalidateDependants();
}

int ToolbarSet::mode() const { return parent_ != nullptr ? parent_->mode() : kSetModeNoDatabase; }

const char* ToolbarSet::name() const {
  if (parent_ != nullptr) return parent_->name();
  return macroMenu_ ? "MacroMenu" : "Toolbar";
}

// Afterwards effective_ points to one of three lists: own_ for a set without a parent, the
// parent's effective list when there are no differences, or merged_. In the second case the
// generation is shared too, so equal generations mean the same list.
void ToolbarSet::resolve() {
  if (resolved_) return;
  resolved_ = true;
  if (!loaded_) {
    loaded_ = true;
    load();
  }
  effective_ = &own_;
  if (parent_ == nullptr) return;
  parent_->resolve();
  if (own_.empty()) {
    effective_ = parent_->effective_;
    generation_ = parent_->generation_;
    return;
  }
  merged_.merge(*parent_->effective_, own_, level_);
  effective_ = &merged_;
  newGeneration();
}

const ToolbarItemList& ToolbarSet::effectiveList() {
  resolve();
  return *effective_;
}

// Clears flags only. A dependant's generation() stays old until it is resolved, so resolve before
// comparing generations.
void ToolbarSet::invalidateDependants() {
  for (ToolbarSet* set : Sets().sets) {
    if (set->parent_ != this) continue;
    set->resolved_ = false;
    set->invalidateDependants();
  }
}

void ToolbarSet::reset() {
  loaded_ = false;
  ownListChanged();
}

// Does not call save(): the bytes come from the owner that stores them.
void ToolbarSet::setOwnFromBytes(const std::uint8_t* bytes, std::size_t length) {
  ReadStoredToolbarList(bytes, length, level_, &own_);
  loaded_ = true;
  ownListChanged();
}

void ToolbarSet::writeOwnList(TextBuffer* buffer) const {
  std::vector<std::uint8_t> bytes;
  WriteStoredToolbarList(own_, &bytes);
  buffer->appendBytes(bytes.data(), static_cast<std::int64_t>(bytes.size()));
}

// --- Kinds ------------------------------------------------------------------

BuiltInToolbarSet::BuiltInToolbarSet(int mode, bool macroMenu)
    : ToolbarSet(nullptr, kSetLevelBuiltIn, macroMenu), mode_(mode) {}

void BuiltInToolbarSet::setOwnList(const ToolbarItemList& list) { (void)list; }

const char* BuiltInToolbarSet::name() const { return ToolbarSetValueName(mode_, isMacroMenu()); }

void BuiltInToolbarSet::load() { LoadBuiltInToolbarList(mode_, isMacroMenu(), &own()); }

void RegistryToolbarSet::load() {
  std::uint8_t* block = nullptr;
  std::uint32_t size = 0;
  GetRegistryChunked(kToolbarSettingsSubkey, name(), &block, &size);
  ReadStoredToolbarList(block, size, level(), &own());
  // The block belongs to the caller; it stays null, which free() accepts, when nothing was read.
  std::free(block);
}

void RegistryToolbarSet::save() {
  std::vector<std::uint8_t> bytes;
  // An empty list is no value at all.
  if (!ownList().empty()) WriteStoredToolbarList(ownList(), &bytes);
  SetRegistryChunked(kToolbarSettingsSubkey, name(), bytes.data(),
                     static_cast<std::uint32_t>(bytes.size()));
}

// --- The sets of the run ------------------------------------------------------

const std::vector<ToolbarSet*>& AllToolbarSets() { return Sets().sets; }

// Members are built in declaration order, so each parent exists before the set that takes its
// address.
ToolbarSetChain::ToolbarSetChain(int mode, bool macroMenu)
    : builtIn(mode, macroMenu),
      computer(&builtIn, kSetLevelComputer, macroMenu),
      workspace(&computer, kSetLevelWorkspace, macroMenu) {}

// The first call builds all six chains, whatever the mode, but no list is loaded until a set is
// resolved.
ToolbarSetChain* StandardToolbarSets(int mode, bool macroMenu) {
  static ToolbarSetChain chains[3][2] = {
      {{kSetModeViewing, false}, {kSetModeViewing, true}},
      {{kSetModeEditing, false}, {kSetModeEditing, true}},
      {{kSetModeNoDatabase, false}, {kSetModeNoDatabase, true}},
  };
  const int row = mode == kSetModeViewing      ? 0
                  : mode == kSetModeEditing    ? 1
                  : mode == kSetModeNoDatabase ? 2
                                               : -1;
  return row < 0 ? nullptr : &chains[row][macroMenu ? 1 : 0];
}

BuiltInToolbarSet& DesignerToolbarSet() {
  static BuiltInToolbarSet set(kSetModeDesigner, false);
  return set;
}

ToolbarSet* CurrentToolbarSet() { return Sets().toolbar; }
ToolbarSet* CurrentMacroMenuSet() { return Sets().macroMenu; }
void SetCurrentToolbarSets(ToolbarSet* toolbar, ToolbarSet* macroMenu) {
  Sets().toolbar = toolbar;
  Sets().macroMenu = macroMenu;
}

}  // namespace norvane
