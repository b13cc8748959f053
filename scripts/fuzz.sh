#!/usr/bin/env bash
# Builds the libFuzzer targets of tests/fuzz with clang into build-fuzz/ (or
# $QIRO_FUZZ_BUILD_DIR) and runs each for the given number of seconds (60 by
# default) from its seed corpus in tests/fuzz/corpus/<target>/. New inputs go
# to a scratch folder, so the committed corpus is never changed; a crash
# leaves its input in the build folder and fails the run.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build="${QIRO_FUZZ_BUILD_DIR:-$top/build-fuzz}"
seconds="${1:-60}"
bash "$top/scripts/setup.sh"
# As in build.sh: the compiler cache sees paths relative to the checkout.
export CCACHE_BASEDIR="$top" CCACHE_NOHASHDIR=1
CC=clang CXX=clang++ cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG" \
  -DQIRO_BUILD_FUZZ=ON -DQIRO_BUILD_TESTS=OFF -DQIRO_BUILD_BENCH=OFF >/dev/null
targets=()
for source in "$top"/tests/fuzz/fuzz_*.cpp; do
  targets+=("$(basename "$source" .cpp)")
done
cmake --build "$build" --parallel "$(nproc)" --target "${targets[@]}"
# QIRO_BUILD_ONLY=1: the targets built, none run.
if [ -n "${QIRO_BUILD_ONLY:-}" ]; then
  exit 0
fi
export QT_QPA_PLATFORM=offscreen
# The data manager lays out its folders in the data root: keep it in the build.
export XDG_DATA_HOME="$build/fuzz-home" XDG_CONFIG_HOME="$build/fuzz-home/config"
# Crashes, memory errors, undefined behaviour and leaks fail a run. The
# toolkit's JSON parser (Qt 5.15) leaks the earlier value of a repeated key
# ({"e":{},"e":{}}); its reports are suppressed by scripts/lsan-fuzz.supp.
# Two frames per allocation keep the fuzzers fast and make the suppression
# match only memory the toolkit allocated itself (the toolkit has no frame
# pointers, so deeper stacks would need the slow unwinder).
export ASAN_OPTIONS="detect_leaks=1:malloc_context_size=2"
export LSAN_OPTIONS="suppressions=$top/scripts/lsan-fuzz.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
# The targets run side by side (each its own process and folders); their
# reports are printed one after another.
pids=()
for target in "${targets[@]}"; do
  name="${target#fuzz_}"
  scratch="$build/corpus-$name"
  rm -rf "$scratch"
  mkdir -p "$scratch" "$build/crashes-$name"
  limits=(-timeout=25)
  if [ "$name" = picturedecode ]; then
    # No allocation past the decoding budget (400 MB), and no input past its
    # two decodes' limits (2 s of processor time each, and the first touch
    # of the memory planned), with room for a busy machine.
    limits=(-timeout=30 -malloc_limit_mb=400)
  fi
  (cd "$build/crashes-$name" && "$build/tests/fuzz/$target" -max_total_time="$seconds" \
     "${limits[@]}" -rss_limit_mb=4096 -detect_leaks=1 -print_final_stats=1 \
     "$scratch" "$top/tests/fuzz/corpus/$name" >"$build/$target.log" 2>&1) &
  pids+=("$!")
done
failed=0
for index in "${!targets[@]}"; do
  target="${targets[$index]}"
  status=0
  wait "${pids[$index]}" || status=$?
  echo "== $target: ${seconds} s"
  tail -n 40 "$build/$target.log"
  if [ "$status" -ne 0 ]; then
    echo "$target FAILED"
    failed=$((failed + 1))
  fi
done
echo "fuzz: $(( ${#targets[@]} - failed )) passed, $failed failed"
[ "$failed" -eq 0 ]
