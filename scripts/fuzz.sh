#!/usr/bin/env bash
# Builds the fuzz targets (build/fuzz: clang, libFuzzer, AddressSanitizer + UBSan) and runs
# each named target (all by default) for SECONDS seconds (default 60), several at once
# (FUZZ_JOBS, default half the cores):
#   scripts/fuzz.sh [SECONDS] [NAME...]
# Each target keeps what it learns in build/fuzz/corpus/NAME, seeded from its folders below.
# An input that fails a target is copied into tests/fuzz/regressions/NAME/, where the test
# builds run it as test FuzzReplay.NAME; the script then ends with status 1.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
shift || true
[[ "$seconds" =~ ^[0-9]+$ ]] || { echo "usage: scripts/fuzz.sh [SECONDS] [NAME...]"; exit 2; }

"$root/scripts/deps.sh"
# clang with libFuzzer's runtime, only for this script (scripts/run.sh does without).
probe=$(mktemp -d)
trap 'rm -rf "$probe"' EXIT
printf 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }\n' >"$probe/p.cpp"
if ! clang++ -fsanitize=fuzzer,address,undefined "$probe/p.cpp" -o "$probe/p" >/dev/null 2>&1; then
  echo "installing: clang libclang-rt-dev"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq clang libclang-rt-dev
fi

# The seed folders of each target besides tests/fuzz/seeds/NAME (relative to the root).
seed_folders() {
  case "$1" in
    fen_moves) echo "tests/data/epd tests/data/perft" ;;
    pgn_scan | book_pgn) echo "tests/data/pgn" ;;
    pgn_load) echo "tests/data/pgn tests/fuzz/seeds/pgn_scan" ;;
    epd_file) echo "tests/data/epd" ;;
    *) echo "" ;;
  esac
}

targets=("$@")
if [ ${#targets[@]} = 0 ]; then
  for source in "$root"/tests/fuzz/*_fuzz.cpp; do
    name=$(basename "$source" .cpp)
    targets+=("${name%_fuzz}")
  done
fi
for name in "${targets[@]}"; do
  [ -f "$root/tests/fuzz/${name}_fuzz.cpp" ] || { echo "no fuzz target $name (tests/fuzz/${name}_fuzz.cpp)"; exit 2; }
done

build="$root/build/fuzz"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER=clang++ \
  -DVESK_FUZZ=ON -DVESK_TESTS=OFF >/dev/null
if ! cmake --build "$build" -j "$(nproc)" --target "${targets[@]/#/fuzz_}" >"$build/build.log" 2>&1; then
  tail -n 60 "$build/build.log"
  echo "fuzz: the build failed"
  exit 1
fi

# One target's run; its exit status goes to build/fuzz/NAME.status.
run_target() {
  local name=$1 corpus="$build/corpus/$1" artifacts="$build/artifacts/$1" folders=() folder status=0
  mkdir -p "$corpus" "$artifacts"
  for folder in "tests/fuzz/seeds/$name" "tests/fuzz/regressions/$name" $(seed_folders "$name"); do
    [ -d "$root/$folder" ] && folders+=("$root/$folder")
  done
  # The targets' private folders go in a temporary folder of the run, removed after it
  # whatever way the run ended. Paths are absolute: a target may change its working folder.
  local scratch="$build/tmp/$name"
  rm -rf "$scratch"
  mkdir -p "$scratch"
  # -timeout: one input that runs this long is a hang; the targets bound their searches.
  (cd "$build" && TMPDIR="$scratch" "./fuzz_$name" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=4096 \
    -max_len=8192 -print_final_stats=1 -artifact_prefix="$artifacts/" "$corpus" "${folders[@]}") \
    >"$build/$name.log" 2>&1 || status=$?
  rm -rf "$scratch"
  echo "$status" >"$build/$name.status"
}

# Several targets at once (FUZZ_JOBS, default half the cores), each for the whole time.
jobs=${FUZZ_JOBS:-$(( ($(nproc) + 1) / 2 ))}
echo "fuzz: ${targets[*]}, $seconds s each, $jobs at a time"
running=0
for name in "${targets[@]}"; do
  if [ "$running" -ge "$jobs" ]; then
    wait -n || true
    running=$((running - 1))
  fi
  rm -f "$build/$name.status"
  run_target "$name" &
  running=$((running + 1))
done
wait

failed=()
for name in "${targets[@]}"; do
  status=$(cat "$build/$name.status" 2>/dev/null || echo 1)
  echo "fuzz $name: $(grep -E '^stat::number_of_executed_units' "$build/$name.log" | awk '{print $2}') inputs, status $status"
  if [ "$status" != 0 ]; then
    tail -n 40 "$build/$name.log"
    mkdir -p "$root/tests/fuzz/regressions/$name"
    for input in "$build/artifacts/$name"/*; do
      [ -f "$input" ] || continue
      cp "$input" "$root/tests/fuzz/regressions/$name/"
      echo "fuzz $name: failing input kept as tests/fuzz/regressions/$name/$(basename "$input")"
      rm -f "$input"
    done
    failed+=("$name")
  fi
done
if [ ${#failed[@]} != 0 ]; then
  echo "fuzz: FAILED: ${failed[*]} (logs in build/fuzz/NAME.log)"
  exit 1
fi
echo "fuzz: passed"
