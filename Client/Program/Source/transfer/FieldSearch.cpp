/*
 * Tries each candidate field against the heading with HeadingMatchesName, strict pass first, and
 * returns the number of the first that matches.
 */
#include "Client/Program/Source/transfer/FieldSearch.h"

#include "Client/Program/Source/seams/FormatObjects.h"
#include "Client/Program/Source/transfer/ImportColumns.h"

namespace norvane {

std::uint16_t FindFieldForHeading(FormatFile* formatFile, const std::string& heading,
                                  const std::uint16_t* fields, int count) {
  if (formatFile == nullptr || heading.empty() || fields == nullptr) return kNoFieldFound;
  // A strict match late in the list must beat a lenient one early in it, so the whole list is
  // walked once per mode.
  for (const bool lenient : {false, true}) {
    for (int i = 0; i < count; ++i) {
      const char* name = formatFile->getFieldName(fields[i]);
      if (name == nullptr || *name == '\0') continue;
      const bool matches = name[0] == '*' ? HeadingMatchesName(heading, "_", lenient)
                                          : HeadingMatchesName(heading, name, lenient);
      if (matches) return fields[i];
    }
  }
  return kNoFieldFound;
}

}  // namespace norvane
