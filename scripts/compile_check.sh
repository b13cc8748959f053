#!/usr/bin/env bash
# Compiles the program's own sources (its libraries and the main program, not
# the tests) with GCC and without precompiled headers, in build-check/ (or
# $QIRO_CHECK_BUILD_DIR). The normal build's precompiled toolkit headers hide
# a file that uses a toolkit class it does not include; here such a file
# fails, as it does for anyone building with GCC or -DQIRO_PCH=OFF.
#
# Only the compiler's front end runs (-fsyntax-only: no object files, no
# links), which is where a missing include shows; through ccache when it is
# installed, so a second run costs only the files that changed.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build="${QIRO_CHECK_BUILD_DIR:-$top/build-check}"
bash "$top/scripts/setup.sh"
# As in build.sh: the compiler cache sees paths relative to the checkout.
export CCACHE_BASEDIR="$top" CCACHE_NOHASHDIR=1
# Debug, so code kept for debug builds only (assertions) is checked too.
CC=gcc CXX=g++ cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  "-DCMAKE_CXX_FLAGS_DEBUG=-O0 -fsyntax-only" \
  -DQIRO_PCH=OFF -DQIRO_MOC=OFF -DQIRO_BUILD_TESTS=OFF -DQIRO_BUILD_BENCH=OFF \
  -DQIRO_BUILD_FUZZ=OFF >/dev/null
# Without the tests and benchmarks every object file is the program's, but
# those of the compiled-in resources (data).
mapfile -t objects < <(ninja -C "$build" -t targets all |
  sed -n 's/^\(.*\.o\): CXX_COMPILER.*/\1/p' | grep -v '^resources/')
if [ "${#objects[@]}" -eq 0 ]; then
  echo "compile_check: no object files found in $build" >&2
  exit 1
fi
ninja -C "$build" -j "$(nproc)" "${objects[@]}"
echo "compile_check: ${#objects[@]} files compile with GCC without precompiled headers"
