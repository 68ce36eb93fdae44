#pragma once
// The Customise Toolbar ("Toolbar") and Customise Special Menu ("Special
// Menu") dialogs: a tab per level above the built-in one, the level's
// rows in an owner-drawn list, the row edits, each row's text and action
// (a built-in command or a macro), and a live preview (a second toolbar,
// or the menu on a button). The dialogs work on a copy of the levels; OK
// hands every changed level to its set.
//
// REQUIRES: the frame thread.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Client/Program/Source/frame/customise/CustomiseEditor.h"
#include "Client/Program/Source/frame/customise/DefinitionEditor.h"
#include "Platform/ui/Menus.h"

namespace norvane {

class Toolbar;
class ToolbarSet;

inline constexpr std::uint32_t kCustomiseToolbarDialog = 28886;
inline constexpr std::uint32_t kCustomiseMenuDialog = 28893;
// The preview toolbar's clicks (wParam the item's index).
inline constexpr const char* kPreviewClickMessage = "QvxToolBtnClk";

// Controls of both dialogs.
inline constexpr int kCustomiseRows = 1219;
inline constexpr int kCustomiseTabs = 1052;
inline constexpr int kCustomiseAdd = 1034;
inline constexpr int kCustomiseAddSeparator = 1022;
inline constexpr int kCustomiseAddSubmenu = 1024;
inline constexpr int kCustomiseRemove = 1021;
inline constexpr int kCustomiseHide = 1181;
inline constexpr int kCustomiseNewLine = 1315;
inline constexpr int kCustomiseResetAll = 1023;
inline constexpr int kCustomiseUp = 1058;
inline constexpr int kCustomiseDown = 1059;
inline constexpr int kCustomisePreview = 1306;
inline constexpr int kCustomiseText = 1305;
inline constexpr int kCustomiseBuiltIn = 1289;
inline constexpr int kCustomiseMacro = 1273;
inline constexpr int kCustomiseSelectMacro = 1325;
inline constexpr int kCustomisePagePlace = 1293;
inline constexpr int kCustomiseModeText = 1284;
inline constexpr int kCustomiseImage = 1304;
inline constexpr int kCustomiseChangeImage = 1307;
// The image popup (menu resource 10013) and its entries.
inline constexpr std::uint16_t kImageMenu = 10013;
inline constexpr int kImagePaste = 1270;
inline constexpr int kImageReadFile = 1271;
inline constexpr int kImageSolid = 40092;
inline constexpr int kImageCopy = 40095;
inline constexpr int kImageNone = 40134;

class CustomiseDialog : public DefinitionEditor {
 public:
  // macroMenu false: the toolbar dialog. context: 1 no database, 2
  // viewing, 4 editing.
  CustomiseDialog(const CustomiseChain& chain, void* contextObject, bool showDatabaseTab,
                  bool showFormatTab, bool macroMenu, int context);
  ~CustomiseDialog() override;

  intptr_t dialogProc(WindowHandle window, std::uint32_t message, WParam wParam,
                      LParam lParam) override;
  void setCommand(std::uint16_t command) override;
  void setMacro(bool databaseOnly, const std::string& name) override;
  bool getMacro(bool* databaseOnly, std::string* name) override;
  void pageCommand(int page, int control, int code) override;

  CustomiseEditor& editor() { return editor_; }
  // The levels of the tabs, in tab order.
  const std::vector<int>& tabLevels() const { return tabLevels_; }
  const ToolbarItemList& previewList() const { return preview_; }
  Toolbar* previewToolbar() const { return previewToolbar_.get(); }
  // -1 none on show, 0 the command page, 1 the macro page.
  int pageOnShow() const { return pageShown_; }
  std::uint16_t dialogId() const;
  // The text column is at least as wide as the widest level name, three
  // borders and the own mark (bitmap 130).
  int textColumnWidth() const { return textColumn_; }
  // The image popup (Built-in strip images, Paste, Solid, Copy, None) on
  // the image button, and what its entry (by id) does to the selected row.
  void chooseImage();
  void imageChosen(int id);

 private:
  void initDialog();
  void showLevelOfTab(int tab);
  void selectionChanged();
  void showPage(int page);
  void edited();
  void refillRows();
  void rebuildPreview();
  void command(int control, int code);
  void chooseAction(bool macro);
  void previewMenu();
  void measureRow(MeasureItemInfo* measure);
  int textColumnOf(DcHandle dc, int border, int limit) const;
  void drawRow(DrawItemInfo* draw);
  void drawStripEntry(DrawItemInfo* draw);
  void drawImageButton(DrawItemInfo* draw);
  ToolbarItem* selectedItem();

  CustomiseEditor editor_;
  bool showDatabaseTab_;
  bool showFormatTab_;
  bool macroMenu_;
  int context_;
  std::uint32_t clickMessage_;
  std::vector<int> tabLevels_;
  ToolbarItemList preview_;
  std::int32_t previewGeneration_ = 0;
  std::unique_ptr<Toolbar> previewToolbar_;
  MenuHandle previewMenu_ = nullptr;
  MenuHandle imageMenu_ = nullptr;
  bool builtInFilled_ = false;
  int pageShown_ = -2;
  int updatingText_ = 0;
  int textTop_ = 0;
  int rowHeight_ = 0;
  int textColumn_ = 0;
};

// The current toolbar or macro-menu set's levels in the dialog, without
// the Database and Format tabs; on OK the changed levels go to their sets
// and the frame is asked to put up its menus and toolbar again. True on
// OK.
bool CustomiseToolbar(void* contextObject, int context);
bool CustomiseSpecialMenu(void* contextObject, int context);
// The same on the levels of a given set (a record window's set of a mode);
// the set is put up again when it is the one in force.
bool CustomiseSet(ToolbarSet* set, void* contextObject, int context, bool macroMenu);
// The same on a caller's chain (the format designer's levels): copied in,
// and back on OK.
bool CustomiseToolbarFor(CustomiseChain* chain, WindowHandle owner, void* contextObject,
                         bool showDatabaseTab, bool showFormatTab, int context);
bool CustomiseSpecialMenuFor(CustomiseChain* chain, WindowHandle owner, void* contextObject,
                             bool showDatabaseTab, bool showFormatTab, int context);

}  // namespace norvane
