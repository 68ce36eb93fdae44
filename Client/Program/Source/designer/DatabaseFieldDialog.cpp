/*
 * Lets the user pick a field of an open database and turns the choice into text. OpenDatabases
 * gathers the candidates from the MDI child windows, and RunDatabaseFieldDialog passes them to a
 * modal dialog that works on a state object in the caller's frame. Choosing in the combo box
 * refills the field chooser, while a pick made in another record window moves the combo box
 * instead. OK stores the text in the state before the dialog ends.
 */
#include "Client/Program/Source/designer/DatabaseFieldDialog.h"

#include <strings.h>

#include "Client/Program/Source/seams/RecordWindowServices.h"
#include "Client/Program/Source/services/text/AnsiText.h"
#include "Client/Program/Source/services/windows/WindowHelpers.h"
#include "Client/Program/Source/ui/DialogCreation.h"
#include "Client/Program/Source/ui/HelpContext.h"
#include "Client/Program/Source/windows/FieldChooser.h"
#include "Platform/ui/Dialog.h"
#include "Platform/ui/Mdi.h"
#include "Platform/ui/MessageBox.h"
#include "Platform/ui/UiMessages.h"
#include "Platform/ui/UiWindow.h"

namespace norvane::designer {
namespace {

// The path without the extension "fil" or "fmt" (in any case).
std::string_view withoutDatabaseExtension(std::string_view path) {
  const size_t dot = path.rfind('.');
  const size_t slash = path.find_last_of("/\\");
  // A dot before the last slash belongs to a folder: in "/data.v1/books" the dot is at 5 and the
  // slash at 8, so the path comes back whole.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash))
    return path;
  const std::string_view extension = path.substr(dot + 1);
  // The length is tested first because a view has no terminator, and so that "file" doesn't pass
  // for "fil".
  if (extension.size() == 3 && (strncasecmp(extension.data(), "fil", 3) == 0 ||
                                strncasecmp(extension.data(), "fmt", 3) == 0))
    return path.substr(0, dot);
  return path;
}

// Lives in RunDatabaseFieldDialog for as long as the dialog runs. The list is borrowed from the
// caller, and only confirm writes the result.
struct DatabaseFieldState {
  const std::vector<OpenDatabase>* databases = nullptr;
  std::string ownPath;
  std::u16string result;
};

WindowHandle chooserOf(WindowHandle dialog) { return GetDlgItem(dialog, kDatabaseFieldChooser); }

// The chooser over the chosen database's fields.
void showDatabase(WindowHandle dialog, const DatabaseFieldState& state, int entry) {
  // Turns away the negative index of a combo box without a selection, and entry 0 of an empty
  // list.
  if (entry < 0 || static_cast<size_t>(entry) >= state.databases->size()) return;
  const OpenDatabase& database = (*state.databases)[static_cast<size_t>(entry)];
  const WindowHandle chooser = chooserOf(dialog);
  SendMessage(chooser, windows::kChooserSetSource, reinterpret_cast<WParam>(database.file), 1);
  SendMessage(chooser, windows::kChooserRefill, 1, 0);
}

// A field picked in another record window: its database becomes the
// chosen one.
void followPickedWindow(WindowHandle dialog, const DatabaseFieldState& state) {
  const auto window =
      static_cast<WindowHandle>(SendMessage(chooserOf(dialog), windows::kChooserGetWindow, 0, 0));
  for (size_t i = 0; i < state.databases->size(); ++i) {
    // Entries without a window hold 0, so an answer of 0 must not match them.
    if ((*state.databases)[i].window == window && window != 0) {
      // Setting the selection by message sends no kCbnSelChange, so showDatabase doesn't run and
      // the chooser isn't refilled over the field just picked.
      SendDlgItemMessage(dialog, kDatabaseCombo, kCbSetCurSel, i, 0);
      return;
    }
  }
}

// Builds the result from the combo box's database and the chooser's field number. False leaves the
// result untouched: no valid entry, a field number below 1, no file, or a field without a name.
bool confirm(WindowHandle dialog, DatabaseFieldState* state) {
  const int entry =
      static_cast<int>(SendDlgItemMessage(dialog, kDatabaseCombo, kCbGetCurSel, 0, 0));
  const int field =
      static_cast<int16_t>(SendMessage(chooserOf(dialog), windows::kChooserGetField, 0, 0));
  if (entry < 0 || static_cast<size_t>(entry) >= state->databases->size() || field <= 0)
    return false;
  const OpenDatabase& database = (*state->databases)[static_cast<size_t>(entry)];
  const char* name = database.file != nullptr ? database.file->getFieldName(field) : nullptr;
  if (name == nullptr || *name == '\0') return false;
  // TOWN of "/data/people/authors.fmt", seen from "/data/books.fmt", gives "TOWN people/authors";
  // a field of the own database ends in " .".
  state->result = AnsiToUtf16Text(name) + u" " +
                  AnsiToUtf16Text(RelativeDatabasePath(state->ownPath, database.file->filePath()));
  return true;
}

intptr_t databaseFieldProc(WindowHandle dialog, uint32_t message, WParam wParam, LParam lParam) {
  // Later messages don't carry the state, so it is kept here from kMsgInitDialog to kMsgDestroy.
  // Being static, it serves one open dialog at a time.
  static DatabaseFieldState* state = nullptr;
  if (message == kMsgInitDialog) {
    state = reinterpret_cast<DatabaseFieldState*>(lParam);
    const WindowHandle combo = GetDlgItem(dialog, kDatabaseCombo);
    int own = 0;
    for (size_t i = 0; i < state->databases->size(); ++i) {
      const OpenDatabase& database = (*state->databases)[i];
      SendMessage(combo, kCbAddString, 0, reinterpret_cast<LParam>(database.shown.c_str()));
      // The own database is recognised by its relative path "."; without a match the first entry
      // stays chosen.
      if (database.file != nullptr &&
          RelativeDatabasePath(state->ownPath, database.file->filePath()) == ".")
        own = static_cast<int>(i);
    }
    SendMessage(combo, kCbSetCurSel, static_cast<WParam>(own), 0);
    showDatabase(dialog, *state, own);
    return 1;
  }
  if (message == kMsgDestroy) {
    state = nullptr;
    return 0;
  }
  if (message != kMsgCommand || state == nullptr) return 0;
  const int id = static_cast<int>(LowWord(wParam));
  const uint32_t code = HighWord(wParam);
  if (id == kDatabaseCombo && code == kCbnSelChange) {
    showDatabase(dialog, *state,
                 static_cast<int>(SendDlgItemMessage(dialog, id, kCbGetCurSel, 0, 0)));
  } else if (id == kDatabaseFieldChooser && code == windows::kChooserAdoptedFormat) {
    followPickedWindow(dialog, *state);
  } else if (id == kIdOk) {
    if (confirm(dialog, state))
      EndDialog(dialog, 1);
    else
      MessageBeep(0);
  } else if (id == kIdCancel) {
    EndDialog(dialog, 0);
  } else {
    return 0;
  }
  return 1;
}

}  // namespace

std::vector<OpenDatabase> OpenDatabases() {
  std::vector<OpenDatabase> databases;
  const WindowHandle mdi = FindMdiClient(GetFrameMainWindow());
  if (mdi == 0) return databases;
  for (WindowHandle window : GetChildWindows(mdi)) {
    PerWindow* record = GetPerWindow(window);
    auto* file =
        record != nullptr ? dynamic_cast<formats::FormatFile*>(record->getFormatFile()) : nullptr;
    if (file == nullptr) continue;
    bool known = false;
    // Several windows can show one file; the first in window order stands for it.
    for (const OpenDatabase& database : databases) known = known || database.file == file;
    if (known) continue;
    std::string_view path = withoutDatabaseExtension(file->filePath());
    const size_t slash = path.find_last_of("/\\");
    if (slash != std::string_view::npos) path = path.substr(slash + 1);
    databases.push_back({window, AnsiToUtf16Text(std::string(path)), file});
  }
  return databases;
}

std::string RelativeDatabasePath(std::string_view own, std::string_view other) {
  const std::string_view ownBase = withoutDatabaseExtension(own);
  const std::string_view otherBase = withoutDatabaseExtension(other);
  if (ownBase == otherBase) return ".";
  const size_t slash = own.find_last_of("/\\");
  // With own "/data/books.fmt" the slash is at 5, so the first 6 characters, "/data/", are
  // compared. "/data/sub/authors" then leaves "sub/authors". The size test makes sure that
  // something remains after the folder.
  if (slash != std::string_view::npos && otherBase.size() > slash + 1 &&
      otherBase.substr(0, slash + 1) == own.substr(0, slash + 1))
    return std::string(otherBase.substr(slash + 1));
  return std::string(otherBase);
}

std::u16string RunDatabaseFieldDialog(WindowHandle owner, const std::string& ownPath,
                                      const std::vector<OpenDatabase>& databases) {
  DatabaseFieldState state;
  state.databases = &databases;
  state.ownPath = ownPath;
  const HelpContextScope help(kDatabaseFieldDialog);
  if (UiDialogBox(kDatabaseFieldDialog, owner, &databaseFieldProc,
                  reinterpret_cast<LParam>(&state)) != 1)
    return {};
  return state.result;
}

}  // namespace norvane::designer
