#!/usr/bin/env bash
# The installer as a user meets it, under wine in a prefix of its own (made
# fresh, so nothing of an earlier run or of the other tests counts):
#   a silent install (/S) goes to the user's own program folder, with the
#   Start-menu entry, the .zs association and the Add/Remove Programs entry;
#   the installed meter calibrates and measures on the bench from there;
#   the silent uninstall removes the program, the entry, the association and
#   the links, and leaves the calibration; /REMOVEDATA removes that too.
# Usage: windows-test-installer.sh <build folder> (after windows-package.sh).
set -euo pipefail
build=$(cd "$1" && pwd)  # wine takes absolute prefixes only
setup=$build/zintra-setup.exe
[ -f "$setup" ] || { echo "windows-test-installer.sh: no $setup" >&2; exit 1; }

export WINEPREFIX=$build/installer-prefix WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
work=$build/installer-run
rm -rf "$WINEPREFIX" "$work"
mkdir -p "$work"
trap 'wineserver -k >/dev/null 2>&1 || true' EXIT
wineboot -i >/dev/null 2>&1
wineserver -w

fail() {
  echo "windows-test-installer.sh: $*" >&2
  exit 1
}
# A registry value as `wine reg query` prints it (empty when there is none).
reg_value() {
  wine reg query "$1" /v "$2" 2>/dev/null | tr -d '\r' | awk -v n="$2" '$1 == n { $1 = ""; $2 = ""; sub(/^ +/, ""); print }'
}
reg_default() {
  wine reg query "$1" /ve 2>/dev/null | tr -d '\r' | awk '$1 == "(Default)" { $1 = ""; $2 = ""; sub(/^ +/, ""); print }'
}
reg_exists() { wine reg query "$1" >/dev/null 2>&1; }
unix_path() { winepath -u "$1" 2>/dev/null | tr -d '\r'; }
win_env() { wine cmd /c echo "%$1%" 2>/dev/null | tr -d '\r'; }

appdata=$(unix_path "$(win_env APPDATA)")
start_menu="$appdata/Microsoft/Windows/Start Menu/Programs/Zintra"
uninstall_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Zintra'

# install [HKCU|HKLM] [installer options]
install() {
  local hive=${1:-HKCU}
  shift || true
  wine "$setup" /S "$@"
  wineserver -w
  folder=$(reg_value "$hive\\Software\\Zintra" InstallFolder)
  [ -n "$folder" ] || fail "the silent install $* left no install folder in $hive"
  installed=$(unix_path "$folder")
  for f in zintra.exe zintra-cli.exe manual.md uninstall.exe; do
    [ -f "$installed/$f" ] || fail "$f is not in the install folder $installed"
  done
}
uninstall() {
  # The uninstaller copies itself away and returns at once: wait for the copy.
  wine "$installed/uninstall.exe" /S "$@"
  wineserver -w
}

install
echo "windows-test-installer.sh: installed per user in $folder"
profile=$(win_env USERPROFILE)
case $folder in
  "$profile"\\*) ;;
  *) fail "a per-user install went to $folder, outside the user's folders ($profile)" ;;
esac
[ -f "$start_menu/Zintra.lnk" ] || fail "no Start-menu entry in $start_menu"
[ "$(reg_default 'HKCU\Software\Classes\.zs')" = Zintra.Script ] || fail ".zs is not associated"
command=$(reg_default 'HKCU\Software\Classes\Zintra.Script\shell\open\command')
[ "$command" = "\"$folder\\zintra.exe\" --script \"%1\"" ] || fail "the .zs command is '$command'"
[ "$(reg_value "$uninstall_key" DisplayName)" = Zintra ] || fail "no Add/Remove Programs entry"
[ -n "$(reg_value "$uninstall_key" DisplayVersion)" ] || fail "the entry has no version"
reg_exists 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Zintra' &&
  fail "a per-user install wrote the machine's Add/Remove Programs"

# The installed meter, started in a folder of the user's as a double-click
# on a script would: a calibration on the bench, then a reading.
cat > "$work/calibrate.zs" <<'END'
click calibrate
click continue
wait-for shortcircuit max 200
dut short
click continue
wait-for "calibration done" max 200
dut C=100n
wait-for nF max 60
quit
END
(cd "$work" && wine "$installed/zintra.exe" --headless --fast --bench open --script calibrate.zs \
  > console.txt) || fail "the installed meter failed (see $work/console.txt)"
grep -q 'calibration done' "$work/console.txt" || fail "the installed meter did not calibrate"
reading=$(grep -o 'result="[^"]*nF"' "$work/console.txt" | tail -1)
[ -n "$reading" ] || fail "the installed meter showed no reading"
# The installed program keeps its calibration in %APPDATA%\Zintra, even in a
# program folder of the user's own, and nowhere else.
for place in "$installed" "$work"; do
  [ -e "$place/Zintra.cal" ] && fail "the installed meter wrote its calibration into $place"
done
[ -s "$appdata/Zintra/Zintra.cal" ] || fail "the installed meter wrote no %APPDATA%\\Zintra\\Zintra.cal"
echo "windows-test-installer.sh: the installed meter read $reading; its calibration: %APPDATA%\\Zintra\\Zintra.cal"

uninstall
[ -e "$installed/zintra.exe" ] && fail "the uninstaller left zintra.exe"
[ -e "$installed/uninstall.exe" ] && fail "the uninstaller left itself"
[ -e "$start_menu" ] && fail "the uninstaller left the Start-menu folder"
reg_exists 'HKCU\Software\Classes\.zs' && fail "the uninstaller left the .zs association"
reg_exists 'HKCU\Software\Classes\Zintra.Script' && fail "the uninstaller left the script class"
reg_exists "$uninstall_key" && fail "the uninstaller left the Add/Remove Programs entry"
[ -s "$appdata/Zintra/Zintra.cal" ] || fail "the uninstaller removed the user's calibration"
echo "windows-test-installer.sh: uninstalled; the calibration in %APPDATA%\\Zintra stays"

# Asked to, the uninstaller takes the calibration too.
install
uninstall /REMOVEDATA
[ -e "$appdata/Zintra" ] && fail "/REMOVEDATA left %APPDATA%\\Zintra"
[ -e "$installed/zintra.exe" ] && fail "the uninstaller left zintra.exe"
echo "windows-test-installer.sh: /REMOVEDATA removes the calibration as well"

# For every user of the machine: the machine's program folder, registry and Start menu.
install HKLM /AllUsers
machine_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Zintra'
[ "$(reg_value "$machine_key" DisplayName)" = Zintra ] || fail "/AllUsers: no machine entry"
[ "$(reg_default 'HKLM\Software\Classes\.zs')" = Zintra.Script ] || fail "/AllUsers: .zs not associated"
reg_exists "$uninstall_key" && fail "/AllUsers wrote the user's Add/Remove Programs entry"
common_menu="$(unix_path "$(win_env ProgramData)")/Microsoft/Windows/Start Menu/Programs/Zintra"
[ -f "$common_menu/Zintra.lnk" ] || fail "/AllUsers: no Start-menu entry in $common_menu"
echo "windows-test-installer.sh: installed for every user in $folder"
uninstall /AllUsers
[ -e "$installed/zintra.exe" ] && fail "/AllUsers: the uninstaller left zintra.exe"
reg_exists "$machine_key" && fail "/AllUsers: the uninstaller left the entry"
reg_exists 'HKLM\Software\Classes\Zintra.Script' && fail "/AllUsers: the uninstaller left the class"
[ -e "$common_menu" ] && fail "/AllUsers: the uninstaller left the Start-menu folder"
echo "windows-test-installer.sh: uninstalled for every user"
wineserver -w
trap - EXIT
