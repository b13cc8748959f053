#!/usr/bin/env bash
# Builds the screenshot program and saves a PNG of every demo window under
# build/screenshots/ (or $QIRO_BUILD_DIR/screenshots), on a private X server.
# Usage: scripts/screenshots.sh [demo names...]
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build="${QIRO_BUILD_DIR:-$top/build}"
bash "$top/scripts/setup.sh"
# Configured as the other scripts do (the compiler, cache and flags of build.sh).
QIRO_TARGETS=qiro_screenshots bash "$top/scripts/build.sh"
out="$build/screenshots"
mkdir -p "$out"
# openbox runs beside the program so maximized windows get the screen.
QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1280x800x24" bash -c '
  openbox --sm-disable >/dev/null 2>&1 & wm=$!
  "$0" "$@"; status=$?
  kill "$wm" 2>/dev/null
  exit "$status"' "$build/tests/screenshots/qiro_screenshots" "$out" "$@"
