#pragma once
// The relational search dialog (10064): this window's records searched for
// the terms of a field of another window's current record.
//
// REQUIRES: the UI thread.

namespace norvane::selection {

struct SearchDialogState;

// 1 when the user chose OK (the state's spec holds the relational
// condition, the other window and field and the option word), 0 when
// cancelled.
int RunRelationalDialog(SearchDialogState* state);

// Tests: the ini value RelationalMatchEmptyField is read again.
void ForgetRelationalMatchEmptySetting();

}  // namespace norvane::selection
