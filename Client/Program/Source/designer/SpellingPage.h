#pragma once
// The Spelling page of the format's sheet, for the native format only:
// the placed fields whose dubious spellings are highlighted (and the extra
// text, last, when the database has a usable one), chosen by selection and
// shown with check marks; the main dictionary, the words to ignore and the
// user dictionary of the format file. Nothing is taken before the sheet is
// confirmed.
//
// REQUIRES: the UI thread; one page at a time.

#include <cstdint>

#include "Client/Program/Source/designer/FormatEditor.h"
#include "Platform/core/WindowMessages.h"

namespace norvane::designer {

class FEDField;

inline constexpr uint32_t kSpellingPage = 28906;
inline constexpr int kSpellingFieldList = 1279;
inline constexpr int kSpellingUserDictionaryCombo = 1344;
// The user dictionary a format file chooses: bits 2-3 of its option word.
inline constexpr uint32_t kUserDictionaryMask = 0xC;
inline constexpr uint32_t kUserDictionaryThisDatabase = 0x4;
inline constexpr uint32_t kUserDictionaryRelated = 0x8;
// flags2: the extra text's spelling is checked.
inline constexpr uint16_t kExtraTextSpellChecked = 0x20;

void BeginSpellingPage(FormatEditor* editor);
void EndSpellingPage();

intptr_t SpellingPageProc(WindowHandle page, uint32_t message, WParam wParam, LParam lParam);

// The sheet's OK: each entry's selection becomes its field's highlight
// bit (the extra text's flags2 bit), the option controls the editor's
// spelling settings.
void ApplySpellingPage(WindowHandle page, FormatEditor* editor);

// The field of the list's entry at index; null for the extra text or none.
FEDField* FieldOfSpellingEntry(WindowHandle page, int index);

}  // namespace norvane::designer
