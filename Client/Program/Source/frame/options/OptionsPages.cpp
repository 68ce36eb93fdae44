// The General, Search, Menus, Macros, Startup, ID and Email pages of the
// Options sheet.
#include <cstring>
#include <string>

#include "Client/Program/Source/frame/menus/FrameMenus.h"
#include "Client/Program/Source/frame/options/OptionsPages.h"
#include "Client/Program/Source/frame/options/OptionsSheet.h"
#include "Client/Program/Source/services/options/OptionsStore.h"
#include "Client/Program/Source/services/settings/UserInterfaceSettings.h"
#include "Client/Program/Source/ui/NorvaneSheet.h"
#include "Client/Program/Source/ui/UiLanguage.h"
#include "Platform/core/Utf16Text.h"
#include "Platform/ui/SystemMetrics.h"
#include "Platform/ui/UiMessages.h"
#include "Platform/ui/UiWindow.h"

namespace norvane::options {
namespace {

// General page.
constexpr int kRelationalUpdateBox = 106;
constexpr int kToolbarBox = 102;
constexpr int kLargeButtonsBox = 104;
constexpr int kDisableValidationBox = 103;
constexpr int kWhiteOnBlackBox = 1181;
constexpr int kHighlightByDefaultBox = 1;
constexpr int kConfirmDeletionBox = 2;
constexpr int kConfirmRelationalUndoBox = 3;
constexpr int kMarkOverflowBox = 1500;
constexpr int kExtraTextKeyList = 1281;
// This text is added to the list first and the F6 text second, so index 0 means F3 and index 1
// means F6. Loading and applying the page both rely on that order.
constexpr std::uint32_t kExtraTextF3Text = 6695;
constexpr std::uint32_t kExtraTextF6Text = 6696;
// Search page.
constexpr int kSelectOnReleaseRadio = 1308;
constexpr int kMenuAtOnceRadio = 1309;
constexpr int kMatchAllBox = 1192;
// Menus page.
constexpr int kRecentFilesEdit = 1175;
constexpr int kPickListEdit = 1310;
// The number equals kWhiteOnBlackBox on the General page. Controls are looked up within one page,
// so the two do not clash.
constexpr int kRecordMenuBox = 1181;
// Macros page.
constexpr int kWorkspaceMacroEdit = 1005;
constexpr int kWorkspaceMacroBrowse = 1006;
constexpr int kGeneralMacroEdit = 1007;
constexpr int kGeneralMacroBrowse = 1008;
constexpr int kDebuggerBox = 1049;
constexpr std::uint32_t kWorkspaceMacroTitle = 10355;
constexpr std::uint32_t kGeneralMacroTitle = 10356;
// Startup page.
constexpr int kOverrideBox = 1102;
constexpr int kGeneralStartupEdit = 1125;
constexpr int kWorkspaceStartupLabel = 1418;
constexpr int kWorkspaceStartupEdit = 1419;
constexpr int kGeneralStartupLabel = 1420;
// ID page.
constexpr int kMachineIdEdit = 1311;
// Counted in UTF-16 units, both as the edit's typing limit and as the check in ApplyIdPage.
constexpr std::size_t kMostMachineIdChars = 255;
// Email page.
constexpr int kSenderNameEdit = 1122;
constexpr int kSenderAddressEdit = 1125;
constexpr int kSmtpServerEdit = 1027;
constexpr int kSmtpUserEdit = 1124;
constexpr int kMostRecipientsEdit = 1028;
constexpr int kPasswordEdit = 1038;
// What the password edit holds in place of each character of the stored
// password: the stored one never reaches the page.
constexpr char16_t kPasswordStandIn = 0x7F;

// A command packs the control's id into the low 16 bits of wParam and the notification code into
// the next 16; both must match.
bool isPageCommand(std::uint32_t message, WParam wParam, int id, std::uint32_t code) {
  return message == kMsgCommand && (wParam & 0xFFFF) == static_cast<WParam>(id) &&
         ((wParam >> 16) & 0xFFFF) == code;
}

// Every page procedure starts with the sheet's own handling.
bool pageStarts(WindowHandle page, std::uint32_t message, WParam wParam, LParam lParam) {
  // The message is passed on before the result is decided, so a caller that returns at once on
  // false has still given the sheet its turn.
  PassToOptionsPage(page, message, wParam, lParam);
  return message == kMsgInitDialog;
}

// A user-interface switch written only when the box says otherwise; true
// when it was.
bool writeWhenChanged(WindowHandle page, int box, std::uint32_t now,
                      void (*set)(std::uint32_t value)) {
  const bool ticked = Checked(page, box);
  // Both sides are compared as yes or no: a stored 2 with a ticked box counts as unchanged and is
  // not rewritten as 1.
  if (ticked == (now != 0)) return false;
  set(ticked ? 1 : 0);
  return true;
}

// Does for a numbered setting what writeWhenChanged does for one with its own setter. With
// inverted set, a tick stands for 0: a ticked box over a stored 1 gives on = false and writes 0.
bool writeIndexedWhenChanged(WindowHandle page, int box, int index, bool inverted) {
  const bool ticked = Checked(page, box);
  const bool on = inverted ? !ticked : ticked;
  if (on == (GetUserInterfaceSetting(index) != 0)) return false;
  SetUserInterfaceSetting(index, on ? 1 : 0);
  return true;
}

// Exactly one of the two label and edit pairs is enabled, as the box says. It reads the box
// itself, so it must run after the box has been set.
void enableStartupControls(WindowHandle page) {
  const bool own = Checked(page, kOverrideBox);
  EnableControl(page, kWorkspaceStartupLabel, own);
  EnableControl(page, kWorkspaceStartupEdit, own);
  EnableControl(page, kGeneralStartupLabel, !own);
  EnableControl(page, kGeneralStartupEdit, !own);
}

// Overwrites a text that held a secret before it is given back.
void wipe(std::string* text) {
  if (!text->empty()) std::memset(text->data(), 0, text->size());
  text->clear();
}
void wipe(std::u16string* text) {
  for (char16_t& c : *text) c = 0;
  text->clear();
}

}  // namespace

intptr_t GeneralPageProc(WindowHandle page, std::uint32_t message, WParam wParam, LParam lParam) {
  // What follows runs only for the init message, after the sheet has handled it; other messages
  // end here with 0.
  if (!pageStarts(page, message, wParam, lParam)) return 0;
  const OptionsRun* run = CurrentRun();
  // Without a current run the validation switch counts as allowed.
  const bool validation = run == nullptr || run->validationSwitchAllowed;
  SetChecked(page, kRelationalUpdateBox, GetRelationalUpdateOnStart() != 0);
  SetChecked(page, kToolbarBox, GetToolbarShown() != 0);
  // With no mouse buttons reported the box still shows the stored state but cannot be changed.
  EnableControl(page, kToolbarBox, GetSystemMetrics(kSmCMouseButtons) > 0);
  SetChecked(page, kLargeButtonsBox, GetLargeButtons() != 0);
  // When the switch is not allowed, the box is unticked, hidden and disabled. ApplyGeneralPage
  // skips it under the same flag, since the unticked box would otherwise overwrite a stored 1.
  SetChecked(page, kDisableValidationBox, validation && GetDisableValidation() != 0);
  ShowControl(page, kDisableValidationBox, validation);
  EnableControl(page, kDisableValidationBox, validation);
  // This box is inverted: a tick means the setting is 0. ApplyGeneralPage passes inverted as true
  // to match.
  SetChecked(page, kWhiteOnBlackBox, GetUserInterfaceSetting(kBrightMatchesSetting) == 0);
  SetChecked(page, kHighlightByDefaultBox,
             GetUserInterfaceSetting(kHighlightByDefaultSetting) != 0);
  SetChecked(page, kConfirmDeletionBox, GetUserInterfaceSetting(kConfirmDeletionSetting) != 0);
  SetChecked(page, kConfirmRelationalUndoBox,
             GetUserInterfaceSetting(kConfirmRelationalUndoSetting) != 0);
  SetChecked(page, kMarkOverflowBox, GetUserInterfaceSetting(kMarkOverflowTextSetting) != 0);
  for (std::uint32_t id : {kExtraTextF3Text, kExtraTextF6Text}) {
    char16_t text[64] = {};
    LoadUiStringW(id, text, 64);
    SendDlgItemMessage(page, kExtraTextKeyList, kCbAddString, 0, reinterpret_cast<LParam>(text));
  }
  SendDlgItemMessage(page, kExtraTextKeyList, kCbSetCurSel,
                     GetUserInterfaceSetting(kF6ForExtraTextSetting) != 0 ? 1 : 0, 0);
  return 1;
}

// Writes only the settings whose control differs from the stored value and collects in changed
// whether one did. Some changes also set a flag of their own in run, for redrawing or for the
// extra text key.
void ApplyGeneralPage(WindowHandle page, OptionsRun& run) {
  bool changed = writeWhenChanged(page, kRelationalUpdateBox, GetRelationalUpdateOnStart(),
                                  &SetRelationalUpdateOnStart);
  // The compound assignment makes the call whatever changed already holds; a short-circuiting or
  // would skip the remaining writes after the first change.
  changed |= writeWhenChanged(page, kToolbarBox, GetToolbarShown(), &SetToolbarShown);
  changed |= writeWhenChanged(page, kLargeButtonsBox, GetLargeButtons(), &SetLargeButtons);
  if (run.validationSwitchAllowed) {
    changed |= writeWhenChanged(page, kDisableValidationBox, GetDisableValidation(),
                                &SetDisableValidation);
  }
  if (writeIndexedWhenChanged(page, kWhiteOnBlackBox, kBrightMatchesSetting, true))
    run.redraw = changed = true;
  for (const auto& [box, index] :
       {std::pair{kHighlightByDefaultBox, kHighlightByDefaultSetting},
        std::pair{kConfirmDeletionBox, kConfirmDeletionSetting},
        std::pair{kConfirmRelationalUndoBox, kConfirmRelationalUndoSetting}}) {
    changed |= writeIndexedWhenChanged(page, box, index, false);
  }
  if (writeIndexedWhenChanged(page, kMarkOverflowBox, kMarkOverflowTextSetting, false))
    run.redraw = changed = true;
  const LResult key = SendDlgItemMessage(page, kExtraTextKeyList, kCbGetCurSel, 0, 0);
  const bool f6 = key == 1;
  // A negative index means that nothing is selected, and the stored key is then kept.
  if (key >= 0 && f6 != (GetUserInterfaceSetting(kF6ForExtraTextSetting) != 0)) {
    SetUserInterfaceSetting(kF6ForExtraTextSetting, f6 ? 1 : 0);
    run.extraTextKeyChanged = changed = true;
  }
  // Combined with the former value, so a true already in run is not lost when this page has no
  // change.
  run.userInterfaceChanged |= changed;
}

intptr_t SearchPageProc(WindowHandle page, std::uint32_t message, WParam wParam, LParam lParam) {
  if (!pageStarts(page, message, wParam, lParam)) return 0;
  // An action other than kPopupActionMenu shows as the select-on-release choice, so exactly one of
  // the two radios is set.
  const bool menuAtOnce = GetSearchPopupAction() == kPopupActionMenu;
  SetChecked(page, kMenuAtOnceRadio, menuAtOnce);
  SetChecked(page, kSelectOnReleaseRadio, !menuAtOnce);
  SetChecked(page, kMatchAllBox, GetSearchMatchAll() != 0);
  return 1;
}

// Both settings are written on each apply without comparing them to the stored ones.
void ApplySearchPage(WindowHandle page) {
  SetSearchPopupAction(Checked(page, kSelectOnReleaseRadio) ? kPopupActionBoth : kPopupActionMenu);
  SetSearchMatchAll(Checked(page, kMatchAllBox) ? 1 : 0);
}

intptr_t MenusPageProc(WindowHandle page, std::uint32_t message, WParam wParam, LParam lParam) {
  if (!pageStarts(page, message, wParam, lParam)) return 0;
  SetEditNumber(page, kRecentFilesEdit, static_cast<std::uint32_t>(GetRecentFilesInMenu()));
  SetEditNumber(page, kPickListEdit, static_cast<std::uint32_t>(GetPickListMenuItems()));
  SetChecked(page, kRecordMenuBox, (MenuPromotionState() & kPromoteRecordMenu) != 0);
  return 1;
}

void ApplyMenusPage(WindowHandle page, OptionsRun& run) {
  std::uint32_t count = 0;
  // When EditNumber fails, the stored count stays as it is. This count is written even if it is
  // the same, while the pick list's below is written only when it differs.
  if (EditNumber(page, kRecentFilesEdit, &count))
    SetRecentFilesInMenu(static_cast<std::int32_t>(count));
  if (EditNumber(page, kPickListEdit, &count) &&
      static_cast<std::int32_t>(count) != GetPickListMenuItems()) {
    SetPickListMenuItems(static_cast<std::int32_t>(count));
  }
  // The record menu choice is not stored here but handed on in run; menusApplied tells that
  // separateRecordMenu was read from the page.
  run.menusApplied = true;
  run.separateRecordMenu = Checked(page, kRecordMenuBox);
}

intptr_t MacrosPageProc(WindowHandle page, std::uint32_t message, WParam wParam, LParam lParam) {
  // Clicks on the browse buttons are answered before pageStarts, so they are not passed to the
  // sheet's handling.
  if (isPageCommand(message, wParam, kWorkspaceMacroBrowse, kBnClicked)) {
    BrowseIntoEdit(page, kWorkspaceMacroEdit, kWorkspaceMacroTitle);
    return 1;
  }
  if (isPageCommand(message, wParam, kGeneralMacroBrowse, kBnClicked)) {
    BrowseIntoEdit(page, kGeneralMacroEdit, kGeneralMacroTitle);
    return 1;
  }
  if (!pageStarts(page, message, wParam, lParam)) return 0;
  OptionsRun* run = CurrentRun();
  // Without a run there are no paths to show; the edits are left unfilled, but the init message
  // still counts as handled.
  if (run == nullptr) return 1;
  SetEditUtf8(page, kWorkspaceMacroEdit, run->paths.workspaceDirectory());
  SetEditUtf8(page, kGeneralMacroEdit, run->paths.sharedMacroDirectory());
  SetChecked(page, kDebuggerBox, (run->paths.flags() & kDebugMacroOnErrorFlag) != 0);
  return 1;
}

void ApplyMacrosPage(WindowHandle page, OptionsRun& run) {
  const std::string workspace = EditUtf8(page, kWorkspaceMacroEdit);
  // An emptied edit is passed on as null rather than as an empty string; the general directory
  // below follows the same rule.
  run.paths.setWorkspaceDirectory(workspace.empty() ? nullptr : workspace.c_str());
  const std::string general = EditUtf8(page, kGeneralMacroEdit);
  run.paths.setSharedMacroDirectory(general.empty() ? nullptr : general.c_str());
  run.paths.setDebugMacroOnError(Checked(page, kDebuggerBox));
}

intptr_t StartupPageProc(WindowHandle page, std::uint32_t message, WParam wParam, LParam lParam) {
  // A click changes only which edits can be used. Their texts stay, so ticking the box again
  // brings back what was typed.
  if (isPageCommand(message, wParam, kOverrideBox, kBnClicked)) {
    enableStartupControls(page);
    return 1;
  }
  if (!pageStarts(page, message, wParam, lParam)) return 0;
  OptionsRun* run = CurrentRun();
  if (run == nullptr) return 1;
  const std::optional<std::string>& own = run->paths.workspaceStartupMacro();
  // The box tells whether a workspace macro is set at all, so one that is set but empty still
  // ticks it. ApplyStartupPage keeps the difference by passing null only when the box is clear.
  SetChecked(page, kOverrideBox, own.has_value());
  SetEditUtf8(page, kWorkspaceStartupEdit, own.value_or(std::string()));
  SetEditUtf8(page, kGeneralStartupEdit, run->paths.generalStartupMacro());
  enableStartupControls(page);
  return 1;
}

void ApplyStartupPage(WindowHandle page, OptionsRun& run) {
  const std::string own = EditUtf8(page, kWorkspaceStartupEdit);
  // With the box clear, the text in the workspace edit is ignored and null is passed.
  run.paths.setWorkspaceStartupMacro(Checked(page, kOverrideBox) ? own.c_str() : nullptr);
  // The temporary string lives until the call ends, so the pointer is valid for the length of the
  // call only.
  run.paths.setGeneralStartupMacro(EditUtf8(page, kGeneralStartupEdit).c_str());
}

intptr_t IdPageProc(WindowHandle page, std::uint32_t message, WParam wParam, LParam lParam) {
  if (!pageStarts(page, message, wParam, lParam)) return 0;
  SendDlgItemMessage(page, kMachineIdEdit, kEmLimitText, kMostMachineIdChars, 0);
  SetEditUtf8(page, kMachineIdEdit, GetMachineName());
  return 1;
}

void ApplyIdPage(WindowHandle page) {
  const std::u16string id = GetDlgItemText(page, kMachineIdEdit);
  // An empty or overlong id is dropped without a message and the stored name stays. The length is
  // checked before the conversion, because the UTF-8 form can be longer than the text in the edit.
  if (id.empty() || id.size() > kMostMachineIdChars) return;
  SetMachineName(Utf16ToUtf8(id).c_str());
}

intptr_t EmailPageProc(WindowHandle page, std::uint32_t message, WParam wParam, LParam lParam) {
  if (!pageStarts(page, message, wParam, lParam)) return 0;
  // The same string is passed to each getter in turn, so each result has to be used or copied
  // before the next call.
  SimpleString text;
  SetEditUtf8(page, kSenderNameEdit, GetEmailSenderName(text).c_str());
  SetEditUtf8(page, kSenderAddressEdit, GetEmailSenderAddress(text).c_str());
  SetEditUtf8(page, kSmtpServerEdit, GetSmtpServer(text).c_str());
  SetEditUtf8(page, kSmtpUserEdit, GetSmtpUserName(text).c_str());
  const std::uint32_t most = GetSmtpBatchLimit();
  // A stored 0 leaves the edit blank, which ApplyEmailPage reads back as 0.
  if (most > 0) SetEditNumber(page, kMostRecipientsEdit, most);
  std::string password = GetSmtpPassword(text).c_str();
  text.assign("");
  SetDlgItemText(page, kPasswordEdit,
                 std::u16string(Utf8ToUtf16(password).size(), kPasswordStandIn));
  wipe(&password);
  return 1;
}

void ApplyEmailPage(WindowHandle page) {
  SetEmailSenderName(EditUtf8(page, kSenderNameEdit).c_str());
  SetEmailSenderAddress(EditUtf8(page, kSenderAddressEdit).c_str());
  SetSmtpServer(EditUtf8(page, kSmtpServerEdit).c_str());
  SetSmtpUserName(EditUtf8(page, kSmtpUserEdit).c_str());
  // An empty edit means no maximum; a text that is not a number leaves the
  // stored maximum as it is.
  std::uint32_t most = 0;
  if (EditIsBlank(page, kMostRecipientsEdit)) {
    SetSmtpBatchLimit(0);
  } else if (EditNumber(page, kMostRecipientsEdit, &most)) {
    SetSmtpBatchLimit(most);
  }
  std::u16string typed = GetDlgItemText(page, kPasswordEdit);
  if (typed.empty() || typed[0] != kPasswordStandIn) {
    std::string password = Utf16ToUtf8(typed);
    SetSmtpPassword(password.c_str());
    wipe(&password);
  }
  wipe(&typed);
}

}  // namespace norvane::options
