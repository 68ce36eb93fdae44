#pragma once
// Identifiers of the dialog controls the resource scripts name. A control
// with a text gets the symbol <dialog>_<identifier as written here>.

#define IDOK 1
#define IDCANCEL 2

// The about box.
#define ABOUT_1 1001
#define ABOUT_NAME 1002
#define ABOUT_VERSION 1003
