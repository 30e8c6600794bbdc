#!/usr/bin/env bash
# The meter on ALSA's "pulse" device against a PulseAudio server of the test's
# own (a null sink; its monitor is what the meter records), the server killed
# with SIGKILL under the running meter and started again: the recording stops
# visibly with the reason, the meter measures again by itself once the server
# is back, and it still ends properly when told to, giving the sink's volume
# and mute back to the server that runs then. A meter that ends while the
# server is down keeps the mixer state it could not give back, and the next
# start gives it back.
set -euo pipefail
zintra=$1
command -v pulseaudio >/dev/null || { echo "missing pulseaudio (bash scripts/install-deps.sh)"; exit 1; }

work=$(mktemp -d)
meter=""
cleanup() {
  [ -n "$meter" ] && kill -9 "$meter" 2>/dev/null || true
  pactl exit >/dev/null 2>&1 || true
  [ -f "$work/run/pulse/pid" ] && kill -9 "$(cat "$work/run/pulse/pid")" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/run" "$work/home"
chmod 700 "$work/run"
export XDG_RUNTIME_DIR=$work/run PULSE_RUNTIME_PATH=$work/run/pulse HOME=$work/home
unset DISPLAY WAYLAND_DISPLAY PULSE_SERVER
cat > "$work/null-sink.pa" <<'PA'
load-module module-native-protocol-unix
load-module module-null-sink sink_name=zintra_null rate=44100 channels=2
set-default-sink zintra_null
set-default-source zintra_null.monitor
PA
start_server() {
  pulseaudio -n -F "$work/null-sink.pa" --daemonize=yes --exit-idle-time=-1 \
    --use-pid-file=yes --log-target="file:$work/pulseaudio.log"
  for _ in $(seq 100); do
    pactl info >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  echo "the PulseAudio server did not start:"; cat "$work/pulseaudio.log"; exit 1
}
# Waits up to $1 tenths of a second for the command after it to succeed.
wait_for() {
  local tenths=$1
  shift
  for _ in $(seq "$tenths"); do
    "$@" && return 0
    kill -0 "$meter" 2>/dev/null || { echo "zintra ended early:"; cat "$work/err"; exit 1; }
    sleep 0.1
  done
  return 1
}

# The desktop's volume as the user left it: not what the meter sets, nor what
# a new server starts with.
sink() { echo "$(pactl get-sink-volume zintra_null | head -1) $(pactl get-sink-mute zintra_null)"; }
start_server
pactl set-sink-volume zintra_null 40%
pactl set-sink-mute zintra_null 1
before=$(sink)
state=$work/home/.local/state/zintra/mixer-default.state
cd "$work"
printf 'click R\nwait 1000000\n' > run.zs
"$zintra" --headless --device pulse --script run.zs --log run.csv >out 2>err &
meter=$!
wait_for 300 grep -q 'info="adjusting level"' out ||
  { echo "no buffers from the pulse device:"; cat out err; exit 1; }

kill -9 "$(cat run/pulse/pid)"
wait_for 200 grep -q 'recording on the ALSA device "pulse" stopped' err ||
  { echo "the lost server was not noticed:"; cat out err; exit 1; }
grep -q '^[^,]*,[0-9.]*,R,"recording stopped: ' run.csv || { echo "no log row:"; cat run.csv; exit 1; }
grep -q 'info="soundcard error :" extra="recording stopped"' out || { echo "no panel:"; cat out; exit 1; }
echo "stopped: $(grep 'stopped (' err | head -1)"

start_server
wait_for 150 grep -q '"recording resumed"' run.csv ||
  { echo "the meter did not resume:"; cat out err run.csv; exit 1; }
# Buffers again after the resume: a new level search on the panel.
searched_again() { [ "$(grep -c 'info="adjusting level"' out)" -ge 2 ]; }
wait_for 150 searched_again ||
  { echo "no buffers after the resume:"; cat out; exit 1; }
echo "resumed: $(grep -c 'info=' out) panel lines"

kill -TERM "$meter"
for _ in $(seq 200); do kill -0 "$meter" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$meter" 2>/dev/null; then echo "zintra did not end on SIGTERM"; exit 1; fi
status=0
wait "$meter" || status=$?
meter=""
[ "$status" -eq 143 ] || { echo "zintra ended with status $status, not 143:"; cat err; exit 1; }
[ "$(sink)" = "$before" ] ||
  { echo "the sink was not given back to the new server: $(sink), not $before"; cat err; exit 1; }
[ ! -e "$state" ] || { echo "the mixer state is left behind after a give-back"; exit 1; }
echo "pulse server restart: stopped, resumed, ended with status $status, the sink given back"

# Ended while the server is down: nothing can be given back, so it is kept.
"$zintra" --headless --device pulse --script run.zs >out 2>err &
meter=$!
wait_for 300 grep -q 'info="adjusting level"' out ||
  { echo "no buffers from the pulse device:"; cat out err; exit 1; }
kill -9 "$(cat run/pulse/pid)"
wait_for 200 grep -q 'recording on the ALSA device "pulse" stopped' err ||
  { echo "the lost server was not noticed:"; cat out err; exit 1; }
kill -TERM "$meter"
for _ in $(seq 200); do kill -0 "$meter" 2>/dev/null || break; sleep 0.1; done
status=0
wait "$meter" || status=$?
meter=""
[ "$status" -eq 143 ] || { echo "zintra ended with status $status, not 143:"; cat err; exit 1; }
[ -e "$state" ] || { echo "the mixer state was dropped although not given back:"; cat err; exit 1; }
grep -q "could not all be given back; they are kept in $state" err || { echo "not told:"; cat err; exit 1; }
start_server  # a new server: the sink as it starts, not as the user had it
[ "$(sink)" != "$before" ] || { echo "the new server starts as the user left it"; exit 1; }
printf 'click R\nwait-for "-----" max 100\nquit\n' > quick.zs
"$zintra" --headless --device pulse --script quick.zs >out 2>err || { cat err; exit 1; }
grep -q "have been given back" err || { echo "the kept state was not given back:"; cat err; exit 1; }
[ "$(sink)" = "$before" ] || { echo "the sink is $(sink), not $before"; cat err; exit 1; }
[ ! -e "$state" ] || { echo "the mixer state is left behind"; exit 1; }
echo "ended with the server down: the state kept, given back by the next start"
