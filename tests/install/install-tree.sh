#!/usr/bin/env bash
# Installs the build folder $1 into a temporary prefix and checks what lands there.
set -euo pipefail
build="$1"
src="$(cd "$(dirname "$0")/../.." && pwd)"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
prefix="$tmp/usr"
fail() { echo "install tree: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >/dev/null

for f in bin/zintra bin/zintra-cli \
  share/applications/org.zintra.Zintra.desktop share/metainfo/org.zintra.Zintra.metainfo.xml \
  share/man/man1/zintra.1 share/man/man1/zintra-cli.1 \
  share/bash-completion/completions/zintra share/bash-completion/completions/zintra-cli \
  share/icons/hicolor/scalable/apps/zintra.svg share/doc/zintra/manual.md; do
  [ -f "$prefix/$f" ] || fail "missing $f"
done
for size in 16 22 24 32 48 64 128 256; do
  png="$prefix/share/icons/hicolor/${size}x${size}/apps/zintra.png"
  [ -f "$png" ] || fail "missing the ${size}x${size} icon"
  file "$png" | grep -q "PNG image data, $size x $size" || fail "the ${size}x${size} icon is $(file -b "$png")"
done

desktop-file-validate "$prefix/share/applications/org.zintra.Zintra.desktop"
appstreamcli validate --no-net "$prefix/share/metainfo/org.zintra.Zintra.metainfo.xml" >/dev/null ||
  appstreamcli validate --no-net "$prefix/share/metainfo/org.zintra.Zintra.metainfo.xml" >&2

# The desktop entry's command runs the installed program (its options parse).
exec_line=$(sed -n 's/^Exec=//p' "$prefix/share/applications/org.zintra.Zintra.desktop")
[ "${exec_line%% *}" = zintra ] || fail "the desktop entry runs '$exec_line'"
read -r -a exec_words <<<"$exec_line"
"$prefix/bin/${exec_words[0]}" "${exec_words[@]:1}" --help >/dev/null || fail "'$exec_line --help' failed"

# The man pages render without warnings and name every option of --help.
for page in zintra zintra-cli; do
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$prefix/share/man/man1/$page.1" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "man page $page: $warnings"
done
manual=$(LC_ALL=C.UTF-8 MANWIDTH=200 man -l "$prefix/share/man/man1/zintra.1" 2>/dev/null)
for option in $("$prefix/bin/zintra" --help | grep -o '^  --[a-z-]*' | sort -u); do
  grep -q -- "$option" <<<"$manual" || fail "the man page does not describe $option"
done

# Completion: the options and the subcommands are offered.
offered=$(bash -c 'source "$1"; COMP_WORDS=(zintra --); COMP_CWORD=1; _zintra; echo "${COMPREPLY[*]}"' _ \
  "$prefix/share/bash-completion/completions/zintra")
for option in $("$prefix/bin/zintra" --help | grep -o '^  --[a-z-]*' | sort -u); do
  grep -qw -- "$option" <<<"$offered" || fail "completion does not offer $option"
done
offered=$(bash -c 'source "$1"; COMP_WORDS=(zintra-cli ""); COMP_CWORD=1; _zintra_cli; echo "${COMPREPLY[*]}"' _ \
  "$prefix/share/bash-completion/completions/zintra-cli")
[ "$offered" = "tone note analyse record sweep-plot speaker multitone --help --version" ] || fail "zintra-cli completion offers '$offered'"

# The sweep window's module, where the installed program looks for it.
[ -n "$(find "$prefix"/lib* -path "*/zintra/zintra-sweep.so" -type f)" ] ||
  fail "the sweep window's module is not installed"
# sweep-plot's module, and the installed zintra-cli drawing with it.
[ -n "$(find "$prefix"/lib* -path "*/zintra/zintra-plot.so" -type f)" ] ||
  fail "the plot module of zintra-cli sweep-plot is not installed"
printf '%s\n' f_hz,z_re_ohm,z_im_ohm,z_abs_ohm,theta_deg,rs_ohm,xs_ohm,ls_henry,cs_farad,d,q,flag \
  20,8,1,8.06,7.1,8,1,0.008,,8,0.125,ok 1000,8,50,50.6,80.9,8,50,0.008,,0.16,6.25,ok >"$tmp/sweep.csv"
"$prefix/bin/zintra-cli" sweep-plot "$tmp/sweep.csv" -o "$tmp/sweep.png" ||
  fail "the installed zintra-cli sweep-plot failed"
file "$tmp/sweep.png" | grep -q "PNG image data, 900 x 560" || fail "sweep-plot drew $(file -b "$tmp/sweep.png")"

"$prefix/bin/zintra-cli" --version | grep -qx 'zintra-cli [0-9.]*' || fail "zintra-cli --version"
# The bench's ALSA plugins and their configuration, which names them under this
# prefix (the build was configured for another one).
conf="$prefix/share/alsa/alsa.conf.d/50-zintrabench.conf"
[ -f "$conf" ] || fail "missing share/alsa/alsa.conf.d/50-zintrabench.conf"
for kind in pcm ctl; do
  plugin=$(sed -n "s/^  lib \"\(.*libasound_module_${kind}_zintrabench.so\)\"$/\1/p" "$conf")
  [ -n "$plugin" ] || fail "the ALSA configuration names no $kind plugin"
  found=$(find "$prefix" -path "*/alsa-lib/libasound_module_${kind}_zintrabench.so" -type f | head -1)
  [ "$plugin" = "$found" ] || fail "the ALSA configuration names $plugin, the plugin lies in ${found:-no folder}"
done
[ -z "$(find "$prefix" -name '*.asoundrc')" ] || fail "an asoundrc for users to include is installed"
# A user loads it as the manual says, from ~/.asoundrc with a hook that does
# without the file, and records from the bench through the installed plugins;
# once the installation is gone, ALSA works as before.
home="$tmp/home"
mkdir -p "$home"
sed -n '/^@hooks \[/,/^\]/p' "$src/docs/manual.md" | sed "s|PREFIX|$prefix|" >"$home/.asoundrc"
grep -q "errors false" "$home/.asoundrc" || fail "the manual's ~/.asoundrc lines: $(cat "$home/.asoundrc")"
HOME="$home" arecord -q -D zintrabench -f cd -s 4410 -t wav "$tmp/bench.wav" 2>"$tmp/err" ||
  fail "arecord -D zintrabench with the installed configuration: $(cat "$tmp/err")"
[ "$(stat -c %s "$tmp/bench.wav")" = $((44 + 4410 * 4)) ] || fail "arecord wrote $(stat -c %s "$tmp/bench.wav") bytes"
rm -rf "$prefix"
HOME="$home" aplay -q -D null -f cd -s 100 /dev/zero 2>"$tmp/err" && [ ! -s "$tmp/err" ] ||
  fail "ALSA after the installation went: $(cat "$tmp/err")"
echo "install tree: ok"
