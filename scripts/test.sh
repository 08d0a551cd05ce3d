#!/usr/bin/env bash
# Builds and runs every test: the release build (all tests, deep perft included), the
# AddressSanitizer + UndefinedBehaviorSanitizer build (all but the deep counts) and the
# ThreadSanitizer build (the threaded tests). With VESK_CROSS=1 also the cross builds.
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
# The README's install step puts a working engine in DIR/bin.
install_dir=$(mktemp -d)
cmake --install "$root/build/release" --prefix "$install_dir" >/dev/null
printf 'uci\nquit\n' | (cd "$install_dir" && bin/vesk -nolog) | grep -qx uciok
[ -x "$install_dir/bin/vesk-bench" ]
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

build tsan thread
(cd "$root/build/tsan" && TSAN_OPTIONS=halt_on_error=1 \
  ctest --no-tests=error --output-on-failure -j "$jobs" -R 'Thread|Blackbox' -E 'Deep')

if [ -n "$cross_pid" ]; then
  cross_status=0
  wait "$cross_pid" || cross_status=$?
  cat "$root/build/cross/test.log"
  [ "$cross_status" = 0 ] || { echo "cross builds: FAILED"; exit 1; }
  echo "cross builds: passed"
fi
