#!/usr/bin/env bash
# Builds the test suite under a sanitizer in its own folder and runs it:
#   scripts/sanitize.sh address   (address and undefined behaviour, in build-asan/)
#   scripts/sanitize.sh thread    (data races and lock order, in build-tsan/)
# Extra arguments go to ctest (e.g. -R Page). Benchmarks are not built: ctest never runs them.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
kind="${1:?usage: scripts/sanitize.sh address|thread [ctest options...]}"
shift
case "$kind" in
  address) dir="$root/build-asan" ;;
  thread) dir="$root/build-tsan" ;;
  *) echo "unknown sanitizer: $kind (address or thread)" >&2; exit 2 ;;
esac
stage="$root/scripts/stage.sh"
"$stage" "install check" "$root/scripts/install-deps.sh" --test
"$stage" "$kind sanitizer build" "$root/scripts/build.sh" Debug "$dir" -DQUILLORA_SANITIZE="$kind" \
  -DQUILLORA_BUILD_TESTS=ON -DQUILLORA_BUILD_BENCH=OFF
export QT_QPA_PLATFORM=offscreen
# The test binaries carry their own sanitizer options; the programs they start (our kaf-cli) get the same here.
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
export LSAN_OPTIONS="suppressions=$root/tests/lsan.supp:print_suppressions=0${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
cd "$dir"
"$stage" "$kind sanitizer suite" ctest --output-on-failure --timeout 600 -j "$(nproc)" "$@"
