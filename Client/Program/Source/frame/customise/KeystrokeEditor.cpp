/*
 * Runs the dialog that edits the list of keyboard shortcuts. The rows are loaded from the shared
 * list when the editor is built and stored back only when the dialog ends with 1, so cancelling
 * leaves that list as it was. The selected row and the level of the current tab decide what may be
 * changed: rows of other levels are shown but locked. After the selection moves to another
 * definition, selectionChanged fills the controls and has chooseAction show the command or macro
 * page, while the updating_ counter keeps the notifications this causes from being taken as user
 * edits. The list box holds only empty strings, so it must be refilled whenever rows are added,
 * removed or sorted.
 */
#include "Client/Program/Source/frame/customise/KeystrokeEditor.h"

#include <algorithm>

#include "Client/Program/Source/frame/customise/CommandMenuText.h"
#include "Client/Program/Source/frame/customise/KeyCapture.h"
#include "Client/Program/Source/services/text/AnsiText.h"
#include "Client/Program/Source/services/windows/UiLibrary.h"
#include "Client/Program/Source/services/windows/WindowHelpers.h"
#include "Client/Program/Source/ui/HelpContext.h"
#include "Client/Program/Source/ui/UiLanguage.h"
#include "Platform/core/MessageLoop.h"
#include "Platform/ui/DeviceContext.h"
#include "Platform/ui/DrawingSurface.h"
#include "Platform/ui/Fonts.h"
#include "Platform/ui/GdiObjects.h"
#include "Platform/ui/MessageBox.h"
#include "Platform/ui/SystemMetrics.h"
#include "Platform/ui/UiWindow.h"

namespace norvane {
namespace {

constexpr std::uint32_t kKeysTextMacro = 6663;  // "Macro: "
// The frame puts up the active window's bar, accelerators and toolbar.
constexpr std::uint32_t kKeysFrameMenuUpdate = 1034;
constexpr std::size_t kKeysMacroNameShown = 50;
constexpr std::uint16_t kKeysPageDown = 0x22;
// Masks the context bits; a definition that has none of them left gets the no-context warning.
constexpr std::uint32_t kKeysAllContexts = 7;
constexpr ColorRef kKeysClashColour = Rgb(255, 0, 0);

// A control the dialog does not have is skipped.
void KeysEnable(WindowHandle dialog, int id, bool enabled) {
  if (const WindowHandle control = GetDlgItem(dialog, id); control != 0)
    EnableWindow(control, enabled);
}

// The header texts of UI string 6640, split at '|'.
std::vector<std::u16string> ColumnTexts() {
  // Starting with one empty text means back() is valid from the first character: "A|B" gives two
  // texts and an empty string gives one.
  std::vector<std::u16string> texts(1);
  for (const char16_t c : DialogUiText(kTextKeysColumns)) {
    if (c == u'|') {
      texts.emplace_back();
    } else {
      texts.back().push_back(c);
    }
  }
  // Padded or cut to the number of columns, so that callers can index a text for each column
  // whatever the string holds.
  texts.resize(kKeysColumns);
  return texts;
}

// Gives 0 when there is no device context or the measuring fails, so callers need no check of
// their own.
int TextWidth(DcHandle dc, std::u16string_view text) {
  Size size;
  return dc != 0 && GetTextExtentPoint32(dc, text, &size) ? size.cx : 0;
}

// The context of a check column (2 V, 3 E, 4 N).
std::uint32_t ContextOfColumn(int column) {
  switch (column) {
    case 2:
      return kKeyContextViewing;
    case 3:
      return kKeyContextEditing;
    default:
      return kKeyContextNoDatabase;
  }
}

}  // namespace

KeystrokeEditor::KeystrokeEditor(const std::vector<ShortcutEdit>& list, void* contextObject,
                                 bool showDatabaseTab, bool showFormatTab)
    : DefinitionEditor(contextObject),
      showDatabaseTab_(showDatabaseTab),
      showFormatTab_(showFormatTab) {
  rows_.load(list);
}

// False for null as well, so a caller that passes this test may use the pointer without a further
// check.
bool KeystrokeEditor::editable(const KeystrokeDefinition* definition) const {
  return definition != nullptr && definition->level() == level_;
}

void KeystrokeEditor::initDialog() {
  createPages(window, kKeysPagePlace);
  // No page is shown yet; with -1 the first call of showPage for page 0 or 1 counts as a change.
  pageShown_ = -1;
  SetDlgItemText(window, kKeysWarning, u"");
  ShowDlgItem(window, kKeysSelectMacro, false);
  // The header takes its widths from columns_, so the measuring has to come first.
  measureColumns();
  placeHeader();
  refillRows();
  // The tab index is used to look up the level in tabLevels_, which the call fills; with no tabs
  // there is no level to show.
  const int firstTab =
      InsertLevelTabs(window, kKeysTabs, showDatabaseTab_, showFormatTab_, nullptr, &tabLevels_);
  if (!tabLevels_.empty()) showLevel(tabLevels_[static_cast<std::size_t>(firstTab)]);
}

// Sets the width of each column: the first from a long sample keystroke, Ctrl+Shift with Page
// Down, the second from the widest level name plus the mark, the check columns from their header
// or the check, and the last from what is left.
void KeystrokeEditor::measureColumns() {
  const WindowHandle list = GetDlgItem(window, kKeysRows);
  if (list == 0) return;
  const int border = GetSystemMetrics(kSmCxBorder);
  const int frame = GetSystemMetrics(kSmCxFrame);
  const DcHandle dc = GetDC(list);
  // The font found here is selected again before the device context is released.
  const GdiHandle normal = dc != 0 ? SelectObject(dc, GetLibraryNormalFont()) : 0;
  const std::vector<std::u16string> headers = ColumnTexts();
  columns_[0] =
      TextWidth(dc,
                AnsiToUtf16Text(KeyNameText(kKeyVirtual | kKeyCtrl | kKeyShift, kKeysPageDown))) +
      2 * border;
  // The mark starts behind the widest level name, so marks line up in all rows. With a border of
  // 1, a name of 60 and a mark of 10, the offset is 62 and the column 73 wide.
  markOffset_ = WidestLevelName(dc) + 2 * border;
  columns_[1] = markOffset_ + border + OwnMarkSize().cx;
  int check = 0;
  if (dc != 0) {
    // In the Marlett font the letter a is drawn as a check mark, so its width is that of a check.
    SelectObject(dc, GetMarlettFont());
    check = TextWidth(dc, u"a");
    SelectObject(dc, GetLibraryNormalFont());
  }
  for (int column = 2; column <= 4; ++column)
    columns_[column] =
        std::max(TextWidth(dc, headers[static_cast<std::size_t>(column)]), check) + 2 * frame;
  if (dc != 0) {
    SelectObject(dc, normal);
    ReleaseDC(list, dc);
  }
  Rect client;
  GetClientRect(list, &client);
  // Room for the scroll bar is taken off whether or not one is showing. A client width of 400 with
  // a bar of 17 and other columns of 300 leaves 83 for the last column.
  int rest = client.right - client.left - GetSystemMetrics(kSmCxVScroll);
  for (int column = 0; column < kKeysColumns - 1; ++column) rest -= columns_[column];
  // When the other columns use up the list, the last one still gets four frame widths.
  columns_[kKeysColumns - 1] = std::max(rest, 4 * frame);
}

// The header buttons above the list, one a column.
void KeystrokeEditor::placeHeader() {
  Rect list;
  const WindowHandle rows = GetDlgItem(window, kKeysRows);
  if (rows == 0 || !GetChildRect(rows, &list)) return;
  const std::vector<std::u16string> headers = ColumnTexts();
  // Starts inside the border of the list, so that the buttons stand over the columns that drawRow
  // paints.
  int x = list.left + GetSystemMetrics(kSmCxBorder);
  for (int column = 0; column < kKeysColumns; ++column) {
    const WindowHandle button = GetDlgItem(window, kKeysHeader + column);
    if (button == 0) continue;
    Rect place;
    GetChildRect(button, &place);
    // The last button runs to the right edge of the list and so covers the strip above the scroll
    // bar too.
    const int width = column == kKeysColumns - 1 ? list.right - x : columns_[column];
    MoveWindow(button, x, place.top, std::max(width, 1), place.bottom - place.top, false);
    SetWindowText(button, headers[static_cast<std::size_t>(column)]);
    x += columns_[column];
  }
}

// Rebuilds the list box with one empty string for each row, since drawRow paints the text from
// rows_ by index. Call it after rows are added, removed or sorted. Setting the selection by
// message sends no selection notification, so a caller whose selected definition changed calls
// selectionChanged itself.
void KeystrokeEditor::refillRows() {
  const WindowHandle list = GetDlgItem(window, kKeysRows);
  SendMessage(list, kLbResetContent, 0, 0);
  for (int row = 0; row < rows_.count(); ++row)
    SendMessage(list, kLbAddString, 0, reinterpret_cast<LParam>(u""));
  // A selected_ of -1 clears the selection.
  SendMessage(list, kLbSetCurSel, static_cast<WParam>(selected_), 0);
  InvalidateRect(list, nullptr, true);
}

void KeystrokeEditor::redrawRows() { InvalidateRect(GetDlgItem(window, kKeysRows), nullptr, true); }

void KeystrokeEditor::selectRow(int row) {
  // An index outside the rows becomes -1, which stands for no selection.
  selected_ = row >= 0 && row < rows_.count() ? row : -1;
  SendDlgItemMessage(window, kKeysRows, kLbSetCurSel, static_cast<WParam>(selected_), 0);
  selectionChanged();
}

// Makes the level the editable one, sorts by level and picks the row to select. The selected
// definition is kept if it belongs to the level or can still be seen; otherwise the selection
// jumps to where the level begins.
void KeystrokeEditor::showLevel(int level) {
  level_ = level;
  // Held as a pointer because the sort moves rows and the old index would then name another
  // definition.
  const KeystrokeDefinition* kept = selectedDefinition();
  rows_.sortBy(kSortLevel);
  int row = rows_.rowOf(kept);
  bool visible = false;
  if (row >= 0) {
    const WindowHandle list = GetDlgItem(window, kKeysRows);
    const auto top = static_cast<int>(SendMessage(list, kLbGetTopIndex, 0, 0));
    // At least 1, as the height is a divisor below.
    const auto height = std::max<LResult>(1, SendMessage(list, kLbGetItemHeight, 0, 0));
    Rect client;
    GetClientRect(list, &client);
    // Only whole rows count: a client height of 100 with rows of 16 gives 6, so from top row 3 the
    // rows 3 to 8 are visible.
    const int shown = std::max(1, static_cast<int>((client.bottom - client.top) / height));
    visible = row >= top && row < top + shown;
  }
  if (kept == nullptr || (kept->level() != level && !visible)) {
    // The last row is the fallback if no row reaches the level, and -1 if there are no rows. With
    // levels 0, 0, 2, 2 and level 1 wanted, the loop stops at row 2.
    row = rows_.count() - 1;
    for (int at = 0; at < rows_.count(); ++at) {
      if (rows_.row(at)->level() >= level) {
        row = at;
        break;
      }
    }
  }
  selected_ = row;
  refillRows();
  selectionChanged();
}

void KeystrokeEditor::showPage(int page) {
  // Any page other than 0 and 1, such as -1, hides both.
  if (page != pageShown_) {
    if (commandPage_.window != 0) ShowWindow(commandPage_.window, page == 0 ? kSwShow : kSwHide);
    if (macroPage_.window != 0) ShowWindow(macroPage_.window, page == 1 ? kSwShow : kSwHide);
    pageShown_ = page;
  }
  ShowDlgItem(window, kKeysSelectMacro, page == 1);
}

// Shows the page of the action and brings the definition into line.
void KeystrokeEditor::chooseAction(bool macro) {
  KeystrokeDefinition* definition = selectedDefinition();
  if (definition == nullptr) {
    showPage(-1);
    return;
  }
  // The definition is changed only if it belongs to the current level; otherwise this method just
  // displays it.
  const bool own = editable(definition);
  if (!macro) {
    // Turning a macro into a command clears the macro name, so that a definition does not carry
    // both actions.
    if (own && definition->macro) {
      definition->macro = false;
      definition->edit.macroName.clear();
      definition->edit.entry.command = 0;
      definition->edit.canonical = 0;
    }
    // While it has no context, every context's commands are offered, so
    // that its command is still found.
    const std::uint32_t contexts = (definition->contexts() & kKeysAllContexts) != 0
                                       ? definition->contexts() & kKeysAllContexts
                                       : kKeysAllContexts;
    // The list depends on the contexts, so it must be filled before the command is looked up in
    // it.
    FillCommandList(&commandPage_, static_cast<int>(contexts));
    if (!SelectCommand(&commandPage_, definition->command())) {
      if (own) {
        // The contexts no longer offer this command. An own definition loses it and falls back to
        // 0, which happens for instance when the user clears the only context the command belongs
        // to.
        setCommand(0);
        SelectCommand(&commandPage_, 0);
      } else {
        // A definition of another level keeps its command, listed by
        // itself (the list is filled anew for the next definition).
        AddCommandEntry(&commandPage_, definition->command(), static_cast<int>(contexts));
        SelectCommand(&commandPage_, definition->command());
      }
    }
    showPage(0);
  } else {
    // Only a real switch to macro resets the fields; redisplaying a definition that is already a
    // macro keeps its name and location.
    if (own && !definition->macro) {
      definition->macro = true;
      definition->edit.entry.command = 0;
      definition->edit.canonical = 0;
      definition->edit.macroName.clear();
      definition->edit.macroLocation = contextObject_ != nullptr && macroPage_.window != 0 &&
                                       DlgItemChecked(macroPage_.window, kMacroDatabaseOnly);
    }
    const bool withObject = contextObject_ != nullptr;
    const bool databaseOnly = definition->edit.macroLocation;
    // Without a context object the choice shows as all macros, but the location stored in the
    // definition is not touched.
    CheckDlgItem(macroPage_.window, kMacroDatabaseOnly, withObject && databaseOnly);
    CheckDlgItem(macroPage_.window, kMacroAll, !withObject || !databaseOnly);
    // Setting the text makes the edit control report a change, which pageCommand would store as
    // typing. It is a counter and not a flag because selectionChanged may already have raised it
    // around this call.
    ++updating_;
    SetDlgItemText(macroPage_.window, kMacroName, WidenedText(definition->edit.macroName));
    --updating_;
    showPage(1);
  }
  const bool pageEnabled = own;
  if (commandPage_.window != 0) KeysEnable(commandPage_.window, kCommandCombo, pageEnabled);
  if (macroPage_.window != 0) {
    // The choice of location needs both an own definition and a context object; the name needs
    // only the first.
    KeysEnable(macroPage_.window, kMacroDatabaseOnly, pageEnabled && contextObject_ != nullptr);
    KeysEnable(macroPage_.window, kMacroAll, pageEnabled && contextObject_ != nullptr);
    KeysEnable(macroPage_.window, kMacroName, pageEnabled);
  }
}

// Brings every control in line with the selected definition, or empties them if there is none. It
// can also change an own definition, by dropping a context its keystroke may not have or a command
// its contexts do not offer.
void KeystrokeEditor::selectionChanged() {
  KeystrokeDefinition* definition = selectedDefinition();
  const bool own = editable(definition);
  ++updating_;
  if (definition == nullptr) {
    for (const int box : {kKeysViewing, kKeysEditing, kKeysNoDatabase, kKeysNoOverride})
      CheckDlgItem(window, box, false);
    SetDlgItemText(window, kKeysText, u"");
    SetDlgItemText(window, kKeysWarning, u"");
    CheckDlgItem(window, kKeysBuiltIn, false);
    CheckDlgItem(window, kKeysMacro, false);
    showPage(-1);
  } else {
    const std::uint8_t modifiers = definition->edit.entry.modifiers;
    const std::uint16_t key = definition->edit.entry.key;
    // A keystroke that types into the record has no place while editing
    // (a definition just added has no keystroke yet).
    editingAllowed_ = key == 0 || EditingContextAllowed(modifiers, key);
    // This comes before the contexts are read for the boxes and the command list, so both already
    // show the reduced set. A locked definition keeps its bit and only has its box shown clear.
    if (!editingAllowed_ && own) definition->edit.entry.contexts &= ~kKeyContextEditing;
    const std::uint32_t contexts = definition->contexts();
    CheckDlgItem(window, kKeysViewing, (contexts & kKeyContextViewing) != 0);
    CheckDlgItem(window, kKeysEditing, editingAllowed_ && (contexts & kKeyContextEditing) != 0);
    CheckDlgItem(window, kKeysNoDatabase, (contexts & kKeyContextNoDatabase) != 0);
    CheckDlgItem(window, kKeysNoOverride, !definition->overridable());
    SetDlgItemText(window, kKeysText, AnsiToUtf16Text(KeyNameText(modifiers, key)));
    SetDlgItemText(window, kKeysWarning,
                   (contexts & kKeysAllContexts) == 0 ? DialogUiText(kTextNoContext) : u"");
    CheckDlgItem(window, kKeysBuiltIn, !definition->macro);
    CheckDlgItem(window, kKeysMacro, definition->macro);
    // Runs while updating_ is raised and after the contexts are settled, as it fills the command
    // list from them.
    chooseAction(definition->macro);
  }
  --updating_;
  for (const int control : {kKeysNoOverride, kKeysChange, kKeysViewing, kKeysNoDatabase,
                            kKeysBuiltIn, kKeysMacro, kKeysSelectMacro, kKeysRemove})
    KeysEnable(window, control, own);
  KeysEnable(window, kKeysEditing, own && editingAllowed_);
  // With no definition chooseAction returns before it reaches the controls of the pages, so the
  // command box is disabled here.
  if (definition == nullptr) {
    if (commandPage_.window != 0) KeysEnable(commandPage_.window, kCommandCombo, false);
  }
  redrawRows();
}

void KeystrokeEditor::contextsEdited() {
  KeystrokeDefinition* definition = selectedDefinition();
  // Changes made while the controls are being filled are not edits by the user.
  if (!editable(definition) || updating_ != 0) return;
  std::uint32_t contexts = 0;
  if (DlgItemChecked(window, kKeysNoDatabase)) contexts |= kKeyContextNoDatabase;
  if (DlgItemChecked(window, kKeysViewing)) contexts |= kKeyContextViewing;
  // The editing box counts only while the keystroke permits that context.
  if (DlgItemChecked(window, kKeysEditing) && editingAllowed_) contexts |= kKeyContextEditing;
  definition->edit.entry.contexts = contexts;
  // The box is the inverse of the flag: checked clears kShortcutDefault, unchecked sets it.
  if (DlgItemChecked(window, kKeysNoOverride)) {
    definition->edit.entry.flags &= ~kShortcutDefault;
  } else {
    definition->edit.entry.flags |= kShortcutDefault;
  }
  // The commands on offer follow the contexts, so the list is filled again, and a command that is
  // no longer offered is reset to 0. A macro does not depend on the contexts.
  if (pageShown_ == 0) chooseAction(false);
  SetDlgItemText(window, kKeysWarning,
                 (contexts & kKeysAllContexts) == 0 ? DialogUiText(kTextNoContext) : u"");
  // Rows of the same keystroke may change colour.
  redrawRows();
}

// Asks for a keystroke for the selected row. The argument added says the row was created just
// before, so that cancelling the capture removes it again instead of leaving a row without a
// keystroke.
void KeystrokeEditor::changeKeystroke(bool added) {
  KeystrokeDefinition* definition = selectedDefinition();
  if (!editable(definition)) {
    MessageBeep(kMbIconExclamation);
    return;
  }
  KeyCapture capture;
  if (!CaptureKeystroke(window, &capture)) {
    if (added) {
      rows_.remove(selected_);
      // Moves to the row above the removed one: after removing row 3 row 2 is selected, and after
      // removing row 0 nothing is.
      selected_ = std::min(selected_ - 1, rows_.count() - 1);
      refillRows();
      selectionChanged();
    }
    return;
  }
  definition->edit.entry.key = capture.key;
  definition->edit.entry.modifiers = capture.modifiers;
  // Refreshes more than the text: the new keystroke may not be allowed while editing, and the
  // context is then dropped.
  selectionChanged();
}

void KeystrokeEditor::setCommand(std::uint16_t command) {
  KeystrokeDefinition* definition = selectedDefinition();
  if (!editable(definition)) return;
  definition->macro = false;
  definition->edit.macroName.clear();
  definition->edit.entry.command = command;
  // The canonical command is derived from the command, so the two are always set together here.
  definition->edit.canonical = CanonicalCommand(command);
}

void KeystrokeEditor::setMacro(bool databaseOnly, const std::string& name) {
  KeystrokeDefinition* definition = selectedDefinition();
  if (!editable(definition)) return;
  definition->macro = true;
  definition->edit.macroName = name;
  definition->edit.macroLocation = databaseOnly;
  // A command left behind would give the definition two actions, so both command fields go to 0.
  definition->edit.entry.command = 0;
  definition->edit.canonical = 0;
}

// Reads a locked definition too, as nothing is changed. When it returns false the two outputs are
// left as they were.
bool KeystrokeEditor::getMacro(bool* databaseOnly, std::string* name) {
  const KeystrokeDefinition* definition = selectedDefinition();
  if (definition == nullptr || !definition->macro) return false;
  *databaseOnly = definition->edit.macroLocation;
  *name = definition->edit.macroName;
  return true;
}

// Takes the notifications of the two inner pages: page 0 holds the command list, and the rest of
// the method serves the macro page.
void KeystrokeEditor::pageCommand(int page, int control, int code) {
  if (page == 0) {
    if (control == kCommandCombo && code == static_cast<int>(kCbnSelChange)) {
      setCommand(SelectedCommand(&commandPage_));
      redrawRows();
    }
    return;
  }
  const bool radio = (control == kMacroDatabaseOnly || control == kMacroAll) &&
                     code == static_cast<int>(kBnClicked);
  const bool name = control == kMacroName && code == static_cast<int>(kEnChange);
  // Text changes count only when the user typed them; chooseAction raises updating_ while it sets
  // the name itself.
  if (!radio && !(name && updating_ == 0)) return;
  // Location and name are stored together, so either control can trigger this and the other value
  // is read afresh.
  setMacro(DlgItemChecked(macroPage_.window, kMacroDatabaseOnly),
           NarrowedText(GetDlgItemText(macroPage_.window, kMacroName)));
  redrawRows();
}

void KeystrokeEditor::command(int control, int code) {
  // Each header except the last sorts by its column: the button kKeysHeader + 2 sorts by column 2.
  if (control >= kKeysHeader && control < kKeysHeader + kKeysColumns - 1) {
    const KeystrokeDefinition* kept = selectedDefinition();
    rows_.sortBy(control - kKeysHeader);
    // The same definition stays selected at its new index, so the controls need no refresh.
    selected_ = rows_.rowOf(kept);
    refillRows();
    return;
  }
  switch (control) {
    case kKeysRows:
      if (code == static_cast<int>(kLbnSelChange)) {
        selected_ = static_cast<int>(SendDlgItemMessage(window, kKeysRows, kLbGetCurSel, 0, 0));
        // The list box answers -1 when nothing is selected, and an index past the rows is treated
        // the same way.
        if (selected_ >= rows_.count()) selected_ = -1;
        selectionChanged();
      }
      return;
    case kKeysAdd: {
      if (level_ < 0) return;
      // The new row belongs to the level of the current tab, which makes it editable for the
      // capture that follows.
      const int row = rows_.add(selected_, level_);
      selected_ = row;
      refillRows();
      selectionChanged();
      // The row has to be selected and listed first, because changeKeystroke works on the
      // selection and removes that row if the user cancels.
      changeKeystroke(true);
      return;
    }
    case kKeysRemove:
      if (!editable(selectedDefinition())) {
        MessageBeep(kMbIconExclamation);
        return;
      }
      rows_.remove(selected_);
      // The index now names the row that followed the removed one. Of 5 rows, removing row 2 keeps
      // 2 selected, while removing row 4 selects 3, and removing the only row gives -1.
      selected_ = std::min(selected_, rows_.count() - 1);
      refillRows();
      selectionChanged();
      return;
    case kKeysChange:
      changeKeystroke(false);
      return;
    case kKeysViewing:
    case kKeysEditing:
    case kKeysNoDatabase:
    case kKeysNoOverride:
      if (code == static_cast<int>(kBnClicked)) contextsEdited();
      return;
    case kKeysSelectMacro:
      if (code == static_cast<int>(kBnClicked)) selectMacro(window);
      return;
    case kKeysBuiltIn:
    case kKeysMacro:
      if (code == static_cast<int>(kBnClicked) && updating_ == 0) {
        chooseAction(control == kKeysMacro);
        redrawRows();
      }
      return;
    case kIdOk:
      // The result 1 is what makes RunKeystrokeEditor store the rows; any other result discards
      // them.
      EndDialog(window, 1);
      return;
    case kIdCancel:
      EndDialog(window, 0);
      return;
    default:
      return;
  }
}

// Row height comes from the bold library font but is never less than the mark plus 2. If the list
// or its device context is not available, the height that came with the message is the starting
// value.
void KeystrokeEditor::measureRow(MeasureItemInfo* measure) {
  int height = measure->height;
  if (const WindowHandle list = GetDlgItem(window, kKeysRows); list != 0) {
    const DcHandle dc = GetDC(list);
    if (dc != 0) {
      const GdiHandle old = SelectObject(dc, GetLibraryBoldFont());
      TextMetrics metrics;
      if (GetTextMetrics(dc, &metrics)) height = metrics.height + metrics.externalLeading;
      SelectObject(dc, old);
      ReleaseDC(list, dc);
    }
  }
  measure->height = std::max(height, OwnMarkSize().cy + 2);
}

// Paints one row from its definition, using the widths that measureColumns set. Each column draws
// inside its cell and leaves one border width at its right for the divider.
void KeystrokeEditor::drawRow(DrawItemInfo* draw) {
  const int index = static_cast<int>(draw->itemId);
  const KeystrokeDefinition* definition = rows_.row(index);
  // An empty owner-drawn list may ask for item -1, which has no definition to draw.
  if (definition == nullptr) return;
  const auto dc = static_cast<DcHandle>(draw->dc);
  const bool selected = (draw->itemState & kOdsSelected) != 0;
  // Rows of other levels keep grey text even when they are selected.
  const bool grey = definition->level() != level_;
  const ColorRef back = GetSysColor(selected ? kColorHighlight : kColorWindow);
  const ColorRef fore = grey ? GetSysColor(kColorGrayText)
                             : GetSysColor(selected ? kColorHighlightText : kColorWindowText);
  const GdiHandle backBrush = CreateSolidBrush(back);
  FillRect(dc, draw->area, backBrush);
  DeleteObject(backBrush);
  // The background is already filled, so the text must not paint its own over it.
  SetBkMode(dc, kTransparent);
  const GdiHandle oldFont = SelectObject(dc, GetLibraryNormalFont());
  const int border = GetSystemMetrics(kSmCxBorder);
  const Rect& area = draw->area;
  int left = area.left;
  for (int column = 0; column < kKeysColumns; ++column) {
    const int right = column == kKeysColumns - 1 ? area.right : left + columns_[column];
    Rect cell{left, area.top, right - border, area.bottom};
    // Set again for each column, since a check may have left its own colour behind.
    SetTextColor(dc, fore);
    switch (column) {
      case 0: {
        Rect text{cell.left + border, cell.top, cell.right, cell.bottom};
        DrawTextA(dc, KeyNameText(definition->edit.entry.modifiers, definition->edit.entry.key),
                  &text, kDtLeft | kDtVCenter | kDtSingleLine | kDtNoPrefix | kDtEndEllipsis);
        break;
      }
      case 1: {
        Rect text{cell.left + border, cell.top, cell.right, cell.bottom};
        DrawText(dc, DialogUiText(kLevelNameText + static_cast<std::uint32_t>(definition->level())),
                 &text, kDtLeft | kDtVCenter | kDtSingleLine | kDtNoPrefix | kDtEndEllipsis);
        if (!definition->overridable())
          DrawOwnMark(dc, cell.left + markOffset_, (cell.top + cell.bottom - OwnMarkSize().cy) / 2);
        break;
      }
      case 2:
      case 3:
      case 4: {
        const std::uint32_t context = ContextOfColumn(column);
        if ((definition->contexts() & context) == 0) break;
        ColorRef colour = fore;
        // Only rows of the current level get the shading: grey where the check is shadowed, red
        // where it clashes. The checks of other levels keep the grey of their row.
        if (!grey) {
          const CheckShade shade = rows_.shade(index, context);
          if (shade == CheckShade::kShadowed) colour = GetSysColor(kColorGrayText);
          if (shade == CheckShade::kClash) colour = kKeysClashColour;
        }
        SetTextColor(dc, colour);
        SelectObject(dc, GetMarlettFont());
        Rect text = cell;
        DrawText(dc, u"a", &text, kDtCenter | kDtVCenter | kDtSingleLine | kDtNoPrefix);
        // The next column draws text, which would come out as symbols if Marlett stayed selected.
        SelectObject(dc, GetLibraryNormalFont());
        break;
      }
      default: {
        std::u16string action;
        if (definition->macro) {
          // At most the first 50 bytes of the name are shown; the stored name is not cut.
          action = DialogUiText(kKeysTextMacro) +
                   WidenedText(
                       std::string_view(definition->edit.macroName).substr(0, kKeysMacroNameShown));
        } else {
          char path[256];
          CommandMenuText(path, sizeof path, definition->command(),
                          static_cast<int>(definition->contexts() & kKeysAllContexts));
          action = WidenedText(path);
        }
        Rect text{cell.left + border, cell.top, cell.right, cell.bottom};
        DrawText(dc, action, &text,
                 kDtLeft | kDtVCenter | kDtSingleLine | kDtNoPrefix | kDtEndEllipsis);
        break;
      }
    }
    if (column < kKeysColumns - 1) {
      Rect divider{right - border, area.top, right, area.bottom};
      FillRect(dc, divider, GetSysColorBrush(kColorBtnFace));
    }
    left = right;
  }
  // Puts back the font the device context came with, as the list box owns that context.
  SelectObject(dc, oldFont);
}

intptr_t KeystrokeEditor::dialogProc(WindowHandle dialog, std::uint32_t message, WParam wParam,
                                     LParam lParam) {
  (void)dialog;
  switch (message) {
    case kMsgInitDialog:
      initDialog();
      return 1;
    case kMsgCommand:
      // The low word of wParam is the control and the high word its notification code.
      command(static_cast<int>(wParam & 0xFFFF), static_cast<int>((wParam >> 16) & 0xFFFF));
      return 1;
    case kMsgNotify: {
      const auto* header = reinterpret_cast<const NotifyHeader*>(lParam);
      if (header != nullptr && header->id == kKeysTabs && header->code == kTcnSelChange) {
        const auto tab =
            static_cast<int>(SendDlgItemMessage(window, kKeysTabs, kTcmGetCurSel, 0, 0));
        // A tab index of -1, for no selection, must not reach the array.
        if (tab >= 0 && tab < static_cast<int>(tabLevels_.size()))
          showLevel(tabLevels_[static_cast<std::size_t>(tab)]);
      }
      return 1;
    }
    case kMsgMeasureItem: {
      auto* measure = reinterpret_cast<MeasureItemInfo*>(lParam);
      if (measure == nullptr) return 0;
      measureRow(measure);
      return 1;
    }
    case kMsgDrawItem: {
      auto* draw = reinterpret_cast<DrawItemInfo*>(lParam);
      // Items of other control types are reported as not handled.
      if (draw == nullptr || draw->controlType != kOdtListBox) return 0;
      drawRow(draw);
      return 1;
    }
    default:
      return 0;
  }
}

// Edits whatever ShortcutEditList() holds at the time, so the caller loads that list first. The
// editor lives on the stack, which is enough because the dialog is modal and has ended before the
// rows are stored.
bool RunKeystrokeEditor(WindowHandle owner, void* contextObject, bool showDatabaseTab,
                        bool showFormatTab) {
  KeystrokeEditor editor(ShortcutEditList(), contextObject, showDatabaseTab, showFormatTab);
  const HelpContextScope help(kKeystrokeEditorDialog);
  if (DoModalDialogObject(kKeystrokeEditorDialog, owner, &editor) != 1) return false;
  editor.rows().store(&ShortcutEditList());
  return true;
}

// Loads the shared list from the current map, runs the dialog and, if it was accepted, applies the
// result. False means that it was cancelled or that there is no keyboard map.
bool EditKeyboardShortcuts(void* contextObject) {
  KeyboardMap* map = CurrentKeyboardMap();
  if (map == nullptr) return false;
  LoadShortcutEditList(map);
  const WindowHandle frame = GetFrameMainWindow();
  const bool ok = RunKeystrokeEditor(frame, contextObject, false, false);
  if (ok) {
    ApplyFormatShortcuts();
    ApplyUserShortcuts();
  }
  // Emptied on both paths, and only after the shortcuts have been applied.
  ShortcutEditList().clear();
  // Posted and not sent, so the frame updates its menus from its message loop once this call has
  // returned.
  if (ok && frame != 0) PostLocalMessage(frame, kKeysFrameMenuUpdate, 0, 0);
  return ok;
}

}  // namespace norvane
