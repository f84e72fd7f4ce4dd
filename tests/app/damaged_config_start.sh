#!/usr/bin/env bash
# Starts the program offscreen in a fresh folder holding one damaged configuration file, stops it after a few
# seconds and checks that it ran, left the file byte for byte and put one copy beside it.
# Usage: damaged_config_start.sh <program> <config file>...
set -u
program="$1"
shift
status=0
for config in "$@"; do
  folder="$(mktemp -d)"
  cp "$config" "$folder/norvane_config.ini"
  (cd "$folder" && QT_QPA_PLATFORM=offscreen exec "$program" >"$folder/out.log" 2>&1) &
  pid=$!
  sleep 4
  if ! kill -0 "$pid" 2>/dev/null; then
    echo "FAIL $(basename "$config"): the program ended by itself"; cat "$folder/out.log"; status=1
  fi
  kill "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  if ! cmp -s "$config" "$folder/norvane_config.ini"; then
    echo "FAIL $(basename "$config"): the file was changed"; status=1
  fi
  backups=("$folder"/norvane_config.ini.bad-*)
  if [ "${#backups[@]}" -ne 1 ] || ! cmp -s "$config" "${backups[0]}"; then
    echo "FAIL $(basename "$config"): no single copy beside the file"; status=1
  fi
  grep -q "初始化完成" "$folder/out.log" || { echo "FAIL $(basename "$config"): start-up did not end"; status=1; }
  rm -rf "$folder"
done
exit $status
