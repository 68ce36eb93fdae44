#pragma once
// The rules a field's name and letter follow: the names of the format
// file's fields (2 to 63 digits, capital letters and underscores), the
// filter put on the edits that take them, the default name of a new field,
// the letters A-Z and a-z that stand for the field numbers 1 to 52, and
// the description a new field takes from its caption.
//
// REQUIRES: the UI thread (the editor's lists).

#include <cstdint>
#include <string>

#include "Client/Program/Source/designer/FormatEditor.h"

namespace norvane::designer {

inline constexpr int kMaxFieldNameLength = 63;
// The editor has left compatibility with the older programs behind: new
// fields need no letter.
inline constexpr uint32_t kEditorCompatibilityCancelled = 0x10000;

// The field definitions may change: the native format, edited or new.
bool IsFullDefinitionMode(const FormatEditor* editor);

bool IsValidFieldName(const char* name);

// What a character typed into a name edit becomes: a blank "_", a-z their
// capitals, punctuation and characters past 127 refused (0, with a beep by
// the caller); digits, capitals, "_" and control characters pass.
char16_t FieldNameCharFilter(char16_t typed);

// 1-26 for "A"-"Z", 27-52 for "a"-"z", 0 for anything else.
int FieldLetterNumber(char16_t letter);
// The letter of a field number: "@" and "A"-"Z" for 0 to 26, "a"-"z" for 27
// to 52, empty for any other.
std::u16string FieldLetterText(int number);

// Whether a field object other than except (live or deleted) has name,
// compared without regard to case.
bool FieldNameInUse(const FormatEditor* editor, const char* name, const FEDObject* except);
// The first of NONAME1 ... NONAME9999 that no other field uses; empty when
// all are taken.
std::string DefaultFieldName(const FormatEditor* editor, const FEDObject* except);

// A new field's description made from its caption: the caption without
// its trailing blanks, hyphens and colons.
std::u16string DescriptionFromCaption(const char16_t* caption);

}  // namespace norvane::designer
