/*
 * Runs the modal editor on a copied chain of levels and copies the chain back to the caller when
 * the dialog ends with OK. Window messages enter at dialogProc, which hands control notifications
 * to command and owner-draw requests to the draw methods. The selected row held by editor_ is the
 * state they share; the list box only mirrors it by index. Changes to the rows go through editor_
 * and then edited(), while changes to one row's text or action just repaint the list and rebuild
 * the preview. The set functions at the end also put a changed set back into force.
 */
#include "Client/Program/Source/frame/customise/CustomiseDialog.h"

#include <algorithm>
#include <cstring>

#include "Client/Program/Source/frame/customise/CommandMenuText.h"
#include "Client/Program/Source/frame/toolbar/SpecialMenu.h"
#include "Client/Program/Source/frame/toolbar/Toolbar.h"
#include "Client/Program/Source/frame/toolbar/ToolbarItemDisplay.h"
#include "Client/Program/Source/frame/toolbar/ToolbarSet.h"
#include "Client/Program/Source/seams/PictureServices.h"
#include "Client/Program/Source/services/windows/UiLibrary.h"
#include "Client/Program/Source/services/windows/WindowHelpers.h"
#include "Client/Program/Source/ui/DialogCreation.h"
#include "Client/Program/Source/ui/HelpContext.h"
#include "Client/Program/Source/ui/UiLanguage.h"
#include "Platform/core/GlobalMemory.h"
#include "Platform/core/MessageLoop.h"
#include "Platform/ui/Clipboard.h"
#include "Platform/ui/ColorDialog.h"
#include "Platform/ui/DeviceContext.h"
#include "Platform/ui/DrawingSurface.h"
#include "Platform/ui/Fonts.h"
#include "Platform/ui/GdiObjects.h"
#include "Platform/ui/MenuBar.h"
#include "Platform/ui/MessageBox.h"
#include "Platform/ui/SystemMetrics.h"
#include "Platform/ui/UiWindow.h"

namespace norvane {
namespace {

constexpr std::uint32_t kTextMacroAction = 6663;
constexpr std::uint32_t kTextToolbarMode = 6665;  // 6665 to 6667
constexpr std::uint32_t kTextMenuMode = 6668;     // 6668 to 6670
constexpr std::uint32_t kTextSubmenuStart = 6693;
constexpr std::uint32_t kTextSubmenuEnd = 6694;
// The frame puts up the active window's bar, toolbar and Special menu.
constexpr std::uint32_t kMsgFrameMenuUpdate = 1034;
// Size of the local buffers given to ItemDisplayText. Measuring and drawing a row both use it, so
// the column is sized for the same text that is drawn.
constexpr int kDisplayTextBytes = 100;
constexpr int kImagesPerColumn = 10;
constexpr std::uint32_t kClipboardDib = 8;

// Takes in 0, the command of an item that does nothing yet. Submenu starts have to be tested for
// separately where they count too.
bool IsCommandItem(const ToolbarItem& item) { return item.command() < kItemSubmenuEnd; }

// The mode text's index: context 1, 2 or 4.
int ModeIndex(int context) {
  // The result is added to the first text id of the dialog: editing gives 2, so 6667 for the
  // toolbar and 6670 for the menu. An unknown context gives -1, and initDialog then leaves the
  // mode text empty.
  switch (context) {
    case kContextNoDatabase:
      return 0;
    case kContextViewing:
      return 1;
    case kContextEditing:
      return 2;
    default:
      return -1;
  }
}

// The Special menu's preview draws entries for the mode of the context.
int ModeOfContext(int context) {
  switch (context) {
    case kContextNoDatabase:
      return kSetModeNoDatabase;
    case kContextViewing:
      return kSetModeViewing;
    case kContextEditing:
      return kSetModeEditing;
    default:
      return 0;
  }
}

bool RunCustomise(CustomiseChain* chain, WindowHandle owner, void* contextObject,
                  bool showDatabaseTab, bool showFormatTab, bool macroMenu, int context) {
  // The dialog edits its own copy, so Cancel or a dialog that could not be opened leaves the
  // caller's chain as it was. Only the result 1, which the OK button gives, reaches the copy back.
  CustomiseDialog dialog(*chain, contextObject, showDatabaseTab, showFormatTab, macroMenu, context);
  // Lives until the function returns, so the help context covers the whole modal run.
  const HelpContextScope help(dialog.dialogId());
  if (DoModalDialogObject(dialog.dialogId(), owner, &dialog) != 1) return false;
  *chain = dialog.editor().chain();
  return true;
}

}  // namespace

// No window exists yet: this only stores the options and copies the chain. The controls, the tabs
// and the first level are set up in initDialog.
CustomiseDialog::CustomiseDialog(const CustomiseChain& chain, void* contextObject,
                                 bool showDatabaseTab, bool showFormatTab, bool macroMenu,
                                 int context)
    : DefinitionEditor(contextObject),
      showDatabaseTab_(showDatabaseTab),
      showFormatTab_(showFormatTab),
      macroMenu_(macroMenu),
      context_(context),
      clickMessage_(RegisterWindowMessage(kPreviewClickMessage)) {
  editor_.chain() = chain;
}

// Popups run through TrackPopupMenu belong to no window, so the system does not free them with the
// dialog. DestroyMenu takes the submenus along, which is why handles got from GetSubMenu are not
// destroyed on their own.
CustomiseDialog::~CustomiseDialog() {
  if (previewMenu_ != nullptr) DestroyMenu(previewMenu_);
  if (imageMenu_ != nullptr) DestroyMenu(imageMenu_);
}

void CustomiseDialog::chooseImage() {
  ToolbarItem* item = selectedItem();
  // Separators, new lines and submenu ends have no image to choose.
  if (item == nullptr || !(IsCommandItem(*item) || item->command() == kItemSubmenuStart)) return;
  // Loaded at the first use and kept until the destructor, so the Built-in submenu has to be
  // filled just once.
  if (imageMenu_ == nullptr) imageMenu_ = LoadMenuW(UiResourceModule(), ResourceId(kImageMenu));
  // The resource holds one popup for each dialog: 0 for the toolbar, 1 for the Special menu.
  MenuHandle popup = imageMenu_ != nullptr ? GetSubMenu(imageMenu_, macroMenu_ ? 1 : 0) : nullptr;
  if (popup == nullptr) return;
  // The entries that come with the resource are cleared first, then one owner-drawn entry is added
  // for each strip image.
  if (MenuHandle builtIn = GetSubMenu(popup, 0); builtIn != nullptr && !builtInFilled_) {
    while (GetMenuItemCount(builtIn) > 0) DeleteMenu(builtIn, 0, kMfByPosition);
    for (int image = 0; image < kToolbarStripImages; ++image) {
      // Images 10, 20 and so on start a new column; image 0 is left out because the first column
      // needs no break.
      const std::uint32_t flags =
          kMfOwnerDraw | (image > 0 && image % kImagesPerColumn == 0 ? kMfMenuBarBreak : 0);
      // Ids are the image number plus one, because TrackPopupMenu returns 0 when nothing is
      // chosen. Image 0 gets id 1, and imageChosen takes the one off again.
      AppendMenuW(builtIn, flags, static_cast<uintptr_t>(image + 1), u"");
    }
    builtInFilled_ = true;
  }
  // Set each time the popup opens, since the clipboard may have changed since the last time.
  EnableMenuItem(popup, kImagePaste,
                 kMfByCommand | (Pictures().queryPaste() ? kMfEnabled : kMfGrayed));
  Rect button;
  // The popup hangs from the bottom left corner of the button that opened it. GetWindowRect gives
  // screen coordinates, which TrackPopupMenu expects.
  GetWindowRect(GetDlgItem(window, macroMenu_ ? kCustomiseChangeImage : kCustomiseImage), &button);
  // With kTpmReturnCmd the id comes back as the result and no command message is sent, so
  // command() never sees these ids.
  const int chosen =
      TrackPopupMenu(popup, kTpmReturnCmd | kTpmNoNotify, button.left, button.bottom, window);
  if (chosen > 0) imageChosen(chosen);
}

// Branches that change the item run on to edited() at the end. Copy, a cancelled dialog, an
// unreadable picture and an unknown id return before it, so nothing is redrawn for them.
void CustomiseDialog::imageChosen(int id) {
  ToolbarItem* item = selectedItem();
  if (item == nullptr) return;
  // The strip images take the ids from 1 to kToolbarStripImages, in the order chooseImage appended
  // them.
  if (id >= 1 && id <= kToolbarStripImages) {
    ItemSetStripImage(item, id - 1);
  } else if (id == kImagePaste) {
    if (!OpenClipboard(window)) return;
    HGLOBAL copy = nullptr;
    // The block returned here belongs to the clipboard and may not be used after CloseClipboard,
    // so its bytes go into a block of our own. The picture is set from that copy once the
    // clipboard is closed.
    if (HGLOBAL block = GetClipboardData(kClipboardDib); block != nullptr) {
      const std::size_t size = GlobalSize(block);
      copy = GlobalAlloc(GMEM_MOVEABLE, size);
      void* from = GlobalLock(block);
      void* to = copy != nullptr ? GlobalLock(copy) : nullptr;
      if (from != nullptr && to != nullptr) std::memcpy(to, from, size);
      // Unlocked before the handle is passed on; a null pointer means that the lock was never
      // taken.
      if (to != nullptr) GlobalUnlock(copy);
      if (from != nullptr) GlobalUnlock(block);
    }
    CloseClipboard();
    // A block that is no readable picture leaves the image as it was.
    if (copy == nullptr || !ItemSetPicture(item, copy)) return;
  } else if (id == kImageReadFile) {
    // The picture services' image-file Open dialog; a file that gives no
    // readable picture leaves the image as it was.
    HGLOBAL picture = Pictures().readPictureFile(window);
    if (picture == nullptr || !ItemSetPicture(item, picture)) return;
  } else if (id == kImageSolid) {
    // ChooseColor needs room for 16 custom colours. The array is local, so colours mixed here are
    // gone at the next call.
    ColorRef custom[16] = {};
    ChooseColorRecord record;
    record.owner = window;
    record.customColors = custom;
    record.flags = kCcRgbInit | kCcFullOpen | kCcAnyColor;
    ColorRef start = 0;
    // The colour dialog opens on the item's present colour, or on button face when the item has a
    // strip image, a picture or no colour to give.
    record.result = ItemGetColour(*item, &start) ? start : GetSysColor(kColorBtnFace);
    if (!ChooseColor(&record)) return;
    ItemSetColour(item, record.result);
  } else if (id == kImageCopy) {
    if (!OpenClipboard(window)) return;
    // Emptying also makes this window the clipboard's owner, which has to happen before new data
    // is put there.
    EmptyClipboard();
    CopyItemImageToClipboard(*item);
    CloseClipboard();
    // Copying leaves the item alone, so edited() is skipped.
    return;
  } else if (id == kImageNone) {
    // No image is stored as a plain colour, the button face at the time of the choice.
    ItemSetColour(item, GetSysColor(kColorBtnFace));
  } else {
    return;
  }
  edited();
}

std::uint16_t CustomiseDialog::dialogId() const {
  return static_cast<std::uint16_t>(macroMenu_ ? kCustomiseMenuDialog : kCustomiseToolbarDialog);
}

// The pointer leads into the editor's rows, so fetch it again after an edit that adds, removes or
// moves rows. It is null when no row is selected.
ToolbarItem* CustomiseDialog::selectedItem() {
  const int row = editor_.selected();
  return row >= 0 ? &editor_.rows()[static_cast<std::size_t>(row)] : nullptr;
}

// The pages and the preview toolbar must exist before the last step, because showing a level fills
// both of them.
void CustomiseDialog::initDialog() {
  SetDlgItemMarlettFont(window, kCustomiseUp);
  SetDlgItemMarlettFont(window, kCustomiseDown);
  createPages(window, kCustomisePagePlace);
  // Moves on from the starting value -2 to -1, no page on show. As showPage(-1) then returns at
  // once, the macro button is hidden by hand on the next line.
  pageShown_ = -1;
  ShowDlgItem(window, kCustomiseSelectMacro, false);
  if (const WindowHandle list = GetDlgItem(window, kCustomiseRows); list != 0) {
    const DcHandle dc = GetDC(list);
    // The least width of the text column. With a widest level name of 60 pixels, a border of 1 and
    // a mark of 12 it is 60 + 3 + 12 = 75.
    textColumn_ = WidestLevelName(dc) + 3 * GetSystemMetrics(kSmCxBorder) + OwnMarkSize().cx;
    if (dc != 0) ReleaseDC(list, dc);
  }
  // For the Special menu while viewing, the index 1 gives text 6668 + 1 = 6669.
  const int mode = ModeIndex(context_);
  SetDlgItemText(window, kCustomiseModeText,
                 mode >= 0 ? DialogUiText((macroMenu_ ? kTextMenuMode : kTextToolbarMode) +
                                          static_cast<std::uint32_t>(mode))
                           : std::u16string());
  // In the Special menu dialog previewToolbar_ stays null, and rebuildPreview stops after filling
  // the item list.
  if (!macroMenu_) {
    previewToolbar_ = std::make_unique<Toolbar>(false);
    previewToolbar_->setSize(1);
    previewToolbar_->setParent(GetDlgItem(window, kCustomisePreview));
    // Clicks on the preview come back to this dialog as clickMessage_, which dialogProc turns into
    // a row selection.
    previewToolbar_->setNotify(window, clickMessage_);
  }
  // A level needs its own slot over a lower one.
  const int firstTab = InsertLevelTabs(
      window, kCustomiseTabs, showDatabaseTab_, showFormatTab_,
      [this](int level) {
        // With three levels in the chain, slots 0 and 1 pass and slot 2, the last, does not, as
        // nothing lies below it. A level that is not in the chain gives a negative slot and fails
        // too.
        const int slot = SlotOfLevel(editor_.chain(), level);
        return slot >= 0 && slot + 1 < editor_.chain().count;
      },
      &tabLevels_);
  // Loads the rows, sets the controls and builds the preview for the first time.
  showLevelOfTab(firstTab);
}

void CustomiseDialog::showLevelOfTab(int tab) {
  // The tab control reports -1 when no tab is current, and there may be no tabs at all.
  if (tab < 0 || tab >= static_cast<int>(tabLevels_.size())) return;
  // When the editor does not change to the level, the controls and the preview stay as they are.
  if (!editor_.showLevel(tabLevels_[static_cast<std::size_t>(tab)])) return;
  refillRows();
  selectionChanged();
  rebuildPreview();
}

// The list gets one empty string for each editor row, because drawRow takes the content from
// editor_ by index. The list must therefore have as many rows as the editor, in the same order.
void CustomiseDialog::refillRows() {
  const WindowHandle list = GetDlgItem(window, kCustomiseRows);
  SendMessage(list, kLbResetContent, 0, 0);
  for (int row = 0; row < editor_.rows().count(); ++row)
    SendMessage(list, kLbAddString, 0, reinterpret_cast<LParam>(u""));
  // Setting the selection from code sends no kLbnSelChange, so this does not run back into
  // command(). A selection of -1 clears the highlight.
  SendMessage(list, kLbSetCurSel, static_cast<WParam>(editor_.selected()), 0);
  InvalidateRect(list, nullptr, true);
}

// preview_ is filled in both dialogs: the toolbar shows it directly, and previewMenu builds its
// popup from it.
void CustomiseDialog::rebuildPreview() {
  PreviewItems(editor_.rows(), &preview_);
  if (previewToolbar_ == nullptr) return;
  // The list is the same object each time, so the rising number is what tells one rebuild from the
  // next.
  previewToolbar_->setList(&preview_, ++previewGeneration_);
  previewToolbar_->show(true);
  previewToolbar_->fitToParent();
  // The area takes the toolbar's height.
  if (const WindowHandle area = GetDlgItem(window, kCustomisePreview); area != 0) {
    Rect place;
    if (GetChildRect(area, &place))
      MoveWindow(area, place.left, place.top, place.right - place.left, previewToolbar_->height(),
                 true);
    // Fitted a second time because the area has just changed its height. The first fit had to come
    // before, so that height() belongs to the present list and width.
    previewToolbar_->fitToParent();
  }
}

// Any page other than 0 and 1 hides both; -1 is used for that. The macro selection button goes
// with page 1.
void CustomiseDialog::showPage(int page) {
  if (page == pageShown_) return;
  if (commandPage_.window != 0) ShowWindow(commandPage_.window, page == 0 ? kSwShow : kSwHide);
  if (macroPage_.window != 0) ShowWindow(macroPage_.window, page == 1 ? kSwShow : kSwHide);
  pageShown_ = page;
  ShowDlgItem(window, kCustomiseSelectMacro, page == 1);
}

// Sets every control that depends on the selected row. It reads the selection from editor_, not
// from the list box, so editor_.select must come first.
void CustomiseDialog::selectionChanged() {
  ToolbarItem* item = selectedItem();
  const int row = editor_.selected();
  // The end row of a submenu offers neither Remove nor Hide.
  const bool end = item != nullptr && item->command() == kItemSubmenuEnd;
  const bool lineItem =
      item != nullptr && (item->command() == kItemSeparator || item->command() == kItemNewLine);
  const bool imaged =
      item != nullptr && (IsCommandItem(*item) || item->command() == kItemSubmenuStart);
  // The action controls appear only for a command row that is in view; hiding a row takes them
  // away.
  const bool shownCommand = item != nullptr && IsCommandItem(*item) && editor_.rowShown(row);
  // Setting an edit control's text sends kEnChange at once. While the count is above zero
  // command() ignores it; otherwise the display text would be written back into the item as if
  // typed.
  ++updatingText_;
  char text[kDisplayTextBytes];
  text[0] = '\0';
  if (item != nullptr) ItemDisplayText(*item, text, sizeof text);
  SetDlgItemText(window, kCustomiseText, WidenedText(text));
  --updatingText_;
  EnableWindow(GetDlgItem(window, kCustomiseRemove), item != nullptr && !end);
  ShowDlgItem(window, kCustomiseHide, item != nullptr && !end);
  CheckDlgItem(window, kCustomiseHide, item != nullptr && !item->shown);
  ShowDlgItem(window, kCustomiseNewLine, lineItem);
  CheckDlgItem(window, kCustomiseNewLine, item != nullptr && item->command() == kItemNewLine);
  // 1304 and 1307 are the image and change-image buttons. The whole group is hidden for
  // separators, new lines and submenu ends.
  for (const int id : {1312, 1304, 1307, 1313, kCustomiseText}) ShowDlgItem(window, id, imaged);
  const bool macro = item != nullptr && IsMacroCommand(item->command());
  CheckDlgItem(window, kCustomiseBuiltIn, !macro);
  CheckDlgItem(window, kCustomiseMacro, macro);
  for (const int id : {kCustomiseBuiltIn, kCustomiseMacro, kCustomisePagePlace, 1314})
    ShowDlgItem(window, id, shownCommand);
  InvalidateRect(GetDlgItem(window, kCustomiseImage), nullptr, true);
  EnableWindow(GetDlgItem(window, kCustomiseUp), editor_.canMoveUp());
  EnableWindow(GetDlgItem(window, kCustomiseDown), editor_.canMoveDown());
  // Without an action to edit both pages are hidden, and the item's command is left alone.
  if (!shownCommand) {
    showPage(-1);
    return;
  }
  // This can change the item as well as show it: a command that the list does not hold may be
  // reset to 0.
  chooseAction(macro);
}

// Shows the page of the action and brings the item into line with it.
void CustomiseDialog::chooseAction(bool macro) {
  ToolbarItem* item = selectedItem();
  if (item == nullptr) return;
  if (!macro) {
    // Leaving the macro action drops the macro, and the item does nothing until a command is
    // chosen.
    if (IsMacroCommand(item->command())) item->setCommand(0);
    FillCommandList(&commandPage_, context_);
    if (!SelectCommand(&commandPage_, item->command())) {
      // A button of a lower level whose command no menu of this context
      // holds (the built-in Play button with no database open) keeps it:
      // only choosing another command changes it. An item of this level
      // is made to do nothing.
      if (item->command() != 0 && item->key < editor_.level() * kLevelKeySpan) {
        // Keys of lower levels lie below level * kLevelKeySpan: at level 2 a key of exactly 2 *
        // kLevelKeySpan already belongs to the level itself. The missing command is added to the
        // list so that the combo can show it selected.
        AddCommandEntry(&commandPage_, item->command(), context_);
        SelectCommand(&commandPage_, item->command());
      } else {
        item->setCommand(0);
        SelectCommand(&commandPage_, 0);
      }
    }
    showPage(0);
    return;
  }
  bool databaseOnly = false;
  std::string name;
  // Fails when the item is not a macro yet. It then becomes one with an empty name, and its scope
  // comes from the radio button as last set.
  if (!item->macroOf(&databaseOnly, &name)) {
    databaseOnly =
        contextObject_ != nullptr && DlgItemChecked(macroPage_.window, kMacroDatabaseOnly);
    setMacro(databaseOnly, name);
  }
  // A macro can be limited to the database only when there is a context object. Without one both
  // radio buttons are disabled and All is checked.
  const bool withObject = contextObject_ != nullptr;
  EnableWindow(GetDlgItem(macroPage_.window, kMacroDatabaseOnly), withObject);
  EnableWindow(GetDlgItem(macroPage_.window, kMacroAll), withObject);
  CheckDlgItem(macroPage_.window, kMacroDatabaseOnly, withObject && databaseOnly);
  CheckDlgItem(macroPage_.window, kMacroAll, !withObject || !databaseOnly);
  // Keeps pageCommand from taking this text for typing and storing the macro again.
  ++updatingText_;
  SetDlgItemText(macroPage_.window, kMacroName, WidenedText(name));
  --updatingText_;
  showPage(1);
}

// Run after each change to the rows. The preview comes last because selectionChanged may still
// reset the item's command through chooseAction, and the preview has to show the result.
void CustomiseDialog::edited() {
  InvalidateRect(GetDlgItem(window, kCustomiseImage), nullptr, true);
  refillRows();
  selectionChanged();
  rebuildPreview();
}

// Changes the item alone; repainting the list and the preview is left to the caller, as
// pageCommand does.
void CustomiseDialog::setCommand(std::uint16_t command) {
  if (ToolbarItem* item = selectedItem(); item != nullptr) item->setCommand(command);
}

void CustomiseDialog::setMacro(bool databaseOnly, const std::string& name) {
  ToolbarItem* item = selectedItem();
  if (item == nullptr) return;
  const int level = editor_.level();
  // The length is passed along with the text. The last argument is false on the Database and
  // Format levels and true on the others.
  item->setMacro(databaseOnly, name.c_str(), static_cast<int>(name.size()),
                 level != kSetLevelDatabase && level != kSetLevelFormat);
}

// With no row selected it returns false and leaves both outputs untouched.
bool CustomiseDialog::getMacro(bool* databaseOnly, std::string* name) {
  ToolbarItem* item = selectedItem();
  return item != nullptr && item->macroOf(databaseOnly, name);
}

// Repaints the rows without calling edited(), which would set the macro name field again and send
// the caret back to its start at each key.
void CustomiseDialog::pageCommand(int page, int control, int code) {
  if (page == 0) {
    if (control == kCommandCombo && code == static_cast<int>(kCbnSelChange)) {
      setCommand(SelectedCommand(&commandPage_));
      InvalidateRect(GetDlgItem(window, kCustomiseRows), nullptr, true);
      rebuildPreview();
    }
    return;
  }
  const bool radio = (control == kMacroDatabaseOnly || control == kMacroAll) &&
                     code == static_cast<int>(kBnClicked);
  const bool name = control == kMacroName && code == static_cast<int>(kEnChange);
  // A change of the name counts only when the user made it, not while chooseAction is filling the
  // field.
  if (!radio && !(name && updatingText_ == 0)) return;
  // Scope and name are both read from the page and stored together, whichever of the two has
  // changed.
  setMacro(DlgItemChecked(macroPage_.window, kMacroDatabaseOnly),
           NarrowedText(GetDlgItemText(macroPage_.window, kMacroName)));
  InvalidateRect(GetDlgItem(window, kCustomiseRows), nullptr, true);
  rebuildPreview();
}

void CustomiseDialog::previewMenu() {
  if (editor_.rows().empty()) return;
  // Built anew at each opening, since preview_ may have changed; the menu of the last opening is
  // freed here.
  if (previewMenu_ != nullptr) DestroyMenu(previewMenu_);
  int position = 0;
  previewMenu_ = BuildItemMenu(preview_, &position, true);
  if (previewMenu_ == nullptr) return;
  Rect button;
  GetWindowRect(GetDlgItem(window, kCustomisePreview), &button);
  const int chosen =
      TrackPopupMenu(previewMenu_, kTpmReturnCmd | kTpmNoNotify, button.right, button.top, window);
  if (chosen > 0) {
    // Menu ids start at 1 because 0 means that nothing was chosen, so entry 3 selects row 2.
    editor_.select(chosen - 1);
    edited();
  }
}

// A case that changes the set of rows or their order ends in edited(). When the editor refuses,
// nothing is redrawn.
void CustomiseDialog::command(int control, int code) {
  switch (control) {
    case kCustomiseRows:
      if (code == static_cast<int>(kLbnSelChange)) {
        // The list's new index goes to the editor before the controls are updated from it. The
        // rows have not changed, so no refill is needed.
        editor_.select(
            static_cast<int>(SendDlgItemMessage(window, kCustomiseRows, kLbGetCurSel, 0, 0)));
        selectionChanged();
      }
      return;
    case kCustomiseAdd:
    case kCustomiseAddSeparator:
      // The new item has command 0, does nothing yet, and gets its action on the pages.
      editor_.add(control == kCustomiseAdd ? 0 : kItemSeparator);
      edited();
      if (control == kCustomiseAdd && macroMenu_) SetFocus(GetDlgItem(window, kCustomiseText));
      return;
    case kCustomiseAddSubmenu:
      editor_.addSubmenu();
      edited();
      SetFocus(GetDlgItem(window, kCustomiseText));
      return;
    case kCustomiseRemove:
      if (!editor_.remove()) {
        MessageBeep(kMbIconExclamation);
        return;
      }
      edited();
      return;
    case kCustomiseHide:
      if (!editor_.setHidden(DlgItemChecked(window, kCustomiseHide))) {
        MessageBeep(kMbIconExclamation);
        return;
      }
      edited();
      return;
    case kCustomiseNewLine:
      if (editor_.setNewLine(DlgItemChecked(window, kCustomiseNewLine))) edited();
      return;
    case kCustomiseResetAll:
      editor_.resetLevel();
      edited();
      return;
    case kCustomiseUp:
      if (editor_.moveUp()) edited();
      return;
    case kCustomiseDown:
      if (editor_.moveDown()) edited();
      return;
    case kCustomiseText:
      // Passes only what the user types; text set by selectionChanged is held off by the count.
      if (code == static_cast<int>(kEnChange) && updatingText_ == 0) {
        if (ToolbarItem* item = selectedItem(); item != nullptr) {
          const std::string text = NarrowedText(GetDlgItemText(window, kCustomiseText));
          item->setText(text.c_str(), static_cast<int>(text.size()));
          // The rows are repainted and not refilled, so the edit control keeps its text and caret
          // while the user types.
          InvalidateRect(GetDlgItem(window, kCustomiseRows), nullptr, true);
          rebuildPreview();
        }
      }
      return;
    case kCustomiseBuiltIn:
    case kCustomiseMacro:
      if (code == static_cast<int>(kBnClicked)) {
        // Gives the item its new kind of action before the repaint, so that the list and the
        // preview show it.
        chooseAction(control == kCustomiseMacro);
        InvalidateRect(GetDlgItem(window, kCustomiseRows), nullptr, true);
        rebuildPreview();
      }
      return;
    case kCustomiseSelectMacro:
      if (code == static_cast<int>(kBnClicked)) selectMacro(window);
      return;
    case kCustomisePreview:
      if (macroMenu_) previewMenu();
      return;
    case kCustomiseImage:
    case kCustomiseChangeImage:
      chooseImage();
      return;
    case kIdOk:
      // Puts the rows being edited into the chain, which RunCustomise copies out once the modal
      // loop has ended. Without this the edits of the level on show would be missing from it.
      editor_.storeLevel();
      EndDialog(window, 1);
      return;
    case kIdCancel:
      EndDialog(window, 0);
      return;
    default:
      return;
  }
}

// The image button: the selected row's image centred on button face.
void CustomiseDialog::drawImageButton(DrawItemInfo* draw) {
  const auto dc = static_cast<DcHandle>(draw->dc);
  FillRect(dc, draw->area, GetSysColorBrush(kColorBtnShadow));
  // One pixel in from each edge, which leaves the shadow colour as a thin frame.
  const Rect inside{draw->area.left + 1, draw->area.top + 1, draw->area.right - 1,
                    draw->area.bottom - 1};
  FillRect(dc, inside, GetSysColorBrush(kColorBtnFace));
  const ToolbarItem* item = selectedItem();
  if (item == nullptr) return;
  const Size image = ItemImageSize(item);
  // In an area from 0 to 40 an image 16 wide starts at (0 + 40 - 16) / 2 = 12.
  const int left = (draw->area.left + draw->area.right - image.cx) / 2;
  const int top = (draw->area.top + draw->area.bottom - image.cy) / 2;
  DrawItemImage(item, dc, left, top, left + image.cx, top + image.cy, false);
}

// An entry of the Built-in submenu: its strip image in a band of 16
// pixels centred in the entry, three borders in.
void CustomiseDialog::drawStripEntry(DrawItemInfo* draw) {
  const auto dc = static_cast<DcHandle>(draw->dc);
  const bool selected = (draw->itemState & kOdsSelected) != 0;
  FillRect(dc, draw->area, GetSysColorBrush(selected ? kColorHighlight : kColorMenu));
  // A temporary item holding the strip image lets the entry go through the same drawing function
  // as the rows.
  ToolbarItem entry;
  ItemSetStripImage(&entry, static_cast<int>(draw->itemId) - 1);
  const int y = GetSystemMetrics(kSmCyBorder) * 3;
  const int middle = (draw->area.left + draw->area.right) / 2;
  // In an entry 22 pixels wide the middle is 11, so an image side of 16 runs from 3 to 19.
  DrawItemImage(&entry, dc, middle - kItemImageSide / 2, draw->area.top + y,
                middle + kItemImageSide / 2, draw->area.bottom - y, false);
}

// One height serves all rows, so the image size is asked for without an item. textTop_ is kept for
// drawRow.
void CustomiseDialog::measureRow(MeasureItemInfo* measure) {
  const Size image = ItemImageSize(nullptr);
  const int border = GetSystemMetrics(kSmCyBorder);
  int textHeight = 0;
  if (const WindowHandle list = GetDlgItem(window, kCustomiseRows); list != 0) {
    const DcHandle dc = GetDC(list);
    TextMetrics metrics;
    if (dc != 0 && GetTextMetrics(dc, &metrics))
      textHeight = metrics.height + metrics.externalLeading;
    if (dc != 0) ReleaseDC(list, dc);
  }
  // With an image 16 high, a border of 1 and text 20 high, the Special menu takes max(18, 20) = 20
  // and the toolbar max(22, 20) = 22, where the text then starts 1 pixel down.
  rowHeight_ = macroMenu_ ? std::max(image.cy + 2 * border, textHeight)
                          : std::max(image.cy + 6 * border, textHeight);
  textTop_ = std::max(0, (rowHeight_ - textHeight) / 2);
  measure->height = rowHeight_;
}

// The text column: as wide as the widest display text of the rows and a
// gap, at most limit (the action column keeps a third of the list), never
// narrower than the level names beside the own mark.
int CustomiseDialog::textColumnOf(DcHandle dc, int border, int limit) const {
  // Every row is measured each time one is drawn, so the columns line up. A longer text can move
  // the divider in all rows, which is why a text change repaints the whole list.
  int widest = 0;
  for (int row = 0; row < editor_.rows().count(); ++row) {
    char text[kDisplayTextBytes];
    const int length =
        ItemDisplayText(editor_.rows()[static_cast<std::size_t>(row)], text, sizeof text);
    Size size{};
    if (length > 0 && GetTextExtentPoint32A(dc, std::string_view(text, length), &size))
      widest = std::max(widest, size.cx);
  }
  // The least width wins over the limit. With a widest text of 100, a border of 1 and a limit of
  // 90 the result is min(108, 90) = 90, or 95 if textColumn_ is 95.
  return std::max(textColumn_, std::min(widest + 8 * border, limit));
}

void CustomiseDialog::drawRow(DrawItemInfo* draw) {
  const int row = static_cast<int>(draw->itemId);
  // An empty owner-drawn list can ask for item -1 to show its focus, which the range check turns
  // away.
  if (row < 0 || row >= editor_.rows().count()) return;
  const ToolbarItem& item = editor_.rows()[static_cast<std::size_t>(row)];
  const auto dc = static_cast<DcHandle>(draw->dc);
  const bool selected = (draw->itemState & kOdsSelected) != 0;
  const bool shown = editor_.rowShown(row);
  const ColorRef back = GetSysColor(selected ? kColorHighlight : kColorWindow);
  // A row out of view stays grey even when it is selected.
  const ColorRef fore = !shown ? GetSysColor(kColorGrayText)
                               : GetSysColor(selected ? kColorHighlightText : kColorWindowText);
  const GdiHandle backBrush = CreateSolidBrush(back);
  FillRect(dc, draw->area, backBrush);
  DeleteObject(backBrush);
  SetTextColor(dc, fore);
  SetBkMode(dc, kTransparent);
  const int border = GetSystemMetrics(kSmCxBorder);
  const Rect& area = draw->area;
  const int width = area.right - area.left;
  const Size image = ItemImageSize(&item);
  // With an image 16 wide and a border of 1 the image column is 2 * (16 + 4) = 40. In a list 300
  // wide the text column may then take up to 200 - 40 = 160, so the action keeps at least 100
  // unless the least text width is larger.
  const int column0 = 2 * (ItemImageSize(nullptr).cx + 4 * border);
  const int column1 = column0 + textColumnOf(dc, border, width * 2 / 3 - column0);
  // These rows are one line across the whole width, solid for a new line and dotted for a
  // separator, without columns or dividers.
  if (item.command() == kItemSeparator || item.command() == kItemNewLine) {
    const GdiHandle pen = CreatePen(item.command() == kItemNewLine ? kPsSolid : kPsDot, 1, fore);
    const GdiHandle old = SelectObject(dc, pen);
    const int middle = (area.top + area.bottom) / 2;
    MoveToEx(dc, area.left + border, middle, nullptr);
    LineTo(dc, area.right - border, middle);
    // A pen cannot be deleted properly while it is selected, so the old one goes back first.
    SelectObject(dc, old);
    DeleteObject(pen);
    return;
  }
  // Column 0: the image (in a 3-D box on the toolbar page) on button face.
  Rect cell{area.left, area.top, area.left + column0 - border, area.bottom};
  // A selected row keeps its highlight behind the image.
  if (!selected) FillRect(dc, cell, GetSysColorBrush(kColorBtnFace));
  const int left = cell.left + (column0 - image.cx) / 2;
  const int top = cell.top + (area.bottom - area.top - image.cy) / 2;
  if (!(macroMenu_ && IsColourImage(item.image)))
    DrawItemImage(&item, dc, left, top, left + image.cx, top + image.cy, false);
  // Column 1: the display text; column 2: the action.
  char text[kDisplayTextBytes];
  ItemDisplayText(item, text, sizeof text);
  Rect textCell{area.left + column0 + border, area.top + textTop_, area.left + column1 - border,
                area.bottom};
  // kDtNoPrefix draws an ampersand as it stands instead of underlining the next letter. Text too
  // long for the cell ends in an ellipsis.
  DrawTextA(dc, text, &textCell, kDtLeft | kDtSingleLine | kDtNoPrefix | kDtEndEllipsis);
  std::u16string action;
  if (item.command() == kItemSubmenuStart) {
    action = DialogUiText(kTextSubmenuStart);
  } else if (item.command() == kItemSubmenuEnd) {
    action = DialogUiText(kTextSubmenuEnd);
  } else if (bool databaseOnly = false; IsMacroCommand(item.command())) {
    std::string name;
    // Only the name is shown; the scope is read because macroOf gives both.
    item.macroOf(&databaseOnly, &name);
    action = DialogUiText(kTextMacroAction) + WidenedText(name);
  } else {
    char path[256];
    CommandMenuText(path, sizeof path, item.command(), context_);
    action = WidenedText(path);
  }
  Rect actionCell{area.left + column1 + border, area.top + textTop_, area.right - border,
                  area.bottom};
  DrawText(dc, action, &actionCell, kDtLeft | kDtSingleLine | kDtNoPrefix | kDtEndEllipsis);
  // The column dividers.
  for (const int x : {column0, column1}) {
    // Drawn last, so the dividers lie over the cell backgrounds; each is one border wide and ends
    // at the column's edge.
    Rect divider{area.left + x - border, area.top, area.left + x, area.bottom};
    FillRect(dc, divider, GetSysColorBrush(kColorBtnFace));
  }
}

intptr_t CustomiseDialog::dialogProc(WindowHandle dialog, std::uint32_t message, WParam wParam,
                                     LParam lParam) {
  (void)dialog;
  // A registered message gets its number at run time and so cannot be a case label. Registration
  // gives 0 on failure, and the first test keeps that from matching message 0.
  if (clickMessage_ != 0 && message == clickMessage_) {
    editor_.select(static_cast<int>(wParam));
    // The list sends no notification for a selection set from code, so the controls are updated by
    // the call that follows.
    SendDlgItemMessage(window, kCustomiseRows, kLbSetCurSel, wParam, 0);
    selectionChanged();
    return 1;
  }
  switch (message) {
    case kMsgInitDialog:
      initDialog();
      return 1;
    case kMsgCommand:
      // The low word is the control and the high word its notification code: 0x03000519 is code
      // 0x0300 from control 0x0519, which is 1305, the text field.
      command(static_cast<int>(wParam & 0xFFFF), static_cast<int>((wParam >> 16) & 0xFFFF));
      return 1;
    case kMsgNotify: {
      const auto* header = reinterpret_cast<const NotifyHeader*>(lParam);
      if (header != nullptr && header->id == kCustomiseTabs && header->code == kTcnSelChange) {
        showLevelOfTab(
            static_cast<int>(SendDlgItemMessage(window, kCustomiseTabs, kTcmGetCurSel, 0, 0)));
      }
      return 1;
    }
    case kMsgMeasureItem: {
      auto* measure = reinterpret_cast<MeasureItemInfo*>(lParam);
      if (measure == nullptr) return 0;
      if (measure->controlType == kOdtMenu && measure->itemData == 0) {
        const Size image = ItemImageSize(nullptr);
        measure->width = image.cx + 6 * GetSystemMetrics(kSmCxBorder);
        measure->height = image.cy + 6 * GetSystemMetrics(kSmCyBorder);
      } else if (measure->controlType == kOdtMenu) {
        MeasureMenuItem(measure, ModeOfContext(context_));
      } else {
        measureRow(measure);
      }
      return 1;
    }
    case kMsgDrawItem: {
      auto* draw = reinterpret_cast<DrawItemInfo*>(lParam);
      if (draw == nullptr) return 0;
      if (draw->controlType == kOdtButton && draw->controlId == kCustomiseImage) {
        drawImageButton(draw);
      } else if (draw->controlType == kOdtMenu && draw->itemData == 0) {
        drawStripEntry(draw);
      } else if (draw->controlType == kOdtMenu) {
        DrawMenuItem(draw, ModeOfContext(context_));
      } else if (draw->controlType == kOdtListBox) {
        drawRow(draw);
      } else {
        // Zero leaves the message to the default dialog handling.
        return 0;
      }
      return 1;
    }
    default:
      return 0;
  }
}

// Works on a chain filled from the set; the set itself is touched only by ApplyChain, after OK.
// True means that the changes were applied.
bool CustomiseSet(ToolbarSet* set, void* contextObject, int context, bool macroMenu) {
  if (set == nullptr) return false;
  CustomiseChain chain;
  FillChainFromSet(set, &chain);
  const WindowHandle frame = GetFrameMainWindow();
  if (!RunCustomise(&chain, frame, contextObject, false, false, macroMenu, context)) return false;
  ApplyChain(chain, set);
  // The set in force shows its new list at once (another one, such as a
  // record window's set of the other mode, at its next use); the frame
  // then puts up its menus again.
  if (macroMenu && set == CurrentMacroMenuSet()) {
    // Without a frame window there is no menu bar to pass, and the set is still put into force.
    SetSpecialMenu(set, frame != 0 ? GetMenu(frame) : nullptr, nullptr);
  } else if (!macroMenu && set == CurrentToolbarSet()) {
    SetCurrentToolbarSet(set, nullptr);
  }
  // Posted, not sent, so the frame rebuilds its menus after this call has returned to the message
  // loop.
  if (frame != 0) PostLocalMessage(frame, kMsgFrameMenuUpdate, 0, 0);
  return true;
}

// Gives false when there is no current toolbar set, just as on Cancel.
bool CustomiseToolbar(void* contextObject, int context) {
  return CustomiseSet(CurrentToolbarSet(), contextObject, context, false);
}

bool CustomiseSpecialMenu(void* contextObject, int context) {
  return CustomiseSet(CurrentMacroMenuSet(), contextObject, context, true);
}

// The chain must not be null: it is read at the start and written again only on OK. Nothing is put
// into force here; that is left to the caller.
bool CustomiseToolbarFor(CustomiseChain* chain, WindowHandle owner, void* contextObject,
                         bool showDatabaseTab, bool showFormatTab, int context) {
  return RunCustomise(chain, owner, contextObject, showDatabaseTab, showFormatTab, false, context);
}

// Follows the same rules for the chain as the toolbar form, with the menu dialog and its popup
// preview.
bool CustomiseSpecialMenuFor(CustomiseChain* chain, WindowHandle owner, void* contextObject,
                             bool showDatabaseTab, bool showFormatTab, int context) {
  return RunCustomise(chain, owner, contextObject, showDatabaseTab, showFormatTab, true, context);
}

}  // namespace norvane
