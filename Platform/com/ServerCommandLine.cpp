/*
 * Splits a command line at spaces and tabs outside double quotes; an unclosed quote or an empty
 * first word makes it fail.
 */
#include "Platform/com/LocalServerRegistry.h"

bool SplitServerCommandLine(std::string_view commandLine, std::vector<std::string>* words) {
  words->clear();
  std::string word;
  bool inWord = false;
  bool quoted = false;
  for (char c : commandLine) {
    if (c == '"') {
      quoted = !quoted;
      // A quote alone starts a word, so "" gives an empty argument.
      inWord = true;
    } else if ((c == ' ' || c == '\t') && !quoted) {
      if (inWord) words->push_back(word);
      word.clear();
      inWord = false;
    } else {
      word += c;
      inWord = true;
    }
  }
  if (quoted) return false;
  if (inWord) words->push_back(word);
  return !words->empty() && !words->front().empty();
}
