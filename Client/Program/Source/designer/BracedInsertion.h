#pragma once
// Braced items typed into an edit control: a field's name or a merge code
// in braces at the selection, the "Insert Date" dialog (template 10093)
// that composes a "*Date " item in a chosen language and format, and the
// key filter of the edit control laid over a merge block on the canvas.
//
// REQUIRES: the UI thread.

#include <cstddef>
#include <cstdint>

#include "Platform/core/Window.h"

namespace norvane::designer {

// The controls of the Insert Date dialog.
inline constexpr int kDateFormatBox = 100;
inline constexpr int kDateTodayText = 101;
inline constexpr int kDateExample = 102;
inline constexpr int kDateLanguageBox = 103;
// Room for a date item's text with its language prefix, in characters.
inline constexpr int kDateItemRoom = 41;

// Replaces edit's selection with "{" first second "}" (either may be null)
// and returns the selection after it (EM_GETSEL's form). With both empty,
// or no edit control, nothing is inserted and the combined length is
// returned.
LResult InsertBracedText(WindowHandle edit, const char16_t* first, const char16_t* second);

// The language prefix ("<1031>"; none for an English language) and the
// format box's text, cut to room - 1 characters and closed by a zero; the
// length written.
size_t BuildDateItemText(char16_t* buffer, size_t room, WindowHandle formatBox, uint32_t language);
size_t BuildDateItemTextA(char* buffer, size_t room, WindowHandle formatBox, uint32_t language);

// The dialog over target, owned by owner: 1 when an item was inserted.
intptr_t RunInsertDateDialog(WindowHandle target, WindowHandle owner);
intptr_t InsertDateDialogProc(WindowHandle dialog, uint32_t message, WParam wParam, LParam lParam);

// The procedure the canvas puts on its in-place editor: Tab does nothing,
// Escape goes to the canvas as a character, and every other character, key
// press and gain of focus first asks the canvas to keep the caret in view.
LResult InPlaceEditFilter(WindowHandle window, uint32_t message, WParam wParam, LParam lParam);
// The editor's own procedure, kept while the filter is on it.
void SetInPlaceEditPrevious(WindowProc previous);

}  // namespace norvane::designer
