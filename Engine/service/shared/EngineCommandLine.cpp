/*
 * Splits a command line into words and looks for switches among them. CmdLineNextToken does all
 * the splitting; the searches call it with a position of their own until it returns an empty word,
 * and CommandLineFromArguments writes a line that it splits back into the same words. CommandLine
 * adds a stored text and a reading position to these functions.
 */
#include "Engine/service/shared/EngineCommandLine.h"

#include <strings.h>

#include <utility>

namespace norvane::engine {
namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// The length test comes first, so word[0] is not read from an empty word and a longer word such as
// "-regserverx" does not match. The comparison is given a length because a string_view need not
// end in a zero byte.
bool switchIs(std::string_view word, std::string_view name) {
  if (word.size() != name.size() + 1 || (word[0] != '-' && word[0] != '/')) return false;
  return ::strncasecmp(word.data() + 1, name.data(), name.size()) == 0;
}

}  // namespace

std::string_view CmdLineNextToken(std::string_view commandLine, size_t* position) {
  size_t at = *position;
  while (at < commandLine.size() && isBlank(commandLine[at])) ++at;
  const size_t start = at;
  bool quoted = false;
  // A quote that is never closed keeps blanks inside the word up to the end of the line.
  while (at < commandLine.size() && (quoted || !isBlank(commandLine[at]))) {
    if (commandLine[at] == '"') quoted = !quoted;
    ++at;
  }
  *position = at;
  // The result is a view into commandLine and lives no longer than its text. It is empty only at
  // the end of the line, since an empty quoted argument still yields its two quotes; the callers'
  // loops rely on this.
  return commandLine.substr(start, at - start);
}

bool CmdLineHasSwitch(std::string_view commandLine, std::string_view name) {
  size_t position = 0;
  for (std::string_view word = CmdLineNextToken(commandLine, &position); !word.empty();
       word = CmdLineNextToken(commandLine, &position)) {
    if (switchIs(word, name)) return true;
  }
  return false;
}

RegistrationSwitch FirstRegistrationSwitch(std::string_view commandLine) {
  size_t position = 0;
  for (std::string_view word = CmdLineNextToken(commandLine, &position); !word.empty();
       word = CmdLineNextToken(commandLine, &position)) {
    if (switchIs(word, "regserver")) return RegistrationSwitch::kRegister;
    if (switchIs(word, "unregserver")) return RegistrationSwitch::kUnregister;
  }
  return RegistrationSwitch::kNone;
}

bool StartedByCom(std::string_view commandLine) {
  return CmdLineHasSwitch(commandLine, "automation") || CmdLineHasSwitch(commandLine, "embedding");
}

std::string CommandLineFromArguments(int argc, const char* const* argv) {
  std::string line;
  for (int i = 0; i < argc; ++i) {
    const std::string_view word = argv[i];
    // An empty argument adds two quotes, so the line is empty only before the first word.
    if (!line.empty()) line += ' ';
    const bool needsQuotes = word.empty() || word.find_first_of(" \t") != std::string_view::npos;
    if (needsQuotes) line += '"';
    line += word;
    if (needsQuotes) line += '"';
  }
  return line;
}

void CommandLine::assign(std::string text) {
  text_ = std::move(text);
  position_ = 0;
}

const std::string& CommandLine::keepText(std::string_view text) {
  kept_.assign(text);
  return kept_;
}

char CommandLine::registrationSwitch() {
  // The search keeps its own position; the reset makes the next nextToken start at the first word
  // again.
  reset();
  switch (FirstRegistrationSwitch(text_)) {
    case RegistrationSwitch::kRegister:
      return 'I';
    case RegistrationSwitch::kUnregister:
      return 'U';
    case RegistrationSwitch::kNone:
      break;
  }
  return 0;
}

bool CommandLine::hasAutomation() {
  reset();
  return CmdLineHasSwitch(text_, "automation");
}

bool CommandLine::hasEmbedding() {
  reset();
  return CmdLineHasSwitch(text_, "embedding");
}

}  // namespace norvane::engine
