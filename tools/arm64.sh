#!/usr/bin/env bash
# Builds leafbind and leafdoor for arm64 (the small boards many sysops run
# their BBS on) with Debian's cross compilers, runs the unit tests and one
# telnet caller's walk through the door under qemu-user, and makes the
# arm64 .deb (checked by lintian):
#
#   tools/arm64.sh [BUILD_DIR]     (default $HOME/.cache/leafbind/arm64-<key>)
#
# The build directory is kept, so a second run only builds what changed.
# Its default name carries a key of the source tree's path, so two
# checkouts never share one; a directory configured for another tree is
# configured afresh.
# When the package registry has no arm64 packages for this system, the
# script says so and skips (exit 0); any other failure fails it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
key=$(printf '%s' "$root" | sha1sum | cut -c1-12)
build=${1:-${HOME}/.cache/leafbind/arm64-$key}
emulator=(qemu-aarch64 -L /usr/aarch64-linux-gnu)
host_pkgs=(g++-aarch64-linux-gnu qemu-user)
# libstdc++6 and libgcc-s1 of arm64 itself (not only the cross compilers' copies)
# tell dpkg-shlibdeps what the package depends on.
arm_pkgs=(libtelnet-dev:arm64 zlib1g-dev:arm64 libgtest-dev:arm64 libgmock-dev:arm64 libstdc++6:arm64 libgcc-s1:arm64)

SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO=sudo
missing=()
for p in "${host_pkgs[@]}" "${arm_pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "arm64: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  if ! dpkg --print-foreign-architectures | grep -qx arm64; then
    $SUDO dpkg --add-architecture arm64
  fi
  $SUDO apt-get update -qq -o DPkg::Lock::Timeout=300
  # Skip only when the registry truly lacks a package: no candidate at all.
  for p in "${missing[@]}"; do
    if ! apt-cache policy "$p" 2>/dev/null | grep -q "Candidate: [^(]"; then
      echo "arm64: SKIPPED: the package registry offers no $p for this system"
      exit 0
    fi
  done
  $SUDO apt-get install -y -qq --no-install-recommends -o DPkg::Lock::Timeout=300 "${missing[@]}"
fi

mkdir -p "$build"
cache="$build/CMakeCache.txt"
if [ -f "$cache" ] && ! grep -qxF "CMAKE_HOME_DIRECTORY:INTERNAL=$root" "$cache"; then
  echo "arm64: $build was configured for another source tree; configuring it afresh"
  rm -rf "$cache" "$build/CMakeFiles"
fi
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLEAF_WERROR=ON -DLEAF_TESTS=ON \
      -DCMAKE_TOOLCHAIN_FILE="$root/tools/aarch64-linux-gnu.cmake" >/dev/null
units=(platform_tests shared_tests compiler_tests caller_tests door_tests transfer_tests browser_tests web_tests)
cmake --build "$build" -j "$(nproc)" --target leafbind leafdoor ansi_render package_files "${units[@]}"
file "$build/leafdoor" | grep -q "ARM aarch64" || { echo "arm64: $build/leafdoor is not an arm64 program" >&2; exit 1; }

echo "arm64: unit tests under qemu-user"
# Three tests are left to the native run, for what qemu-user does rather
# than the programs: a megabyte written to a blocking pty while a thread
# reads the other end never arrives; a forked child that waits in pause()
# spins and never lets go of its lock; and "/" as LEAFBIND.CFG's directory
# is the emulator's library root (-L), not the root of the current one.
skipped=PtyPair.HandedOverBlockingTtyCarriesAMegabyteAndKeepsItsFlags
skipped+=:NodeLockTest.LockOfAKilledProcessIsFreeAgain
skipped+=:Table/RefusedConfiguration.EndsTheRunWithItsReport/13
filter=${ARM64_GTEST_FILTER:--$skipped}
for t in "${units[@]}"; do
  (cd "$build/tests" && LEAF_SOURCE_DIR="$root" LEAF_BINARY_DIR="$build" \
     timeout 600 "${emulator[@]}" "./$t" --gtest_brief=1 --gtest_filter="$filter")
done

echo "arm64: a telnet caller's walk through the door under qemu-user"
wrap="$build/qemu"
mkdir -p "$wrap"
for p in leafbind leafdoor; do
  printf '#!/bin/sh\nexec %s "%s/%s" "$@"\n' "${emulator[*]}" "$build" "$p" > "$wrap/$p"
  chmod +x "$wrap/$p"
done
LEAFBIND="$wrap/leafbind" LEAFDOOR="$wrap/leafdoor" LEAF_SOURCE_DIR="$root" LEAF_BINARY_DIR="$build" \
  /usr/bin/python3 -m pytest -q -p no:cacheprovider "$root/tests/e2e/test_hosting.py" -k "systemd-crnul"

echo "arm64: the Debian package"
rm -rf "$build/deb"
(cd "$build" && cpack -G DEB -B "$build/deb" >/dev/null)
deb=$(ls "$build"/deb/*.deb)
[ "$(dpkg-deb -f "$deb" Architecture)" = arm64 ] || { echo "arm64: $deb is not an arm64 package" >&2; exit 1; }
if command -v lintian >/dev/null; then
  out=$(lintian --info --display-info --tag-display-limit 0 "$deb" 2>&1 | grep -E '^[EWIPX]: ' || true)
  [ -z "$out" ] || { echo "$out" >&2; exit 1; }
fi
echo "arm64: OK ($deb)"
