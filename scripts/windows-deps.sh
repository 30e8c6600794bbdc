#!/usr/bin/env bash
# Installs what the 32-bit and 64-bit Windows builds and their tests under wine need on
# Debian 12: the i686 and x86_64 mingw-w64 cross compilers, wine with its 32-bit and
# 64-bit halves, PulseAudio (a null sink
# for the wave-device tests), Xvfb, python3 (for the recordings that
# windows-compare-analyse.sh writes) and NSIS (the installer). Only missing packages are installed.
set -euo pipefail

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
# Other apt users may hold the lock; wait for it instead of failing.
APT=($SUDO apt-get -o DPkg::Lock::Timeout=600 -y -q --no-install-recommends)

have() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }

if ! dpkg --print-foreign-architectures | grep -qx i386; then
  echo "adding the i386 architecture"
  $SUDO dpkg --add-architecture i386
  $SUDO apt-get -o DPkg::Lock::Timeout=600 update -q
fi

packages=(g++-mingw-w64-i686 gcc-mingw-w64-i686 g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix
  wine wine32:i386 wine64 pulseaudio pulseaudio-utils
  xvfb xauth x11-utils imagemagick zip googletest python3 nsis)
missing=()
for p in "${packages[@]}"; do have "$p" || missing+=("$p"); done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  if ! "${APT[@]}" install "${missing[@]}"; then
    $SUDO apt-get -o DPkg::Lock::Timeout=600 update -q
    "${APT[@]}" install "${missing[@]}"
  fi
fi
