#!/usr/bin/env bash
# Configures and builds into build/ (or $QIRO_BUILD_DIR) with Ninja.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build="${QIRO_BUILD_DIR:-$top/build}"
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="${QIRO_BUILD_TYPE:-RelWithDebInfo}" "$@" >/dev/null
cmake --build "$build" --parallel "$(nproc)"
