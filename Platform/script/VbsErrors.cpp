/*
 * Turns error numbers into their English text and compares script names without regard to ASCII
 * case. VbsErrorText scans one constant table that holds run-time errors as well as the
 * compilation errors the lexer reports. VbsNameKey and EqualVbsNames apply the same folding, so
 * two names are equal exactly when their keys are; a change to one has to be made in the other.
 * Nothing here keeps state.
 */
#include "Platform/script/VbsErrors.h"

namespace norvane {

namespace {

// One number and its message; text points to a string literal, so it lives as long as the program.
struct VbsErrorRow {
  int number;
  const char* text;
};

// Searched by number, so the order of the rows is free, but a repeated number would show only its
// first row. A number added to VbsErrors.h needs a row here too, or its message becomes "Unknown
// error". The file errors that VbsFileSystem.cpp returns, such as 53 and 70, get their text here.
constexpr VbsErrorRow kVbsErrorRows[] = {
    {5, "Invalid procedure call or argument"},
    {6, "Overflow"},
    {kVbsOutOfMemory, "Out of memory"},
    {9, "Subscript out of range"},
    {10, "This array is fixed or temporarily locked"},
    {11, "Division by zero"},
    {13, "Type mismatch"},
    {28, "Out of stack space"},
    {52, "Bad file name or number"},
    {53, "File not found"},
    {54, "Bad file mode"},
    {58, "File already exists"},
    {62, "Input past end of file"},
    {70, "Permission denied"},
    {76, "Path not found"},
    {91, "Object variable not set"},
    {92, "For loop not initialized"},
    {94, "Invalid use of Null"},
    {424, "Object required"},
    {429, "ActiveX component can't create object"},
    {432, "File name or class name not found during Automation operation"},
    {438, "Object doesn't support this property or method"},
    {450, "Wrong number of arguments or invalid property assignment"},
    {451, "Object not a collection"},
    {500, "Variable is undefined"},
    {501, "Illegal assignment"},
    {506, "Class not defined"},
    {kVbsSyntaxError, "Syntax error"},
    {kVbsExpectedLeftParen, "Expected '('"},
    {kVbsExpectedRightParen, "Expected ')'"},
    {kVbsExpectedIdentifier, "Expected identifier"},
    {kVbsExpectedEqual, "Expected '='"},
    {kVbsExpectedIf, "Expected 'If'"},
    {kVbsExpectedTo, "Expected 'To'"},
    {kVbsExpectedEnd, "Expected 'End'"},
    {kVbsExpectedFunction, "Expected 'Function'"},
    {kVbsExpectedSub, "Expected 'Sub'"},
    {kVbsExpectedThen, "Expected 'Then'"},
    {kVbsExpectedWend, "Expected 'Wend'"},
    {kVbsExpectedLoop, "Expected 'Loop'"},
    {kVbsExpectedNext, "Expected 'Next'"},
    {kVbsExpectedCase, "Expected 'Case'"},
    {kVbsExpectedSelect, "Expected 'Select'"},
    {kVbsExpectedExpression, "Expected expression"},
    {kVbsExpectedStatement, "Expected statement"},
    {kVbsExpectedEndOfStatement, "Expected end of statement"},
    {kVbsExpectedIntegerConstant, "Expected integer constant"},
    {kVbsExpectedWhileOrUntil, "Expected 'While' or 'Until'"},
    {kVbsExpectedWhileUntilOrEnd, "Expected 'While', 'Until' or end of statement"},
    {kVbsExpectedWith, "Expected 'With'"},
    {kVbsIdentifierTooLong, "Identifier too long"},
    {kVbsInvalidNumber, "Invalid number"},
    {kVbsInvalidCharacter, "Invalid character"},
    {kVbsUnterminatedString, "Unterminated string constant"},
    {kVbsLoopWithoutDo, "'loop' without 'do'"},
    {kVbsInvalidExit, "Invalid 'exit' statement"},
    {kVbsInvalidForVariable, "Invalid 'for' loop control variable"},
    {kVbsNameRedefined, "Name redefined"},
    {kVbsMustBeFirstStatement, "Must be first statement on the line"},
    {kVbsParenthesesCallingSub, "Cannot use parentheses when calling a Sub"},
    {kVbsExpectedLiteral, "Expected literal constant"},
    {kVbsExpectedIn, "Expected 'In'"},
    {kVbsExpectedClass, "Expected 'Class'"},
    {kVbsMustBeInsideClass, "Must be defined inside a Class"},
    {kVbsExpectedLetSetGet, "Expected Let or Set or Get in property declaration"},
    {kVbsExpectedProperty, "Expected 'Property'"},
    {kVbsUnexpectedNext, "Unexpected 'Next'"},
    {kVbsDefaultNeedsPublic, "'Default' specification must also specify 'Public'"},
};

}  // namespace

const char* VbsErrorText(int number) {
  for (const VbsErrorRow& row : kVbsErrorRows) {
    if (row.number == number) return row.text;
  }
  // Gaps in the numbering, such as 1034, end up here, so the result is never null.
  return "Unknown error";
}

std::u16string VbsNameKey(std::u16string_view name) {
  std::u16string key(name);
  for (char16_t& c : key) {
    // Only A to Z change, by adding 32 ('A' is 65, 'a' is 97). Accented letters keep their case,
    // so names that differ in the case of one stay different names.
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
  }
  return key;
}

// Compares in place without building two keys. The length check comes first, so the loop can index
// b with a's positions.
bool EqualVbsNames(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char16_t x = a[i], y = b[i];
    if (x >= u'A' && x <= u'Z') x = static_cast<char16_t>(x + 32);
    if (y >= u'A' && y <= u'Z') y = static_cast<char16_t>(y + 32);
    if (x != y) return false;
  }
  return true;
}

}  // namespace norvane
