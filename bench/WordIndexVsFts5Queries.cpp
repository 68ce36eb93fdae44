#include "bench/WordIndexVsFts5Queries.h"

namespace norvane::bench {

std::vector<ComparedQuery> PackageListQueries() {
  // Field 3 is Section, the third column; the loader numbers fields from 1
  // in column order.
  return {
      {"rare", {"tetris"}, "", 0, "tetris", true},
      {"common", {"library"}, "", 0, "library", true},
      {"and", {"python", "module"}, "=1=1&", 0, "python AND module", true},
      {"or", {"editor", "viewer"}, "=1=1|", 0, "editor OR viewer", true},
      {"not", {"library", "python"}, "=1=1~", 0, "library NOT python", true},
      {"phrase", {"command", "line"}, "=2", 0, "\"command line\"", false},
      {"prefix", {"lib*"}, "", 0, "lib*", false},
      {"field", {"games"}, "", 3, "section : games", false},
  };
}

}  // namespace norvane::bench
