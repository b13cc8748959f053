#!/usr/bin/env bash
# Installs what is missing, builds, starts the local test server with its demo
# organisation on 127.0.0.1 and the client against it.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build="${QIRO_BUILD_DIR:-$top/build}"
bash "$top/scripts/setup.sh"
bash "$top/scripts/build.sh"
port="${QIRO_PEER_PORT:-8080}"
"$build/tests/peer/qiro-peer" --port "$port" --data "$top/tests/peer/demo.json" &
peer=$!
trap 'kill $peer 2>/dev/null || true' EXIT
"$build/main/Qiro" "$@"
