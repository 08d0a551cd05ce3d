#!/usr/bin/env bash
# Builds and runs every test: the release build (all tests, deep perft included), the
# AddressSanitizer + UndefinedBehaviorSanitizer build (all but the deep counts) and the
# ThreadSanitizer build (the threaded tests), and each fuzz target for a few seconds. With
# VESK_CROSS=1 also the cross builds.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh"
jobs=$(nproc)

build() {  # dir sanitizer
  cmake -S "$root" -B "$root/build/$1" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVESK_TESTS=ON -DVESK_SANITIZE="$2" >/dev/null
  cmake --build "$root/build/$1" -j "$jobs"
}

build release ""
(cd "$root/build/release" && ctest --no-tests=error --output-on-failure -j "$jobs")
# The README's install step puts a working engine in DIR/bin, and a benchmark that stands
# alone: no path into the source tree is built into it, and from the install folder its
# hash section runs the EPD records it carries. Under an address limit of 512 MB the
# tables of 1024 MB and more cannot be made, which keeps the run short: the section says
# so and ends with status 1, after the records at 1 and 64 MB.
install_dir=$(mktemp -d)
cmake --install "$root/build/release" --prefix "$install_dir" >/dev/null
printf 'uci\nquit\n' | (cd "$install_dir" && bin/vesk -nolog) | grep -qx uciok
install_fail() { echo "install: $1"; rm -rf "$install_dir"; exit 1; }
grep -qF "$root/" "$install_dir/bin/vesk-bench" && install_fail "vesk-bench holds a path into $root"
bench_status=0
bench_out=$(cd "$install_dir" && ulimit -v 524288 && bin/vesk-bench hash) || bench_status=$?
if [ "$bench_status" != 1 ] || [ "$(grep -cE '^  Hash +(1|64): [0-9.]+ s' <<<"$bench_out")" != 2 ]; then
  printf '%s\n' "$bench_out"
  install_fail "vesk-bench hash (status $bench_status) did not run its records"
fi
rm -rf "$install_dir"
echo "install: passed"

# VESK_CROSS=1 (CI): the Windows and 32-bit builds are made and tested under their
# emulators (scripts/cross.sh, scripts/cross_test.sh) beside the sanitizer builds, at a
# lower priority: the sanitizer builds' black-box tests bound their searches in seconds.
cross_pid=
if [ "${VESK_CROSS:-0}" = 1 ]; then
  mkdir -p "$root/build/cross"
  (VESK_JOBS=$(( (jobs + 1) / 2 )) nice -n 10 "$root/scripts/cross.sh" && nice -n 10 "$root/scripts/cross_test.sh") \
    >"$root/build/cross/test.log" 2>&1 &
  cross_pid=$!
fi

build asan address
(cd "$root/build/asan" && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --no-tests=error --output-on-failure -j "$jobs" -E 'Deep')

# Every fuzz target briefly (scripts/fuzz.sh: its own clang build in build/fuzz); an input
# that fails one is kept in tests/fuzz/regressions and fails the run.
"$root/scripts/fuzz.sh" "${VESK_FUZZ_SECONDS:-10}"

build tsan thread
(cd "$root/build/tsan" && TSAN_OPTIONS=halt_on_error=1 \
  ctest --no-tests=error --output-on-failure -j "$jobs" -R 'Thread|Blackbox|TableTest' -E 'Deep')

if [ -n "$cross_pid" ]; then
  cross_status=0
  wait "$cross_pid" || cross_status=$?
  cat "$root/build/cross/test.log"
  [ "$cross_status" = 0 ] || { echo "cross builds: FAILED"; exit 1; }
  echo "cross builds: passed"
fi
