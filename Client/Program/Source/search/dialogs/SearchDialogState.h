#pragma once
// What the Search menu's command handler fills before a search dialog and
// the dialogs read and change: one search dialog runs at a time.
//
// REQUIRES: the UI thread.

#include <cstdint>
#include <string>

#include "Client/Program/Source/search/SearchSpec.h"
#include "Platform/core/WindowMessages.h"

namespace norvane {
class Format;
class FormatFile;
class PerWindow;
}  // namespace norvane

namespace norvane::selection {

class BMCB;
class LFCB;
class Level;

struct SearchDialogState {
  PerWindow* perWindow = nullptr;
  WindowHandle window = 0;
  FormatFile* formatFile = nullptr;
  LFCB* database = nullptr;
  Format* format = nullptr;
  std::uint32_t commandId = 0;
  std::uint32_t verb = 0;
  int kind = 0;
  int field = 0;              // the field (or tag colour) of the command
  BMCB* scope = nullptr;      // the records searched within (one use), null all
  Level* newLevel = nullptr;  // prepared for the command (one use)
  // Whether the command's state limits it to the index and window pages.
  bool restricted = false;
  SearchSpec spec;      // its first condition is what the pages fill
  std::u16string text;  // the search text typed
  intptr_t result = 0;  // of the last dialog
};

// 1 when the user chose OK (the state's spec filled), 0 when cancelled.
using SearchDialogRunner = int (*)(SearchDialogState* state);
// Replaces the dialogs (tests); null restores the real ones.
void InstallSearchDialogRunner(SearchDialogRunner runner);

// The dialogs themselves (SearchDialog.cpp): the relational dialog for
// kind 4, the list-choice dialog for
// an index search of a multi-valued field with a list control, else the
// Search dialog with the pages the verb allows.
int RunSearchDialog(SearchDialogState* state);

}  // namespace norvane::selection
