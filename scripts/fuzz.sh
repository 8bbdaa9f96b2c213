#!/usr/bin/env bash
# Builds the fuzz targets (clang, libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer over
# the whole project) in build-fuzz and runs each for a given time, two at a time, then prints
# what they found.
#
#   scripts/fuzz.sh [SECONDS] [TARGET...]   run each target SECONDS (default 600) seconds
#   scripts/fuzz.sh --replay [TARGET...]    run the kept seeds and findings once (regression check)
#   scripts/fuzz.sh --build                 build only
#
# Targets: htmldocument harvester lyricsearch configanswer headerblock listfile playlist formatlyric
# markup.
# Each fuzzer starts from its seeds and kept findings in fuzz/corpus/<target>/ and grows its own
# corpus in build-fuzz/corpus/<target>/; new findings go to build-fuzz/findings/<target>/, the
# fuzzer's output to build-fuzz/logs/<target>.log.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=$root/build-fuzz
all_targets=(htmldocument harvester lyricsearch configanswer headerblock listfile playlist formatlyric markup)
jobs=2

mode=run
seconds=600
case "${1:-}" in
--replay) mode=replay; shift ;;
--build) mode=build; shift ;;
'' | *[!0-9]*) ;;
*) seconds=$1; shift ;;
esac
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=("${all_targets[@]}")
for t in "${targets[@]}"; do
  if [[ ! " ${all_targets[*]} " == *" $t "* ]]; then
    echo "fuzz: unknown target '$t' (targets: ${all_targets[*]})" >&2
    exit 2
  fi
done

# The project's own packages, then what fuzzing adds to them: clang with its libFuzzer and
# sanitizer runtimes, and the symbolizer for readable reports.
bash scripts/setup.sh
missing=()
for p in clang libclang-rt-14-dev llvm; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "fuzz: missing packages (${missing[*]}); run as root to install them" >&2
    exit 1
  fi
  DEBIAN_FRONTEND=noninteractive apt-get update -q
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

sanitize="-fsanitize=address,undefined,fuzzer-no-link -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
cmake -S . -B "$build" -G Ninja \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_C_FLAGS="$sanitize" -DCMAKE_CXX_FLAGS="$sanitize" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
  -DTUNOKA_FUZZ=ON -DTUNOKA_BUILD_TESTS=OFF -DTUNOKA_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j2 --target $(printf 'fuzz_%s ' "${targets[@]}")
[ "$mode" = build ] && exit 0

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:symbolize=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$root/fuzz/lsan.supp:print_suppressions=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export ASAN_SYMBOLIZER_PATH=${ASAN_SYMBOLIZER_PATH:-$(command -v llvm-symbolizer || true)}
export QT_QPA_PLATFORM=offscreen
mkdir -p "$build/logs"

# Every seed and kept finding once: a finding that was fixed must stay fixed.
if [ "$mode" = replay ]; then
  failed=0
  for t in "${targets[@]}"; do
    files=("$root/fuzz/corpus/$t"/*)
    if "$build/fuzz/fuzz_$t" -runs=1 "${files[@]}" >"$build/logs/$t.replay.log" 2>&1; then
      printf '%-14s %4d inputs  ok\n' "$t" "${#files[@]}"
    else
      printf '%-14s %4d inputs  FAILED (see %s)\n' "$t" "${#files[@]}" "build-fuzz/logs/$t.replay.log"
      failed=1
    fi
  done
  exit $failed
fi

run_target() {
  local t=$1 dict=()
  [ -f "$root/fuzz/dict/$t.dict" ] && dict=("-dict=$root/fuzz/dict/$t.dict")
  local started=$SECONDS
  set +e
  "$build/fuzz/fuzz_$t" "${dict[@]}" \
    -max_total_time="$seconds" -timeout=30 -rss_limit_mb=4096 -print_final_stats=1 \
    -artifact_prefix="$build/findings/$t/" \
    "$build/corpus/$t" "$root/fuzz/corpus/$t" >"$build/logs/$t.log" 2>&1
  echo "exit=$? seconds=$((SECONDS - started))" >>"$build/logs/$t.log"
  set -e
}

echo "fuzz: ${#targets[@]} targets, ${seconds} s each, $jobs at a time; logs in build-fuzz/logs/"
# Findings of earlier runs stay where they are; this run counts only what it adds.
declare -A before
findings() {
  find "$build/findings/$1" -type f \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' -o -name 'oom-*' \) | wc -l
}
for t in "${targets[@]}"; do
  mkdir -p "$build/corpus/$t" "$build/findings/$t"
  before[$t]=$(findings "$t")
done
running=0
for t in "${targets[@]}"; do
  if [ $running -ge $jobs ]; then
    wait -n || true
    running=$((running - 1))
  fi
  run_target "$t" &
  running=$((running + 1))
done
wait

printf '\n%-14s %8s %12s %8s %7s %7s %8s %9s  %s\n' target seconds executions exec/s corpus rss_mb slowest findings result
total_findings=0
for t in "${targets[@]}"; do
  log=$build/logs/$t.log
  stat() { sed -n "s/^stat::$1: *//p" "$log" | tail -1; }
  runs=$(stat number_of_executed_units)
  rate=$(stat average_exec_per_sec)
  rss=$(stat peak_rss_mb)
  slowest=$(stat slowest_unit_time_sec)
  took=$(sed -n 's/^exit=[0-9]* seconds=//p' "$log" | tail -1)
  code=$(sed -n 's/^exit=\([0-9]*\).*/\1/p' "$log" | tail -1)
  corpus=$(find "$build/corpus/$t" -type f | wc -l)
  found=$(($(findings "$t") - ${before[$t]}))
  total_findings=$((total_findings + found))
  result=ok
  if [ "$found" -gt 0 ] || [ "${code:-1}" != 0 ]; then
    result="FINDING: $(grep -m1 -E 'ERROR: |runtime error|fuzz check failed|ALARM' "$log" || echo "exit ${code:-?}")"
  fi
  printf '%-14s %8s %12s %8s %7s %7s %8s %9s  %s\n' "$t" "${took:-?}" "${runs:-?}" "${rate:-?}" "$corpus" \
    "${rss:-?}" "${slowest:-?}" "$found" "$result"
done
echo
if [ $total_findings -gt 0 ]; then
  echo "fuzz: $total_findings finding(s); inputs in build-fuzz/findings/<target>/"
  exit 1
fi
echo "fuzz: no findings"
