#!/usr/bin/env bash
# Builds the engine (release, popcnt) and starts it; arguments go to the engine.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh" >&2
cmake -S "$root" -B "$root/build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVESK_TESTS=OFF >/dev/null
cmake --build "$root/build/release" --target vesk >&2
exec "$root/build/release/vesk" "$@"
