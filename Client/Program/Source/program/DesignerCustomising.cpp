/*
 * Connects the designer's customising commands to the frame's dialogs and sorts what they change
 * by level. Both entry points work alike: serialise every level, run the dialog on an editable
 * copy, serialise again, and write back only the levels whose bytes differ. A change at the
 * format's or the file's level ends up in the editor, while one at a workspace or computer level
 * takes effect at once and makes the frame refresh its menus. The dialogs come in as callbacks, so
 * the comparing and storing also run without a window.
 */
#include "Client/Program/Source/program/DesignerCustomising.h"

#include <cstdint>
#include <vector>

#include "Client/Program/Source/designer/FormatBuilding.h"
#include "Client/Program/Source/designer/FormatEditor.h"
#include "Client/Program/Source/formats/FormatFile.h"
#include "Client/Program/Source/frame/Splash.h"
#include "Client/Program/Source/frame/customise/CustomiseDialog.h"
#include "Client/Program/Source/frame/customise/KeystrokeEditor.h"
#include "Client/Program/Source/frame/menus/FrameMenus.h"
#include "Client/Program/Source/frame/toolbar/ToolbarSet.h"
#include "Client/Program/Source/frame/toolbar/ToolbarStoredForm.h"
#include "Client/Program/Source/services/windows/WindowHelpers.h"
#include "Client/Program/Source/ui/KeyboardMap.h"
#include "Platform/core/MessageLoop.h"

namespace norvane {
namespace {

using designer::Customised;
using designer::FormatEditor;

// The frame puts up its menus, accelerators and toolbar again.
constexpr std::uint32_t kFrameMenuUpdate = 1034;
// The context value that selects the viewing sets; customise treats any other value as editing.
constexpr int kViewingRecords = 2;

// Lists are compared through these bytes, so two lists are equal exactly when they would be stored
// alike.
std::vector<std::uint8_t> storedForm(const ToolbarItemList& list) {
  std::vector<std::uint8_t> bytes;
  WriteStoredToolbarList(list, &bytes);
  return bytes;
}

// The slot's own list replaced, it and every higher slot merged again.
void replaceOwnList(CustomiseChain* chain, int slot, ToolbarItemList own) {
  // Slot 0 is the topmost level and each slot builds on the one after it, so the loop must run
  // towards 0. With four slots and slot 1 replaced, slot 1 is merged over slot 2's effective list,
  // then slot 0 over slot 1's new one; the other direction would merge slot 0 over a stale list.
  chain->slot[slot].own = std::move(own);
  for (int at = slot; at >= 0; --at) {
    if (at + 1 >= chain->count) continue;
    ToolbarItemList merged;
    merged.merge(chain->slot[at + 1].effective, chain->slot[at].own, chain->slot[at].level);
    chain->slot[at].effective = std::move(merged);
  }
}

void updateFrameMenus() {
  // Without a main window there is nothing to refresh, and the stored change stands regardless.
  if (const WindowHandle frame = GetFrameMainWindow(); frame != 0)
    PostLocalMessage(frame, kFrameMenuUpdate, 0, 0);
}

class FrameDesignerParts final : public designer::DesignerParts {
 public:
  Customised editShortcuts(FormatEditor* editor) override {
    return CustomiseFormatShortcuts(editor, [editor] {
      return RunKeystrokeEditor(editor->canvasWindow, editor->formatFile,
                                designer::MayChangeFormatFile(editor), true);
    });
  }
  Customised editToolbar(FormatEditor* editor, int kind) override {
    return customise(editor, kind, false);
  }
  Customised editSpecialMenu(FormatEditor* editor, int kind) override {
    return customise(editor, kind, true);
  }
  ToolbarSet* designerToolbarSet() override { return &DesignerToolbarSet(); }
  void prepareMenu(MenuHandle menu) override { PruneMenu(menu); }
  std::uint32_t windowIcon() override { return ProgramIcon(); }

 private:
  // The toolbar or Special-menu dialog for viewing (2) or editing (4)
  // records, owned by the canvas, with the Database tab where the save may
  // change the format file.
  static Customised customise(FormatEditor* editor, int context, bool macroMenu) {
    const bool viewing = context == kViewingRecords;
    const ToolbarSetKind kind =
        macroMenu
            ? (viewing ? ToolbarSetKind::kViewingMacroMenu : ToolbarSetKind::kEditingMacroMenu)
            : (viewing ? ToolbarSetKind::kViewingToolbar : ToolbarSetKind::kEditingToolbar);
    return CustomiseFormatSet(editor, kind, [editor, context, macroMenu](CustomiseChain* chain) {
      const bool database = designer::MayChangeFormatFile(editor);
      return macroMenu ? CustomiseSpecialMenuFor(chain, editor->canvasWindow, editor->formatFile,
                                                 database, true, context)
                       : CustomiseToolbarFor(chain, editor->canvasWindow, editor->formatFile,
                                             database, true, context);
    });
  }
};

}  // namespace

Customised CustomiseFormatSet(FormatEditor* editor, ToolbarSetKind kind,
                              const CustomiseChainDialog& dialog) {
  ToolbarSet* set = editor->toolbarSets.set(kind);
  if (set == nullptr) return Customised::kCancelled;
  // The kind's numeric value indexes the editor's per-kind arrays, so the enum order and the
  // arrays must stay in step.
  const auto k = static_cast<std::size_t>(kind);
  CustomiseChain chain;
  FillChainFromSet(set, &chain);
  // The file's list confirmed before waits for the save: the dialog shows
  // it as it will be saved.
  if (const int slot = SlotOfLevel(chain, kSetLevelDatabase);
      slot >= 0 && editor->fileCustomised[k]) {
    const std::vector<std::uint8_t>& bytes = editor->fileCustomisation[k];
    ToolbarItemList own;
    ReadStoredToolbarList(bytes.data(), bytes.size(), kSetLevelDatabase, &own);
    replaceOwnList(&chain, slot, std::move(own));
  }
  // Taken after the waiting list is put in, so reopening the dialog and confirming it untouched
  // gives kUnchanged, although the file's set still holds the older list.
  std::vector<std::vector<std::uint8_t>> before;
  for (int slot = 0; slot < chain.count; ++slot) before.push_back(storedForm(chain.slot[slot].own));
  // The dialog edits only the local chain, so a cancel has nothing to undo.
  if (!dialog(&chain)) return Customised::kCancelled;
  bool changed = false;
  bool frameLevels = false;
  for (int slot = 0; slot < chain.count; ++slot) {
    std::vector<std::uint8_t> after = storedForm(chain.slot[slot].own);
    // Only a level's own list counts. An effective list that differs because a lower level changed
    // does not mark the levels above it as changed.
    if (after == before[static_cast<std::size_t>(slot)]) continue;
    changed = true;
    const int level = chain.slot[slot].level;
    if (level == kSetLevelDatabase) {
      // The file's set is not touched here; the flag is what makes the next opening show these
      // bytes in place of the set's list.
      editor->fileCustomisation[k] = std::move(after);
      editor->fileCustomised[k] = true;
      continue;
    }
    // The format's set writes its list into the editor; the workspace's
    // and this computer's store theirs.
    for (ToolbarSet* at = set; at != nullptr; at = at->parent()) {
      // The walk starts at the format's own set and goes down through the parents, stopping at the
      // first set of the slot's level.
      if (at->level() != level) continue;
      at->setOwnList(chain.slot[slot].own);
      frameLevels = frameLevels || level != kSetLevelFormat;
      break;
    }
  }
  // One refresh after the loop covers both frame levels, once their lists are stored.
  if (frameLevels) updateFrameMenus();
  return changed ? Customised::kChanged : Customised::kUnchanged;
}

Customised CustomiseFormatShortcuts(FormatEditor* editor, const std::function<bool()>& dialog) {
  // Left before the shared edit list is loaded, so there is nothing to clear.
  KeyboardMap* map = editor->keyboardMap.map();
  if (map == nullptr) return Customised::kCancelled;
  LoadShortcutEditList(map);
  const int kinds[] = {kMapComputer, kMapWorkspace, kMapDatabase, kMapFormat};
  std::vector<std::vector<std::uint8_t>> before;
  // Read from the edit list just loaded, in the order of kinds, so before[i] belongs to kinds[i].
  // If the dialog adds one format shortcut, only before[3] differs and only the kMapFormat case
  // runs.
  for (const int kind : kinds) before.push_back(SerialiseShortcuts(kind));
  if (!dialog()) {
    ShortcutEditList().clear();
    return Customised::kCancelled;
  }
  bool changed = false;
  for (std::size_t i = 0; i < std::size(kinds); ++i) {
    std::vector<std::uint8_t> after = SerialiseShortcuts(kinds[i]);
    if (after == before[i]) continue;
    changed = true;
    switch (kinds[i]) {
      case kMapFormat:
        editor->keyboard = std::move(after);
        // The load reads editor->keyboard, so the new bytes must be moved in first. It makes the
        // shortcuts work in the open designer before any save.
        editor->keyboardMap.load(
            formats::kLayoutKeyboardMap,
            editor->formatFile != nullptr ? editor->formatFile->keyboardMap() : nullptr,
            editor->keyboard);
        break;
      case kMapDatabase:
        // Only the native format's save makes a new format file.
        editor->fileKeyboard = std::move(after);
        editor->fileKeyboardEdited = true;
        break;
      case kMapWorkspace:
        ApplyFormatShortcuts();
        updateFrameMenus();
        break;
      default:
        ApplyUserShortcuts();
        updateFrameMenus();
        break;
    }
  }
  // The edit list is shared, so it is emptied on this path as on cancel. It has to stay filled
  // until the loop ends, because SerialiseShortcuts reads it for each kind.
  ShortcutEditList().clear();
  return changed ? Customised::kChanged : Customised::kUnchanged;
}

void InstallDesignerCustomising() {
  // Static because the designer keeps using the pointer after this function returns; a repeated
  // call installs the same object.
  static FrameDesignerParts parts;
  (void)designer::InstallDesignerParts(&parts);
}

}  // namespace norvane
