#!/usr/bin/env bash
# Builds the engine and the benchmark (release, popcnt) and starts the engine; arguments
# go to the engine. The README's install step installs both.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh" >&2
cmake -S "$root" -B "$root/build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVESK_TESTS=OFF >/dev/null
cmake --build "$root/build/release" --target vesk vesk-bench >&2
exec "$root/build/release/vesk" "$@"
