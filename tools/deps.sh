#!/usr/bin/env bash
# Installs the Debian packages that the build and the tests need, when any
# of them is missing.
set -euo pipefail
pkgs=(build-essential cmake ninja-build googletest libgtest-dev libgmock-dev libbenchmark-dev
      clang libclang-rt-14-dev lhasa unar lrzsz ckermit gkermit tmux python3-pyte python3-pexpect
      python3-pytest python3-pil inetutils-telnet jlha-utils default-jdk-headless libarchive-tools 7zip valgrind groff-base man-db zlib1g-dev time)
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
