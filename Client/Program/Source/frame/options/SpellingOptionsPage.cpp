// The Spelling page of the Options sheet: the program's spelling options,
// read and stored through the record windows, which check with them.
#include "Client/Program/Source/frame/options/OptionsPages.h"
#include "Client/Program/Source/seams/RecordWindowServices.h"
#include "Client/Program/Source/ui/NorvaneSheet.h"
#include "Client/Program/Source/ui/SpellingOptions.h"
#include "Platform/ui/UiMessages.h"
#include "Platform/ui/UiWindow.h"

namespace norvane::options {
namespace {

constexpr int kOverrideDatabaseBox = 1102;
constexpr int kOwnFolderBox = 1347;
constexpr int kFolderLabel = 1348;
constexpr int kFolderEdit = 1334;
constexpr int kFolderBrowse = 1008;
constexpr std::uint32_t kFolderBrowseTitle = 4533;
constexpr int kChoiceControls[] = {kSpellingLanguageLabel,     kSpellingLanguageCombo,
                                   kSpellingIgnoreGroup,       kSpellingIgnoreCapital,
                                   kSpellingIgnoreAllCapitals, kSpellingIgnoreMixedCase,
                                   kSpellingIgnoreWithDigits};

void enableFolderControls(WindowHandle page, bool editable) {
  // The own-folder box opens when the choices are editable or the override box is checked. With
  // editable false and the override box clear, all four folder controls end up disabled.
  const bool ownFolderUsable = editable || Checked(page, kOverrideDatabaseBox);
  EnableControl(page, kOwnFolderBox, ownFolderUsable);
  // The label, edit and browse button need both conditions, so an own-folder box that is checked
  // but disabled still leaves them off.
  const bool folder = ownFolderUsable && Checked(page, kOwnFolderBox);
  for (int id : {kFolderLabel, kFolderEdit, kFolderBrowse}) EnableControl(page, id, folder);
}

}  // namespace

intptr_t SpellingPageProc(WindowHandle page, std::uint32_t message, WParam wParam, LParam lParam) {
  PassToOptionsPage(page, message, wParam, lParam);
  OptionsRun* run = CurrentRun();
  if (run == nullptr) return 0;
  if (message == kMsgInitDialog) {
    RecordWindows().programSpellingOptions(&run->spelling);
    SpellingOptions database;
    // Choices are editable with no record window, or when its database reports no spelling options
    // of its own. The zero test comes first so that a zero window is never asked. A true answer
    // means the list below is filled from database instead of the program's options.
    run->spellingChoicesEditable =
        run->recordWindow == 0 ||
        !RecordWindows().databaseSpellingOptions(run->recordWindow, &database);
    FillSpellingLanguageList(page, run->spellingChoicesEditable ? run->spelling : database, false,
                             true);
    if (!run->spellingChoicesEditable) {
      for (int id : kChoiceControls) EnableControl(page, id, false);
    }
    SetChecked(page, kOverrideDatabaseBox, (run->spelling.overrideFlag & 1) != 0);
    SetChecked(page, kOwnFolderBox, run->spelling.hasFolder);
    SetEditUtf8(page, kFolderEdit, run->spelling.folder);
    // This reads the two boxes back from the page, so it has to follow the SetChecked calls above.
    enableFolderControls(page, run->spellingChoicesEditable);
    return 1;
  }
  if (message != kMsgCommand) return 0;
  // The low 16 bits of wParam hold the control and the next 16 its notification code: 0x0001044E
  // gives control 1102 and code 1.
  const int id = static_cast<int>(wParam & 0xFFFF);
  const std::uint32_t code = static_cast<std::uint32_t>((wParam >> 16) & 0xFFFF);
  if (id == kSpellingLanguageCombo && code == kCbnSelChange) {
    if (run->spellingChoicesEditable) EnableSpellingOptionControls(page);
    return 1;
  }
  if (code != kBnClicked) return 0;
  if (id == kOverrideDatabaseBox || id == kOwnFolderBox) {
    enableFolderControls(page, run->spellingChoicesEditable);
    return 1;
  }
  if (id == kFolderBrowse) {
    BrowseIntoEdit(page, kFolderEdit, kFolderBrowseTitle);
    return 1;
  }
  return 0;
}

void ApplySpellingPage(WindowHandle page, OptionsRun& run) {
  // Starting from a copy of the loaded options carries over whatever this page does not set.
  SpellingOptions options = run.spelling;
  // When the choices are not editable the controls show the database's options, and reading them
  // here would store those as the program's own.
  if (run.spellingChoicesEditable) options.readFromDialog(page);
  // Only bit 0 follows the box and the other bits are kept: a flag of 5 with the box clear becomes
  // 4.
  options.overrideFlag =
      (options.overrideFlag & ~1u) | (Checked(page, kOverrideDatabaseBox) ? 1 : 0);
  // The box decides, not the edit: text left in the edit while the box is clear is not stored.
  if (Checked(page, kOwnFolderBox)) {
    options.setFolder(EditUtf8(page, kFolderEdit).c_str());
  } else {
    options.setFolder(nullptr);
  }
  // Stored first, so that the window told of the change checks with the
  // new options.
  RecordWindows().storeProgramSpellingOptions(options, run.spellingChoicesEditable);
  if (run.recordWindow != 0) RecordWindows().spellingOptionsChanged(run.recordWindow);
}

}  // namespace norvane::options
