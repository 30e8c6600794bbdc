#!/usr/bin/env bash
# Installs the Debian 12 packages that Zintra needs, but only those that are
# missing. Uses sudo when not run as root.
#
#   bash scripts/install-deps.sh         everything: build, run, test, package
#   bash scripts/install-deps.sh --run   only what building and running the
#                                        program need
set -euo pipefail

# Building and running the program.
run_packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev libgl-dev libx11-dev qt6-wayland qt6-charts-dev qt6-svg-dev libqt6opengl6-dev
  libasound2-dev libasound2-plugins alsa-utils
  libsndfile1-dev libsoxr-dev
  fonts-dejavu-core file
)
# Testing, benchmarks, the pictures and the package on top of that.
test_packages=(
  git python3
  libgtest-dev libgmock-dev libbenchmark-dev libfftw3-dev
  xvfb xauth x11-utils imagemagick sox clang-format
  dpkg-dev appstream desktop-file-utils man-db bash-completion
  clang-14 libclang-rt-14-dev
  locales
  pulseaudio pulseaudio-utils xdotool
  openbox
  python3-pymeasure python3-pyvisa python3-pyvisa-py python3-pandas
  strace libreoffice-calc-nogui
)

packages=("${run_packages[@]}")
case "${1:-}" in
  --run) ;;
  "") packages+=("${test_packages[@]}") ;;
  *)
    echo "install-deps.sh: unknown option '$1' (use --run or nothing)" >&2
    exit 2
    ;;
esac

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive

if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  # Wait for another apt run on the machine rather than fail at once.
  $SUDO apt-get -o DPkg::Lock::Timeout=600 update -q
  $SUDO apt-get -o DPkg::Lock::Timeout=600 install -y -q --no-install-recommends "${missing[@]}"
fi

[ "${1:-}" = "--run" ] && exit 0

# The number-formatting tests need a locale with a decimal comma.
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
  echo "generating locale de_DE.UTF-8"
  $SUDO sed -i 's/^# *\(de_DE\.UTF-8 UTF-8\)/\1/' /etc/locale.gen
  grep -q '^de_DE\.UTF-8 UTF-8' /etc/locale.gen || echo 'de_DE.UTF-8 UTF-8' | $SUDO tee -a /etc/locale.gen >/dev/null
  $SUDO locale-gen
fi
