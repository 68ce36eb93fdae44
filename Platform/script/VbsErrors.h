#pragma once
// The language's numbered errors. A compilation error is 1001 and above, a
// run-time error below; as a status each is an HRESULT of facility 10
// (FACILITY_CONTROL, the script engines' own): 0x800A0000 | number.

#include <cstdint>
#include <string>

#include "Platform/script/VbsSyntax.h"

namespace norvane {

inline constexpr int kVbsOutOfMemory = 7;
inline constexpr int kVbsSyntaxError = 1002;
inline constexpr int kVbsExpectedLeftParen = 1005;
inline constexpr int kVbsExpectedRightParen = 1006;
inline constexpr int kVbsExpectedIdentifier = 1010;
inline constexpr int kVbsExpectedEqual = 1011;
inline constexpr int kVbsExpectedIf = 1012;
inline constexpr int kVbsExpectedTo = 1013;
inline constexpr int kVbsExpectedEnd = 1014;
inline constexpr int kVbsExpectedFunction = 1015;
inline constexpr int kVbsExpectedSub = 1016;
inline constexpr int kVbsExpectedThen = 1017;
inline constexpr int kVbsExpectedWend = 1018;
inline constexpr int kVbsExpectedLoop = 1019;
inline constexpr int kVbsExpectedNext = 1020;
inline constexpr int kVbsExpectedCase = 1021;
inline constexpr int kVbsExpectedSelect = 1022;
inline constexpr int kVbsExpectedExpression = 1023;
inline constexpr int kVbsExpectedStatement = 1024;
inline constexpr int kVbsExpectedEndOfStatement = 1025;
inline constexpr int kVbsExpectedIntegerConstant = 1026;
inline constexpr int kVbsExpectedWhileOrUntil = 1027;
inline constexpr int kVbsExpectedWhileUntilOrEnd = 1028;
inline constexpr int kVbsExpectedWith = 1029;
inline constexpr int kVbsIdentifierTooLong = 1030;
inline constexpr int kVbsInvalidNumber = 1031;
inline constexpr int kVbsInvalidCharacter = 1032;
inline constexpr int kVbsUnterminatedString = 1033;
inline constexpr int kVbsLoopWithoutDo = 1038;
inline constexpr int kVbsInvalidExit = 1039;
inline constexpr int kVbsInvalidForVariable = 1040;
inline constexpr int kVbsNameRedefined = 1041;
inline constexpr int kVbsMustBeFirstStatement = 1042;
inline constexpr int kVbsParenthesesCallingSub = 1044;
inline constexpr int kVbsExpectedLiteral = 1045;
inline constexpr int kVbsExpectedIn = 1046;
inline constexpr int kVbsExpectedClass = 1047;
inline constexpr int kVbsMustBeInsideClass = 1048;
inline constexpr int kVbsExpectedLetSetGet = 1049;
inline constexpr int kVbsExpectedProperty = 1050;
inline constexpr int kVbsUnexpectedNext = 1055;
inline constexpr int kVbsDefaultNeedsPublic = 1057;

inline constexpr std::int32_t VbsErrorCode(int number) {
  return static_cast<std::int32_t>(0x800A0000u | static_cast<std::uint32_t>(number & 0xFFFF));
}

// The source a run-time error names.
inline constexpr char16_t kVbsRuntimeErrorSource[] = u"Microsoft VBScript runtime error";

// The English text of a numbered error ("Syntax error"); "Unknown error"
// for a number without one.
const char* VbsErrorText(int number);

// An error with the place it was found.
struct VbsError {
  int number = 0;
  VbsPosition position;
  std::int32_t code() const { return VbsErrorCode(number); }
  std::string text() const { return VbsErrorText(number); }
};

}  // namespace norvane
