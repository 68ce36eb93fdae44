/*
 * Backs the customisation dialogs with their two action pages, the level tabs, the command combo,
 * the own-definition mark and small control and text helpers. createPages lays both pages over a
 * placeholder, and from then on a page's control notifications travel through
 * ActionPage::dialogProc to the owner's pageCommand. The combo functions identify an entry by its
 * item data, the command number, and not by its label. They share the page's filledContext, which
 * decides whether the list is built again.
 */
#include "Client/Program/Source/frame/customise/DefinitionEditor.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "Client/Program/Source/frame/customise/CommandMenuText.h"
#include "Client/Program/Source/seams/ScriptingServices.h"
#include "Client/Program/Source/ui/UiLanguage.h"
#include "Platform/core/ResourceData.h"
#include "Platform/ui/Bitmaps.h"
#include "Platform/ui/DeviceContext.h"
#include "Platform/ui/ScopedGdi.h"
#include "Platform/ui/UiWindow.h"

extern "C" const unsigned char norvane_resources_client_frame_customise_begin[];
extern "C" const unsigned char norvane_resources_client_frame_customise_end[];

namespace norvane {
namespace {

std::u16string Widen(const char* text) { return WidenedText(text); }

}  // namespace

// The handle is loaded at the first call and shared by later ones, so callers must not delete it.
// A failed load is remembered too: 0 stays 0 and is not tried again.
GdiHandle OwnMarkBitmap() {
  static const GdiHandle mark =
      LoadBitmap(&EmbeddedResources(norvane_resources_client_frame_customise_begin,
                                    norvane_resources_client_frame_customise_end),
                 kOwnMarkBitmap);
  return mark;
}

Size OwnMarkSize() {
  BitmapInfo info;
  const GdiHandle mark = OwnMarkBitmap();
  if (mark == 0 || GetObject(mark, sizeof info, &info) == 0) return Size{0, 0};
  // Picture and mask lie side by side, so a bitmap of 32 x 16 gives a mark of 16 x 16.
  return Size{info.width / 2, info.height};
}

void DrawOwnMark(DcHandle dc, int x, int y) {
  const GdiHandle mark = OwnMarkBitmap();
  const Size size = OwnMarkSize();
  if (mark == 0 || size.cx == 0) return;
  const ScopedMemoryDc source(dc);
  const ScopedSelect chosen(source.get(), mark);
  // The mask half goes first: merge paint ORs its inverse into the target, so black mask pixels
  // turn the target white and white ones leave it alone. The AND that follows puts the picture's
  // colours on that white area. In the other order the white would wipe out the picture.
  BitBlt(dc, x, y, size.cx, size.cy, source.get(), size.cx, 0, kMergePaint);
  BitBlt(dc, x, y, size.cx, size.cy, source.get(), 0, 0, kSrcAnd);
}

int WidestLevelName(DcHandle dc) {
  // Stays 0 without a DC or when no name can be measured, so callers must cope with a zero width.
  int widest = 0;
  for (std::uint32_t level = 0; level <= 4; ++level) {
    Size size;
    if (dc != 0 && GetTextExtentPoint32(dc, DialogUiText(kLevelNameText + level), &size))
      widest = std::max(widest, size.cx);
  }
  return widest;
}

std::u16string DialogUiText(std::uint32_t id) {
  char16_t text[256];
  const int length = LoadUiStringW(id, text, 256);
  // A negative length would become a huge size_t; clamped, it gives an empty string.
  return std::u16string(text, static_cast<std::size_t>(std::max(length, 0)));
}

std::u16string WidenedText(std::string_view text) {
  std::u16string wide;
  // The step through unsigned char prevents sign extension: byte 0xE9 becomes U+00E9, not U+FFE9.
  // No code page is applied.
  for (const char c : text) wide.push_back(static_cast<char16_t>(static_cast<unsigned char>(c)));
  return wide;
}

std::string NarrowedText(const std::u16string& text) {
  std::string narrow;
  // Works by UTF-16 unit, so a character stored as a surrogate pair becomes two question marks.
  for (const char16_t c : text) narrow.push_back(c < 0x100 ? static_cast<char>(c) : '?');
  return narrow;
}

// Touches this one button only; for a pair of choices the caller sets both, as selectMacro does.
void CheckDlgItem(WindowHandle dialog, int id, bool checked) {
  SendDlgItemMessage(dialog, id, kBmSetCheck, checked ? 1 : 0, 0);
}

bool DlgItemChecked(WindowHandle dialog, int id) {
  return SendDlgItemMessage(dialog, id, kBmGetCheck, 0, 0) != 0;
}

void ShowDlgItem(WindowHandle dialog, int id, bool shown) {
  if (const WindowHandle control = GetDlgItem(dialog, id); control != 0)
    ShowWindow(control, shown ? kSwShow : kSwHide);
}

intptr_t ActionPage::dialogProc(WindowHandle window, std::uint32_t message, WParam wParam,
                                LParam lParam) {
  (void)lParam;
  switch (message) {
    case kMsgInitDialog:
      if (index_ == 1) SendDlgItemMessage(window, kMacroName, kEmLimitText, kMacroNameLimit, 0);
      return 1;
    case kMsgCommand:
      // The low word of wParam is the control's id, the high word its notification code.
      owner_->pageCommand(index_, static_cast<int>(wParam & 0xFFFF),
                          static_cast<int>((wParam >> 16) & 0xFFFF));
      return 1;
    default:
      return 0;
  }
}

// The page's name and database choice seed the dialog. Cancelling, or getting no dialog, leaves
// the page as it was.
void DefinitionEditor::selectMacro(WindowHandle owner) {
  const WindowHandle page = macroPage_.window;
  if (page == 0) return;
  constexpr int kAnyMacro = -2;
  constexpr int kAnyDatabaseMacro = -3;
  const bool databaseOnly = DlgItemChecked(page, kMacroDatabaseOnly);
  std::unique_ptr<MacroSelectDialog> dialog = Scripting().makeMacroSelectDialog(
      databaseOnly ? kAnyDatabaseMacro : kAnyMacro, GetDlgItemText(page, kMacroName));
  if (dialog == nullptr || dialog->run(owner) != kIdOk) return;
  int location = kAnyMacro;
  std::u16string name;
  dialog->getSelection(&location, &name);
  // The two buttons get opposite states, so exactly one is checked. Location 2 with a context
  // object checks the database button; without one it checks kMacroAll, as there is no database to
  // restrict to.
  const bool database = location == kAnyDatabaseMacro || location == 2 || location == 3;
  CheckDlgItem(page, kMacroDatabaseOnly, database && contextObject_ != nullptr);
  CheckDlgItem(page, kMacroAll, !database || contextObject_ == nullptr);
  SetDlgItemText(page, kMacroName, name);
  // Reported as an edit of the name, and only after buttons and name are set, so that a handler
  // reading the page finds the final state.
  pageCommand(1, kMacroName, static_cast<int>(kEnChange));
}

// Both pages start hidden, and the caller shows the one it needs. A page that cannot be created is
// skipped, which is why other functions test its window for 0.
void DefinitionEditor::createPages(WindowHandle dialog, int placeholder) {
  Rect place;
  const WindowHandle holder = GetDlgItem(dialog, placeholder);
  if (holder == 0 || !GetChildRect(holder, &place)) return;
  for (ActionPage* page : {&commandPage_, &macroPage_}) {
    const std::uint32_t id = page == &commandPage_ ? kCommandPageDialog : kMacroPageDialog;
    if (CreateChildDialogObject(id, dialog, page) == 0) continue;
    MoveWindow(page->window, place.left, place.top, place.right - place.left,
               place.bottom - place.top, false);
    ShowWindow(page->window, kSwHide);
  }
}

// Skipped levels leave no gaps: with levels 1, 2 and 4 accepted, *levels is {1, 2, 4} and tab 2,
// for level 4, is selected. Index and level match only if the control and *levels are both empty
// at the call.
int InsertLevelTabs(WindowHandle dialog, int tabs, bool showDatabaseTab, bool showFormatTab,
                    const std::function<bool(int level)>& offered, std::vector<int>* levels) {
  constexpr std::uint32_t kTextLevelTab = 6653;
  constexpr int kFirstLevel = 1;
  constexpr int kDatabaseLevel = 3;
  constexpr int kFormatLevel = 4;
  int firstTab = -1;
  for (int level = kFirstLevel; level <= kFormatLevel; ++level) {
    if (level == kDatabaseLevel && !showDatabaseTab) continue;
    if (level == kFormatLevel && !showFormatTab) continue;
    if (offered && !offered(level)) continue;
    const std::u16string text = DialogUiText(kTextLevelTab + static_cast<std::uint32_t>(level));
    TabItem tab;
    tab.text = text.c_str();
    tab.data = level;
    const auto at = static_cast<int>(SendDlgItemMessage(
        dialog, tabs, kTcmInsertItem, levels->size(), reinterpret_cast<LParam>(&tab)));
    // A tab that was not inserted must not be recorded, or later entries of *levels would name the
    // wrong tabs.
    if (at < 0) continue;
    levels->push_back(level);
    if (firstTab < 0 && level >= kDatabaseLevel) firstTab = at;
  }
  // Index 0 is also returned when there are no tabs at all; an empty *levels tells the two apart.
  if (firstTab < 0) firstTab = 0;
  SendDlgItemMessage(dialog, tabs, kTcmSetCurSel, static_cast<WParam>(firstTab), 0);
  return firstTab;
}

void FillCommandList(ActionPage* page, int context) {
  // A fresh page has filledContext 0, so a call with context 0 returns without filling anything.
  if (page->window == 0 || page->filledContext == context) return;
  page->filledContext = context;
  std::vector<std::pair<std::u16string, std::uint16_t>> entries;
  char text[256];
  // The result is not tested here, unlike for the menu commands below, so the entry for command 0
  // is present in every filled list.
  CommandMenuText(text, sizeof text, 0, context);
  entries.emplace_back(Widen(text), 0);
  for (const std::uint16_t command : MenuCommands(context)) {
    if (CommandMenuText(text, sizeof text, command, context) == 0) continue;
    entries.emplace_back(Widen(text), command);
  }
  // Compares labels by code unit, so capitals sort before small letters; equal labels keep their
  // menu order.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  const WindowHandle combo = GetDlgItem(page->window, kCommandCombo);
  SendMessage(combo, kCbResetContent, 0, 0);
  for (const auto& [label, command] : entries) {
    const auto at = SendMessage(combo, kCbAddString, 0, reinterpret_cast<LParam>(label.c_str()));
    // The data goes to the index the combo returned, which need not be the last one if the control
    // sorts its entries.
    if (at >= 0) SendMessage(combo, kCbSetItemData, static_cast<WParam>(at), command);
  }
}

// Does not look for an existing entry; try SelectCommand first to avoid a duplicate.
void AddCommandEntry(ActionPage* page, std::uint16_t command, int context) {
  if (page->window == 0) return;
  char text[256];
  CommandMenuText(text, sizeof text, command, context);
  const std::u16string label = Widen(text);
  const WindowHandle combo = GetDlgItem(page->window, kCommandCombo);
  const auto at = SendMessage(combo, kCbAddString, 0, reinterpret_cast<LParam>(label.c_str()));
  if (at >= 0) SendMessage(combo, kCbSetItemData, static_cast<WParam>(at), command);
  // Forces the next fill for a nonzero context to rebuild, even for the same one, which drops this
  // extra entry.
  page->filledContext = 0;
}

// The first match wins, and the current selection stays when nothing matches.
bool SelectCommand(ActionPage* page, std::uint16_t command) {
  const WindowHandle combo = GetDlgItem(page->window, kCommandCombo);
  const auto count = SendMessage(combo, kCbGetCount, 0, 0);
  for (LResult at = 0; at < count; ++at) {
    if (SendMessage(combo, kCbGetItemData, static_cast<WParam>(at), 0) == command) {
      SendMessage(combo, kCbSetCurSel, static_cast<WParam>(at), 0);
      return true;
    }
  }
  return false;
}

std::uint16_t SelectedCommand(ActionPage* page) {
  const WindowHandle combo = GetDlgItem(page->window, kCommandCombo);
  const auto at = SendMessage(combo, kCbGetCurSel, 0, 0);
  // No selection and the "do nothing" entry both give 0, so callers cannot tell them apart.
  if (at < 0) return 0;
  return static_cast<std::uint16_t>(SendMessage(combo, kCbGetItemData, static_cast<WParam>(at), 0));
}

}  // namespace norvane
