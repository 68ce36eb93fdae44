#pragma once
// The engine's command-line switches. A command line is words separated by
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

}  // namespace norvane::engine
