#!/usr/bin/env bash
# The C++ sources and headers git tracks, one a line: what the formatter
# and its check cover. Sourced by format.sh and check-format.sh, not run.
format_files() {
  git ls-files -- '*.cpp' '*.h'
}
# clang-format 14 (Debian's clang-format package), the version the style
# file is written for.
format_tool() {
  if command -v clang-format-14 >/dev/null; then echo clang-format-14; else echo clang-format; fi
}
