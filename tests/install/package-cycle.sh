#!/usr/bin/env bash
# Installs the Debian package, removes it and purges it in a private copy of
# this machine (an overlay over / in a mount namespace of its own: nothing
# here changes), and checks ALSA as a user meets it after each step: once
# installed the bench is an ALSA device that needs nothing in ~/.asoundrc;
# after the removal and after the purge every ALSA program works as before.
#   bash tests/install/package-cycle.sh zintra_1.10_amd64.deb
# Needs root (for the namespace); exits 77 without it.
set -euo pipefail
fail() { echo "package cycle: $*" >&2; exit 1; }

if [ "${1:-}" != --inside ]; then
  deb=$(realpath "${1:-}")
  [ -f "$deb" ] || fail "no package '${1:-}'"
  if [ "$(id -u)" != 0 ]; then
    echo "package cycle: skipped (it needs root for a private overlay of /)"
    exit 77
  fi
  tmp=$(mktemp -d)
  trap 'rm -rf "$tmp"' EXIT
  mkdir -p "$tmp/upper/tmp/cycle" "$tmp/work" "$tmp/root"
  chmod 1777 "$tmp/upper/tmp"  # the copy's /tmp, as the system's
  cp "$deb" "$tmp/upper/tmp/cycle/zintra.deb"
  cp "$0" "$tmp/upper/tmp/cycle/cycle.sh"
  unshare --mount --propagation private bash -euc '
    root="$1/root"
    mount -t overlay overlay -o "lowerdir=/,upperdir=$1/upper,workdir=$1/work" "$root"
    mount --bind /proc "$root/proc"
    mount --bind /dev "$root/dev"
    mount -t tmpfs -o mode=1777 tmpfs "$root/dev/shm"
    chroot "$root" bash /tmp/cycle/cycle.sh --inside' _ "$tmp"
  exit
fi

# ---- inside the private copy ----
cd /tmp/cycle
user=/tmp/cycle/user
mkdir -p "$user"
chown 65534:65534 "$user"
# As a user who has no ~/.asoundrc.
as_user() {
  setpriv --reuid=65534 --regid=65534 --clear-groups \
    env -i HOME="$user" PATH=/usr/bin:/bin LC_ALL=C.UTF-8 "$@"
}

# ALSA loads its configuration and opens a PCM, and says nothing about it.
alsa_works() {
  as_user aplay -L >list 2>err || fail "$1: aplay -L failed: $(cat err)"
  [ ! -s err ] || fail "$1: aplay -L says: $(cat err)"
  as_user aplay -q -D null -f cd -s 100 /dev/zero 2>err || fail "$1: aplay -D null failed: $(cat err)"
  [ ! -s err ] || fail "$1: aplay -D null says: $(cat err)"
}
bench_gone() {
  ! grep -qx zintrabench list || fail "$1: aplay -L still lists zintrabench"
  left=$(ls /etc/alsa/conf.d /usr/share/alsa/alsa.conf.d | grep zintra || true)
  [ -z "$left" ] || fail "$1: left behind: $left"
}

alsa_works "before the installation"
bench_gone "before the installation"

dpkg -i zintra.deb >dpkg.log 2>&1 || fail "dpkg -i: $(cat dpkg.log)"
alsa_works "installed"
grep -A1 -x zintrabench list | grep -q "Zintra virtual bench" || fail "aplay -L does not list the bench: $(cat list)"
link=/etc/alsa/conf.d/50-zintrabench.conf
[ -L "$link" ] && [ "$(realpath "$link")" = /usr/share/alsa/alsa.conf.d/50-zintrabench.conf ] ||
  fail "$link is not a link to the bench's configuration"
grep -q "lib \"/usr/lib/.*/libasound_module_pcm_zintrabench.so\"" "$link" ||
  fail "the configuration names no installed plugin: $(grep lib "$link")"
# The device records, through the installed plugins.
as_user arecord -q -D zintrabench -f cd -s 4410 -t wav "$user/bench.wav" 2>err ||
  fail "arecord -D zintrabench: $(cat err)"
[ "$(stat -c %s "$user/bench.wav")" = $((44 + 4410 * 4)) ] || fail "arecord wrote $(stat -c %s "$user/bench.wav") bytes"
# The meter lists it.
as_user zintra --list-devices >devices 2>err || fail "zintra --list-devices: $(cat err)"
grep -qx zintrabench devices || fail "zintra --list-devices does not list the bench: $(cat devices)"

dpkg -r zintra >dpkg.log 2>&1 || fail "dpkg -r: $(cat dpkg.log)"
alsa_works "removed"
bench_gone "removed"

dpkg -P zintra >dpkg.log 2>&1 || fail "dpkg -P: $(cat dpkg.log)"
alsa_works "purged"
bench_gone "purged"
echo "package cycle: installed, removed and purged; ALSA works at each step"
