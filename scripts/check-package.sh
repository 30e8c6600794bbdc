#!/usr/bin/env bash
# Checks a built Debian package as a user's apt would meet it: its control
# fields and declared dependencies, that every part is in it, that its
# programs run from the unpacked tree, and (as root) that installing, removing
# and purging it leaves ALSA working. Nothing is installed on this machine:
# the package is unpacked into a temporary folder that is removed again, and
# installed only in a private overlay of the system (tests/install/package-cycle.sh).
#   bash scripts/check-package.sh zintra_1.10_amd64.deb
set -euo pipefail
deb="${1:-}"
fail() { echo "package check: $*" >&2; exit 1; }
[ -f "$deb" ] || fail "no package '$deb'"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = zintra ] || fail "the package is called '$(field Package)'"
version=$(field Version)
arch=$(field Architecture)
[ "$arch" = "$(dpkg --print-architecture)" ] || fail "built for '$arch'"
[ "$(basename "$deb")" = "zintra_${version}_${arch}.deb" ] ||
  fail "$(basename "$deb") is not named zintra_${version}_${arch}.deb"
for f in Maintainer Description Section; do
  [ -n "$(field "$f")" ] || fail "no $f field"
done
# What the programs link (from dpkg-shlibdeps) and what they need besides.
depends=$(field Depends)
for dep in libasound2 libsndfile1 libsoxr0 libqt6widgets6 libqt6charts6 qt6-wayland fonts-dejavu-core; do
  grep -Eq "(^|, )$dep( |,|$)" <<<"$depends" || fail "Depends lacks $dep: $depends"
done

dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./|/|' >"$tmp/list"
has() { grep -qx -- "$1" "$tmp/list"; }
for f in /usr/bin/zintra /usr/bin/zintra-cli \
  /usr/share/applications/org.zintra.Zintra.desktop /usr/share/metainfo/org.zintra.Zintra.metainfo.xml \
  /usr/share/bash-completion/completions/zintra /usr/share/bash-completion/completions/zintra-cli \
  /usr/share/icons/hicolor/scalable/apps/zintra.svg /usr/share/doc/zintra/manual.md; do
  has "$f" || fail "missing $f"
done
for page in zintra zintra-cli; do
  has "/usr/share/man/man1/$page.1" || has "/usr/share/man/man1/$page.1.gz" || fail "missing the man page $page(1)"
done
for size in 16 22 24 32 48 64 128 256; do
  has "/usr/share/icons/hicolor/${size}x${size}/apps/zintra.png" || fail "missing the ${size}x${size} icon"
done
for module in zintra-sweep zintra-plot; do
  grep -Eq "^/usr/lib/([^/]+/)?zintra/$module\.so$" "$tmp/list" || fail "missing the module $module.so"
done
for kind in pcm ctl; do
  grep -Eq "^/usr/lib/([^/]+/)?alsa-lib/libasound_module_${kind}_zintrabench\.so$" "$tmp/list" ||
    fail "missing the bench's $kind plugin"
done
# The bench's ALSA configuration, and the link where alsa-lib reads it (Debian's
# alsa.conf loads /etc/alsa/conf.d). The link is no conffile, so that dpkg
# removes it with the file: a link left without its file stops every ALSA program.
conf=/usr/share/alsa/alsa.conf.d/50-zintrabench.conf
link=/etc/alsa/conf.d/50-zintrabench.conf
has "$conf" || fail "missing $conf"
target=$(dpkg-deb -c "$deb" | awk -v l=".$link" '$6 == l && $7 == "->" {print $8}')
[ "$target" = "../../..$conf" ] || fail "$link is not a link to $conf"
dpkg-deb -e "$deb" "$tmp/control"
[ ! -s "$tmp/control/conffiles" ] || fail "the package has conffiles: $(cat "$tmp/control/conffiles")"
# Nothing else outside /usr: a package that writes into /etc or /home changes more than it says.
outside=$(grep -v -e '^/$' -e '^/usr/' -e '^/usr$' -e '^/etc/$' -e '^/etc/alsa/$' -e '^/etc/alsa/conf.d/$' \
  -e "^$link$" "$tmp/list" || true)
[ -z "$outside" ] || fail "files outside /usr: $outside"

# The programs run from the unpacked tree, with every library they link found.
root="$tmp/root"
dpkg-deb -x "$deb" "$root"
for program in zintra zintra-cli; do
  missing=$(ldd "$root/usr/bin/$program" | grep 'not found' || true)
  [ -z "$missing" ] || fail "$program links libraries that are not there: $missing"
done
"$root/usr/bin/zintra-cli" --version | grep -qx "zintra-cli $version" || fail "zintra-cli --version: $("$root/usr/bin/zintra-cli" --version)"
"$root/usr/bin/zintra" --version | grep -q "$version" || fail "zintra --version: $("$root/usr/bin/zintra" --version)"
"$root/usr/bin/zintra-cli" tone --frequency 1k -o "$tmp/tone.wav" || fail "zintra-cli tone"
# sweep-plot finds its module in the unpacked tree.
printf '%s\n' f_hz,z_re_ohm,z_im_ohm,z_abs_ohm,theta_deg,rs_ohm,xs_ohm,ls_henry,cs_farad,d,q,flag \
  20,8,1,8.06,7.1,8,1,0.008,,8,0.125,ok 1000,8,50,50.6,80.9,8,50,0.008,,0.16,6.25,ok >"$tmp/sweep.csv"
"$root/usr/bin/zintra-cli" sweep-plot "$tmp/sweep.csv" -o "$tmp/sweep.svg" || fail "zintra-cli sweep-plot"
grep -q "<svg" "$tmp/sweep.svg" || fail "zintra-cli sweep-plot drew no SVG drawing"
desktop-file-validate "$root/usr/share/applications/org.zintra.Zintra.desktop"
grep -Eq '^  lib "/usr/lib/([^/]+/)?alsa-lib/libasound_module_pcm_zintrabench\.so"$' "$root$conf" ||
  fail "the ALSA configuration names no plugin under /usr: $(grep lib "$root$conf")"

# Installed, removed and purged in a private copy of this machine (root only).
status=0
bash "$(dirname "$0")/../tests/install/package-cycle.sh" "$deb" || status=$?
[ "$status" = 0 ] || [ "$status" = 77 ] || exit "$status"
echo "package check: $(basename "$deb") ok ($(du -k "$deb" | cut -f1) KB)"
