#pragma once
// Failures as texts and as the object model's error information. Every
// failure that reaches a user or a script is an HRESULT: the program's own
// codes of facility 4 (the error table), codes of the engine or a server
// (facility 4 with bit 15 set, or status numbers as 0x80044000 + n), and
// system and Winsock codes. Error information is per thread: every function
// here works on the calling thread's error object.
//
// Texts come through the installed string loader (UiStringLoaders.h); a
// string the loader lacks reads as empty.

#include <cstdint>

#include "Components/qorv3msg/StringIds.h"
#include "Platform/com/Bstr.h"
#include "Platform/com/ErrorInfo.h"
#include "Platform/com/HResult.h"

namespace norvane {

class Command;

struct ErrorTableRow {
  std::uint32_t hresult;  // 0 ends the table
  std::uint32_t stringId;
  std::uint32_t helpContext;  // 0 for none
};
extern const ErrorTableRow kErrorTable[];

// String ids of the texts built here.
inline constexpr std::uint32_t kTextServerError = IDS_SERVER_ERROR;
inline constexpr std::uint32_t kTextInternalError = IDS_INTERNAL_ERROR;
inline constexpr std::uint32_t kTextServerErrorRebuild = IDS_SERVER_ERROR_REBUILD;
inline constexpr std::uint32_t kTextCommandFailed = IDS_COMMAND_FAILED;
inline constexpr std::uint32_t kTextWindowsErrorCode = IDS_WINDOWS_ERROR_CODE;
inline constexpr std::uint32_t kTextCodeInParentheses = IDS_CODE_IN_PARENTHESES;

// The source of every error object made here.
inline constexpr char16_t kErrorSource[] = u"Norvane";

// The string id of the first table row for hr, its help context in
// *helpContext (when not null); 0 and 0 when there is none.
std::uint32_t LookupErrorString(HRESULT hr, std::uint32_t* helpContext);

// A new BSTR with the message text of hr in *out (null when it cannot be
// made); returns the help context, 0 for none.
std::uint32_t ErrorTextFromHresult(HRESULT hr, BSTR* out);
// The same, and *systemOnly true when hr has no text of its own (the text
// is "Command failed." with the system's message or code).
std::uint32_t ErrorTextOfItsOwn(HRESULT hr, BSTR* out, bool* systemOnly);

// For a failure: an error object with source "Norvane" and the text of hr
// (no help context) becomes the thread's error information. 1 for a code
// that is no failure.
[[nodiscard]] HRESULT SetErrorInfoFromHresult(HRESULT hr);

// For a command whose status is a failure: its error text, help context
// (with the program's help file) and source (else "Norvane") become the
// thread's error information. 1 for a command that has not failed.
[[nodiscard]] HRESULT SetErrorInfoFromCommand(Command* command);

// Ends an automation method: returns hr. For a failure other than
// kHresultNotYetAvailable, keeps the error information a callee left on
// the thread (as a fresh copy), or sets the one of hr when there is none.
[[nodiscard]] HRESULT ReportAutomationError(HRESULT hr);

// Builds an error object: source, description, and when helpContext is not
// 0 the help context and the program's help file. With out null it becomes
// the thread's error information; otherwise it is handed out (one
// reference for the caller) and the thread's is left alone. Returns the
// result of obtaining IErrorInfo, or of CreateErrorInfo when that failed.
[[nodiscard]] HRESULT BuildErrorInfo(const char16_t* source, const char16_t* description,
                                     std::uint32_t helpContext, IErrorInfo** out);

// The program's help file as a wide path (never null; empty until set).
// Null clears; the text is copied.
void SetProgramHelpFile(const char16_t* path);
const char16_t* ProgramHelpFile();

// The server link's text for a Winsock error number (10000 to 11099): a
// new BSTR, its help context in *helpContext. Until one is installed such
// codes read as other system codes.
using WinsockErrorTextFunction = BSTR (*)(int error, std::uint32_t* helpContext);
void InstallWinsockErrorText(WinsockErrorTextFunction function);

}  // namespace norvane
