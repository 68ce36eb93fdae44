#!/usr/bin/env bash
# Installs what is missing, builds (optimised) and opens the client on a
# sample it makes itself: the four cards of scripts/sample-cards.csv and, as
# a second database, the package records of
# ../shared/data/debian-packages.csv.gz when that file is there. On your
# display the client stays open until you close it; with no display it runs
# on a virtual screen under a window manager, and the path of the screenshot
# it saved is printed.
#   ./run.sh --probes   the developer's road instead: the engine, the
#                       client's link and commands through the probes, and
#                       the drawing layer's pictures (scripts/probes.sh)
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"
./scripts/install-deps.sh
build=${BUILD_DIR:-build-release}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=${BUILD_TYPE:-Release} >/dev/null
cmake --build "$build" -j "$(nproc)"
if [ "${1:-}" = --probes ]; then
  exec env BUILD_DIR="$build" ./scripts/probes.sh
fi
packages=../shared/data/debian-packages.csv.gz
pictures=${PICTURES_DIR:-$build/pictures}
if [ -z "${DISPLAY:-}" ] || ! xdpyinfo >/dev/null 2>&1; then
  # No display: the client on a virtual screen of its own, with a private
  # home, and a screenshot of what it shows.
  tools/ui-drive/ui-drive show --build "$build" --data "$packages" --shots "$pictures"
  echo "norvane3 on a virtual screen: screenshot $pictures/norvane3.png"
  exit 0
fi
# Your display: the engine registered in your own registry (undone by
# "qorv3eng -unregserver"), the samples made in a folder that goes when
# the client ends.
"$build/Engine/service/qorv3eng" -regserver
echo "Registered $build/Engine/service/qorv3eng as the engine."
sample_dir=$(mktemp -d)
trap 'rm -rf "$sample_dir"' EXIT
databases=()
# The year of a card is checked against a range while it is edited.
"$build/tools/engine-probe/engine-probe" load "$sample_dir/cards" scripts/sample-cards.csv \
  --validator "Year=1:1000:2099"
databases+=("$sample_dir/cards.fil")
if [ -f "$packages" ]; then
  zcat "$packages" > "$sample_dir/packages.csv"
  # A package's priority is one of the words of a list, offered as its picklist.
  "$build/tools/engine-probe/engine-probe" load "$sample_dir/packages" "$sample_dir/packages.csv" \
    --validator "Priority=0:required important standard optional extra"
  rm -f "$sample_dir/packages.csv"
  databases+=("$sample_dir/packages.fil")
fi
echo "norvane3 ${databases[*]} (close its window to end)"
QT_QPA_PLATFORM=xcb "$build/Client/Program/Source/program/norvane3" "${databases[@]}"
