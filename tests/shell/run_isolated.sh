#!/bin/sh
# Runs one test program under its own session bus and X server, with HOME and the XDG folders in a
# temporary folder and the hosted service pointed at a closed port, so nothing leaves the machine.
set -eu
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT INT TERM
mkdir -p "$tmp/home" "$tmp/xdg-data" "$tmp/xdg-config" "$tmp/xdg-cache" "$tmp/run"
chmod 700 "$tmp/run"
export HOME="$tmp/home" XDG_DATA_HOME="$tmp/xdg-data" XDG_CONFIG_HOME="$tmp/xdg-config"
export XDG_CACHE_HOME="$tmp/xdg-cache" XDG_RUNTIME_DIR="$tmp/run"
export RIVIZOZ_BASE_OVERRIDE=http://127.0.0.1:9
unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS
# The desktop stack keeps font and bus caches until exit; the address sanitizer's leak check would
# report them as ours.
export LSAN_OPTIONS="suppressions=$(cd "$(dirname "$0")" && pwd)/system_leaks.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
# -noreset: without it the X server resets whenever its last client leaves, and a program that
# connects during the reset (the next test's window) is told it cannot open the display.
dbus-run-session -- xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" "$@"
