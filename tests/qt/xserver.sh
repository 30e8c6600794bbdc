# Sourced by the tests that run the real program on an X server of their own.
#
#   xserver_start [SCREEN]  starts Xvfb (default screen 800x600x24) and exports
#                           DISPLAY; returns once the server takes connections
#   xserver_kill            kills the server with SIGKILL, as a crash would, and
#                           removes the lock and socket that leaves behind
#   xserver_stop            ends the server if it still runs (for the EXIT trap)
#   xserver_test_folder     makes the test's own folder ($work, also the
#                           XDG_CONFIG_HOME of the program) and enters it; on
#                           exit the program whose PID the test keeps in $pid is
#                           killed, the server ended and the folder removed
#
# The display number is the first free one from :20 on, taken while holding a
# lock that every test's server start and end holds, so tests that start
# servers at the same moment never pick the same number (xvfb-run -a does
# pick the same for two runs at once, which then fail on each other's
# authorisation).
#
# The server does not reset when its last client goes (-noreset): a reset
# after the test's own probe (xwininfo) left would refuse the program's
# connection if it came at that moment.
#
# The program under test runs without a session bus: DBUS_SESSION_BUS_ADDRESS
# names a socket nobody listens on. With no address at all, libdbus forks to
# launch a bus from inside Qt's start-up (the accessibility bridge's first
# connection) while the bench and the signal watcher already run, and in the
# sanitizer builds the child can then wait for ever on an allocator lock that
# another thread held at the fork: the window never appears and the program
# never ends.

XSERVER_PID=""
XSERVER_DISPLAY=""
XSERVER_DIR=""
XSERVER_LOCK_FD=""

xserver_start() {
  local screen=${1:-800x600x24}
  local tool
  for tool in Xvfb xwininfo; do
    command -v "$tool" >/dev/null || { echo "missing $tool (bash scripts/install-deps.sh)"; return 1; }
  done
  XSERVER_DIR=$(mktemp -d)
  # One server at a time comes or goes (see xserver_lock).
  xserver_lock
  local n _
  for n in $(seq 20 199); do
    [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ] && continue
    # (Not holding the lock itself: a lock's holder is its open file.)
    : >"$XSERVER_DIR/display"
    Xvfb ":$n" -displayfd 3 -screen 0 "$screen" -nolisten tcp -noreset 3>"$XSERVER_DIR/display" \
      >"$XSERVER_DIR/xvfb.log" 2>&1 {XSERVER_LOCK_FD}>&- &
    XSERVER_PID=$!
    for _ in $(seq 1 300); do
      # It writes its number once it listens; then a client must get through.
      if [ "$(wc -l <"$XSERVER_DIR/display")" -ge 1 ] &&
        DISPLAY=":$n" xwininfo -root >/dev/null 2>&1; then
        XSERVER_DISPLAY=$n
        export DISPLAY=":$n"
        export DBUS_SESSION_BUS_ADDRESS="unix:path=$XSERVER_DIR/no-session-bus"
        xserver_unlock
        return 0
      fi
      kill -0 "$XSERVER_PID" 2>/dev/null || break
      sleep 0.05
    done
    # Taken after all, or not answering: the next number.
    kill "$XSERVER_PID" 2>/dev/null || true
    wait "$XSERVER_PID" 2>/dev/null || true
    XSERVER_PID=""
  done
  xserver_unlock
  echo "Xvfb did not start:"
  cat "$XSERVER_DIR/xvfb.log"
  xserver_stop
  return 1
}

# A number is free when no lock file or socket names it, and a server that
# ends removes those only as it goes: so the tests' servers start and end one
# at a time, each holding this lock until it answers or has gone.
xserver_lock() {
  exec {XSERVER_LOCK_FD}>>/tmp/zintra-xserver.lock
  flock "$XSERVER_LOCK_FD"
}

xserver_unlock() {
  if [ -n "${XSERVER_LOCK_FD:-}" ]; then exec {XSERVER_LOCK_FD}>&-; fi
  XSERVER_LOCK_FD=""
}

xserver_forget() {
  if [ -n "$XSERVER_DISPLAY" ]; then
    rm -f "/tmp/.X$XSERVER_DISPLAY-lock" "/tmp/.X11-unix/X$XSERVER_DISPLAY"
  fi
  XSERVER_DISPLAY=""
}

xserver_kill() {
  xserver_lock
  if [ -n "$XSERVER_PID" ]; then
    kill -9 "$XSERVER_PID" 2>/dev/null || true
    wait "$XSERVER_PID" 2>/dev/null || true
  fi
  XSERVER_PID=""
  xserver_forget
  xserver_unlock
}

xserver_stop() {
  if [ -n "$XSERVER_PID" ]; then
    xserver_lock
    kill "$XSERVER_PID" 2>/dev/null || true
    wait "$XSERVER_PID" 2>/dev/null || true
    xserver_unlock
  fi
  XSERVER_PID=""
  XSERVER_DISPLAY=""
  [ -z "$XSERVER_DIR" ] || rm -rf "$XSERVER_DIR"
  XSERVER_DIR=""
}

xserver_test_folder() {
  work=$(mktemp -d)
  pid=""
  # The windows' remembered places are the test's own, never the user's.
  export XDG_CONFIG_HOME=$work/config
  trap xserver_test_cleanup EXIT
  cd "$work"
}

xserver_test_cleanup() {
  if [ -n "${pid:-}" ]; then kill -9 "$pid" 2>/dev/null || true; fi
  xserver_stop
  rm -rf "$work"
}
