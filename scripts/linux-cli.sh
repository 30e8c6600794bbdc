# shellcheck shell=bash
# Sourced by the scripts that compare the Windows zintra-cli with the Linux
# one, from the repository root: sets linux_cli to build/dev/tools/zintra-cli
# (or $ZINTRA_LINUX_CLI), and when neither exists builds it with the release
# preset.
linux_cli=${ZINTRA_LINUX_CLI:-build/dev/tools/zintra-cli}
if [ ! -x "$linux_cli" ]; then
  cmake --preset release >/dev/null
  cmake --build --preset release --target zintra-cli -j "${ZINTRA_JOBS:-$(nproc)}" >/dev/null
  linux_cli=build/release/tools/zintra-cli
fi
