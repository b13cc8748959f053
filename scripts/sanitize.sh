#!/usr/bin/env bash
# Builds the whole suite with AddressSanitizer and UndefinedBehaviorSanitizer
# into build-asan/ (or $QIRO_ASAN_BUILD_DIR) with clang and runs it offscreen. Built
# without optimisation and with line tables only: the build is then cheaper
# than the normal one, and reports still name files and lines. No benchmarks.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build="${QIRO_ASAN_BUILD_DIR:-$top/build-asan}"
bash "$top/scripts/setup.sh"
# Built with clang: unoptimised and instrumented, it compiles the suite about
# twice as fast as gcc, and the sanitizers are the same runtime. A folder
# configured with another compiler is configured afresh.
if [ -f "$build/CMakeCache.txt" ] && ! grep -q '^CMAKE_CXX_COMPILER:[A-Z]*=.*clang++' "$build/CMakeCache.txt"; then
  rm -rf "$build/CMakeCache.txt" "$build/CMakeFiles"
fi
CC=clang CXX=clang++ cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O0 -g1 -DNDEBUG" \
  -DQIRO_SANITIZE=ON -DQIRO_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" --parallel "$(nproc)"
export QT_QPA_PLATFORM=offscreen
# The toolkit's libraries have no frame pointers: the slow unwinder gives the
# whole allocation stack, which the leak suppression needs to see the plugin.
export ASAN_OPTIONS="detect_leaks=1:fast_unwind_on_malloc=0:strict_init_order=1"
export LSAN_OPTIONS="suppressions=$top/scripts/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
cd "$build"
# Two tests a core: under the sanitizers many tests spend much of their time
# waiting on their timers (on two cores: 5 min 21 s one a core, 3 min 13 s to
# 3 min 37 s two a core).
ctest --output-on-failure --parallel "$(( $(nproc) * 2 ))" "$@"
