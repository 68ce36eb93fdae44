#pragma once
// Toolbar and Special-menu sets: one object per customisation level (0
// built in, 1 this computer, 2 workspace, 3 database, 4 format) that holds
// only that level's differences from the level below. The list in force is
// the built-in list with every level's differences merged on in order;
// each set caches its effective list with a generation number, and a
// change to one level unresolves every set above it, so that the next
// effectiveList() rebuilds from the changed level up.
//
// Modes: 1 viewing records, 2 editing records, 3 format designer (built-in
// toolbar only), 4 no database open.
//
// REQUIRES: the frame thread.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Client/Program/Source/frame/toolbar/ToolbarItem.h"

namespace norvane {

class TextBuffer;

inline constexpr int kSetLevelBuiltIn = 0;
inline constexpr int kSetLevelComputer = 1;
inline constexpr int kSetLevelWorkspace = 2;
inline constexpr int kSetLevelDatabase = 3;
inline constexpr int kSetLevelFormat = 4;

inline constexpr int kSetModeViewing = 1;
inline constexpr int kSetModeEditing = 2;
inline constexpr int kSetModeDesigner = 3;
inline constexpr int kSetModeNoDatabase = 4;

// The registry subkey of this computer's sets.
inline constexpr const char* kToolbarSettingsSubkey = "User Interface";

// The registry value name of a mode and kind ("Toolbar_V", "MacroMenu_N",
// "Toolbar" for any other mode).
const char* ToolbarSetValueName(int mode, bool macroMenu);

class ToolbarSet {
 public:
  ToolbarSet(ToolbarSet* parent, int level, bool macroMenu);
  virtual ~ToolbarSet();
  ToolbarSet(const ToolbarSet&) = delete;
  ToolbarSet& operator=(const ToolbarSet&) = delete;

  // Copies the list into the own list, saves it and unresolves the sets
  // above; the built-in set ignores it.
  virtual void setOwnList(const ToolbarItemList& list);
  virtual int mode() const;
  virtual const char* name() const;

  void resolve();
  const ToolbarItemList& effectiveList();
  void invalidateDependants();
  // The next use loads the own list again.
  void reset();
  // Replaces the own list by the stored form (ToolbarStoredForm.h).
  void setOwnFromBytes(const std::uint8_t* bytes, std::size_t length);
  // Appends the stored form of the own list.
  void writeOwnList(TextBuffer* buffer) const;

  ToolbarSet* parent() const { return parent_; }
  int level() const { return level_; }
  bool isMacroMenu() const { return macroMenu_; }
  std::int32_t generation() const { return generation_; }
  bool resolved() const { return resolved_; }
  const ToolbarItemList& ownList() const { return own_; }

 protected:
  // Fills the own list on first use.
  virtual void load() {}
  // Keeps the own list where the level lives.
  virtual void save() {}
  ToolbarItemList& own() { return own_; }
  void newGeneration();
  void ownListChanged();

 private:
  ToolbarSet* parent_;
  int level_;
  bool macroMenu_;
  std::int32_t generation_ = 0;
  ToolbarItemList merged_;
  ToolbarItemList own_;
  const ToolbarItemList* effective_ = &own_;
  bool resolved_ = false;
  bool loaded_ = false;
};

// Level 0: the built-in table of its mode; a built-in macro menu is empty.
class BuiltInToolbarSet : public ToolbarSet {
 public:
  BuiltInToolbarSet(int mode, bool macroMenu);
  void setOwnList(const ToolbarItemList& list) override;
  int mode() const override { return mode_; }
  const char* name() const override;

 protected:
  void load() override;

 private:
  int mode_;
};

// A set whose owner fills and writes it (levels 2, 3 and 4): its own list
// is kept by setOwnList and setOwnFromBytes, and nothing is saved.
class StoredToolbarSet : public ToolbarSet {
 public:
  using ToolbarSet::ToolbarSet;
};

// Level 1: the chunked binary value ToolbarSetValueName of the
// "User Interface" subkey.
class RegistryToolbarSet : public ToolbarSet {
 public:
  using ToolbarSet::ToolbarSet;

 protected:
  void load() override;
  void save() override;
};

// The built-in list of a mode (the toolbars' tables; empty for macro menus
// and for an unknown mode).
void LoadBuiltInToolbarList(int mode, bool macroMenu, ToolbarItemList* list);

// The UI string that the built-in toolbars give the command (compared by
// canonical command); 0 when no built-in toolbar carries it.
std::uint16_t BuiltInCommandTextId(std::uint16_t command);

// Every set alive, newest first.
const std::vector<ToolbarSet*>& AllToolbarSets();

// The static sets of the whole run: built in (modes 1, 2, 4 and the
// designer toolbar), this computer and workspace (modes 1, 2, 4), each a
// toolbar and a macro menu.
struct ToolbarSetChain {
  BuiltInToolbarSet builtIn;
  RegistryToolbarSet computer;
  StoredToolbarSet workspace;
  ToolbarSetChain(int mode, bool macroMenu);
};
// Null for a mode without sets (the designer has only a built-in toolbar).
ToolbarSetChain* StandardToolbarSets(int mode, bool macroMenu);
BuiltInToolbarSet& DesignerToolbarSet();

// The sets in force: the toolbar shown and the Special menu's.
ToolbarSet* CurrentToolbarSet();
ToolbarSet* CurrentMacroMenuSet();
void SetCurrentToolbarSets(ToolbarSet* toolbar, ToolbarSet* macroMenu);

}  // namespace norvane
