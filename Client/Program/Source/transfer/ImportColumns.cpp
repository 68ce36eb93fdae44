#include "Client/Program/Source/transfer/ImportColumns.h"

#include <cctype>

namespace norvane {

bool HeadingMatchesName(const std::string& heading, const std::string& name) {
  if (heading.size() != name.size()) return false;
  for (std::size_t i = 0; i < heading.size(); ++i) {
    const auto h = static_cast<unsigned char>(heading[i]);
    const auto n = static_cast<unsigned char>(name[i]);
    if (h == ' ') {
      if (n != '_') return false;
    } else if (std::toupper(h) != std::toupper(n)) {
      return false;
    }
  }
  return true;
}

}  // namespace norvane
