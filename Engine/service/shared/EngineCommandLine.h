#pragma once
// The command-line switches of the engine and the client. A command line is words separated by
// blanks; a double quote starts or ends a stretch in which blanks do not
// separate, and the quotes stay part of the word. A switch is a word that
// begins with '-' or '/', named by the rest of the word without regard to
// case; so a word that begins with a quote is never a switch.

#include <cstddef>
#include <string>
#include <string_view>

namespace norvane::engine {

// The next word at or after *position (the position moves past it); empty
// at the end of the line.
std::string_view CmdLineNextToken(std::string_view commandLine, size_t* position);

// True when the line holds the switch `name` (without its '-' or '/').
bool CmdLineHasSwitch(std::string_view commandLine, std::string_view name);

enum class RegistrationSwitch { kNone, kRegister, kUnregister };

// The first of "regserver" and "unregserver" on the line.
RegistrationSwitch FirstRegistrationSwitch(std::string_view commandLine);

// True when COM started the program ("automation" or "embedding").
bool StartedByCom(std::string_view commandLine);

// The command line of a program started with these arguments (argv without
// the program): words joined by blanks, and a word that holds a blank or a
// tab, or is empty, in double quotes, so it stays one word that is no switch.
std::string CommandLineFromArguments(int argc, const char* const* argv);

// A command line read word by word from its start, as often as its readers
// like: one instance per program, made empty at start and given the line
// once. Words it hands out stay valid until the next assign. A reader may
// keep one text of its own making in the line's buffer (keepText), valid
// until the next keepText.
class CommandLine {
 public:
  void assign(std::string text);
  const std::string& text() const { return text_; }

  // Back to the first word.
  void reset() { position_ = 0; }
  // The next word (quotes kept); empty when only blanks are left.
  std::string_view nextToken() { return CmdLineNextToken(text_, &position_); }
  // A copy of text in the line's own buffer.
  const std::string& keepText(std::string_view text);

  // Each of these resets first. 'I' for regserver, 'U' for unregserver
  // (whichever comes first), 0 for none.
  char registrationSwitch();
  bool hasAutomation();
  bool hasEmbedding();

 private:
  std::string text_;
  size_t position_ = 0;
  std::string kept_;
};

}  // namespace norvane::engine
