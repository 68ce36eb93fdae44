#pragma once
// The list-choice dialog ("Search", 28875): the entries of a field's list
// control, each clicked through neutral, wanted and excluded, become the
// search (ListChoice.h).
//
// REQUIRES: the UI thread.

#include "Client/Program/Source/search/dialogs/SearchDialogState.h"

namespace norvane::selection {

// The dialog's result for "Text search...": the Search dialog follows.
inline constexpr int kListChoiceTextSearch = 2;

// 1 OK (the state's spec filled), 0 Cancel, kListChoiceTextSearch.
int RunListChoiceDialog(SearchDialogState* state);

}  // namespace norvane::selection
