#!/usr/bin/env bash
# Regenerates the screen pictures of the README and the sysop's guide, and
# the picture of a page of the web edition (tools/web_snapshot.py):
#   tools/snapshots.sh [OUTDIR]      (default docs/images)
# It compiles the example magazines with the tree's leafbind and runs the
# tree's door in local mode through leafshot, which types the keys of
# tools/snapshots.scenes and renders the local screen to PNG.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$root/docs/images}
build=${BUILD_DIR:-$root/build}
mkdir -p "$out"
out=$(cd "$out" && pwd)
if [ ! -x "$build/leafshot" ] || [ ! -x "$build/leafbind" ]; then
  cmake -S "$root" -B "$build" -G Ninja >/dev/null
  cmake --build "$build" --target leafshot leafbind >/dev/null
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
LEAFBIND="$build/leafbind" bash "$root/examples/build.sh" "$work/demo" >/dev/null
{ echo "cd $work/demo"; cat "$root/tools/snapshots.scenes"; } > "$work/scenes"
# Member dates are the moment of compiling; the pictures must not depend on
# the day they were made, so the scenes avoid the information screen.
"$build/leafshot" "$work/scenes" "$out"
# A page of the web edition, as headless chromium shows it.
/usr/bin/python3 "$root/tools/web_snapshot.py" "$build/leafbind" "$work/demo" "$out"
ls "$out"/*.png
