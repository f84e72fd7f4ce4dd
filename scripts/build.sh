#!/usr/bin/env bash
# Configures and builds: scripts/build.sh <build type> <build folder> [extra cmake options...]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
type="${1:-Release}"
dir="${2:-$root/build}"
shift $(($# < 2 ? $# : 2))
launcher=()
# ccache, where installed, keeps rebuilds of several build folders short; the build does not need it.
if command -v ccache >/dev/null 2>&1; then
  export CCACHE_BASEDIR="$root"
  # The precompiled headers are cached too (their compile lines name the header with -include).
  export CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}"
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE="$type" "${launcher[@]}" "$@" >/dev/null
cmake --build "$dir" -j "$(nproc)"
