#!/usr/bin/env bash
# Installs what is missing, builds, starts the local test server with its demo
# organisation on 127.0.0.1 and the client against it.
#
#   bash scripts/run.sh            server and a first client (log in as demo)
#   bash scripts/run.sh --second   one more client against the server that is
#                                  already running, with its own data folder
#                                  ($QIRO_SECOND_HOME, default build/second-client),
#                                  to chat with the first one (log in as test)
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build="${QIRO_BUILD_DIR:-$top/build}"
second=0
if [[ "${1:-}" == "--second" ]]; then
  second=1
  shift
fi
bash "$top/scripts/setup.sh"
bash "$top/scripts/build.sh"
if [[ $second == 1 ]]; then
  # The data root follows XDG_DATA_HOME: saved accounts, settings and caches
  # stay apart from the first client's.
  home="${QIRO_SECOND_HOME:-$build/second-client}"
  mkdir -p "$home"
  exec env XDG_DATA_HOME="$home" "$build/main/Qiro" "$@"
fi
port="${QIRO_PEER_PORT:-8080}"
"$build/tests/peer/qiro-peer" --port "$port" --data "$top/tests/peer/demo.json" &
peer=$!
trap 'kill $peer 2>/dev/null || true' EXIT
"$build/main/Qiro" "$@"
