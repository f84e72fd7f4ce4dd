#!/usr/bin/env bash
# Configures and builds: scripts/build.sh <build type> <build folder> [extra cmake options...]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
type="${1:-Release}"
dir="${2:-$root/build}"
shift $(($# < 2 ? $# : 2))
cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE="$type" "$@" >/dev/null
cmake --build "$dir" -j "$(nproc)"
