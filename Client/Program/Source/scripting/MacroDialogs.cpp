// The dialogs on the macro tree: the pages of the Macros dialog (Play and
// Manage) inside their tab container, Select Macro and Save Macro, and the
// frame commands that open the Macros dialog.

#include <algorithm>

#include "Client/Program/Source/scripting/MacroEditorEntry.h"
#include "Client/Program/Source/scripting/MacroPlay.h"
#include "Client/Program/Source/scripting/MacroTree.h"
#include "Client/Program/Source/scripting/RealMacroCommand.h"
#include "Client/Program/Source/seams/RecordWindowServices.h"
#include "Client/Program/Source/services/commands/ResourceTexts.h"
#include "Client/Program/Source/services/settings/RegistrySettings.h"
#include "Client/Program/Source/services/text/UiStringLoaders.h"
#include "Client/Program/Source/ui/DialogCreation.h"
#include "Client/Program/Source/ui/UiMenus.h"
#include "Engine/storage/shared/MacroNames.h"
#include "Platform/core/Utf16Text.h"
#include "Platform/ui/DesktopQueries.h"
#include "Platform/ui/FileDialogs.h"
#include "Platform/ui/Keyboard.h"
#include "Platform/ui/Menus.h"
#include "Platform/ui/MessageBox.h"
#include "Platform/ui/UiWindow.h"

namespace norvane::scripting {
namespace {

constexpr std::uint32_t kSheetDialog = 28897;
constexpr std::uint32_t kPlayDialog = 28895;
constexpr std::uint32_t kManageDialog = 28896;
constexpr std::uint32_t kSelectDialog = 28894;
constexpr std::uint32_t kSaveDialog = 28899;

constexpr int kTabs = 1052;
constexpr int kTree = 1118;
constexpr int kPageNameBox = 1010;
constexpr int kBrowseButton = 1008;
constexpr int kPlayButton = 1331;
constexpr int kSelectButton = 1332;
constexpr int kEditButton = 1330;
constexpr int kDuplicateButton = 1012;
constexpr int kNewMacroButton = 1034;
constexpr int kNewFolderButton = 1035;
constexpr int kDeleteButton = 1013;
constexpr int kDatabaseOnlyBox = 143;
constexpr int kSaveButton = 1044;
// The Save Macro dialog ends with the id of the button pressed, so this value also serves as its
// result and must differ from kSaveButton and from 0, which stands for no save.
constexpr int kSavePlayButton = 1045;
constexpr std::uint32_t kViewCommand = 40103;
constexpr std::uint32_t kRenameCommand = 40104;

constexpr std::uint32_t kTextPlayTab = 10373;
constexpr std::uint32_t kTextManageTab = 10374;
constexpr std::uint32_t kTextBrowseTitle = 4674;
constexpr std::uint32_t kTextBrowseFilter = 6331;
constexpr std::uint32_t kTextInvalidName = 4185;
constexpr std::uint32_t kTextOverwrite = 10362;

constexpr std::uint16_t kPopupMenu = 10014;
// Positions of the submenus inside the popup menu resource, passed to GetSubMenu; they must follow
// the order in the resource.
constexpr int kPlayMacroMenu = 0;
constexpr int kPlayFolderMenu = 1;
constexpr int kManageMacroMenu = 2;
constexpr int kManageFolderMenu = 3;

constexpr const char* kPageSettingsKey = "User Interface";
// The editor's Save & Play ending.
constexpr int kEditorSavedAndPlay = 1045;

// One dialog procedure serves all four kinds. Play and Manage are child pages of the tab
// container, while Select and Save are modal dialogs of their own.
enum class PageKind { kPlay, kManage, kSelect, kSave };

struct MacroSheet;

// The state behind one page window. It is a local of the function that shows the dialog, and the
// window keeps only its address, so it must outlive the window; results are read from it after the
// dialog has ended.
struct MacroPage {
  MacroPage(PageKind pageKind, FormatFile* file, MacroTree::Options options)
      : kind(pageKind), tree(file, options) {}

  PageKind kind;
  MacroTree tree;
  WindowHandle window = 0;
  // Null for Select Macro and Save Macro; Cancel uses this to tell whether to end the container or
  // the dialog itself.
  MacroSheet* sheet = nullptr;
  // Set once a file has been chosen; from then on the file dialog is no longer given the workspace
  // macro folder to start in.
  bool browsed = false;
  // Select Macro and Save Macro: the starting and then the chosen macro.
  int location = kPlayAny;
  std::u16string name;
  int endedWith = 0;
};

// The state shared by the two tabs. Index 0 is Play and 1 is Manage in pages, in current, in the
// tab control and in the stored last page, so the order must stay the same in all of them.
struct MacroSheet {
  WindowHandle window = 0;
  MacroPage* pages[2] = {};
  int current = 0;
  bool played = false;
  int playLocation = kPlayAny;
  std::u16string playName;
};

MacroPage* pageOf(WindowHandle dialog) {
  // Null until the initial message has stored the page, so the dialog procedure must test it
  // before use.
  return reinterpret_cast<MacroPage*>(GetWindowLongPtr(dialog, kDwlpUser));
}

bool namesMacros(const MacroPage& page) { return page.kind == PageKind::kSave; }

// The name without the parameters after its first comma.
std::string lookupName(const std::u16string& name) {
  // "Reports/Totals,2024,x" is looked up as "Reports/Totals"; without a comma the whole name is
  // used.
  const std::size_t comma = name.find(u',');
  return Utf16ToUtf8(comma == std::u16string::npos ? name : name.substr(0, comma));
}

// Whether what the tree or the name box names is a macro that exists.
MacroListItem* namedMacro(MacroPage& page, int* foundAt) {
  MacroTree& tree = page.tree;
  // A folder or an empty selection never counts as a macro. Callers that pass foundAt set it to
  // the selected location first.
  if (tree.selectedIsFolder() || tree.selectedName().empty()) return nullptr;
  return tree.findListItem(tree.selectedLocation(), lookupName(tree.selectedName()), false,
                           foundAt);
}

bool playable(MacroPage& page) {
  // The box must hold text even when the tree still has a selected name. A macro path is then
  // accepted without a lookup in the tree; other names must be found there.
  const std::u16string typed = GetDlgItemText(page.window, kPageNameBox);
  if (typed.empty() || page.tree.selectedIsFolder()) return false;
  if (IsMacroPath(page.tree.selectedName())) return true;
  return namedMacro(page, nullptr) != nullptr;
}

void enable(WindowHandle dialog, int id, bool on) { EnableWindow(GetDlgItem(dialog, id), on); }

void updateButtons(MacroPage& page) {
  // Has to run after each change of selection, typed name or list. The enabled state is more than
  // display: the Edit command, a double click in Manage and Enter in the container all ask it
  // before they act.
  const WindowHandle dialog = page.window;
  MacroTree& tree = page.tree;
  switch (page.kind) {
    case PageKind::kPlay:
      enable(dialog, kPlayButton, playable(page));
      break;
    case PageKind::kSelect:
      enable(dialog, kSelectButton, playable(page));
      break;
    case PageKind::kSave:
      // The save buttons only need a name that SaveMacroName does not reduce to nothing; whether
      // it is valid or already taken is asked when one is pressed.
      enable(dialog, kSaveButton, !SaveMacroName(GetDlgItemText(dialog, kPageNameBox)).empty());
      enable(dialog, kSavePlayButton, !SaveMacroName(GetDlgItemText(dialog, kPageNameBox)).empty());
      break;
    case PageKind::kManage: {
      bool edit = false, remove = false, duplicate = false, folder = false;
      const int location = MacroLocationOf(tree.selectedLocation());
      if (tree.selectedIsFolder()) {
        const TreeItemHandle item = tree.selectedItem();
        // A top node stands for a location and cannot be deleted, even where the location's
        // contents may change.
        remove = item != 0 && !tree.isTopNode(item) && tree.mayChange(location);
        // A new folder needs a definite location, so a negative one is ruled out before the tree
        // is asked.
        folder = location >= 0 && tree.mayMakeFolder(location);
      } else if (!tree.selectedName().empty()) {
        int foundAt = location;
        if (MacroListItem* macro = namedMacro(page, &foundAt)) {
          // Duplicate needs only that the macro exists. Edit and Delete also need it not to be
          // read-only and the location reported by the lookup, which may differ from the selected
          // one, to allow changes.
          duplicate = true;
          const bool readOnly = (macro->attributes() & MacroListItem::kAttributeReadOnly) != 0;
          edit = !readOnly && tree.mayChange(foundAt);
          remove = edit;
        }
      }
      enable(dialog, kEditButton, edit);
      enable(dialog, kDeleteButton, remove);
      enable(dialog, kDuplicateButton, duplicate);
      enable(dialog, kNewFolderButton, folder);
      enable(dialog, kNewMacroButton, true);
      break;
    }
  }
}

void browse(MacroPage& page) {
  char16_t filter[200] = {};
  const int parts = LoadStringPartsW(kTextBrowseFilter, filter, 200);
  (void)parts;
  char16_t file[1024] = {};
  // The record keeps bare pointers to the title and the initial folder, so both strings are named
  // locals that live until GetOpenFileName has returned.
  const std::u16string title = MacroUiText(kTextBrowseTitle);
  const std::u16string initial = Utf8ToUtf16(MacroLocationFolder(
      kPlayWorkspace,
      FrameHooks().workspaceMacroFolder != nullptr ? FrameHooks().workspaceMacroFolder() : ""));
  OpenFileNameW record;
  record.owner = page.window;
  record.filter = filter;
  record.file = file;
  record.maxFile = 1024;
  record.title = title.c_str();
  record.defExt = u"qvs";
  if (!page.browsed) record.initialDir = initial.c_str();
  // Cancelling leaves browsed as it was, so the next attempt still starts in the workspace macro
  // folder if nothing has been chosen yet.
  if (!GetOpenFileName(&record)) return;
  page.browsed = true;
  SetDlgItemText(page.window, kPageNameBox, file);
  const WindowHandle box = GetDlgItem(page.window, kPageNameBox);
  // The range 0 to -1 selects the whole path, so typing replaces it.
  SendMessage(box, kEmSetSel, 0, -1);
  SetFocus(box);
}

void endSheet(MacroSheet& sheet, bool play);

// Plays what the page names: it becomes the last macro and the sheet ends.
void playNamed(MacroPage& page) {
  if (page.sheet == nullptr) return;
  const int location = MacroLocationOf(page.tree.selectedLocation());
  // The choice is copied into the sheet because RunMacrosDialog builds the command only after the
  // dialog has ended.
  page.sheet->playLocation = location;
  page.sheet->playName = page.tree.selectedName();
  endSheet(*page.sheet, true);
}

// The macro editor on the selection; Save & Play plays what it saved.
void runEditor(MacroPage& page, int mode) {
  MacroTree& tree = page.tree;
  const int location = MacroLocationOf(tree.selectedLocation());
  std::u16string name = tree.selectedName();
  int where = location;
  // Every mode but New needs a macro that exists, and the lookup sets where to the place it was
  // found. New starts from a folder prefix instead: the folder "Reports" or the macro
  // "Reports/Totals" both give "Reports/", and a macro outside any folder gives an empty name.
  if (mode != kMacroEditorNew) {
    if (namedMacro(page, &where) == nullptr) return;
  } else if (tree.selectedIsFolder()) {
    name = tree.selectedName() + (name.empty() ? u"" : u"/");
  } else {
    const std::size_t slash = name.find_last_of(u"/\\");
    name = slash == std::u16string::npos ? std::u16string() : name.substr(0, slash + 1);
  }
  int finalLocation = where;
  std::u16string finalName = name;
  // Any result left from an earlier save is taken and dropped before the editor opens, so what is
  // taken afterwards belongs to this run.
  TakeSavedMacro(nullptr);
  const int ended = OpenMacroEditor(page.window, where, name, mode);
  // A new macro went where its Save Macro dialog put it.
  SavedMacro saved;
  if (TakeSavedMacro(&saved)) {
    finalLocation = saved.location;
    finalName = saved.name;
  }
  // Save & Play ends the container as the Play button does, but with the name and place of the
  // macro as saved. After any other ending the dialog stays open and the tree is filled anew,
  // since the editor may have changed what it lists.
  if (ended == kEditorSavedAndPlay && page.sheet != nullptr) {
    page.sheet->playLocation = finalLocation;
    page.sheet->playName = finalName;
    endSheet(*page.sheet, true);
    return;
  }
  tree.fill();
  updateButtons(page);
}

void showMenu(MacroPage& page, TreeItemHandle item, bool selectOnly) {
  if (item == 0) return;
  // The item is selected before the menu opens because the menu's commands work on the tree's
  // selection, not on the item clicked.
  SendMessage(page.tree.treeWindow(), kTvmSelectItem, kTvgnCaret, static_cast<LParam>(item));
  if (selectOnly || page.kind == PageKind::kSave || page.kind == PageKind::kSelect) return;
  const bool folder = page.tree.isFolder(item);
  const int which = page.kind == PageKind::kPlay ? (folder ? kPlayFolderMenu : kPlayMacroMenu)
                                                 : (folder ? kManageFolderMenu : kManageMacroMenu);
  static LazyMenu menus(kPopupMenu, 0);
  MenuHandle popup = menus.get() != nullptr ? GetSubMenu(menus.get(), which) : nullptr;
  if (popup == nullptr || GetMenuItemCount(popup) <= 0) return;
  const Point at = GetCursorPos();
  // The chosen entry comes back to the page window as a command, so menu entries run through the
  // same code in pageProc as the buttons.
  TrackPopupMenu(popup, kTpmRightButton, at.x, at.y, page.window);
}

TreeItemHandle itemAtCursor(MacroPage& page, std::uint32_t* flags) {
  // The click notices carry no position, so the cursor is read in screen coordinates and mapped to
  // the tree's own before the hit test.
  Point at = GetCursorPos();
  MapWindowPoints(0, page.tree.treeWindow(), &at, 1);
  TreeHitTest test;
  test.point = at;
  SendMessage(page.tree.treeWindow(), kTvmHitTest, 0, reinterpret_cast<LParam>(&test));
  if (flags != nullptr) *flags = test.flags;
  return test.item;
}

// The result goes back to the tree and its meaning depends on the notice: for the start of a label
// edit non-zero refuses it, for the end non-zero keeps the new text, and for clicks non-zero stops
// the tree's own handling.
LResult treeNotify(MacroPage& page, const NotifyHeader& header) {
  MacroTree& tree = page.tree;
  switch (header.code) {
    case kTvnSelChanged: {
      const auto& info = reinterpret_cast<const NmTreeView&>(header);
      tree.selectionChanged(info.itemNew.item, namesMacros(page));
      updateButtons(page);
      return 0;
    }
    case kTvnBeginLabelEdit: {
      const auto& info = reinterpret_cast<const NmTreeViewDispInfo&>(header);
      // Refused (non-zero) for top nodes and locations that may not change.
      if (page.kind != PageKind::kManage) return 1;
      return tree.mayEditLabel(info.item.item) ? 0 : 1;
    }
    case kTvnEndLabelEdit: {
      const auto& info = reinterpret_cast<const NmTreeViewDispInfo&>(header);
      // The text is null when the user cancelled the edit, so labelEditEnded is called for
      // cancelled edits too.
      const bool keep = tree.labelEditEnded(info.item.item, info.item.text);
      updateButtons(page);
      return keep ? 1 : 0;
    }
    case kNmRightClick: {
      const TreeItemHandle item = itemAtCursor(page, nullptr);
      // Posted rather than called, so the tree finishes handling the mouse before the menu opens.
      // The 0 asks for the menu; the left click below sends 1, which only selects.
      if (item != 0) PostLocalMessage(page.window, MacroTree::menuPopupMessage(), 0, item);
      return 1;
    }
    case kNmClick: {
      std::uint32_t flags = 0;
      const TreeItemHandle item = itemAtCursor(page, &flags);
      // A click to the right of the label does not select an item by itself, so the page does it
      // through showMenu.
      if (item != 0 && (flags & kTvhtOnItemRight) != 0)
        PostLocalMessage(page.window, MacroTree::menuPopupMessage(), 1, item);
      return 0;
    }
    case kNmDoubleClick: {
      const TreeItemHandle item = tree.selectedItem();
      // Returning 0 for a folder leaves the double click to the tree, which opens or closes the
      // node.
      if (item == 0 || tree.isFolder(item)) return 0;
      if (page.kind == PageKind::kPlay) {
        if (playable(page)) playNamed(page);
      } else if (page.kind == PageKind::kManage) {
        // A negative key state means the key is down: Ctrl with a double click plays from the
        // Manage page, and without Ctrl the macro is edited if the Edit button is enabled.
        if (GetKeyState(kVkControl) < 0) {
          playNamed(page);
        } else if (IsWindowEnabled(GetDlgItem(page.window, kEditButton))) {
          runEditor(page, kMacroEditorEdit);
        }
      } else if (page.kind == PageKind::kSelect && playable(page)) {
        // Sent as the Select button's command, so the dialog's result is filled in and the dialog
        // ended in one place.
        SendMessage(page.window, kMsgCommand, kSelectButton, 0);
      }
      return 1;
    }
    default:
      return 0;
  }
}

// The Save Macro check: true when the dialog may end with the name.
bool checkSaveName(MacroPage& page) {
  const std::u16string name = SaveMacroName(GetDlgItemText(page.window, kPageNameBox));
  if (name.empty()) return false;
  // The folder comes from the tree and only the last part of the name from the box. With
  // "Reports/Totals" selected and "Sales" typed, the folder is "Reports" and the full name
  // "Reports/Sales"; selecting the folder "Reports" itself gives the same. With no node selected,
  // the folder is cut from the tree's selected name.
  std::u16string folder;
  MacroTree& tree = page.tree;
  int location = MacroLocationOf(tree.selectedLocation());
  const TreeItemHandle item = tree.selectedItem();
  if (item != 0) {
    location = tree.locationOf(item);
    if (tree.isFolder(item)) {
      folder = tree.pathOf(item);
    } else {
      const std::u16string path = tree.pathOf(item);
      const std::size_t slash = path.find_last_of(u"/\\");
      if (slash != std::u16string::npos) folder = path.substr(0, slash);
    }
  } else {
    const std::u16string& path = tree.selectedName();
    const std::size_t slash = path.find_last_of(u"/\\");
    if (slash != std::u16string::npos) folder = path.substr(0, slash);
  }
  // Without this, a folder that already ends in a slash would give a name with two in a row.
  if (!folder.empty() && folder.back() == u'/') folder.pop_back();
  const std::u16string full = folder.empty() ? name : folder + u"/" + name;
  const std::string full8 = Utf16ToUtf8(full);
  // The test is made on the full name with its folder, so a folder part can also cause the
  // refusal.
  if (IsValidMacroName(full8.c_str()) == 0) {
    UiMessageBoxW(page.window, kNoHelpContext, MacroUiText(kTextInvalidName).c_str(),
                  MacroUiText(kTextProductName).c_str(), kMbOk | kMbIconExclamation);
    return false;
  }
  // With no definite location the macro goes to the database when the tree is limited to it,
  // otherwise to the general location. This must come before the lookup, which needs a real place
  // to search for a macro of the same name.
  if (location < 0) location = tree.options().databaseOnly ? kPlayDatabase : kPlayGeneral;
  if (tree.findListItem(location, full8, false) != nullptr &&
      UiMessageBoxW(page.window, kNoHelpContext, MacroUiText(kTextOverwrite).c_str(),
                    MacroUiText(kTextProductName).c_str(), kMbYesNo | kMbIconQuestion) != kIdYes) {
    return false;
  }
  // Reached only when no check has failed; a refusal leaves the page's earlier location and name
  // untouched and the dialog open.
  page.location = location;
  page.name = full;
  return true;
}

void initPage(WindowHandle dialog, MacroPage& page) {
  page.window = dialog;
  // Stored before anything is sent to the controls, because they can answer with notices that
  // reach pageProc at once, and those are dropped while no page is found.
  SetWindowLongPtr(dialog, kDwlpUser, reinterpret_cast<intptr_t>(&page));
  SendDlgItemMessage(dialog, kPageNameBox, kEmLimitText, kMacroNameLimit, 0);
  if (page.kind == PageKind::kSelect)
    SendDlgItemMessage(dialog, kDatabaseOnlyBox, kBmSetCheck,
                       page.tree.options().databaseOnly ? 1 : 0, 0);
  if (page.kind == PageKind::kSelect && page.tree.formatFile() == nullptr)
    enable(dialog, kDatabaseOnlyBox, false);
  page.tree.setSelection(page.location, page.name, false);
  page.tree.attach(dialog, GetDlgItem(dialog, kTree));
  // The box shows the last part only: "Reports/Totals" appears as "Totals", while the tree keeps
  // the full name.
  const std::size_t slash = page.name.find_last_of(u"/\\");
  SetDlgItemText(dialog, kPageNameBox,
                 slash == std::u16string::npos ? page.name : page.name.substr(slash + 1));
  // Set a second time because filling the box can raise its change notice, and nameTyped then
  // takes the bare text as the new selection. The node is selected after that, and the buttons
  // come last, since they depend on both.
  page.tree.setSelection(page.location, page.name, false);
  page.tree.select(page.location, page.name);
  updateButtons(page);
}

intptr_t pageProc(WindowHandle dialog, std::uint32_t message, WParam wParam, LParam lParam) {
  if (message == kMsgInitDialog) {
    initPage(dialog, *reinterpret_cast<MacroPage*>(lParam));
    return 1;
  }
  MacroPage* page = pageOf(dialog);
  if (page == nullptr) return 0;
  if (message == MacroTree::menuPopupMessage()) {
    showMenu(*page, static_cast<TreeItemHandle>(lParam), wParam == 1);
    return 1;
  }
  if (message == MacroTree::listArrivedMessage()) {
    // With 1 the tree is filled again; any other value only brings the buttons up to date.
    if (wParam == 1) page->tree.fill();
    updateButtons(*page);
    return 1;
  }
  if (message == MacroTree::descriptionMessage()) {
    page->tree.selectionChanged(page->tree.selectedItem(), namesMacros(*page));
    return 1;
  }
  switch (message) {
    case kMsgNotify: {
      const auto* header = reinterpret_cast<const NotifyHeader*>(lParam);
      if (header == nullptr || header->id != static_cast<uintptr_t>(kTree)) return 0;
      // A dialog procedure's own return value only says that the message was handled. The answer
      // for the tree has to be stored as the message result, with 1 returned after it.
      SetWindowLongPtr(dialog, kDwlpMsgResult, static_cast<intptr_t>(treeNotify(*page, *header)));
      return 1;
    }
    case kMsgCommand: {
      const int id = static_cast<int>(LowWord(wParam));
      const std::uint32_t code = HighWord(wParam);
      MacroTree& tree = page->tree;
      if (id == kPageNameBox) {
        if (code == kEnChange) {
          tree.nameTyped(GetDlgItemText(dialog, kPageNameBox));
          updateButtons(*page);
        }
        return 1;
      }
      switch (id) {
        case kBrowseButton:
          browse(*page);
          return 1;
        case kPlayButton:
          // Tested again here because the command can come from somewhere other than the button,
          // whose disabled state would then not stop it.
          if (playable(*page)) playNamed(*page);
          return 1;
        case kSelectButton:
          if (!playable(*page)) return 1;
          // Copied into the page before the dialog ends, since SelectDialog::run reads them from
          // there afterwards.
          page->location = MacroLocationOf(tree.selectedLocation());
          page->name = tree.selectedName();
          page->endedWith = kIdOk;
          EndDialog(dialog, kIdOk);
          return 1;
        case kDatabaseOnlyBox:
          tree.setDatabaseOnly(SendDlgItemMessage(dialog, kDatabaseOnlyBox, kBmGetCheck, 0, 0) ==
                               1);
          updateButtons(*page);
          return 1;
        case kEditButton:
          // The button's state holds the read-only and location checks made by updateButtons, so a
          // command from elsewhere obeys them as well. The other editor commands rely on
          // runEditor, which returns when no such macro exists.
          if (IsWindowEnabled(GetDlgItem(dialog, kEditButton))) runEditor(*page, kMacroEditorEdit);
          return 1;
        case kDuplicateButton:
          runEditor(*page, kMacroEditorDuplicate);
          return 1;
        case kNewMacroButton:
          runEditor(*page, kMacroEditorNew);
          return 1;
        case kViewCommand:
          runEditor(*page, kMacroEditorView);
          return 1;
        case kDeleteButton:
          (void)tree.deleteItem(tree.selectedItem(), dialog);
          updateButtons(*page);
          return 1;
        case kNewFolderButton:
          tree.beginNewFolder();
          return 1;
        case kRenameCommand:
          tree.beginRename();
          return 1;
        case kSaveButton:
        case kSavePlayButton:
          if (checkSaveName(*page)) {
            page->endedWith = id;
            // The button's id becomes the dialog's result, by which the caller tells Save from
            // Save & Play.
            EndDialog(dialog, id);
          }
          return 1;
        case kIdCancel:
          // A page in the container is a modeless child window, so Cancel there has to end the
          // container; the other two kinds are modal and end themselves.
          if (page->sheet != nullptr) {
            endSheet(*page->sheet, false);
          } else {
            EndDialog(dialog, kIdCancel);
          }
          return 1;
        default:
          return 0;
      }
    }
    default:
      return 0;
  }
}

// ---- the tab container.

MacroSheet* sheetOf(WindowHandle dialog) {
  return reinterpret_cast<MacroSheet*>(GetWindowLongPtr(dialog, kDwlpUser));
}

void showPage(MacroSheet& sheet, int index) {
  MacroPage* from = sheet.pages[sheet.current];
  MacroPage* to = sheet.pages[index];
  // On the first call from initSheet both pointers are the same page, so nothing is carried over
  // and the page keeps the selection initPage gave it.
  if (from != to && from->window != 0 && to->window != 0) {
    // The selection goes with the user to the other page.
    const int location = MacroLocationOf(from->tree.selectedLocation());
    const std::u16string name = from->tree.selectedName();
    to->tree.setSelection(location, name, from->tree.selectedIsFolder());
    // When the other tree has no such node, as with a typed file path, the last part of the name
    // is at least put into its name box.
    if (!to->tree.select(location, name)) {
      const std::size_t slash = name.find_last_of(u"/\\");
      SetDlgItemText(to->window, kPageNameBox,
                     slash == std::u16string::npos ? name : name.substr(slash + 1));
    }
    updateButtons(*to);
  }
  sheet.current = index;
  // 1 - index names the other page, which holds only while there are exactly two.
  ShowWindow(sheet.pages[1 - index]->window, kSwHide);
  ShowWindow(to->window, kSwShow);
  // Needed when the page is chosen in code. Setting the tab this way raises no change notice, so
  // showPage is not called again.
  SendDlgItemMessage(sheet.window, kTabs, kTcmSetCurSel, index, 0);
}

void endSheet(MacroSheet& sheet, bool play) {
  // Play, Cancel and closing the window all end here, so the page last shown is remembered even
  // when nothing is played. RunMacrosDialog checks both this mark and the dialog's result.
  sheet.played = play;
  (void)SetRegistryDword(kPageSettingsKey, "Last Macro Page",
                         static_cast<std::uint32_t>(sheet.current), 0xFFFFFFFFu);
  EndDialog(sheet.window, play ? kPlayButton : kIdCancel);
}

void initSheet(WindowHandle dialog, MacroSheet& sheet) {
  sheet.window = dialog;
  SetWindowLongPtr(dialog, kDwlpUser, reinterpret_cast<intptr_t>(&sheet));
  const WindowHandle tabs = GetDlgItem(dialog, kTabs);
  const std::u16string names[2] = {MacroUiText(kTextPlayTab), MacroUiText(kTextManageTab)};
  for (int i = 0; i < 2; ++i) {
    TabItem tab;
    tab.text = names[i].c_str();
    SendMessage(tabs, kTcmInsertItem, i, reinterpret_cast<LParam>(&tab));
  }
  Rect tabRect{};
  GetWindowRect(tabs, &tabRect);
  // The lower left corner of the tab control, mapped from the screen to the dialog, is where both
  // pages are placed.
  Point origin{tabRect.left, tabRect.bottom};
  MapWindowPoints(0, dialog, &origin, 1);
  int width = 0, height = 0;
  const std::uint32_t templates[2] = {kPlayDialog, kManageDialog};
  for (int i = 0; i < 2; ++i) {
    MacroPage& page = *sheet.pages[i];
    // Set before the window is created, because the page already receives messages during its
    // creation.
    page.sheet = &sheet;
    const WindowHandle window =
        UiCreatePageDialogW(templates[i], dialog, &pageProc, reinterpret_cast<LParam>(&page));
    Rect place{};
    GetWindowRect(window, &place);
    // Width and height grow separately: pages of 300 by 200 and 320 by 180 give 320 by 200.
    width = std::max(width, place.width());
    height = std::max(height, place.height());
    MoveWindow(window, origin.x, origin.y + 2, place.width(), place.height(), false);
    ShowWindow(window, kSwHide);
  }
  // The container is as large as the larger page, Cancel below it.
  Rect outer{}, client{};
  GetWindowRect(dialog, &outer);
  GetClientRect(dialog, &client);
  // The layout below is worked out in client size, but SetWindowPos takes the outer size, so the
  // difference made by the frame and caption is added back there.
  const int frameX = outer.width() - client.width();
  const int frameY = outer.height() - client.height();
  const WindowHandle cancel = GetDlgItem(dialog, kIdCancel);
  Rect cancelRect{};
  GetWindowRect(cancel, &cancelRect);
  // With the origin at 7, 30, pages of 320 by 200 and a Cancel button 23 high, the client area is
  // 334 by 267. The pages end at 232 and Cancel runs from 238 to 261, leaving 6 above and below
  // it. Its right edge lies at 327, in line with the page.
  const int clientWidth = origin.x * 2 + width;
  const int clientHeight = origin.y + 2 + height + cancelRect.height() + 12;
  Point tabTop{tabRect.left, tabRect.top};
  MapWindowPoints(0, dialog, &tabTop, 1);
  MoveWindow(tabs, tabTop.x, tabTop.y, width, tabRect.height(), false);
  MoveWindow(cancel, clientWidth - origin.x - cancelRect.width(),
             clientHeight - cancelRect.height() - 6, cancelRect.width(), cancelRect.height(),
             false);
  SetWindowPos(dialog, 0, 0, 0, clientWidth + frameX, clientHeight + frameY,
               kSwpNoMove | kSwpNoZOrder);
  showPage(sheet, sheet.current);
}

intptr_t sheetProc(WindowHandle dialog, std::uint32_t message, WParam wParam, LParam lParam) {
  if (message == kMsgInitDialog) {
    initSheet(dialog, *reinterpret_cast<MacroSheet*>(lParam));
    // Focus is set by hand on the shown page's name box, and 0 is returned so that the dialog
    // manager does not move it to its own first control.
    SetFocus(GetDlgItem(sheetOf(dialog)->pages[sheetOf(dialog)->current]->window, kPageNameBox));
    return 0;
  }
  MacroSheet* sheet = sheetOf(dialog);
  if (sheet == nullptr) return 0;
  switch (message) {
    case kMsgNotify: {
      const auto* header = reinterpret_cast<const NotifyHeader*>(lParam);
      if (header != nullptr && header->code == kTcnSelChange) {
        const int index = static_cast<int>(SendDlgItemMessage(dialog, kTabs, kTcmGetCurSel, 0, 0));
        // The tab control reports -1 when no tab is selected, and that must not be used as an
        // index into pages.
        if (index == 0 || index == 1) showPage(*sheet, index);
        return 1;
      }
      return 0;
    }
    case kMsgCommand:
      if (LowWord(wParam) == kIdCancel) {
        // Cancel goes to the page shown.
        SendMessage(sheet->pages[sheet->current]->window, kMsgCommand, wParam, lParam);
        return 1;
      }
      if (LowWord(wParam) == kIdOk) {
        // Enter: the shown page's default button (Play, or Edit when it may).
        const WindowHandle page = sheet->pages[sheet->current]->window;
        const int id = sheet->current == 0 ? kPlayButton : kEditButton;
        // When the button is disabled Enter does nothing, but it still counts as handled and the
        // container stays open.
        if (IsWindowEnabled(GetDlgItem(page, id))) SendMessage(page, kMsgCommand, id, 0);
        return 1;
      }
      return 0;
    case kMsgClose:
      endSheet(*sheet, false);
      return 1;
    default:
      return 0;
  }
}

class MacrosDialogHandler final : public CommandHandler {
 public:
  HRESULT execute(WindowHandle window, std::uint32_t commandId, Command** out) override {
    *out = nullptr;
    // Without a window or its record there is no format file, and the dialog still opens with a
    // null one.
    PerWindow* record = window != 0 ? GetPerWindow(window) : nullptr;
    FormatFile* file = record != nullptr ? record->getFormatFile() : nullptr;
    WindowHandle owner = FrameHooks().frameWindow != nullptr ? FrameHooks().frameWindow() : window;
    const HRESULT status = RunMacrosDialog(owner, commandId, file, out);
    // The dialog's status is passed on only together with a command; a cancelled dialog gives 1,
    // the value of S_FALSE.
    return *out != nullptr ? status : 1;
  }
  bool handles(std::uint32_t commandId) override {
    return commandId == kMacrosDialogLastTab || commandId == kMacrosDialogPlay ||
           commandId == kMacrosDialogManage;
  }
};

// The Select Macro dialog as the seam shows it.
class SelectDialog final : public MacroSelectDialog {
 public:
  SelectDialog(FormatFile* file, int location, std::u16string name)
      : MacroSelectDialog(location, nullptr, std::move(name)), file_(file) {
    // The dialog object may live longer than the caller's use of the file, so it holds a reference
    // of its own until it is destroyed.
    if (file_ != nullptr) file_->addRef();
  }
  ~SelectDialog() override {
    if (file_ != nullptr) file_->release();
  }
  int run(WindowHandle owner) override {
    MacroTree::Options options;
    // The database-only box starts ticked only when there is a file and the caller asked for
    // kPlayAnyDatabase.
    options.databaseOnly = file_ != nullptr && location_ == kPlayAnyDatabase;
    MacroPage page(PageKind::kSelect, file_, options);
    page.location = location_ == kPlayAny && options.databaseOnly ? kPlayAnyDatabase : location_;
    page.name = name_;
    const intptr_t ended =
        UiDialogBoxW(kSelectDialog, owner, &pageProc, reinterpret_cast<LParam>(&page));
    // Any other ending returns before the members are written, so after Cancel the caller still
    // sees the location and name it passed in.
    if (ended != kIdOk) return kIdCancel;
    location_ = page.location;
    name_ = page.name;
    return kIdOk;
  }

 private:
  FormatFile* file_;
};

}  // namespace

HRESULT RunMacrosDialog(WindowHandle owner, std::uint32_t commandId, FormatFile* formatFile,
                        Command** out) {
  *out = nullptr;
  MacroTree::Options playOptions;
  MacroTree::Options manageOptions;
  manageOptions.allLocations = true;
  MacroPage play(PageKind::kPlay, formatFile, playOptions);
  MacroPage manage(PageKind::kManage, formatFile, manageOptions);
  // Both pages start on the last macro played, so either tab can open with it selected.
  LastMacro(&play.location, &play.name);
  manage.location = play.location;
  manage.name = play.name;
  MacroSheet sheet;
  sheet.pages[0] = &play;
  sheet.pages[1] = &manage;
  sheet.current = commandId == kMacrosDialogManage ? 1 : 0;
  // Any stored value other than 1, or none at all, opens the Play tab.
  if (commandId == kMacrosDialogLastTab)
    sheet.current = GetRegistryDword(kPageSettingsKey, "Last Macro Page", 0) == 1 ? 1 : 0;
  const intptr_t ended =
      UiDialogBoxW(kSheetDialog, owner, &sheetProc, reinterpret_cast<LParam>(&sheet));
  // A cancelled dialog or an empty name gives S_FALSE with a null command, and the last macro
  // stays as it was because it is stored only after this test.
  if (ended != kPlayButton || !sheet.played || sheet.playName.empty()) return S_FALSE;
  SetLastMacro(sheet.playLocation, sheet.playName);
  FormatFile* commandFile =
      formatFile != nullptr && FormatFileMacroLevel(formatFile) == 1 ? nullptr : formatFile;
  auto* command = new RealMacroCommand(commandFile);
  command->setName(sheet.playName, sheet.playLocation);
  command->setLevel(FormatFileMacroLevel(commandFile));
  command->setDebugOnError(FrameHooks().debugMacrosOnError != nullptr &&
                           FrameHooks().debugMacrosOnError());
  command->setParentWindow(owner);
  *out = command;
  return S_OK;
}

std::unique_ptr<MacroSelectDialog> MakeMacroSelectDialog(FormatFile* formatFile, int location,
                                                         std::u16string name) {
  return std::make_unique<SelectDialog>(formatFile, location, std::move(name));
}

int RunSaveMacroDialogButton(WindowHandle owner, int& where, std::u16string& name,
                             FormatFile* formatFile) {
  MacroTree::Options options;
  options.allLocations = true;
  options.changeableOnly = true;
  MacroPage page(PageKind::kSave, formatFile, options);
  // With a database at hand, an open choice of location is narrowed to the database's macros; a
  // definite location is kept.
  page.location = where == kPlayAny && formatFile != nullptr ? kPlayAnyDatabase : where;
  // Cut to the same limit that initPage sets on the name box, as that limit applies to typing and
  // not to text set in code.
  page.name = name.substr(0, std::min(name.size(), kMacroNameLimit));
  const intptr_t ended =
      UiDialogBoxW(kSaveDialog, owner, &pageProc, reinterpret_cast<LParam>(&page));
  // Cancel returns 0 and leaves the caller's location and name unchanged; otherwise the return
  // value is the id of the button that was pressed.
  if (ended != kSaveButton && ended != kSavePlayButton) return 0;
  where = page.location;
  name = page.name;
  return static_cast<int>(ended);
}

bool RunSaveMacroDialog(WindowHandle owner, int& where, std::u16string& name) {
  // Save and Save & Play both count as success here. With no format file, kPlayAny is passed on
  // unchanged.
  return RunSaveMacroDialogButton(owner, where, name, nullptr) != 0;
}

// The static is built on the first call and lives until the program ends, so calling this again
// adds no second handler.
void InstallMacrosDialogCommands() { static MacrosDialogHandler handler; }

}  // namespace norvane::scripting
