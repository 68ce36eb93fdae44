#pragma once
// The tree of every macro location with its folders and macros, and the
// dialogs built on it: the "Macros" dialog with its Play and Manage tabs
// (frame commands 532, 8912 and 40105), "Select Macro" (the seam's
// MacroSelectDialog) and "Save Macro" (the macro editor's name check).
//
// A tree item's data is its location number (low byte, signed) with
// kMacroTreeFolderBit for folders and the top nodes; item names are the
// components of the macro names ("/" between folder levels).
//
// REQUIRES: the frame thread.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "Client/Program/Source/scripting/MacroFolder.h"
#include "Client/Program/Source/scripting/RealMacroCommand.h"
#include "Client/Program/Source/seams/FormatObjects.h"
#include "Client/Program/Source/seams/ScriptingServices.h"
#include "Client/Program/Source/services/commands/Command.h"
#include "Platform/ui/TreeView.h"

namespace norvane {
class IRConv;
struct ConvCallbackNode;
}  // namespace norvane

namespace norvane::scripting {

inline constexpr std::uint32_t kMacroTreeFolderBit = 0x4000;
inline constexpr std::size_t kMacroNameLimit = 511;
// A location without the folder bit (which -2 and -3 never carry).
inline constexpr int MacroLocationOf(int location) {
  return location >= 0 ? location & ~static_cast<int>(kMacroTreeFolderBit) : location;
}

// The frame commands that open the Macros dialog: on the last tab, on
// Play, on Manage.
inline constexpr std::uint32_t kMacrosDialogLastTab = 532;
inline constexpr std::uint32_t kMacrosDialogPlay = 8912;
inline constexpr std::uint32_t kMacrosDialogManage = 40105;

// A user-interface string of the dialogs.
std::u16string MacroUiText(std::uint32_t id);

class MacroTree {
 public:
  struct Options {
    bool allLocations = false;
    bool changeableOnly = false;
    bool databaseOnly = false;
  };

  // formatFile (may be null) is held while the tree lives.
  MacroTree(FormatFile* formatFile, Options options);
  ~MacroTree();
  MacroTree(const MacroTree&) = delete;
  MacroTree& operator=(const MacroTree&) = delete;

  // The dialog and its tree control; the first fill.
  void attach(WindowHandle dialog, WindowHandle tree);
  // Empties the tree and fills it again from every list, keeping the
  // selection (location and path) when it is still there.
  void fill();
  void setDatabaseOnly(bool on);
  const Options& options() const { return options_; }
  WindowHandle treeWindow() const { return tree_; }
  FormatFile* formatFile() const { return formatFile_; }

  // The item of location and path (top-node view: -2 searches every node,
  // -3 the database ones); the last component a folder when folder is set.
  TreeItemHandle find(int location, std::u16string_view path, bool folder) const;
  // Selects and shows the item of location and path; false when none.
  bool select(int location, std::u16string_view path);

  // What an item stands for.
  int locationOf(TreeItemHandle item) const;
  bool isFolder(TreeItemHandle item) const;  // folders, top nodes and the root
  bool isTopNode(TreeItemHandle item) const;
  std::u16string pathOf(TreeItemHandle item) const;
  TreeItemHandle selectedItem() const;

  // The selection: the location (with kMacroTreeFolderBit for a folder) and
  // the path, as the tree or the name box set them last.
  int selectedLocation() const { return location_; }
  bool selectedIsFolder() const { return selectedFolder_; }
  const std::u16string& selectedName() const { return name_; }
  void setSelection(int location, std::u16string name, bool folder);
  // The tree's selection changed to item: the selection, the name box
  // (unless namesMacros and a folder), the location, folder and description.
  void selectionChanged(TreeItemHandle item, bool namesMacros);
  // The name box changed: the location becomes -2 (-3 database only).
  void nameTyped(const std::u16string& name);

  // The lists.
  MacroList* list(int location);
  // A location that may be changed: general or workspace, or a database
  // whose database allows changes.
  bool mayChange(int location) const;
  bool mayMakeFolder(int location) const;
  // The present macro (or folder) of the name in the location (-2 and -3
  // search the lists in the tree's order); null when there is none.
  // *foundAt tells where it was found.
  MacroListItem* findListItem(int location, std::string_view name, bool folder,
                              int* foundAt = nullptr);

  // Deletes the item (a folder, after the user confirms, depth first with
  // everything in it); S_FALSE when not confirmed or not allowed.
  HRESULT deleteItem(TreeItemHandle item, WindowHandle owner);
  // Inserts an empty child under the selected folder (beside a macro),
  // selects it and starts its label edit; 0 when not allowed.
  TreeItemHandle beginNewFolder();
  // Starts renaming the selected item; false when not allowed.
  bool beginRename();
  // The label edit of item ended with text (null: cancelled); true keeps
  // the new label.
  bool labelEditEnded(TreeItemHandle item, const char16_t* text);
  bool mayEditLabel(TreeItemHandle item) const;

  // The registered messages: "MCB", "MacroDesc" and "MenuPopup".
  static std::uint32_t listArrivedMessage();
  static std::uint32_t descriptionMessage();
  static std::uint32_t menuPopupMessage();

 private:
  TreeItemHandle insert(TreeItemHandle parent, const std::u16string& text, int location,
                        bool folder, int image);
  TreeItemHandle child(TreeItemHandle parent, std::u16string_view name, bool folder) const;
  void addList(TreeItemHandle node, int location);
  bool showsLocation(int location) const;
  TreeItemHandle nodeOf(int location) const;
  void showDescription(TreeItemHandle item);
  // Asks the server for the database lists the tree shows; each arrival
  // posts "MCB" to the dialog.
  void requestDatabaseLists();
  static void listStatus(void* user, std::uint32_t status);

  FormatFile* formatFile_;
  Options options_;
  WindowHandle dialog_ = 0;
  WindowHandle tree_ = 0;
  std::unique_ptr<MacroFileList> general_;
  std::unique_ptr<MacroFileList> workspace_;
  int location_ = kPlayAny;
  std::u16string name_;
  bool selectedFolder_ = false;
  bool updating_ = false;
  TreeItemHandle newFolder_ = 0;
  IRConv* requests_[2] = {};
  ConvCallbackNode* nodes_[2] = {};
};

// The last macro played or chosen: "Last Macro Name" and "Last Macro
// Location" of the registry's User Interface key, read on first use.
void LastMacro(int* location, std::u16string* name);
void SetLastMacro(int location, const std::u16string& name);
// Forgets what was read, so that the next use reads the registry again.
void ForgetLastMacro();

// The Macros dialog for a frame command (kMacrosDialog*), owned by owner,
// on the format file of the active record window (may be null). Play
// yields *out, a macro command for the frame to run, and S_OK; otherwise
// S_FALSE and no command.
HRESULT RunMacrosDialog(WindowHandle owner, std::uint32_t commandId, FormatFile* formatFile,
                        Command** out);

// The Select Macro dialog (28894) behind the seam's MacroSelectDialog.
std::unique_ptr<MacroSelectDialog> MakeMacroSelectDialog(FormatFile* formatFile, int location,
                                                         std::u16string name);

// The Save Macro dialog (28899) of the macro editor: the name typed (at
// most 99 characters, "_" read as a blank, outer blanks dropped) under
// the folder chosen, checked by the macro-name rule; an existing name is
// asked about and No leaves the dialog open. On "&Save" or "Save && &Play"
// where and name hold the location and full path chosen; the button's id
// (1044 or 1045), else 0 when cancelled.
int RunSaveMacroDialogButton(WindowHandle owner, int& where, std::u16string& name,
                             FormatFile* formatFile = nullptr);
bool RunSaveMacroDialog(WindowHandle owner, int& where, std::u16string& name);

// The Save Macro name rule: "_" for a blank, outer blanks dropped; empty
// when nothing is left.
std::u16string SaveMacroName(std::u16string_view typed);

// Makes the frame commands of the Macros dialog known (once).
void InstallMacrosDialogCommands();

}  // namespace norvane::scripting
