#pragma once
// The translatable dialogs with the string identifiers of their texts, in
// table order. Generated at build time from the resource library's headers
// and scripts (ui-symbols), with the symbol table, so the two cannot drift:
// the identifiers of a dialog's texts are consecutive, its caption first,
// then its controls with a text in template order.

#include <cstddef>
#include <cstdint>

namespace norvane {

// Control 0 stands for the dialog's caption; a list ends with text 0.
struct DialogControlText {
  std::uint16_t control;
  std::uint16_t text;
};

struct DialogTableRowData {
  std::uint32_t dialogId;
  const char* name;  // the dialog's symbol, IDDLG_...
  const DialogControlText* controls;
};

extern const DialogTableRowData kDialogTableData[];
extern const std::size_t kDialogTableCount;

}  // namespace norvane
