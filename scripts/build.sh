#!/usr/bin/env bash
# Configures and builds into build/ (or $QIRO_BUILD_DIR) with Ninja; extra
# arguments go to CMake. QIRO_TARGETS names the targets to build (all by
# default), QIRO_BUILD_JOBS the parallel jobs (one a core by default).
#
# With clang when it is installed (the set-up installs it) and no compiler is
# named in CC/CXX: with its precompiled headers it builds the suite in about
# half GCC's time. A folder configured with another compiler is configured
# afresh.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build="${QIRO_BUILD_DIR:-$top/build}"
if [ -z "${CXX:-}" ] && command -v clang++ >/dev/null 2>&1; then
  export CC=clang CXX=clang++
fi
# The compiler cache sees paths relative to the checkout, so another clone or
# work tree of the project finds what this one compiled.
export CCACHE_BASEDIR="$top" CCACHE_NOHASHDIR=1
cache="$build/CMakeCache.txt"
if [ -n "${CXX:-}" ] && [ -f "$cache" ] &&
   ! grep -q "^CMAKE_CXX_COMPILER:[A-Z]*=\(.*/\)\?${CXX##*/}\$" "$cache"; then
  rm -rf "$cache" "$build/CMakeFiles"
fi
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="${QIRO_BUILD_TYPE:-RelWithDebInfo}" "$@" >/dev/null
targets=()
if [ -n "${QIRO_TARGETS:-}" ]; then
  read -ra names <<<"$QIRO_TARGETS"
  targets=(--target "${names[@]}")
fi
cmake --build "$build" --parallel "${QIRO_BUILD_JOBS:-$(nproc)}" "${targets[@]}"
