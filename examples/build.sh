#!/usr/bin/env bash
# Builds the sample magazines and their publication into OUTDIR:
#   examples/build.sh OUTDIR
# OUTDIR then holds v001i001.mag, v001i002.mag, NightOwl.pub, a LEAFBIND.CFG
# and its temporary directory "temp", ready for leafdoor to be run there.
# The compiler is $LEAFBIND, else build*/leafbind of this tree, else the one
# on PATH.
set -euo pipefail

if [ $# -ne 1 ]; then
  echo "usage: $0 OUTDIR" >&2
  exit 2
fi
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$1"
out=$(cd "$1" && pwd)

leafbind=${LEAFBIND:-}
if [ -z "$leafbind" ]; then
  for candidate in "$here"/../build/leafbind "$here"/../build*/leafbind; do
    if [ -x "$candidate" ]; then leafbind=$candidate; break; fi
  done
fi
[ -n "$leafbind" ] || leafbind=$(command -v leafbind || true)
if [ -z "$leafbind" ] || [ ! -x "$leafbind" ]; then
  echo "$0: leafbind not found; build it or set LEAFBIND" >&2
  exit 1
fi

mkdir -p "$out/temp"
printf 'temp\r\nYES\r\n' > "$out/LEAFBIND.CFG"

# Scripts name their files relative to the current directory, which must
# also hold a LEAFBIND.CFG: compile each issue from a scratch copy of its
# folder, so the sources stay untouched.
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
for issue in issue1 issue2; do
  cp -R "$here/$issue" "$stage/$issue"
  printf '%s\r\nYES\r\n' "$out/temp" > "$stage/$issue/LEAFBIND.CFG"
  rm -f "$out/v001i00${issue#issue}.mag"
  (cd "$stage/$issue" && "$leafbind" cm "$issue" "$out" </dev/null)
  [ -f "$out/v001i00${issue#issue}.mag" ] || { echo "$0: $issue did not compile" >&2; exit 1; }
done

# The publication bundles every magazine of the current directory.
rm -f "$out/NightOwl.pub"
(cd "$out" && "$leafbind" cp </dev/null)
echo
[ -f "$out/NightOwl.pub" ] || { echo "$0: the publication was not built" >&2; exit 1; }
echo "Built in $out: v001i001.mag v001i002.mag NightOwl.pub"
