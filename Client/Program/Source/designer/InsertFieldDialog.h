#pragma once
// The Insert Field command and the "Insert a field" dialog (template
// 10067): a field the format does not show yet, or a new one, placed on
// the canvas; in in-place mode a field to refer to in a merge text.
//
// REQUIRES: the UI thread; one dialog at a time (it is modal).

#include <cstdint>
#include <string>

#include "Platform/ui/UiWindow.h"

namespace norvane::designer {

struct FormatEditor;
class FEDField;

inline constexpr uint32_t kInsertFieldDialog = 10067;
inline constexpr int kInsertFieldList = 400;

// The dialog's answer: a field, the special entry (a new field, or in
// in-place mode the extra text), or nothing.
struct InsertFieldChoice {
  FEDField* field = nullptr;
  bool special = false;
};

// What the dialog's creation passes (lParam).
struct InsertFieldRequest {
  FormatEditor* editor = nullptr;
  bool inPlace = false;
  InsertFieldChoice* choice = nullptr;
};
std::intptr_t InsertFieldDialogProc(WindowHandle dialog, std::uint32_t message, WParam wParam,
                                    LParam lParam);
// 1 when a choice was confirmed.
int RunInsertFieldDialog(FormatEditor* editor, bool inPlace, WindowHandle owner,
                         InsertFieldChoice* choice);

// Insert Field (1161, 1182): with force (a merge block current) or a field
// the format does not show, the dialog; else a new field where one can be
// made, or nothing. The choice goes to the canvas as its place-field
// message.
void InsertFieldCommand(FormatEditor* editor, bool force);

// The name of the field chosen in in-place mode: "**" for the extra text,
// empty for none.
std::string ChooseFieldName(FormatEditor* editor, WindowHandle owner);

}  // namespace norvane::designer
