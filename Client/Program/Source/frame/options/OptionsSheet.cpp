/*
 * Runs the nine-page Options sheet modally and carries its outcome into the frame. ShowOptions
 * keeps an OptionsRun on its stack and publishes it through g_run, where the page procedures reach
 * it by CurrentRun() while the sheet's loop runs. On OK, sheetEnded hands that run to the apply
 * steps of the pages that have a window. Only once the sheet has returned are the edited paths
 * assigned back, and followOptions then reads the run's flags to refresh what depends on them.
 */
#include "Client/Program/Source/frame/options/OptionsSheet.h"

#include <string>

#include "Client/Program/Source/frame/ActiveWindowQueries.h"
#include "Client/Program/Source/frame/FrameApplication.h"
#include "Client/Program/Source/frame/FrameParts.h"
#include "Client/Program/Source/frame/FrameWindow.h"
#include "Client/Program/Source/frame/menus/FrameMenus.h"
#include "Client/Program/Source/frame/options/OptionsPages.h"
#include "Client/Program/Source/frame/toolbar/ToolbarSet.h"
#include "Client/Program/Source/seams/FormatObjects.h"
#include "Client/Program/Source/seams/RecordWindowServices.h"
#include "Client/Program/Source/ui/HelpContext.h"
#include "Client/Program/Source/ui/KeyboardMap.h"
#include "Client/Program/Source/ui/NorvaneSheet.h"
#include "Client/Program/Source/ui/SheetNavigation.h"
#include "Client/Program/Source/ui/UiLanguage.h"
#include "Platform/core/Utf16Text.h"
#include "Platform/ui/FileDialogs.h"
#include "Platform/ui/UiMessages.h"
#include "Platform/ui/UiWindow.h"

namespace norvane {
namespace options {
namespace {

// Points at a local of ShowOptions, so it must be null again before that call returns. Not being
// null also marks the sheet as open.
OptionsRun* g_run = nullptr;

// The table is handed on without a count; the empty entry at its end closes it.
const SheetPageTableEntry kPages[] = {
    {kOptionsGeneralPage, 0, &GeneralPageProc},   {kOptionsSearchPage, 0, &SearchPageProc},
    {kOptionsMenusPage, 0, &MenusPageProc},       {kOptionsMacrosPage, 0, &MacrosPageProc},
    {kOptionsStartupPage, 0, &StartupPageProc},   {kOptionsIdPage, 0, &IdPageProc},
    {kOptionsSpellingPage, 0, &SpellingPageProc}, {kOptionsEmailPage, 0, &EmailPageProc},
    {kOptionsLogPage, 0, &LogPageProc},           {}};

// OK takes back every page that was made; the others were never shown.
void sheetEnded(void*, int result, SheetPageEntry* current) {
  if (result != kSheetResultOk || g_run == nullptr || current == nullptr) return;
  OptionsRun& run = *g_run;
  // Gives 0 for a page that has no entry or whose window was not made, and the tests below then
  // pass over its apply step.
  const auto shown = [current](std::uint32_t id) {
    SheetPageEntry* page = NorvaneSheetFindPage(current->sheet, kPages, id);
    return page != nullptr ? page->window : WindowHandle{0};
  };
  if (WindowHandle page = shown(kOptionsGeneralPage)) ApplyGeneralPage(page, run);
  if (WindowHandle page = shown(kOptionsSearchPage)) ApplySearchPage(page);
  if (WindowHandle page = shown(kOptionsMenusPage)) ApplyMenusPage(page, run);
  if (WindowHandle page = shown(kOptionsMacrosPage)) ApplyMacrosPage(page, run);
  if (WindowHandle page = shown(kOptionsStartupPage)) ApplyStartupPage(page, run);
  if (WindowHandle page = shown(kOptionsIdPage)) ApplyIdPage(page);
  if (WindowHandle page = shown(kOptionsSpellingPage)) ApplySpellingPage(page, run);
  if (WindowHandle page = shown(kOptionsEmailPage)) ApplyEmailPage(page);
  if (WindowHandle page = shown(kOptionsLogPage)) ApplyLogPage(page);
}

// No window means yes, but a window without a format file means no.
bool switchAllowed(PerWindow* window) {
  if (window == nullptr) return true;
  FormatFile* file = window->getFormatFile();
  return file != nullptr && (file->flags() & kFormatFileValidationOptional) != 0;
}

void invalidateTree(WindowHandle window) {
  InvalidateRect(window, nullptr, true);
  for (WindowHandle child : GetChildWindows(window)) invalidateTree(child);
}

// What the frame does once OK has stored the options.
void followOptions(WindowHandle frame, const OptionsRun& run) {
  // The frame can be 0, as in the tests, and then there is no tree to walk.
  if (run.redraw && frame != 0) invalidateTree(frame);
  if (run.extraTextKeyChanged) {
    if (KeyboardMap* builtIn = FindKeyboardMapOfKind(kMapBuiltIn)) ResetKeyboardMap(builtIn);
  }
  if (run.userInterfaceChanged) {
    for (int mode : {kSetModeNoDatabase, kSetModeViewing, kSetModeEditing}) {
      if (ToolbarSetChain* sets = StandardToolbarSets(mode, false)) sets->builtIn.reset();
    }
  }
  if (run.menusApplied) {
    // menusApplied is kept apart from the wish itself because an unticked box is an answer too: it
    // asks for 0, while a Menus page that was not shown must leave the Record menu as it is.
    const std::uint32_t wanted = run.separateRecordMenu ? kPromoteRecordMenu : 0;
    ApplyRecordMenuSetting(TheFrame().menuEditing, frame, wanted);
  }
  // These two run after every OK, whatever the flags say, and come last so that they follow the
  // toolbar and menu changes above.
  TheFrameParts().toolbarPostUpdate(0);
  FramePostFrameMenuUpdate();
}

}  // namespace

OptionsRun* CurrentRun() { return g_run; }

void PassToOptionsPage(WindowHandle page, std::uint32_t message, WParam wParam, LParam lParam) {
  SheetPageEntry* entry = nullptr;
  NorvaneSheetPageMessage(&entry, page, message, wParam, lParam);
  if (message == kMsgSheetMayLeave) {
    // Written after the sheet's own handling, so the consent stands whatever that left there.
    if (auto* answer = reinterpret_cast<std::int32_t*>(lParam)) *answer = 1;
  }
}

bool Checked(WindowHandle page, int id) {
  return SendDlgItemMessage(page, id, kBmGetCheck, 0, 0) == 1;
}

void SetChecked(WindowHandle page, int id, bool on) {
  SendDlgItemMessage(page, id, kBmSetCheck, on ? 1 : 0, 0);
}

void EnableControl(WindowHandle page, int id, bool on) {
  if (WindowHandle control = GetDlgItem(page, id)) EnableWindow(control, on);
}

void ShowControl(WindowHandle page, int id, bool on) {
  if (WindowHandle control = GetDlgItem(page, id)) ShowWindow(control, on ? kSwShowNa : kSwHide);
}

// On false, *value keeps what the caller put there. " 7 " gives 7; "12x" stops at the x with at 2
// of 3 and is refused.
bool EditNumber(WindowHandle page, int id, std::uint32_t* value) {
  const std::u16string text = GetDlgItemText(page, id);
  std::size_t at = 0;
  while (at < text.size() && text[at] == u' ') ++at;
  std::uint32_t number = 0;
  int digits = 0;
  for (; at < text.size() && text[at] >= u'0' && text[at] <= u'9'; ++at) {
    // Nine digits reach 999999999, which fits in 32 bits; ten might not. Leading zeros count as
    // digits too.
    if (++digits > 9) return false;
    number = number * 10 + static_cast<std::uint32_t>(text[at] - u'0');
  }
  while (at < text.size() && text[at] == u' ') ++at;
  if (digits == 0 || at != text.size()) return false;
  *value = number;
  return true;
}

// An empty edit counts as blank, which lets a page tell it from bad text when EditNumber refuses
// both.
bool EditIsBlank(WindowHandle page, int id) {
  for (char16_t c : GetDlgItemText(page, id))
    if (c != u' ') return false;
  return true;
}

void SetEditNumber(WindowHandle page, int id, std::uint32_t value) {
  // Decimal digits are ASCII, so widening them byte by byte gives valid UTF-16.
  const std::string digits = std::to_string(value);
  SetDlgItemText(page, id, std::u16string(digits.begin(), digits.end()));
}

std::string EditUtf8(WindowHandle page, int id) { return Utf16ToUtf8(GetDlgItemText(page, id)); }

void SetEditUtf8(WindowHandle page, int id, const std::string& text) {
  SetDlgItemText(page, id, Utf8ToUtf16(text));
}

void BrowseIntoEdit(WindowHandle page, int editId, std::uint32_t titleId) {
  char16_t title[128] = {};
  LoadUiStringW(titleId, title, 128);
  std::u16string folder = GetDlgItemText(page, editId);
  if (BrowseForFolder(page, title, &folder)) SetDlgItemText(page, editId, folder);
}

}  // namespace options

int ShowOptions(WindowHandle frame) {
  // A call made from inside the sheet's own loop would replace the run in use; it gets 0, the same
  // answer as Cancel.
  if (options::g_run != nullptr) return 0;
  options::OptionsRun run;
  PerWindow* window = ActiveRecordWindow();
  run.recordWindow = window != nullptr ? window->getWindow() : 0;
  run.validationSwitchAllowed = options::switchAllowed(window);
  run.paths = TheWorkspacePaths();
  options::g_run = &run;
  int result = 0;
  {
    // The block ends the help context with the sheet, before the frame is refreshed.
    const HelpContextScope help(kOptionsGeneralPage);
    result = RunNorvaneSheet(kOptionsSheetCaption, frame, options::kPages, 0, &options::sheetEnded,
                             nullptr, kSheetHelpButton, nullptr);
  }
  options::g_run = nullptr;
  if (result != 1) return 0;
  TheWorkspacePaths() = run.paths;
  options::followOptions(frame, run);
  return 1;
}

}  // namespace norvane
