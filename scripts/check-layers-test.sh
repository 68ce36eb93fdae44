#!/usr/bin/env bash
# The layer check on small fixture graphs: it passes a graph whose
# libraries' dependencies all run down the folder order (a program's may
# run up), and fails the same graph with one library dependency put in that
# runs back up, naming that one only.
set -uo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
fixture="$here/testdata/layers"
failed=0
if ! "$here/check-layers.sh" --graph "$fixture/down.dot" "$fixture/layers.txt"; then
  echo "FAIL: a graph that layers was refused" >&2
  failed=1
fi
output=$("$here/check-layers.sh" --graph "$fixture/back.dot" "$fixture/layers.txt" 2>&1)
status=$?
if [ "$status" -ne 1 ]; then
  echo "FAIL: a back edge passed (status $status)" >&2
  failed=1
fi
expected="storage (Engine/storage) -> storage_extra (Engine/storage/extra)"
if ! grep -qF "$expected" <<<"$output"; then
  echo "FAIL: the back edge was not named; output was:" >&2
  echo "$output" >&2
  failed=1
fi
if [ "$(grep -c -- ' -> ' <<<"$output")" -ne 1 ]; then
  echo "FAIL: edges that run down were named too:" >&2
  echo "$output" >&2
  failed=1
fi
exit $failed
