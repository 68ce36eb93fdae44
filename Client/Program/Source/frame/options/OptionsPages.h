#pragma once
// Inside the Options sheet: the state of one run, each page's procedure
// (which fills the page at kMsgInitDialog) and its apply step (which OK
// runs for every page that was shown), and the small control helpers the
// pages share.
//
// REQUIRES: the UI thread.
#include <cstdint>
#include <string>

#include "Client/Program/Source/frame/WorkspacePaths.h"
#include "Client/Program/Source/ui/SpellingOptions.h"
#include "Platform/ui/Dialog.h"

namespace norvane::options {

struct OptionsRun {
  // The copy the Macros and Startup pages edit.
  WorkspacePaths paths;
  // The active record window (0 without one) and whether its format lets
  // validation be switched off (true without a window).
  WindowHandle recordWindow = 0;
  bool validationSwitchAllowed = true;
  // What the frame follows after OK.
  bool redraw = false;
  bool extraTextKeyChanged = false;
  bool userInterfaceChanged = false;
  bool menusApplied = false;
  bool separateRecordMenu = false;
  // The Spelling page: the program's options as the page found them, and
  // whether its dictionary choices are the program's to edit (not when the
  // record window's database names a dictionary of its own).
  SpellingOptions spelling;
  bool spellingChoicesEditable = true;
};

// The run in progress; null outside ShowOptions.
OptionsRun* CurrentRun();

intptr_t GeneralPageProc(WindowHandle page, std::uint32_t message, WParam wParam, LParam lParam);
intptr_t SearchPageProc(WindowHandle page, std::uint32_t message, WParam wParam, LParam lParam);
intptr_t MenusPageProc(WindowHandle page, std::uint32_t message, WParam wParam, LParam lParam);
intptr_t MacrosPageProc(WindowHandle page, std::uint32_t message, WParam wParam, LParam lParam);
intptr_t StartupPageProc(WindowHandle page, std::uint32_t message, WParam wParam, LParam lParam);
intptr_t IdPageProc(WindowHandle page, std::uint32_t message, WParam wParam, LParam lParam);
intptr_t SpellingPageProc(WindowHandle page, std::uint32_t message, WParam wParam, LParam lParam);
intptr_t EmailPageProc(WindowHandle page, std::uint32_t message, WParam wParam, LParam lParam);
intptr_t LogPageProc(WindowHandle page, std::uint32_t message, WParam wParam, LParam lParam);

void ApplyGeneralPage(WindowHandle page, OptionsRun& run);
void ApplySearchPage(WindowHandle page);
void ApplyMenusPage(WindowHandle page, OptionsRun& run);
void ApplyMacrosPage(WindowHandle page, OptionsRun& run);
void ApplyStartupPage(WindowHandle page, OptionsRun& run);
void ApplyIdPage(WindowHandle page);
void ApplySpellingPage(WindowHandle page, OptionsRun& run);
void ApplyEmailPage(WindowHandle page);
void ApplyLogPage(WindowHandle page);

// The first call of every page procedure: the sheet's own handling of its
// pages, and the page's consent to being left (every page agrees).
void PassToOptionsPage(WindowHandle page, std::uint32_t message, WParam wParam, LParam lParam);

bool Checked(WindowHandle page, int id);
void SetChecked(WindowHandle page, int id, bool on);
void EnableControl(WindowHandle page, int id, bool on);
void ShowControl(WindowHandle page, int id, bool on);
// The edit's text as a whole number (blanks around it allowed, at most nine
// digits); false for anything else, an empty edit among them.
bool EditNumber(WindowHandle page, int id, std::uint32_t* value);
bool EditIsBlank(WindowHandle page, int id);
void SetEditNumber(WindowHandle page, int id, std::uint32_t value);
std::string EditUtf8(WindowHandle page, int id);
void SetEditUtf8(WindowHandle page, int id, const std::string& text);
// A folder chosen in the folder browser (titled by string titleId,
// starting at the edit's folder, or the current folder when it is empty)
// into the edit; nothing when the user cancels.
void BrowseIntoEdit(WindowHandle page, int editId, std::uint32_t titleId);

}  // namespace norvane::options
