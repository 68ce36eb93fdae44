/*
 * Holds the naming rules as functions that keep no state; those that depend on other fields walk
 * the editor's object list on each call. FieldNameCharFilter shapes single characters as they are
 * typed, and IsValidFieldName judges the finished name, including its length. DefaultFieldName
 * tries its candidates through FieldNameInUse, so both share one idea of a taken name.
 */
#include "Client/Program/Source/designer/FieldNames.h"

#include <cstdio>
#include <cstring>

#include "Client/Program/Source/designer/ObjectKinds.h"
#include "Platform/core/AsciiCase.h"

namespace norvane::designer {

bool IsFullDefinitionMode(const FormatEditor* editor) {
  return editor->formatName.empty() &&
         (editor->mode == EditMode::kEdit || editor->mode == EditMode::kNewFormat);
}

bool IsValidFieldName(const char* name) {
  if (name == nullptr) return false;
  const size_t length = std::strlen(name);
  if (length < 2 || length > kMaxFieldNameLength) return false;
  for (size_t i = 0; i < length; ++i) {
    const char c = name[i];
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || c == '_')) return false;
  }
  return true;
}

char16_t FieldNameCharFilter(char16_t typed) {
  if (typed == u' ') return u'_';
  if (typed >= u'a' && typed <= u'z') return static_cast<char16_t>(typed - u'a' + u'A');
  // The gaps between the ranges are the digits (48-57), the capitals (65-90) and the underscore
  // (95). Codes below 32 pass, so Backspace still works in the edit.
  if ((typed >= 33 && typed <= 47) || (typed >= 58 && typed <= 64) ||
      (typed >= 91 && typed <= 94) || typed == 96 || typed >= 123)
    return 0;
  return typed;
}

int FieldLetterNumber(char16_t letter) {
  if (letter >= u'A' && letter <= u'Z') return letter - u'A' + 1;
  if (letter >= u'a' && letter <= u'z') return letter - u'a' + 27;
  return 0;
}

std::u16string FieldLetterText(int number) {
  // 64 + 1 is 65, "A". The small letters need 70 instead, as six codes lie between "Z" and "a": 70
  // + 27 is 97, "a".
  if (number >= 0 && number <= 26) return std::u16string(1, static_cast<char16_t>(64 + number));
  if (number >= 27 && number <= 52) return std::u16string(1, static_cast<char16_t>(70 + number));
  return std::u16string();
}

bool FieldNameInUse(const FormatEditor* editor, const char* name, const FEDObject* except) {
  for (const FEDObject* o = editor->objects; o != nullptr; o = o->next) {
    // The kind has to be tested before the cast below, as the list mixes all kinds of objects.
    if (o == except || o->kind() != kKindField) continue;
    const char* other = static_cast<const FEDField*>(o)->name;
    if (other != nullptr && EqualsIgnoringAsciiCase(other, name)) return true;
  }
  return false;
}

std::string DefaultFieldName(const FormatEditor* editor, const FEDObject* except) {
  char name[16];
  for (unsigned number = 1; number <= 9999; ++number) {
    std::snprintf(name, sizeof name, "NONAME%u", number);
    if (!FieldNameInUse(editor, name, except)) return name;
  }
  return std::string();
}

std::u16string DescriptionFromCaption(const char16_t* caption) {
  std::u16string description = caption != nullptr ? caption : u"";
  // The marks go in any mixture and order: "Name:  -" loses the hyphen, two blanks and the colon.
  while (!description.empty() &&
         (description.back() == u' ' || description.back() == u'-' || description.back() == u':'))
    description.pop_back();
  return description;
}

}  // namespace norvane::designer
