#!/usr/bin/env bash
# Runs one stage of the build or test run and reports how long it took:
#   scripts/stage.sh "<name>" command [arguments...]
# The line "== <name>: <seconds> s" goes to standard error, and to $QUILLORA_STAGE_LOG when it is set (.ci/run
# collects the stages there and prints them as a table at the end).
set -uo pipefail
name="$1"
shift
start=$(date +%s)
"$@"
status=$?
seconds=$(($(date +%s) - start))
outcome=""
((status == 0)) || outcome=" (failed, exit $status)"
echo "== $name: $seconds s$outcome" >&2
if [[ -n "${QUILLORA_STAGE_LOG:-}" ]]; then
  printf '%s\t%s\t%s\n' "$name" "$seconds" "$status" >>"$QUILLORA_STAGE_LOG"
fi
exit "$status"
