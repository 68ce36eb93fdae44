#!/usr/bin/env bash
# The developer's road (./run.sh --probes): the engine, the client's server
# link and its commands through the probes, the resource library and the
# drawing layer's pictures, then the client in a real window for a few
# seconds with a screenshot. Expects the build folder run.sh made.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
build=${BUILD_DIR:-build-release}
# Register the engine in this user's registry (undone by "qorv3eng
# -unregserver"), then let the probe start it through activation, bring a
# link up and move a few bytes over it.
if ! "$build/Engine/service/qorv3eng" -regserver; then
  echo "Registering $build/Engine/service/qorv3eng as the engine failed (see the engine's log)." >&2
  exit 1
fi
echo "Registered $build/Engine/service/qorv3eng as the engine."
"$build/tools/engine-probe/engine-probe" link "run.sh"
# Open a session over a new link: C_HALLO answered by S_HALLO with the
# engine's banner and protocol level.
"$build/tools/engine-probe/engine-probe" hello
# Load a small CSV file through the engine (the format file gets one field
# per column of the first row; every further row is saved as a new record),
# read every record back through the engine, then search it: one word, a
# word in one field, two words that must both stand in a record (the
# postfix expression "=1=1&"), and a phrase with a gap of one word.
sample_dir=$(mktemp -d)
trap 'rm -rf "$sample_dir"' EXIT
"$build/tools/engine-probe/engine-probe" load "$sample_dir/cards" scripts/sample-cards.csv
echo "engine-probe dump cards:"
"$build/tools/engine-probe/engine-probe" dump "$sample_dir/cards"
for search in "melville" "--field 2 austen" "--expr =1=1& pride prejudice" "--expr =3 study * provincial"; do
  echo "engine-probe search cards $search:"
  set -f  # the gap "*" is a term, not a file pattern
  # shellcheck disable=SC2086
  "$build/tools/engine-probe/engine-probe" search "$sample_dir/cards" $search
  set +f
done
# The client's side of the same road, so far without its windows: the
# client's own server link signs on to the engine; the resource library
# names itself; the user-interface layer draws its drawing sample and a
# tabbed sheet into pictures (no display needed).
echo "client-probe hello:"
"$build/tools/client-probe/client-probe" hello
# The sample opened as a client opens it: the database through the
# data-file conversation (its open flags, character set and record count),
# then its first record through the record conversation.
echo "client-probe open-db cards:"
"$build/tools/client-probe/client-probe" open-db "$sample_dir/cards.fil"
echo "client-probe read-rec cards 10:"
"$build/tools/client-probe/client-probe" read-rec "$sample_dir/cards.fil" 10
echo "client-probe select cards --field author austen: $("$build/tools/client-probe/client-probe" select "$sample_dir/cards.fil" --field author austen)"
# The Open command of the frame, in an offscreen frame: format file,
# profile, database and baseset handed to a record window, which reports
# the profile, the database's flags and the baseset's record count.
echo "client-probe open cards:"
"$build/tools/client-probe/client-probe" open "$sample_dir/cards.fil"
# The search commands on that record window: each step's level, its
# record count and the macro statement it records.
echo "client-probe select cards austen also melville exclude pride include study:"
"$build/tools/client-probe/client-probe" select "$sample_dir/cards.fil" austen also melville exclude pride include study
# The client itself opens the sample named on its command line into a
# maximised record window (offscreen, with its own home, registry and
# log); its trace log shows the hand-over with the baseset's count.
demo_home="$sample_dir/home"
mkdir -p "$demo_home/config" "$demo_home/runtime"
chmod 700 "$demo_home/runtime"
(
  export HOME="$demo_home" XDG_CONFIG_HOME="$demo_home/config" XDG_RUNTIME_DIR="$demo_home/runtime"
  export QT_QPA_PLATFORM=offscreen
  "$build/Engine/service/qorv3eng" -regserver
  demo_log="$demo_home/Documents/Norvane/Logs/Norvane.log"
  "$build/Client/Program/Source/program/norvane3" "$sample_dir/cards.fil" >/dev/null 2>&1 &
  client=$!
  for _ in $(seq 100); do
    grep -q "baseset of" "$demo_log" 2>/dev/null && break
    sleep 0.1
  done
  kill "$client" 2>/dev/null || true
  wait "$client" 2>/dev/null || true
  echo "norvane3 cards.fil (offscreen) traced:"
  grep -E "InternalOpenFile|baseset of" "$demo_log" || echo "no hand-over traced"
)
echo "res-dump --string 4200: $("$build/tools/res-dump/res-dump" --string 4200)"
pictures=${PICTURES_DIR:-$build/pictures}
mkdir -p "$pictures"
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
for picture in drawing sheet progress mdi appearance; do
  "$build/tools/ui-gallery/ui-gallery" "$picture" "$pictures/$picture.png"
  echo "ui-gallery drew $pictures/$picture.png"
done
# The client in a real window: on the user's display when there is one,
# else on a virtual screen. It opens the sample, shows it for a few seconds
# (SHOW_SECONDS), and a screenshot of the screen is saved.
shot="$pictures/norvane3.png"
cat > "$sample_dir/show.sh" <<SHOW
set -u
export HOME="$demo_home" XDG_CONFIG_HOME="$demo_home/config" XDG_RUNTIME_DIR="$demo_home/runtime"
export QT_QPA_PLATFORM=xcb
demo_log="$demo_home/Documents/Norvane/Logs/Norvane.log"
: > "\$demo_log"
"$build/Client/Program/Source/program/norvane3" "$sample_dir/cards.fil" >/dev/null 2>&1 &
client=\$!
for _ in \$(seq 100); do
  grep -q "baseset of" "\$demo_log" 2>/dev/null && break
  sleep 0.1
done
sleep "${SHOW_SECONDS:-3}"
import -window root "$shot"
kill "\$client" 2>/dev/null || true
wait "\$client" 2>/dev/null || true
SHOW
if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
  bash "$sample_dir/show.sh"
  echo "norvane3 cards.fil on display $DISPLAY: screenshot $shot"
else
  xvfb-run -a -s "-screen 0 1024x768x24" bash "$sample_dir/show.sh"
  echo "norvane3 cards.fil under xvfb-run: screenshot $shot"
fi
