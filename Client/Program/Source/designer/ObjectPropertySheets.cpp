/*
 * Runs a tabbed property sheet over one designer object and turns an accepted run into one undo
 * record. EditObjectProperties clones the object, publishes the run through g_sheet and calls
 * RunNorvaneSheet. The page procedures reach the object through g_sheet; some edits change it
 * straight away, while others wait in the controls until sheetEnded applies them. A cancelled run
 * assigns the clone back. An accepted one applies the appearance edits, clones the object again
 * and hands both clones to an ObjectPropertiesUndo. As the state is one global, a second call
 * during a run returns null.
 */
#include "Client/Program/Source/designer/ObjectPropertySheets.h"

#include <algorithm>
#include <new>

#include "Client/Program/Source/designer/BracedInsertion.h"
#include "Client/Program/Source/designer/CanvasDrawing.h"
#include "Client/Program/Source/designer/CanvasSelection.h"
#include "Client/Program/Source/designer/CanvasWindow.h"
#include "Client/Program/Source/designer/FieldNames.h"
#include "Client/Program/Source/designer/FieldPropertyPage.h"
#include "Client/Program/Source/designer/FormatEditor.h"
#include "Client/Program/Source/designer/FormatPropertySheet.h"
#include "Client/Program/Source/designer/InPlaceEditing.h"
#include "Client/Program/Source/designer/ObjectKinds.h"
#include "Client/Program/Source/designer/ObjectPropertiesUndo.h"
#include "Client/Program/Source/designer/PageControls.h"
#include "Client/Program/Source/designer/PicturePropertyPages.h"
#include "Client/Program/Source/designer/UndoRecord.h"
#include "Client/Program/Source/designer/ValidationPage.h"
#include "Client/Program/Source/designer/ViewControl.h"
#include "Client/Program/Source/formats/FontSet.h"
#include "Client/Program/Source/services/windows/WindowHelpers.h"
#include "Client/Program/Source/ui/DialogCreation.h"
#include "Client/Program/Source/ui/NorvaneSheet.h"
#include "Client/Program/Source/ui/SheetNavigation.h"
#include "Client/Program/Source/ui/TextStyleEditor.h"
#include "Platform/ui/Dialog.h"
#include "Platform/ui/Menus.h"
#include "Platform/ui/UiMessages.h"
#include "Platform/ui/UiWindow.h"

namespace norvane::designer {
namespace {

// Help button, placed near its owner.
constexpr uint32_t kObjectSheetFlags = kSheetHelpButton | kSheetNearOwner;
// Counts from 0 and matches the kLine table in pageTable, where the Appearance page follows the
// General page.
constexpr int kAppearancePageIndex = 1;

// The sheet being run: one at a time.
struct ObjectSheet {
  FEDObject* object = nullptr;
  FormatEditor* editor = nullptr;
  // Lent to RunNorvaneSheet for the run; EditObjectProperties copies its edited style to the
  // object after OK.
  TextStyleEditor appearance;
  // Kept so that pageWindow looks pages up in the same table the sheet was run with.
  const SheetPageTableEntry* table = nullptr;
  ViewChoice view;  // of the merge-block page
};
// Points at a local of EditObjectProperties, so it must be null again before that function
// returns. The page procedures here test it before they use the object.
ObjectSheet* g_sheet = nullptr;

// Vertical means exactly one unit wide: left 4 and right 5 qualify, left 2 and right 12 do not.
bool isVerticalLine(const FEDObject* object) {
  return object->kind() == kKindLine && object->position.right - object->position.left == 1;
}

// Gives 0 for left, 1 for centre and 2 for right; with no radio checked the answer is also 0.
int checkedAlignment(WindowHandle page) {
  if (IsButtonChecked(page, kAlignRightRadio)) return 2;
  if (IsButtonChecked(page, kAlignCentreRadio)) return 1;
  return 0;
}

void placeBesideCanvas(WindowHandle page) {
  if (g_sheet->editor->canvasWindow != 0)
    PositionNearWindow(page, g_sheet->editor->canvasWindow, false);
}

// The text edit and the alignment radios of the text and merge-block
// pages change the object at once. True when the command was theirs.
bool textOrAlignmentChanged(WindowHandle page, FEDObject* object, int id, uint32_t code) {
  // The radio ids are consecutive, so the distance from kAlignLeftRadio is the alignment itself:
  // id 205 gives 205 - 203 = 2, which is right.
  if (code == kBnClicked && id >= kAlignLeftRadio && id <= kAlignRightRadio) {
    // Checks the clicked radio and clears the other two, so that checkedAlignment later finds a
    // single one.
    for (int radio = kAlignLeftRadio; radio <= kAlignRightRadio; ++radio)
      SetButtonCheck(page, radio, radio == id);
    if (object->kind() == kKindText)
      SetFixedTextAlignment(static_cast<FEDText*>(object), id - kAlignLeftRadio);
    else
      SetMergeAlignment(static_cast<FEDMerge*>(object), id - kAlignLeftRadio);
    return true;
  }
  // The whole text goes to the object on each change, so the canvas follows the typing. Cancel
  // relies on the copy taken before the run, not on anything kept here.
  if (code == kEnChange && id == kObjectTextEdit) {
    const std::u16string typed = GetDlgItemText(page, kObjectTextEdit);
    object->setTextAndRepaint(typed.c_str());
    return true;
  }
  // On false mergePageProc goes on to its own commands, while textPageProc reports the message as
  // not handled.
  return false;
}

intptr_t textPageProc(WindowHandle page, uint32_t message, WParam wParam, LParam lParam) {
  if (PassToPlainPage(page, message, wParam, lParam)) return 1;
  // Without a running sheet there is no object to work on, so the message is left unhandled.
  if (g_sheet == nullptr) return 0;
  auto* text = static_cast<FEDText*>(g_sheet->object);
  switch (message) {
    case kMsgInitDialog: {
      placeBesideCanvas(page);
      // The cap keeps the id within the three radios: a value of 3 would otherwise give 203 + 3 =
      // 206, which is none of them.
      const int alignment = std::min(text->options & kAlignmentMask, 2);
      SetButtonCheck(page, kAlignLeftRadio + alignment, true);
      SetDlgItemText(page, kObjectTextEdit, text->text != nullptr ? text->text : u"");
      return 1;
    }
    case kMsgCommand: {
      const int id = static_cast<int>(LowWord(wParam));
      const uint32_t code = HighWord(wParam);
      return textOrAlignmentChanged(page, text, id, code) ? 1 : 0;
    }
    default:
      return 0;
  }
}

// Shows the option but writes nothing to the object. The box is read in sheetEnded, so this change
// waits for OK, unlike those of the text page.
intptr_t linePageProc(WindowHandle page, uint32_t message, WParam wParam, LParam lParam) {
  if (PassToPlainPage(page, message, wParam, lParam)) return 1;
  if (g_sheet == nullptr) return 0;
  switch (message) {
    case kMsgInitDialog:
      // The box is usable for a vertical line alone, yet it shows the stored option for the others
      // too.
      EnableWindow(GetDlgItem(page, kExtendLinesBox), isVerticalLine(g_sheet->object));
      SetButtonCheck(page, kExtendLinesBox, (g_sheet->object->options & kLineExtendVertical) != 0);
      return 1;
    default:
      return 0;
  }
}

// The merge flags and the boxes that show them.
struct MergeFlagBox {
  int box;
  uint32_t flag;
};
// initMergePage sets the boxes from this table and applyMergePage reads them back through it, so
// an entry added here works in both directions.
constexpr MergeFlagBox kMergeFlagBoxes[] = {
    {kMergeAutoHeightBox, kMergeAutomaticHeight},
    {kMergeAutoWidthBox, kMergeAutomaticWidth},
    {kMergeNewPageBox, kMergeNewPage},
    {kMergeOmitIfBlankBox, kMergeOmitIfBlank},
    {kMergeOmitSpacesBox, kMergeOmitSpacesAfterEmpty},
};

// Null means the command inserts no token, which mergePageProc uses as its test. The date is not
// listed because it goes through its own dialog. The braces are added by InsertBracedText, so
// u"*Page" ends up as {*Page}.
const char16_t* mergeToken(int command) {
  switch (command) {
    case kInsertPageNumber:
      return u"*Page";
    case kInsertRecordNumber:
      return u"*Record";
    case kInsertRecordCount:
      return u"*Records";
    case kInsertId:
      return u"*ID";
    default:
      return nullptr;
  }
}

// The Insert popup below the button's top right corner.
void showInsertMenu(WindowHandle page) {
  MenuHandle menu = LoadMenuW(UiResourceModule(), ResourceId(kMergeInsertMenu));
  if (menu == nullptr) return;
  Rect button{};
  GetWindowRect(GetDlgItem(page, kMergeInsertButton), &button);
  // The page is the menu's owner, so the chosen entry comes back to it as a kMsgCommand, which
  // mergePageProc passes to insertIntoMergeText.
  TrackPopupMenu(GetSubMenu(menu, 0), 0, button.right, button.top, page);
  DestroyMenu(menu);
}

// An insertion replaces the edit's selection; the edit keeps the focus
// with the selection after it.
void insertIntoMergeText(WindowHandle page, int command) {
  const WindowHandle edit = GetDlgItem(page, kObjectTextEdit);
  LResult selection = 0;
  if (command == kInsertDate) {
    // The dialog works on the edit and hands no selection back here, so the selection is read from
    // the edit afterwards.
    RunInsertDateDialog(edit, page);
    selection = SendMessage(edit, kEmGetSel, 0, 0);
  } else {
    selection = InsertBracedText(edit, mergeToken(command), nullptr);
  }
  SetFocus(edit);
  // The selection is packed with its start in the low word and its end in the high word. When
  // {*Page} replaces positions 3 to 6 of abcXYZdef, the start becomes 3 + 7 = 10.
  SendMessage(edit, kEmSetSel, LowWord(static_cast<uintptr_t>(selection)),
              static_cast<LParam>(HighWord(static_cast<uintptr_t>(selection))));
}

void initMergePage(WindowHandle page, const FEDMerge* merge) {
  placeBesideCanvas(page);
  for (const MergeFlagBox& b : kMergeFlagBoxes)
    SetButtonCheck(page, b.box, (merge->mergeFlags & b.flag) != 0);
  // The disabled box still shows its flag, so applyMergePage reads the same value back and leaves
  // the flag as it was.
  if (IsFullDefinitionMode(g_sheet->editor))
    EnableWindow(GetDlgItem(page, kMergeAutoHeightBox), false);
  SetButtonCheck(page, kAlignLeftRadio + std::min(merge->options & kAlignmentMask, 2), true);
  // The box is the reverse of the bit: a set kMergeUnpackedFields shows as an unchecked pack box.
  SetButtonCheck(page, kMergePackBox, (merge->options & kMergeUnpackedFields) == 0);
  SetDlgItemText(page, kObjectTextEdit, merge->text != nullptr ? merge->text : u"");
  // Fills the view state that EditViewSettings, ApplyViewChoice and TakeViewChoice are given later
  // in the run.
  FillViewChoices(merge, page, &g_sheet->view);
}

intptr_t mergePageProc(WindowHandle page, uint32_t message, WParam wParam, LParam lParam) {
  // Handled ahead of the general PassToPlainPage call, whose nonzero return would end the
  // procedure before the checks. The plain page still gets the message first, so a refusal is
  // written after it has had its turn.
  if (message == kMsgSheetMayLeave) {
    PassToPlainPage(page, message, wParam, lParam);
    // Not acceptable until the view can be made and the text compiles
    // (the compiler shows why).
    if (g_sheet != nullptr &&
        (!ApplyViewChoice(static_cast<FEDMerge*>(g_sheet->object), page, &g_sheet->view) ||
         !MergeTextCompiles(g_sheet->editor, GetDlgItemText(page, kObjectTextEdit))))
      *reinterpret_cast<int32_t*>(lParam) = 0;
    return 1;
  }
  if (PassToPlainPage(page, message, wParam, lParam)) return 1;
  if (g_sheet == nullptr) return 0;
  auto* merge = static_cast<FEDMerge*>(g_sheet->object);
  if (message == kMsgInitDialog) {
    initMergePage(page, merge);
    return 1;
  }
  if (message != kMsgCommand) return 0;
  const int id = static_cast<int>(LowWord(wParam));
  const uint32_t code = HighWord(wParam);
  if (textOrAlignmentChanged(page, merge, id, code)) return 1;
  if (id == kViewCombo && code == kCbnSelChange) {
    FollowViewChoice(page, true);
    return 1;
  }
  if (id == kViewSetButton && code == kBnClicked) {
    EditViewSettings(merge, page, &g_sheet->view);
    return 1;
  }
  if (id == kMergeInsertButton && code == kBnClicked) {
    showInsertMenu(page);
    return 1;
  }
  // These are the entries of the Insert popup, told apart by their id alone.
  if (mergeToken(id) != nullptr || id == kInsertDate) {
    insertIntoMergeText(page, id);
    return 1;
  }
  return 0;
}

void applyMergePage(FEDMerge* merge, WindowHandle page) {
  // Taken separately from the comparison below, so that a change of the view alone is still
  // repainted.
  if (g_sheet->view.present) {
    merge->invalidate();
    TakeViewChoice(merge, &g_sheet->view, false);
    merge->invalidate();
  }
  const auto options = static_cast<uint8_t>(IsButtonChecked(page, kMergePackBox)
                                                ? merge->options & ~kMergeUnpackedFields
                                                : merge->options | kMergeUnpackedFields);
  // Starting from the current flags keeps the bits that have no box: 0x100 together with the width
  // flag becomes plain 0x100 once the width box is cleared.
  uint32_t flags = merge->mergeFlags;
  for (const MergeFlagBox& b : kMergeFlagBoxes)
    flags = IsButtonChecked(page, b.box) ? flags | b.flag : flags & ~b.flag;
  // A page whose boxes agree with the object stops here and causes no further repaint.
  if (options == merge->options && flags == merge->mergeFlags) return;
  merge->invalidate();
  merge->options = options;
  merge->mergeFlags = flags;
  merge->invalidate();
}

// A text field of a format whose fields may change also has its
// Validation page.
bool hasValidationPage(const FEDObject* object) {
  // pageTable, EditObjectProperties and sheetEnded all ask here, so one rule decides whether the
  // page is listed, begun and applied.
  return object->kind() == kKindField &&
         static_cast<const FEDField*>(object)->fieldType == kFieldText &&
         IsFullDefinitionMode(object->editor);
}

// The tables are static because the running sheet keeps pointing at them. Each ends with an empty
// entry, as no count is passed along. An unknown kind gives null, on which EditObjectProperties
// opens nothing.
const SheetPageTableEntry* pageTable(const FEDObject* object) {
  const int kind = object->kind();
  static const DialogProc appearance = AppearanceSheetPageProc();
  static const SheetPageTableEntry kText[] = {
      {kTextGeneralPage, 0, &textPageProc}, {kLongAppearancePageDialog, 0, appearance}, {}};
  static const SheetPageTableEntry kLine[] = {
      {kLineGeneralPage, 0, &linePageProc}, {kShortAppearancePageDialog, 0, appearance}, {}};
  static const SheetPageTableEntry kField[] = {{kFieldGeneralPage, 0, &FieldGeneralPageProc},
                                               {kLongAppearancePageDialog, 0, appearance},
                                               {}};
  static const SheetPageTableEntry kValidatedField[] = {
      {kFieldGeneralPage, 0, &FieldGeneralPageProc},
      {kLongAppearancePageDialog, 0, appearance},
      {kValidationPage, 0, &ValidationPageProc},
      {}};
  static const SheetPageTableEntry kGraphic[] = {{kGraphicPage, 0, &GraphicPageProc}, {}};
  static const SheetPageTableEntry kMerge[] = {
      {kMergeGeneralPage, 0, &mergePageProc}, {kLongAppearancePageDialog, 0, appearance}, {}};
  static const SheetPageTableEntry kButton[] = {{kButtonGeneralPage, 0, &ButtonGeneralPageProc},
                                                {kButtonActionPage, 0, &ButtonActionPageProc},
                                                {}};
  switch (kind) {
    case kKindText:
      return kText;
    case kKindLine:
      return kLine;
    case kKindField:
      return hasValidationPage(object) ? kValidatedField : kField;
    case kKindGraphic:
      return kGraphic;
    case kKindMerge:
      return kMerge;
    case kKindButton:
      return kButton;
    default:
      return nullptr;
  }
}

// Finds a page by its dialog id through the sheet that current belongs to. Without a sheet or a
// matching page the answer is 0, and sheetEnded then leaves that page's settings alone.
WindowHandle pageWindow(SheetPageEntry* current, uint32_t dialogId) {
  if (current == nullptr || current->sheet == nullptr) return 0;
  SheetPageEntry* page = NorvaneSheetFindPage(current->sheet, g_sheet->table, dialogId);
  return page != nullptr ? page->window : 0;
}

// The sheet's OK handler: what the pages leave to the end.
void sheetEnded(void*, int result, SheetPageEntry* current) {
  // After any other result nothing is applied. On OK g_sheet is still set, because
  // EditObjectProperties clears it after RunNorvaneSheet returns.
  if (result != kSheetResultOk || g_sheet == nullptr) return;
  FEDObject* object = g_sheet->object;
  switch (object->kind()) {
    case kKindText:
      if (WindowHandle page = pageWindow(current, kTextGeneralPage))
        SetTextAlignment(g_sheet->editor->canvasWindow, g_sheet->editor, object,
                         checkedAlignment(page));
      break;
    case kKindLine:
      if (WindowHandle page = pageWindow(current, kLineGeneralPage)) {
        const bool extend = IsButtonChecked(page, kExtendLinesBox);
        // Toggles the bit on a difference only: a checked box over a clear bit gives 0 ^ 0x01 =
        // 0x01, and an equal pair skips the repaint.
        if (extend != ((object->options & kLineExtendVertical) != 0)) {
          object->options ^= kLineExtendVertical;
          object->invalidate();
        }
      }
      break;
    case kKindField:
      if (WindowHandle page = pageWindow(current, kFieldGeneralPage))
        ApplyFieldGeneralPage(static_cast<FEDField*>(object), page);
      if (hasValidationPage(object)) ApplyValidationPage(static_cast<FEDField*>(object));
      break;
    case kKindGraphic:
      if (WindowHandle page = pageWindow(current, kGraphicPage))
        ApplyGraphicPage(static_cast<FEDGraphic*>(object), page);
      break;
    case kKindButton:
      if (WindowHandle page = pageWindow(current, kButtonGeneralPage))
        ApplyButtonGeneralPage(static_cast<FEDButton*>(object), page);
      break;
    case kKindMerge:
      if (WindowHandle page = pageWindow(current, kMergeGeneralPage))
        applyMergePage(static_cast<FEDMerge*>(object), page);
      break;
    default:
      break;
  }
}

// The Appearance page's description: the format's, with the object's own
// fonts and colours over it when it has them.
// Image and object fields show no text: their page keeps only the
// background.
void loadAppearance(TextStyleEditor* appearance, const FEDObject* object) {
  appearance->init(object->kind());
  appearance->hideFontControls =
      object->kind() == kKindField && static_cast<const FEDField*>(object)->fieldType != kFieldText;
  FontSetDescription description = DefaultFontSetDescription();
  // Without a font set in the format the default description stands.
  if (object->editor->fontSet != nullptr)
    FontSet::getDescription(object->editor->fontSet, &description);
  if (object->hasOwnStyle()) {
    // The clamp bounds the loop to three entries. With a count of 2, entries 0 and 1 come from the
    // object and entry 2 keeps the format's values.
    const int count = std::clamp<int>(object->style.fontCount, 0, 3);
    for (int i = 0; i < count; ++i) {
      description.fonts[i] = object->style.font[i];
      description.textColours[i] = object->style.colour[i];
      description.backgrounds[i] = object->style.background[i];
    }
  }
  appearance->loadFromItem(description, nullptr);
}

}  // namespace

// A horizontal line or a box would find its extend box disabled on the General page, so it starts
// one page further on.
int ObjectSheetStartPage(const FEDObject* object) {
  return object->kind() == kKindLine && !isVerticalLine(object) ? kAppearancePageIndex : 0;
}

FEDObject* EditObjectProperties(FEDObject* object) {
  // A call made while a sheet runs ends here instead of replacing the state its pages are using.
  if (object == nullptr || !object->isLive() || g_sheet != nullptr) return nullptr;
  const SheetPageTableEntry* table = pageTable(object);
  if (table == nullptr) return nullptr;
  FormatEditor* editor = object->editor;
  ObjectSheet sheet;
  sheet.object = object;
  sheet.editor = editor;
  sheet.table = table;
  loadAppearance(&sheet.appearance, object);

  BeginUndoStep(editor);
  // Has to be taken before a page can touch the object, since both Cancel and the undo record rely
  // on it.
  FEDObject* before = object->clone();
  if (before == nullptr) return nullptr;
  g_sheet = &sheet;
  if (object->kind() == kKindField) {
    BeginFieldGeneralPage(static_cast<FEDField*>(object));
    if (hasValidationPage(object)) BeginValidationPage(static_cast<FEDField*>(object));
  }
  if (object->kind() == kKindGraphic || object->kind() == kKindButton)
    BeginPicturePages(static_cast<FEDPictureObject*>(object));
  const WindowHandle owner =
      editor->canvasWindow != 0 ? editor->canvasWindow : GetFrameMainWindow();
  const int result = RunNorvaneSheet(
      kObjectSheetCaptionBase + static_cast<uint32_t>(object->kind()), owner, table,
      ObjectSheetStartPage(object), &sheetEnded, nullptr, kObjectSheetFlags, &sheet.appearance);
  // Cleared before the local sheet goes away, so that a later page message meets the null tests
  // instead of a dangling pointer.
  g_sheet = nullptr;
  // The End calls are made whatever the kind, even where the matching Begin call was skipped.
  EndFieldGeneralPage();
  EndValidationPage();
  EndPicturePages();

  // Puts the object back. The first invalidation covers the area it has now, the second the area
  // it gets back.
  if (result != 1) {
    object->invalidate();
    object->assign(*before);
    object->invalidate();
    DeleteDesignerObject(before);
    return nullptr;
  }
  // The style must be applied before the second clone is made; otherwise redo would bring back the
  // object without it.
  if ((sheet.appearance.pageFlags & kPageChanged) != 0 || sheet.appearance.changedForOwner) {
    object->invalidate();
    SetObjectStyleFrom(object, sheet.appearance.edited);
    object->invalidate();
    if (object->kind() == kKindText) {
      // Other fonts can change the size of a fixed text, so it is measured again and repainted at
      // its new size.
      MeasureFixedText(editor, object);
      object->invalidate();
    }
    PostCanvasExtentUpdate(editor);
  }
  FEDObject* after = object->clone();
  // The record takes over both copies and deletes them in its destructor. If the second copy or
  // the record cannot be made, both copies are released below and the object keeps its change
  // without an undo step.
  auto* record =
      after != nullptr ? new (std::nothrow) ObjectPropertiesUndo(object, before, after) : nullptr;
  if (record != nullptr) {
    PushUndoRecord(editor, record);
  } else {
    DeleteDesignerObject(before);
    DeleteDesignerObject(after);
  }
  return object;
}

}  // namespace norvane::designer
