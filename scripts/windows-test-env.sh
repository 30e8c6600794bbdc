# Sourced by scripts/windows.sh before the Windows tests: a PulseAudio server
# of the run's own with a null sink (wine's winmm plays into it and records its
# monitor, the default recording device) and a line input of a measuring
# circuit ("ZintraLine", see below), and an X server for the window, both
# ended by windows_test_env_stop.
# Everything lives in $1 (the build folder); nothing of the user's session is used.

windows_test_env_start() {
  local dir=$1/test-env
  rm -rf "$dir"
  mkdir -p "$dir/run" "$dir/home"
  chmod 700 "$dir/run"
  export XDG_RUNTIME_DIR=$dir/run PULSE_RUNTIME_PATH=$dir/run/pulse
  cat > "$dir/null-sink.pa" <<'PA'
load-module module-native-protocol-unix
load-module module-null-sink sink_name=zintra_null rate=44100 channels=2
load-module module-remap-source source_name=zintra_line master=zintra_null.monitor channels=2 master_channel_map=front-left,front-left channel_map=front-left,front-right source_properties=device.description=ZintraLine
set-default-sink zintra_null
set-default-source zintra_null.monitor
PA
  HOME=$dir/home pulseaudio -n -F "$dir/null-sink.pa" --daemonize=yes --exit-idle-time=-1 \
    --use-pid-file=yes --log-target="file:$dir/pulseaudio.log"
  for _ in $(seq 50); do
    pactl info >/dev/null 2>&1 && break
    sleep 0.1
  done
  pactl info >/dev/null
  # The line input hears the left output on both channels, the left (the
  # junction) at a quarter and the right (the drive) at half of it (the
  # server's volumes are cubic: 65536 * 0.25^(1/3) and 65536 * 0.5^(1/3)):
  # the junction at half the drive is 10 kOhm against the 10 kOhm reference,
  # and the drive stays clear of full scale whatever wine makes of the
  # meter's output volume.
  pactl set-source-volume zintra_line 41285 52016
  # A display for the window: the first free one from :91 on.
  local n=91
  while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
  Xvfb ":$n" -screen 0 1024x768x24 -nolisten tcp > "$dir/xvfb.log" 2>&1 &
  WINDOWS_TEST_XVFB=$!
  export DISPLAY=:$n
  for _ in $(seq 50); do
    [ -e "/tmp/.X11-unix/X$n" ] && break
    sleep 0.1
  done
  export ZINTRA_EXPECT_SOUND=1
}

windows_test_env_stop() {
  pactl exit >/dev/null 2>&1 || true
  if [ -n "${WINDOWS_TEST_XVFB:-}" ]; then
    kill "$WINDOWS_TEST_XVFB" 2>/dev/null || true
    wait "$WINDOWS_TEST_XVFB" 2>/dev/null || true
    WINDOWS_TEST_XVFB=
  fi
}
