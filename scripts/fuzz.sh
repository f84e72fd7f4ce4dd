#!/usr/bin/env bash
# Runs one libFuzzer target for a while: scripts/fuzz.sh TARGET SECONDS [libFuzzer options...]
# Builds build-fuzz/ with clang when needed (targets: fuzz/CMakeLists.txt). The growing corpus lives in
# build-fuzz/corpus/TARGET (outside git) and starts from the seeds in the repository; crash, timeout and
# out-of-memory inputs land in build-fuzz/findings/TARGET/. Once a finding is fixed, copy its input into
# fuzz/crashes/TARGET/ so ./test replays it from then on.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
target="${1:?usage: scripts/fuzz.sh TARGET SECONDS [libFuzzer options...]}"
seconds="${2:?usage: scripts/fuzz.sh TARGET SECONDS [libFuzzer options...]}"
shift 2
build="$root/build-fuzz"

launcher=()
if command -v ccache >/dev/null 2>&1; then
  export CCACHE_BASEDIR="$root"
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" \
  -DQUILLORA_FUZZ=ON -DQUILLORA_BUILD_TESTS=OFF -DQUILLORA_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" --target "${target}_fuzzer" -j "$(nproc)"

corpus="$build/corpus/$target"
findings="$build/findings/$target"
mkdir -p "$corpus" "$findings"
seeds=()
while IFS= read -r folder; do
  [[ -n "$folder" && -d "$folder" ]] && seeds+=("$folder")
done <"$build/fuzz/$target.seeds"
# Targets that read HTML get its tokens as a dictionary.
dict=()
case "$target" in page_parse | plain_html | markup) dict=(-dict="$root/fuzz/html.dict") ;; esac

# Leaks inside Qt's and the system's libraries are not ours (the same list the sanitizer test builds load).
export LSAN_OPTIONS="suppressions=$root/tests/lsan.supp:print_suppressions=0${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
# Undefined behaviour is a finding like a crash: stop there and keep the input.
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
export QT_QPA_PLATFORM=offscreen
exec "$build/fuzz/${target}_fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
  -artifact_prefix="$findings/" -print_final_stats=1 "${dict[@]}" "$@" "$corpus" "${seeds[@]}"
