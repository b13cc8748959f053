#!/usr/bin/env bash
# Builds the whole suite with AddressSanitizer and UndefinedBehaviorSanitizer
# into build-asan/ (or $QIRO_ASAN_BUILD_DIR) with clang and runs it offscreen. Built
# without optimisation and with line tables only: the build is then cheaper
# than the normal one, and reports still name files and lines. No benchmarks.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build="${QIRO_ASAN_BUILD_DIR:-$top/build-asan}"
bash "$top/scripts/setup.sh"
# Built with clang, whose runtime the sanitizers are.
CC=clang CXX=clang++ QIRO_BUILD_DIR="$build" bash "$top/scripts/build.sh" \
  "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O0 -g1 -DNDEBUG" \
  -DQIRO_SANITIZE=ON -DQIRO_BUILD_BENCH=OFF -DQIRO_LIBRARY_PCH=OFF
# QIRO_BUILD_ONLY=1: the build alone (CI builds it while another suite runs).
if [ -n "${QIRO_BUILD_ONLY:-}" ]; then
  exit 0
fi
export QT_QPA_PLATFORM=offscreen
# Allocations are unwound the fast way, by frame pointers. The toolkit's
# libraries have none, so a stack ends at the first of their frames; but the
# frame that calls the allocator is always found, and the offscreen plugin's
# leak is allocated in the plugin itself, which lsan.supp names (what it
# allocated through other libraries hangs off that and is passed over with it).
# __tls_get_addr is not intercepted: to size the thread-local block of a
# library loaded at run time, the runtime guesses from the 16 bytes before
# the block whenever it starts 16 bytes past a page; with this C library
# those bytes are the allocator's own header, so now and then (by where the
# heap put the block) the leak check at exit scans a wild range and dies
# ("Tracer caught signal 11"). Without it the blocks are still scanned: the
# leak check counts what the dynamic linker allocates as reachable.
# Stacks are not symbolized during the run: every process that ends with a
# suppressed leak (the offscreen plugin's, in every test and client) started
# llvm-symbolizer on its program to match the suppressions, though they name
# libraries only (matched without it), a fifth of the processor time of a
# client's start and stop. A report names each frame's program or library
# and offset; the tests that failed are run once more with names and lines.
sanitizer="detect_leaks=1:strict_init_order=1:intercept_tls_get_addr=0"
export ASAN_OPTIONS="$sanitizer:symbolize=0"
export LSAN_OPTIONS="suppressions=$top/scripts/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
# The quit test (tests/main/tst_quit.cpp) quits the program 50 times here, with
# work in flight, so that a worker still running at exit shows as a crash or a
# report; the normal build runs 8 rounds to stay within CI's time.
export QIRO_QUIT_ROUNDS=50
# A test function is bounded by its program's time-out alone: QtTest's own
# five minutes a function cut the heaviest ones short on a busy machine.
export QTEST_FUNCTION_TIMEOUT=1500000
cd "$build"
# Two tests a core: under the sanitizers many tests spend much of their time
# waiting on their timers (on two cores: 5 min 21 s one a core, 3 min 13 s to
# 3 min 37 s two a core).
status=0
ctest --output-on-failure --parallel "$(( $(nproc) * 2 ))" "$@" || status=$?
if [ "$status" -ne 0 ]; then
  echo "== the failed tests again, their reports symbolized"
  ASAN_OPTIONS="$sanitizer" ctest --output-on-failure --rerun-failed "$@" || true
  exit "$status"
fi
