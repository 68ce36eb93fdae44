/*
 * Compares a column heading with a field name character by character, with an optional numbered
 * ending.
 */
#include "Client/Program/Source/transfer/ImportColumns.h"

#include <cctype>

namespace norvane {

namespace {

// True when a "_" or blank at this position is followed by at least one digit and nothing else:
// "_3" passes, "_" and "_3a" do not.
bool NumberedSuffix(const std::string& heading, std::size_t at) {
  if (at >= heading.size() || (heading[at] != '_' && heading[at] != ' ')) return false;
  if (at + 1 == heading.size()) return false;
  for (std::size_t i = at + 1; i < heading.size(); ++i) {
    if (std::isdigit(static_cast<unsigned char>(heading[i])) == 0) return false;
  }
  return true;
}

}  // namespace

bool HeadingMatchesName(const std::string& heading, const std::string& name, bool lenient) {
  for (std::size_t i = 0; i < heading.size(); ++i) {
    if (i == name.size()) return lenient && NumberedSuffix(heading, i);
    const auto h = static_cast<unsigned char>(heading[i]);
    const auto n = static_cast<unsigned char>(name[i]);
    if (h == ' ') {
      if (n != '_') return false;
    } else if (std::toupper(h) != std::toupper(n)) {
      return false;
    }
  }
  // A heading that ran out early, such as "Not" for "Notes", fails here.
  return heading.size() == name.size();
}

}  // namespace norvane
