/*
 * Turns an HRESULT into message text and publishes failures as the calling thread's COM error
 * information. ErrorTextOfItsOwn looks at the thread's error object when the code is
 * DISP_E_EXCEPTION, then leaves the choice to errorTextAnsi, where the first matching kind of code
 * wins. The setters hand such text to BuildErrorInfo, while ReportAutomationError prefers to
 * republish what a callee left. GetErrorInfo takes the object off the thread, so a function that
 * reads it must publish it again if a later caller is to see it. The help file path and the
 * Winsock text function are shared by the whole process.
 */
#include "Client/Program/Source/services/commands/AutomationErrors.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Client/Program/Source/services/commands/Command.h"
#include "Client/Program/Source/services/commands/ResourceTexts.h"
#include "Client/Program/Source/services/text/ErrorCodes.h"
#include "Client/Program/Source/services/text/UiStringLoaders.h"
#include "Client/Program/Source/services/text/WideString.h"
#include "Platform/com/ScopedCom.h"
#include "Platform/core/Ref.h"
#include "Platform/core/SystemError.h"

namespace norvane {

namespace {

constexpr int kTextSize = 500;
constexpr int kFormatSize = 200;
constexpr std::uint32_t kFacilityWindows = 7;
constexpr std::uint32_t kFacilityProgram = 4;

std::atomic<WinsockErrorTextFunction> g_winsockText{nullptr};
// An owned malloc block. SetProgramHelpFile frees it, so a pointer from ProgramHelpFile is good
// until the next set.
char16_t* g_helpFile = nullptr;
const char16_t kNoHelpFile[1] = {u'\0'};

// Keeps bits 16 to 28 and drops the severity bit: 0x80072746 gives 0x8007, then 7.
std::uint32_t facilityOf(HRESULT hr) { return (static_cast<std::uint32_t>(hr) >> 16) & 0x1FFF; }

bool isWinsockError(std::uint32_t code) { return code >= 10000 && code <= 11099; }

// The Winsock text of code, when the server link has installed one.
bool winsockText(std::uint32_t code, BSTR* out, std::uint32_t* helpContext) {
  // Loaded once, so the null test and the call see the same function even if another is installed
  // in between.
  const WinsockErrorTextFunction text = g_winsockText.load();
  if (text == nullptr) return false;
  *out = text(static_cast<int>(code), helpContext);
  return true;
}

// Appends the string of id, formatted with value, to text (capacity bytes).
void appendFormatted(char* text, std::size_t capacity, std::uint32_t id, std::uint32_t value) {
  char format[kFormatSize];
  LoadInstalledUiString(id, format, sizeof format);
  // The new part starts at the old terminator, so text must already be a terminated string.
  // Without room for one more character nothing is appended.
  const std::size_t used = std::strlen(text);
  if (used + 1 < capacity) FormatOneNumber(text + used, capacity - used, format, value);
}

// The message text of hr into text (kTextSize bytes); returns the help
// context. Steps 2 to 7 of the text rules (the error object's description
// is handled by the caller).
std::uint32_t errorTextAnsi(HRESULT hr, char* text, BSTR* winsock, bool* fromWinsock,
                            bool* systemOnly) {
  std::uint32_t helpContext = 0;
  // The table comes first because its codes would also match later rules: 0x80041206 has 0x1206 in
  // its low bits and would otherwise read as an internal error.
  const std::uint32_t id = LookupErrorString(hr, &helpContext);
  if (id != 0) {
    LoadInstalledUiString(id, text, kTextSize);
    return helpContext;
  }
  const std::uint32_t bits = static_cast<std::uint32_t>(hr);
  const std::uint32_t facility = facilityOf(hr);
  // The low word holds the Winsock number: 0x2746 is 10054. With no function installed the code
  // falls through to the system message below.
  if (facility == kFacilityWindows && isWinsockError(bits & 0xFFFF) &&
      winsockText(bits & 0xFFFF, winsock, &helpContext)) {
    *fromWinsock = true;
    return helpContext;
  }
  if (facility == kFacilityProgram && (bits & 0x8000) != 0) {
    // Bit 15 marks a server code and is removed to get its number: 0x8004A746 gives 0x2746, again
    // 10054, and 0x80048007 gives 7. A Winsock number without an installed function is reported as
    // a plain server error.
    const std::uint32_t n = bits & 0x7FFF;
    if (isWinsockError(n) && winsockText(n, winsock, &helpContext)) {
      *fromWinsock = true;
      return helpContext;
    }
    appendFormatted(text, kTextSize,
                    (n == 7 || n == 8) ? kTextServerErrorRebuild : kTextServerError, n);
    return 0;
  }
  // Bit 15 is clear here, as the branch above returned for the rest. 0x80041300 passes with
  // 0x1300; 0x80040000 has 0 and goes on to the system text.
  if (facility == kFacilityProgram && (bits & 0x7FFF) > 0x1000) {
    appendFormatted(text, kTextSize, kTextInternalError, bits & 0x7FFF);
    return 0;
  }
  *systemOnly = true;
  LoadInstalledUiString(kTextCommandFailed, text, kTextSize);
  const std::size_t prefix = std::strlen(text);
  char* system = text + prefix;
  const std::size_t systemLength = SystemMessageOfHresult(hr, system, kTextSize - prefix);
  if (systemLength == 0) {
    // The buffer still holds the "Command failed." prefix, and the full 32-bit code is appended to
    // it.
    appendFormatted(text, kTextSize, kTextWindowsErrorCode, bits);
    return 0;
  }
  TrimMessageEnd(text);
  const std::size_t used = std::strlen(text);
  // Needs room for the space and the terminator. A full buffer gets neither the space nor the
  // code, as appendFormatted makes the same test.
  if (used + 1 < kTextSize) {
    text[used] = ' ';
    text[used + 1] = '\0';
  }
  appendFormatted(text, kTextSize, kTextCodeInParentheses, bits);
  return 0;
}

BSTR ansiToBstr(const char* text) {
  char16_t* wide = AnsiToWideAlloc(text);
  if (wide == nullptr) return nullptr;
  BSTR result = SysAllocString(wide);
  std::free(wide);
  return result;
}

bool sameText(const char16_t* a, const char16_t* b) {
  // Null equals nothing, so an error object that hands out no help file does not match the empty
  // text ProgramHelpFile gives while none is set.
  if (a == nullptr || b == nullptr) return false;
  while (*a != 0 && *a == *b) ++a, ++b;
  return *a == *b;
}

}  // namespace

std::uint32_t LookupErrorString(HRESULT hr, std::uint32_t* helpContext) {
  // S_OK finds no row, because 0 is the end mark.
  for (const ErrorTableRow* row = kErrorTable; row->hresult != 0; ++row) {
    if (row->hresult == static_cast<std::uint32_t>(hr)) {
      if (helpContext != nullptr) *helpContext = row->helpContext;
      return row->stringId;
    }
  }
  if (helpContext != nullptr) *helpContext = 0;
  return 0;
}

std::uint32_t ErrorTextFromHresult(HRESULT hr, BSTR* out) {
  bool systemOnly = false;
  // ErrorTextOfItsOwn writes through out unchecked, so a caller that wants just the help context
  // gets a scratch BSTR, freed on return.
  if (out != nullptr) return ErrorTextOfItsOwn(hr, out, &systemOnly);
  ScopedBstr unused;
  return ErrorTextOfItsOwn(hr, unused.put(), &systemOnly);
}

std::uint32_t ErrorTextOfItsOwn(HRESULT hr, BSTR* out, bool* systemOnly) {
  *systemOnly = false;
  *out = nullptr;
  std::uint32_t helpContext = 0;
  if (hr == DISP_E_EXCEPTION) {
    Ref<IErrorInfo> info;
    if (GetErrorInfo(0, info.put()) == S_OK && info) {
      const bool described = info->GetDescription(out) == S_OK;
      ScopedBstr helpFile;
      // A help context number has meaning within one help file, so it is taken over when the
      // object names the program's own file and stays 0 otherwise.
      if (info->GetHelpFile(helpFile.put()) == S_OK &&
          sameText(helpFile.get(), ProgramHelpFile())) {
        info->GetHelpContext(reinterpret_cast<DWORD*>(&helpContext));
      }
      if (described) return helpContext;
      // Without a description, whatever the call stored is dropped along with the help context,
      // and the code's ordinary text is used.
      SysFreeString(*out);
      *out = nullptr;
      helpContext = 0;
    }
  }
  // Must start zeroed: appendFormatted finds its place with strlen, and some branches append
  // without loading a string first.
  char text[kTextSize] = {};
  bool fromWinsock = false;
  helpContext = errorTextAnsi(hr, text, out, &fromWinsock, systemOnly);
  // On the Winsock path out already owns a BSTR; converting text here would overwrite and leak it.
  if (!fromWinsock) *out = ansiToBstr(text);
  return helpContext;
}

HRESULT BuildErrorInfo(const char16_t* source, const char16_t* description,
                       std::uint32_t helpContext, IErrorInfo** out) {
  if (out != nullptr) *out = nullptr;
  Ref<ICreateErrorInfo> create;
  HRESULT hr = CreateErrorInfo(create.put());
  if (FAILED(hr)) return hr;
  create->SetSource(source);
  create->SetDescription(description);
  if (helpContext != 0) {
    create->SetHelpContext(helpContext);
    create->SetHelpFile(ProgramHelpFile());
  }
  Ref<IErrorInfo> info;
  hr = create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(info.put()));
  if (!info) return hr;
  // Either the reference moves to the caller, or SetErrorInfo takes its own and info drops this
  // one at the end of the function.
  if (out != nullptr) {
    *out = info.release();
  } else {
    SetErrorInfo(0, info.get());
  }
  return hr;
}

HRESULT SetErrorInfoFromHresult(HRESULT hr) {
  if (!FAILED(hr)) return S_FALSE;
  ScopedBstr text;
  ErrorTextFromHresult(hr, text.put());
  return BuildErrorInfo(kErrorSource, text.get(), 0, nullptr);
}

HRESULT SetErrorInfoFromCommand(Command* command) {
  if (!FAILED(command->status())) return S_FALSE;
  ScopedBstr text;
  const std::uint32_t helpContext = command->errorText(text.put());
  ScopedBstr source;
  command->source(source.put());
  return BuildErrorInfo(source.get() != nullptr ? source.get() : kErrorSource, text.get(),
                        helpContext, nullptr);
}

HRESULT ReportAutomationError(HRESULT hr) {
  if (!FAILED(hr) || hr == kHresultNotYetAvailable) return hr;
  Ref<IErrorInfo> current;
  if (GetErrorInfo(0, current.put()) != S_OK || !current) {
    // The caller's answer is hr whether or not its description could be set.
    (void)SetErrorInfoFromHresult(hr);
    return hr;
  }
  // A callee's error: published again as a copy, so that it survives the
  // return through this method.
  Ref<ICreateErrorInfo> copy;
  if (FAILED(CreateErrorInfo(copy.put()))) return hr;
  GUID guid{};
  // A field is copied when its getter answers S_OK; otherwise the copy keeps its default for that
  // field.
  if (current->GetGUID(&guid) == S_OK) copy->SetGUID(guid);
  ScopedBstr text;
  if (current->GetSource(text.put()) == S_OK) copy->SetSource(text.get());
  if (current->GetDescription(text.put()) == S_OK) copy->SetDescription(text.get());
  DWORD helpContext = 0;
  if (current->GetHelpContext(&helpContext) == S_OK) copy->SetHelpContext(helpContext);
  if (current->GetHelpFile(text.put()) == S_OK) copy->SetHelpFile(text.get());
  current.reset();
  Ref<IErrorInfo> info;
  copy->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(info.put()));
  if (info) SetErrorInfo(0, info.get());
  return hr;
}

void SetProgramHelpFile(const char16_t* path) {
  // The old block goes before path is read, so path must not be the pointer ProgramHelpFile
  // returned. A null or empty path, or a failed allocation, leaves the help file empty.
  std::free(g_helpFile);
  g_helpFile = nullptr;
  const std::size_t length = WideLength(path);
  if (length == 0) return;
  g_helpFile = static_cast<char16_t*>(std::malloc((length + 1) * sizeof(char16_t)));
  if (g_helpFile != nullptr) std::memcpy(g_helpFile, path, (length + 1) * sizeof(char16_t));
}

const char16_t* ProgramHelpFile() { return g_helpFile != nullptr ? g_helpFile : kNoHelpFile; }

void InstallWinsockErrorText(WinsockErrorTextFunction function) { g_winsockText.store(function); }

}  // namespace norvane
