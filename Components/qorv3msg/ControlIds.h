#pragma once
// Identifiers of the dialog controls the resource scripts name. A control
// with a text gets the symbol <dialog>_<identifier as written here>.

#define IDOK 1
#define IDCANCEL 2

// The about box.
#define ABOUT_1 1001
#define ABOUT_NAME 1002
#define ABOUT_VERSION 1003

// The password prompts.
#define IDHELP 8
#define PASSWORD_PROFILES 101
#define PASSWORD_EDIT 102
#define PASSWORD_PROFILE_NAME 112
#define PASSWORD_PROFILE_LABEL 113
#define PASSWORD_EDIT_LABEL 114
#define PASSWORD_OTHER_PROFILES 115
#define PASSWORD_TEXT 116
#define PASSWORD_DATABASE_NAME 121
#define PASSWORD_SWATCH 122
#define PASSWORD_KEY_PROMPT 1233
