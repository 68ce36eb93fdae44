#include "bench/WordIndexVsFts5Queries.h"

namespace norvane::bench {

std::vector<ComparedQuery> PackageListQueries() {
  // Field 3 is Section, the third column; the loader numbers fields from 1
  // in column order. Xapian names a field without spaces around the colon.
  return {
      {"rare", {"tetris"}, "", 0, "tetris", true, "tetris"},
      {"common", {"library"}, "", 0, "library", true, "library"},
      {"and", {"python", "module"}, "=1=1&", 0, "python AND module", true, "python AND module"},
      {"or", {"editor", "viewer"}, "=1=1|", 0, "editor OR viewer", true, "editor OR viewer"},
      {"not", {"library", "python"}, "=1=1~", 0, "library NOT python", true, "library NOT python"},
      {"phrase", {"command", "line"}, "=2", 0, "\"command line\"", false, "\"command line\""},
      {"prefix", {"lib*"}, "", 0, "lib*", false, "lib*"},
      {"field", {"games"}, "", 3, "section : games", false, "section:games"},
  };
}

}  // namespace norvane::bench
