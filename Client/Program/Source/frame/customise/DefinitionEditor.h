#pragma once
// The base of the customisation dialogs (toolbar, Special menu, keyboard
// shortcuts): the object the dialog works for (the format in use, or
// none), the two action pages shown in the dialog's placeholder (a
// built-in command from the frame's menus, or a macro by name), and the
// level on show.
//
// REQUIRES: the frame thread.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "Client/Program/Source/ui/DialogObjects.h"
#include "Platform/ui/DeviceContext.h"
#include "Platform/ui/GdiObjects.h"

namespace norvane {

inline constexpr std::uint32_t kMacroPageDialog = 28884;
inline constexpr std::uint32_t kCommandPageDialog = 28885;
inline constexpr int kCommandCombo = 1298;
inline constexpr int kMacroDatabaseOnly = 143;
inline constexpr int kMacroAll = 1160;
inline constexpr int kMacroName = 1326;
// The longest macro name the page takes.
inline constexpr int kMacroNameLimit = 255;

class DefinitionEditor;

// One action page: a child dialog that hands its controls' notifications
// to its owner.
class ActionPage : public DialogObject {
 public:
  ActionPage(DefinitionEditor* owner, int index) : owner_(owner), index_(index) {}
  intptr_t dialogProc(WindowHandle window, std::uint32_t message, WParam wParam,
                      LParam lParam) override;
  // The context the command list was filled for (0 none yet).
  int filledContext = 0;

 private:
  DefinitionEditor* owner_;
  int index_;
};

class DefinitionEditor : public DialogObject {
 public:
  explicit DefinitionEditor(void* contextObject)
      : contextObject_(contextObject), commandPage_(this, 0), macroPage_(this, 1) {}

  virtual void setCommand(std::uint16_t command) = 0;
  virtual void setMacro(bool databaseOnly, const std::string& name) = 0;
  // The macro of the definition being edited; false when it has none.
  virtual bool getMacro(bool* databaseOnly, std::string* name) = 0;
  // A control of a page changed (page 0 command, 1 macro).
  virtual void pageCommand(int page, int control, int code) = 0;

  ActionPage& commandPage() { return commandPage_; }
  ActionPage& macroPage() { return macroPage_; }
  void* contextObject() const { return contextObject_; }
  // The Select Macro dialog on the macro page's name: the macro chosen
  // becomes the page's name and its kind of location the page's choice.
  void selectMacro(WindowHandle owner);

 protected:
  // Makes both pages as children of the dialog over the placeholder.
  void createPages(WindowHandle dialog, int placeholder);

  void* contextObject_;
  ActionPage commandPage_;
  ActionPage macroPage_;
};

// The dialogs' small helpers: a UI string, texts of single bytes widened
// and back ('?' for what a byte cannot hold), and the state of a
// button or the showing of a control by its id.
std::u16string DialogUiText(std::uint32_t id);
std::u16string WidenedText(std::string_view text);
std::string NarrowedText(const std::u16string& text);
void CheckDlgItem(WindowHandle dialog, int id, bool checked);
bool DlgItemChecked(WindowHandle dialog, int id);
void ShowDlgItem(WindowHandle dialog, int id, bool shown);

// Bitmap 130, the mark of a definition that a higher level may not
// override: the picture on its left half, its mask on the right; loaded
// once. Its size is the picture's (0 x 0 when it cannot be loaded).
inline constexpr std::uint16_t kOwnMarkBitmap = 130;
GdiHandle OwnMarkBitmap();
Size OwnMarkSize();
// The mark with its top left at (x, y), what lies around it kept.
void DrawOwnMark(DcHandle dc, int x, int y);
// The level names: UI string 6641 + level ("Built-in" ... "Format"), and
// the widest of them in the DC's font.
inline constexpr std::uint32_t kLevelNameText = 6641;
int WidestLevelName(DcHandle dc);

// A tab a level 1 to 4 in the tab control (3 and 4 only when asked for,
// and only the levels offered), each named by UI string 6653 + level;
// the levels of the tabs into *levels. Selects the first tab of level 3
// or 4 when there is one, else the first; returns its index.
int InsertLevelTabs(WindowHandle dialog, int tabs, bool showDatabaseTab, bool showFormatTab,
                    const std::function<bool(int level)>& offered, std::vector<int>* levels);

// Rebuilds the command combo of the page when the context changed: every
// command of the context's menus by its menu path, sorted, with "(do
// nothing)" for 0; each entry's data its command.
void FillCommandList(ActionPage* page, int context);
// Adds an entry for a command the context's menus do not hold (the list
// is filled anew for the next context).
void AddCommandEntry(ActionPage* page, std::uint16_t command, int context);
// Selects the entry of the command; false when the list has none.
bool SelectCommand(ActionPage* page, std::uint16_t command);
// The command of the selected entry, 0 for none.
std::uint16_t SelectedCommand(ActionPage* page);

}  // namespace norvane
