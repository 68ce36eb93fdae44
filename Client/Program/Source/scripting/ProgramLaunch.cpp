/*
 * Starts what a macro names by trying three ways in turn. RunOrLaunchProgram expands environment
 * variables, then starts the text as a program if FindProgram knows it, then asks the desktop's
 * opener on the UI thread, and last looks for a registered command for the address's scheme. The
 * first and last way meet in StartWords, which starts the process and, if asked, polls until it
 * ends or the macro is interrupted. Results travel as HRESULTs, and the exit code is filled only
 * by a program that was waited for.
 */
#include "Client/Program/Source/scripting/ProgramLaunch.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "Client/Program/Source/scripting/ScriptThreads.h"
#include "Client/Program/Source/scripting/UiThreadCall.h"
#include "Client/Program/Source/services/diagnostics/TraceLog.h"
#include "Client/Program/Source/services/text/ErrorCodes.h"
#include "Client/Program/Source/services/text/SharedFunctions.h"
#include "Platform/core/Event.h"
#include "Platform/core/ProgramStart.h"
#include "Platform/core/Registry.h"
#include "Platform/core/Utf16Text.h"
#include "Platform/ui/ShellOpen.h"

namespace norvane::scripting {

namespace {

constexpr HRESULT kHresultFileNotFound = hresultFrom(0x80070002u);
constexpr HRESULT kHresultNoAssociation = hresultFrom(0x80070483u);
// How often a waiting Run looks whether its program has ended.
constexpr std::uint32_t kProgramPollMilliseconds = 20;

// The low 16 bits of the registry's code become the low half of the HRESULT, so a result of 2
// becomes 0x80070002.
HRESULT FromRegistryResult(registry::Result result) {
  return hresultFrom(0x80070000u | (static_cast<std::uint32_t>(result) & 0xFFFFu));
}

// The show states of options & 3: normal, maximised, minimised, hidden.
int ShowCommandOf(std::int32_t options) {
  constexpr int kShowCommands[] = {1, 3, 2, 0};
  // The mask keeps the index within 0 to 3 whatever the macro passed: options 7 gives index 3,
  // hidden.
  return kShowCommands[options & 3];
}

// The words of a command line, quotes removed.
std::vector<std::string> CommandWords(std::u16string_view line) {
  std::u16string buffer(line);
  std::vector<std::string> words;
  char16_t* at = buffer.data();
  while (at != nullptr && *at != u'\0') {
    while (*at != u'\0' && *at <= u' ') ++at;
    if (*at == u'\0') break;
    char16_t* token = at;
    // The buffer is a writable copy because the tokenizer takes a mutable pointer; the word is
    // read only after that call has worked on it.
    at = NextCommandLineToken(token);
    words.push_back(Utf16ToUtf8(token));
  }
  return words;
}

// The first word must resolve to a program file, and the path found replaces it, which is why the
// start itself needs no path search. exitCode may be null and is written only when the program has
// ended.
HRESULT StartWords(const std::vector<std::string>& words, bool wait, std::int32_t* exitCode) {
  if (words.empty()) return kHresultFileNotFound;
  ProgramStartOptions options;
  options.searchPath = false;
  std::vector<std::string> resolved = words;
  resolved[0] = FindProgram(words[0]);
  if (resolved[0].empty()) return kHresultFileNotFound;
  const pid_t pid = StartProgram(resolved, options);
  if (pid == 0) return kHresultFileNotFound;
  if (!wait) {
    LetProgramRun(pid);
    return S_OK;
  }
  // Nothing sets this event, so a wait on it ends by the time limit or by the macro's interrupt.
  platform::Event never(platform::Event::Reset::kManual, false);
  for (;;) {
    int code = 0;
    if (ProgramHasEnded(pid, &code)) {
      if (exitCode != nullptr) *exitCode = code;
      return S_OK;
    }
    if (WaitOrInterrupt(&never, kProgramPollMilliseconds) == kHresultCancelled) {
      // An interrupted wait gives up the process without ending it.
      LetProgramRun(pid);
      return kHresultCancelled;
    }
  }
}

// The command our HKEY_CLASSES_ROOT registers for the scheme of text,
// started with text as its argument. S_FALSE when text is no address or
// has parameters.
HRESULT StartByUrlProtocol(std::u16string_view text, std::u16string_view parameters, bool wait,
                           std::int32_t* exitCode) {
  // For "tstscheme:abc" the colon is at 9 and the scheme is "tstscheme". A colon at 0 would leave
  // an empty scheme, so such a text is no address.
  const std::size_t colon = text.find(u':');
  if (!parameters.empty() || colon == std::u16string_view::npos || colon == 0) return S_FALSE;
  const std::string scheme = Utf16ToUtf8(text.substr(0, colon));
  // A backslash would make the scheme name a deeper key, so the lookup is kept to direct children
  // of the classes root.
  if (scheme.find('\\') != std::string::npos) return kHresultFileNotFound;
  registry::Key key = 0;
  if (registry::Result opened = registry::OpenKey(registry::kClassesRoot, scheme, &key);
      opened != registry::kSuccess) {
    return FromRegistryResult(opened);
  }
  std::uint32_t type = 0;
  std::uint32_t size = 0;
  // No buffer is passed: only the presence of the value counts, not its data.
  registry::Result result = registry::QueryValue(key, "URL Protocol", &type, nullptr, &size);
  std::u16string command;
  if (result == registry::kSuccess) {
    result = registry::ReadStringW(key, "shell\\open\\command", u"", &command);
  }
  registry::CloseKey(key);
  if (result != registry::kSuccess) return FromRegistryResult(result);
  const std::u16string argument(text);
  std::u16string line = command;
  // The argument is inserted in place, so the line first grows by the argument's length and 8
  // characters. An insertion that fails is reported as E_OUTOFMEMORY.
  line.resize(command.size() + argument.size() + 8, u'\0');
  if (!InsertArgumentIntoCommand(line.data(), line.size(), argument.c_str())) return E_OUTOFMEMORY;
  // The zeros left over from the enlargement are cut off before the line is split into words.
  line.resize(std::char_traits<char16_t>::length(line.c_str()));
  return StartWords(CommandWords(line), wait, exitCode);
}

}  // namespace

// Looks at one pair of '%' at a time. With NAME set to "value", "50% %NAME%" first tries the name
// " " between 2 and 4, keeps "50% ", goes on at the second '%' and ends as "50% value".
std::u16string ExpandEnvironmentText(std::u16string_view text) {
  std::u16string expanded;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t open = text.find(u'%', at);
    const std::size_t close = open == std::u16string_view::npos ? open : text.find(u'%', open + 1);
    // Without a closing '%' the rest is copied unchanged after the loop, as in "100%".
    if (close == std::u16string_view::npos) break;
    expanded.append(text.substr(at, open - at));
    std::string value;
    if (close > open + 1 &&
        EnvironmentValue(Utf16ToUtf8(text.substr(open + 1, close - open - 1)), &value)) {
      expanded += Utf8ToUtf16(value);
      at = close + 1;
    } else {
      // Not a variable: the first '%' stays, the second may open one.
      expanded.append(text.substr(open, close - open));
      at = close;
    }
  }
  expanded.append(text.substr(std::min(at, text.size())));
  return expanded;
}

HRESULT RunOrLaunchProgram(std::u16string_view text, std::u16string_view parameters,
                           std::int32_t options, bool wait, std::int32_t* exitCode) {
  // Cleared first, so every failure and every start without a wait leaves 0 there.
  if (exitCode != nullptr) *exitCode = 0;
  const std::u16string target = ExpandEnvironmentText(text);
  const std::string program = Utf16ToUtf8(target);
  if (!FindProgram(program).empty()) {
    std::vector<std::string> words = CommandWords(parameters);
    words.insert(words.begin(), program);
    return StartWords(words, wait, exitCode);
  }
  // The desktop's opener belongs to the UI thread.
  auto opened = std::make_shared<intptr_t>(0);
  // The closure owns copies of the texts and shares the result cell, so it refers to nothing on
  // this function's stack.
  const HRESULT called = CallOnUiThread(
      [opened, program, arguments = Utf16ToUtf8(parameters), show = ShowCommandOf(options)] {
        *opened = ShellExecute(WindowHandle{}, "open", program.c_str(),
                               arguments.empty() ? nullptr : arguments.c_str(), nullptr, show);
      });
  if (called != S_OK) return called;
  TraceLog(1, 0, "ShellExecuteW(%s) %s", program.c_str(), *opened > 32 ? "OK" : "ERROR");
  // Values above 32 mean success, as in ShellExecute. The opener gives no process to wait for, so
  // wait has no effect here.
  if (*opened > 32) return S_OK;
  const HRESULT failed = *opened == 2 ? kHresultFileNotFound : kHresultNoAssociation;
  TraceLog(1, 0, "ShellExecuteW failed: code = %X", static_cast<unsigned>(failed));
  const HRESULT second = StartByUrlProtocol(target, parameters, wait, exitCode);
  TraceLog(1, 0, "%s_RunOrLaunch returned %X", "URL", static_cast<unsigned>(second));
  // What the opener reported is what the caller sees; an S_FALSE or a registry error from the
  // second attempt only goes to the trace.
  return second == S_OK ? S_OK : failed;
}

}  // namespace norvane::scripting
