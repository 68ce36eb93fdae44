#!/usr/bin/env bash
# Prints the compiler cache's hits and misses since the statistics given as
# the first argument (the output of `ccache --print-stats` taken earlier).
set -euo pipefail
command -v ccache >/dev/null || exit 0
before=${1:-}
stat() { printf '%s\n' "$2" | awk -v k="$1" '$1 == k { print $2; f = 1 } END { if (!f) print 0 }'; }
after=$(ccache --print-stats)
hits=0; misses=0
for key in direct_cache_hit preprocessed_cache_hit; do
  hits=$((hits + $(stat $key "$after") - $(stat $key "$before")))
done
misses=$(($(stat cache_miss "$after") - $(stat cache_miss "$before")))
total=$((hits + misses))
if [ "$total" -gt 0 ]; then
  echo "compiler cache: $hits hits of $total compilations ($((100 * hits / total)) %)"
else
  echo "compiler cache: no compilations"
fi
