#!/usr/bin/env bash
# Builds and runs every test: the release build (all tests, deep perft included), the
# AddressSanitizer + UndefinedBehaviorSanitizer build (all but the deep counts) and the
# ThreadSanitizer build (the threaded tests).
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

build asan address
(cd "$root/build/asan" && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --no-tests=error --output-on-failure -j "$jobs" -E 'Deep')

build tsan thread
(cd "$root/build/tsan" && TSAN_OPTIONS=halt_on_error=1 \
  ctest --no-tests=error --output-on-failure -j "$jobs" -R 'Thread|Blackbox' -E 'Deep')
