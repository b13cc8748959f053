#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite offscreen.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build="${QIRO_BUILD_DIR:-$top/build}"
bash "$top/scripts/setup.sh"
# Includes stay within each library's declared dependencies (cheap, so first).
python3 "$top/scripts/check_includes.py"
bash "$top/scripts/build.sh"
export QT_QPA_PLATFORM=offscreen
cd "$build"
# Two tests a core: most of a test's time is spent waiting on its timers and
# the test server, so one a core leaves the processors half idle.
ctest --output-on-failure --parallel "$(( $(nproc) * 2 ))" "$@"
