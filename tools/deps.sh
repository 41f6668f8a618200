#!/usr/bin/env bash
# Installs the Debian packages that are missing, for one of two uses:
#
#   tools/deps.sh build    what building and running leafbind and leafdoor need
#   tools/deps.sh          that, and everything the tests, benchmarks and
#                          fuzz targets need (test partners, terminals, hosts)
set -euo pipefail
# file: cpack reads the programs' library needs with it for the .deb.
build=(build-essential cmake ninja-build pkg-config libtelnet-dev zlib1g-dev file)
# The tests: GoogleTest and Google Benchmark, clang for the fuzz targets,
# the archive readers and transfer receivers they check against, tmux and
# pyte for the terminals, telnet and the hosts a sysop runs the door under
# (systemd-socket-activate and systemd-analyze come with systemd, which
# needs no running systemd for them), the RLogin clients and OpenSSH for
# the door server and SSH recipes, the man page tools, lintian for the
# package, headless chromium with its DevTools client for the web
# edition's pages, and Node.js and git for the ENiGMA host test (its npm
# comes with Node.js where Node.js is not Debian's own: Debian's npm
# package would clash with it, so it is not asked for here; without npm
# that test says so and is skipped).
tests=(googletest libgtest-dev libgmock-dev libbenchmark-dev clang libclang-rt-14-dev
       lhasa unar lrzsz ckermit gkermit tmux python3-pyte python3-pexpect python3-pytest
       python3-pil inetutils-telnet systemd socat xinetd jlha-utils default-jdk-headless
       libarchive-tools 7zip valgrind groff-base man-db time chromium python3-websocket lintian nodejs git
       rsh-redone-client putty-tools openssh-server openssh-client)
case "${1:-all}" in
  build) pkgs=("${build[@]}") ;;
  all) pkgs=("${build[@]}" "${tests[@]}") ;;
  *) echo "usage: $0 [build]" >&2; exit 2 ;;
esac
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO=sudo
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
