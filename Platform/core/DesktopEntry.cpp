/*
 * Writes application launchers and reads back the command line of their Exec key. Two layers of
 * encoding lie on that key: QuoteExecArgument quotes each argument, then EscapeValue escapes the
 * joined line as a string value. Reading undoes them in reverse, UnescapeValue first and SplitExec
 * second, so a change to one side needs its counterpart on the other. The file text is built whole
 * in memory and handed to ReplaceFileAtomically.
 */
#include "Platform/core/DesktopEntry.h"

#include <string_view>

#include "Platform/core/AtomicReplace.h"

namespace norvane::platform {
namespace {

constexpr std::string_view kGroupHeader = "[Desktop Entry]";
constexpr std::uint64_t kMaxEntryBytes = 64 * 1024;
constexpr mode_t kEntryMode = 0755;

// Anything outside this ASCII set forces quotes, including '%', '=' and every byte of a non-ASCII
// UTF-8 character.
bool NeedsNoQuotes(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' ||
         c == '.' || c == '_' || c == '-' || c == '+' || c == ',' || c == ':' || c == '@';
}

// The string-level escapes of a value: '\' and the control characters the
// format allows as escapes.
std::string EscapeValue(std::string_view value) {
  std::string out;
  for (char c : value) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out += c;
        break;
    }
  }
  return out;
}

std::string UnescapeValue(std::string_view value) {
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    // A lone backslash at the very end has nothing to escape and is kept.
    if (value[i] != '\\' || i + 1 == value.size()) {
      out += value[i];
      continue;
    }
    // Taking both characters at once keeps an escaped backslash from starting another escape: two
    // backslashes and an n give a backslash and an n, not a line break.
    const char next = value[++i];
    switch (next) {
      case 's':
        out += ' ';
        break;
      case 'n':
        out += '\n';
        break;
      case 't':
        out += '\t';
        break;
      case 'r':
        out += '\r';
        break;
      default:
        out += next;
        break;  // "\\" and anything else: the character itself
    }
  }
  return out;
}

// Splits an unescaped Exec value into its arguments; false for an
// unterminated quote.
bool SplitExec(std::string_view exec, std::vector<std::string>* arguments) {
  std::string current;
  // Kept apart from current so that "" still counts as an argument, though it adds no characters.
  bool inArgument = false;
  for (std::size_t i = 0; i < exec.size(); ++i) {
    const char c = exec[i];
    if (c == ' ' || c == '\t') {
      if (inArgument) arguments->push_back(std::move(current));
      // A moved-from string has unspecified content, so it is cleared before the next argument.
      current.clear();
      inArgument = false;
    } else if (c == '"') {
      // Quotes do not end an argument: a"b c"d reads as the single argument ab cd.
      inArgument = true;
      for (++i; i < exec.size() && exec[i] != '"'; ++i) {
        // '\' takes the next character as it is; "%%" is one percent sign.
        const bool pair =
            i + 1 < exec.size() && (exec[i] == '\\' || (exec[i] == '%' && exec[i + 1] == '%'));
        if (pair) ++i;
        current += exec[i];
      }
      // Reaching the end means no closing quote was met; otherwise i rests on that quote and the
      // outer loop steps past it.
      if (i == exec.size()) return false;
    } else if (c == '%' && i + 1 < exec.size()) {
      // "%%" is a percent sign; any other field code expands to nothing here.
      if (exec[++i] == '%') {
        current += '%';
        // Set for a literal percent sign only, so a %f standing alone yields no argument.
        inArgument = true;
      }
    } else {
      current += c;
      inArgument = true;
    }
  }
  if (inArgument) arguments->push_back(std::move(current));
  return true;
}

}  // namespace

std::string QuoteExecArgument(const std::string& argument) {
  // An empty argument must be written as "", or it would vanish between the separating spaces.
  bool bare = !argument.empty();
  for (char c : argument) bare = bare && NeedsNoQuotes(c);
  std::string out;
  if (!bare) out += '"';
  for (char c : argument) {
    if (c == '%') {
      out += "%%";
      continue;
    }
    // For example, $HOME becomes "\$HOME" here, and EscapeValue later doubles that backslash in
    // the file.
    if (!bare && (c == '"' || c == '`' || c == '$' || c == '\\')) out += '\\';
    out += c;
  }
  if (!bare) out += '"';
  return out;
}

int WriteApplicationEntry(const std::string& path, const std::string& name,
                          const std::vector<std::string>& arguments) {
  return WriteApplicationEntry(path, ApplicationEntry{name, arguments, {}, {}, false});
}

int WriteApplicationEntry(const std::string& path, const ApplicationEntry& entry) {
  std::string exec;
  for (const std::string& argument : entry.arguments) {
    // Even an empty argument adds two quotes, so exec is empty only before the first one.
    if (!exec.empty()) exec += ' ';
    exec += QuoteExecArgument(argument);
  }
  // Appended without quoting, which would double its percent sign and turn the code into plain
  // text.
  if (!entry.fieldCode.empty()) exec += " " + entry.fieldCode;
  std::string text(kGroupHeader);
  // Escaping turns a line break in the name into \n, so it cannot begin a new line of the entry.
  text += "\nType=Application\nVersion=1.0\nName=" + EscapeValue(entry.name) +
          "\nExec=" + EscapeValue(exec) + "\nTerminal=false\n";
  if (!entry.mimeTypes.empty()) {
    text += "MimeType=";
    for (const std::string& type : entry.mimeTypes) text += EscapeValue(type) + ";";
    text += "\n";
  }
  if (entry.noDisplay) text += "NoDisplay=true\n";
  return ReplaceFileAtomically(path, text, kEntryMode);
}

bool ReadApplicationEntryExec(const std::string& path, std::vector<std::string>* arguments) {
  // After a false return the list may still hold arguments split off before an unclosed quote, so
  // callers must go by the result.
  arguments->clear();
  std::string bytes;
  FileVersion identity;
  if (ReadWholeFile(path, kMaxEntryBytes, &bytes, &identity) != 0) return false;
  std::string_view rest(bytes);
  bool inGroup = false;
  bool sawGroup = false;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    // A last line without a line break is still handled: it takes all of rest, which then becomes
    // empty and ends the loop.
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;
    if (line.front() == '[') {
      inGroup = line == kGroupHeader;
      // The first group of a desktop entry must be [Desktop Entry].
      if (!sawGroup && !inGroup) return false;
      sawGroup = true;
      continue;
    }
    // A key ahead of any group header also means this is not a desktop entry.
    if (!sawGroup) return false;
    // Other groups, such as desktop actions, can have an Exec of their own that must not be taken
    // for the main one.
    if (!inGroup) continue;
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    std::string_view key = line.substr(0, equals);
    while (!key.empty() && key.back() == ' ') key.remove_suffix(1);
    if (key != "Exec") continue;
    std::string_view value = line.substr(equals + 1);
    while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    // The first Exec of the group decides the result; an Exec that leaves no arguments, being
    // empty or only a field code, counts as failure.
    return SplitExec(UnescapeValue(value), arguments) && !arguments->empty();
  }
  return false;
}

}  // namespace norvane::platform
