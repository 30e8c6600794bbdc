# 30 seconds of audio on the virtual bench without a window: 81 buffers of
# 16384 frames at 44100 Hz, then the close sequence.
wait 81
quit
