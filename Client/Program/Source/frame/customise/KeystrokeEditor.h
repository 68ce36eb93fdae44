#pragma once
// The "Keyboard shortcuts" dialog (28883): every keystroke definition in
// force, of every level, in an owner-drawn list (keystroke, the level it
// is stored in, its contexts V, E and N, its action) under a header whose
// buttons sort the rows; a tab per level above the built-in one, whose
// definitions alone can be added, changed and removed. A definition runs
// a built-in command (the command page) or a macro (the macro page), in
// the contexts ticked. The dialog edits a copy of the shortcut edit list;
// OK hands it back.
//
// REQUIRES: the frame thread.

#include <cstdint>
#include <string>
#include <vector>

#include "Client/Program/Source/frame/customise/DefinitionEditor.h"
#include "Client/Program/Source/frame/customise/KeystrokeRows.h"

namespace norvane {

inline constexpr std::uint32_t kKeystrokeEditorDialog = 28883;

// Controls.
inline constexpr int kKeysRows = 1219;
inline constexpr int kKeysTabs = 1052;
inline constexpr int kKeysAdd = 1034;
inline constexpr int kKeysRemove = 1021;
inline constexpr int kKeysText = 1294;
inline constexpr int kKeysChange = 1285;
inline constexpr int kKeysViewing = 1287;
inline constexpr int kKeysEditing = 1023;
inline constexpr int kKeysNoDatabase = 1288;
inline constexpr int kKeysBuiltIn = 1289;
inline constexpr int kKeysMacro = 1273;
inline constexpr int kKeysSelectMacro = 1325;
inline constexpr int kKeysPagePlace = 1293;
inline constexpr int kKeysNoOverride = 1181;
inline constexpr int kKeysWarning = 1299;
// The header: one button a column, from the first.
inline constexpr int kKeysHeader = 1400;
inline constexpr int kKeysColumns = 6;

inline constexpr std::uint32_t kTextKeysColumns = 6640;  // "Keystroke|Stored in|V|E|N|Action"
inline constexpr std::uint32_t kTextNoContext = 6651;

class KeystrokeEditor : public DefinitionEditor {
 public:
  KeystrokeEditor(const std::vector<ShortcutEdit>& list, void* contextObject, bool showDatabaseTab,
                  bool showFormatTab);

  intptr_t dialogProc(WindowHandle window, std::uint32_t message, WParam wParam,
                      LParam lParam) override;
  void setCommand(std::uint16_t command) override;
  void setMacro(bool databaseOnly, const std::string& name) override;
  bool getMacro(bool* databaseOnly, std::string* name) override;
  void pageCommand(int page, int control, int code) override;

  KeystrokeRows& rows() { return rows_; }
  // The level on show, -1 before the first.
  int level() const { return level_; }
  const std::vector<int>& tabLevels() const { return tabLevels_; }
  int selected() const { return selected_; }
  // -1 none on show, 0 the command page, 1 the macro page.
  int pageOnShow() const { return pageShown_; }
  // The column widths, in pixels.
  const int* columnWidths() const { return columns_; }

 private:
  void initDialog();
  void measureColumns();
  void placeHeader();
  void showLevel(int level);
  void refillRows();
  void selectRow(int row);
  void selectionChanged();
  void showPage(int page);
  void chooseAction(bool macro);
  void contextsEdited();
  void changeKeystroke(bool added);
  void command(int control, int code);
  void measureRow(MeasureItemInfo* measure);
  void drawRow(DrawItemInfo* draw);
  bool editable(const KeystrokeDefinition* definition) const;
  KeystrokeDefinition* selectedDefinition() const { return rows_.row(selected_); }
  void redrawRows();

  KeystrokeRows rows_;
  bool showDatabaseTab_;
  bool showFormatTab_;
  std::vector<int> tabLevels_;
  int level_ = -1;
  int selected_ = -1;
  int pageShown_ = -1;
  int updating_ = 0;
  int columns_[kKeysColumns] = {};
  int markOffset_ = 0;
  bool editingAllowed_ = true;
};

// Runs the dialog on the shortcut edit list, with help context 28883;
// on OK the edit list holds the changes. True on OK.
bool RunKeystrokeEditor(WindowHandle owner, void* contextObject, bool showDatabaseTab,
                        bool showFormatTab);

// The frame's and record windows' Keyboard... command: the edit list
// filled from the current keyboard map, the editor without the Database
// and Format tabs; on OK the workspace's definitions go to the workspace
// map and this computer's to the user map (stored when they changed),
// and the frame puts up its menus and accelerators again. True on OK.
bool EditKeyboardShortcuts(void* contextObject);

}  // namespace norvane
