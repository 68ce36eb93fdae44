#!/usr/bin/env bash
# Prints the compiler cache's hit rate over the compilations recorded in a
# ccache statistics log (CCACHE_STATSLOG, which ./test.sh sets for its own
# builds): scripts/cache-rate.sh <statistics log>. Only this run's
# compilations count, not those of other builds sharing the cache.
# Compilations the cache cannot take (the embedded resources' .incbin, a
# precompiled header it could not use) are counted apart.
set -euo pipefail
log=${1:?usage: cache-rate.sh <ccache statistics log>}
if [ ! -s "$log" ]; then
  echo "compiler cache: no compilations"
  exit 0
fi
awk '
  /^#/ { calls++; next }
  $1 == "direct_cache_hit" || $1 == "preprocessed_cache_hit" { hits++ }
  $1 == "cache_miss" { misses++ }
  $1 == "could_not_use_precompiled_header" { pch++ }
  END {
    total = hits + misses
    uncached = calls - total
    if (total == 0) { print "compiler cache: no cacheable compilations"; exit }
    printf "compiler cache: %d hits of %d compilations (%d %%)", hits, total, 100 * hits / total
    printf "; %d not cacheable", uncached
    if (pch > 0) printf ", %d of them for a precompiled header", pch
    printf "\n"
  }' "$log"
