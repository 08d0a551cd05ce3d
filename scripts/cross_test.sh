#!/usr/bin/env bash
# Tests the cross builds of scripts/cross.sh on this Linux x86-64 machine:
#   vesk-w64, vesk-w64-bmi2  under 64-bit wine (/usr/lib/wine/wine64), the engine behind a
#                            Windows pipe (vesk-pipe-relay)
#   vesk-arm32               under qemu-arm
#   vesk-i686                under qemu-i386: the 32-bit code of vesk-w32, which this kernel
#                            cannot run (no 32-bit x86 programs, so no 32-bit wine)
#   vesk-w32                 built and linked only: a console PE32 program that needs no DLL
#                            beyond the system's
# Each that runs passes: the platform checks, perft 5 from the start position, the black-box
# checks of tests/cross (UCI session, pipe reader, tablebase root probe, node counts), and
# the one-thread search benchmark with node counts equal to this build's. Figures under
# emulation are printed for the record only.
# Needs build/release (test_cross, vesk, vesk-bench) and build/cross/dist.
# Usage: scripts/cross_test.sh [target...]   targets: w64 w64-bmi2 arm32 i686 w32
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dist=$root/build/cross/dist
host=$root/build/release
logs=$root/build/cross/logs
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(w64 w64-bmi2 arm32 i686 w32)
mkdir -p "$logs"
for f in test_cross vesk vesk-bench; do
  [ -x "$host/$f" ] || { echo "cross_test.sh: $host/$f missing (build the release tests first)" >&2; exit 2; }
done

export WINEDEBUG=-all
export WINEPREFIX=$root/build/wine-prefix
start_fen="rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"

now() { date +%s.%N; }

# wine makes its prefix on first use; once, before the targets run side by side.
if [[ " ${targets[*]} " == *" w64"* ]] && [ ! -f "$WINEPREFIX/system.reg" ]; then
  t0=$(now)
  /usr/lib/wine/wine64 wineboot --init >/dev/null 2>&1 || true
  /usr/lib/wine/wine64 cmd /c exit >/dev/null 2>&1 || true  # waits until the set-up is done
  awk -v a="$t0" -v b="$(now)" 'BEGIN {printf "wine prefix set up in %.1f s\n", b - a}'
fi

# The reference: this build's one-thread benchmark node counts, one line per position.
node_counts() { tr -d '\r' | awk '/^  [a-z]+ +depth/ {print $1, $3, $4}'; }
"$host/vesk-bench" search1 | node_counts >"$logs/reference-search1.txt"

run_target() {  # name runner suffix
  local name=$1 runner=$2 suffix=$3
  local engine=$dist/vesk-$name$suffix engine_runner=$runner
  [ "$suffix" = .exe ] && engine_runner="$runner $dist/vesk-pipe-relay-$name.exe"
  local fail=0

  local check
  check=$($runner "$dist/vesk-platform-check-$name$suffix" 2>&1 | tr -d '\r') || fail=1
  echo "$check"
  if grep -q "rror setting timer resolution" <<<"$check"; then echo "FAIL timer resolution message"; fail=1; fi

  local t0 t1 count
  t0=$(now)
  count=$($runner "$dist/vesk-bench-$name$suffix" perft "$start_fen" 5 | tr -d '\r')
  t1=$(now)
  if [ "$count" = 4865609 ]; then
    awk -v n="$count" -v a="$t0" -v b="$t1" \
      'BEGIN {printf "ok   perft 5: %d nodes in %.2f s, %.0f knps (emulator start included)\n", n, b - a, n / (b - a) / 1000}'
  else
    echo "FAIL perft 5: '$count', expected 4865609"; fail=1
  fi

  if VESK_ENGINE=$engine VESK_RUNNER=$engine_runner "$host/test_cross" --gtest_brief=1; then
    echo "ok   black-box checks"
  else
    echo "FAIL black-box checks"; fail=1
  fi

  # A Linux GUI running the Windows engine under wine hands it a standard input that is no
  # Windows pipe: the engine reads it on a thread of its own, and must answer just as well.
  if [ "$name" = w64 ]; then
    if VESK_ENGINE=$engine VESK_RUNNER=$runner "$host/test_cross" --gtest_brief=1; then
      echo "ok   black-box checks with a Linux pipe as standard input"
    else
      echo "FAIL black-box checks with a Linux pipe as standard input"; fail=1
    fi
  fi

  local bench
  bench=$($runner "$dist/vesk-bench-$name$suffix" search1 | tr -d '\r')
  echo "$bench"
  if diff <(node_counts <<<"$bench") "$logs/reference-search1.txt" >/dev/null; then
    echo "ok   search benchmark node counts equal this build's"
  else
    echo "FAIL search benchmark node counts differ from this build's:"; cat "$logs/reference-search1.txt"; fail=1
  fi
  return $fail
}

built_only() {  # the 32-bit Windows build: a PE32 console program, system DLLs only
  local exe=$dist/vesk-w32.exe fail=0
  if file "$exe" | grep -q "PE32 executable (console) Intel 80386"; then echo "ok   $(file -b "$exe")"; else echo "FAIL $(file -b "$exe")"; fail=1; fi
  local dlls
  dlls=$(i686-w64-mingw32-objdump -p "$exe" | awk '/DLL Name/ {print tolower($3)}' | sort | tr '\n' ' ')
  if [[ "$dlls" =~ ^((kernel32|msvcrt|winmm|user32|advapi32)\.dll\ )+$ ]]; then echo "ok   needs only $dlls"; else echo "FAIL needs $dlls"; fail=1; fi
  return $fail
}

pids=()
for t in "${targets[@]}"; do
  case $t in
    w64 | w64-bmi2) run_target "$t" /usr/lib/wine/wine64 .exe >"$logs/$t.txt" 2>&1 & ;;
    arm32) run_target arm32 qemu-arm "" >"$logs/$t.txt" 2>&1 & ;;
    i686) run_target i686 qemu-i386 "" >"$logs/$t.txt" 2>&1 & ;;
    w32) built_only >"$logs/$t.txt" 2>&1 & ;;
    *) echo "cross_test.sh: unknown target $t (w64 w64-bmi2 arm32 i686 w32)" >&2; exit 2 ;;
  esac
  pids+=($!)
done

status=0
for i in "${!targets[@]}"; do
  result=passed
  wait "${pids[$i]}" || { result=FAILED; status=1; }
  echo "==== ${targets[$i]}: $result"
  cat "$logs/${targets[$i]}.txt"
done
exit $status
