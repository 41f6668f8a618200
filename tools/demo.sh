#!/usr/bin/env bash
# Builds leafbind and leafdoor, compiles the example magazines and the
# publication into ./demo (with its own LEAFBIND.CFG and temporary
# directory) and opens the door there locally on this terminal.
#
#   tools/demo.sh            build, compile, browse
#   DEMO_DIR=/some/dir tools/demo.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

bash tools/deps.sh build

# A build directory of its own, so that the test build's settings stay as
# they are.
build="$root/build-demo"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DLEAF_TESTS=OFF >/dev/null
cmake --build "$build" --target leafbind leafdoor

demo=${DEMO_DIR:-$root/demo}
mkdir -p "$demo"
demo=$(cd "$demo" && pwd)
temp="$demo/temp"
mkdir -p "$temp"

if [ -f examples/build.sh ]; then
  # The examples' own builder compiles every sample magazine and bundles
  # the publication into the directory it is given.
  PATH="$build:$PATH" LEAFBIND="$build/leafbind" bash examples/build.sh "$demo"
else
  echo "examples/build.sh is not there: nothing to compile." >&2
fi

# The door's configuration: its own temporary directory, downloads on (in
# local mode a download does nothing, but the menus offer it).
printf '%s/\r\nYES\r\n' "$temp" > "$demo/LEAFBIND.CFG"

if ! ls "$demo"/*.[mM][aA][gG] "$demo"/*.[pP][uU][bB] >/dev/null 2>&1; then
  echo "No magazines or publications in $demo." >&2
fi

if [ ! -t 0 ] || [ ! -t 1 ]; then
  echo "Start this from a terminal: the door shows its screen and reads keys there." >&2
  exit 1
fi

cd "$demo"
exec "$build/leafdoor" -l
