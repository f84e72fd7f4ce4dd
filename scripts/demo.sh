#!/usr/bin/env bash
# Starts Quillora against the local sample sites: a loopback server for every source that has sample pages
# (tests/fixtures/sites/<Class>/demo), and the program in a fresh demo folder whose norvane_config.ini points the
# sources at those servers. The servers stop when the program ends.
#   scripts/demo.sh [build folder]        (./run demo builds first and calls this)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
demo="$root/demo"

for program in "$build/quillora" "$build/sample-sites/sample-sites"; do
  if [[ ! -x "$program" ]]; then
    echo "demo: $program is missing; build first (./run demo does)" >&2
    exit 1
  fi
done

# A fresh demo folder every time: settings, histories and downloads of an earlier demo go.
rm -rf "$demo"
mkdir -p "$demo/downloads"

"$build/sample-sites/sample-sites" --config "$demo/norvane_config.ini" --download-path "$demo/downloads" \
  >"$demo/sample-sites.txt" 2>&1 &
server=$!
stop_server() {
  kill "$server" 2>/dev/null || true
  wait "$server" 2>/dev/null || true
}
trap stop_server EXIT

# The server writes the settings file once its sites listen.
for _ in $(seq 100); do
  [[ -s "$demo/norvane_config.ini" ]] && break
  if ! kill -0 "$server" 2>/dev/null; then
    cat "$demo/sample-sites.txt" >&2
    exit 1
  fi
  sleep 0.1
done
if [[ ! -s "$demo/norvane_config.ini" ]]; then
  echo "demo: the sample sites did not start" >&2
  exit 1
fi
echo "demo: sample sites (see $demo/sample-sites.txt):"
sed 's/^/  /' "$demo/sample-sites.txt"
echo "demo: choose 下载书源 or 阅读书源 and search for 星河; downloads go to $demo/downloads"

cd "$demo"
status=0
"$build/quillora" || status=$?
exit "$status"
