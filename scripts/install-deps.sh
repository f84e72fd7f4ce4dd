#!/usr/bin/env bash
# Installs the Debian packages the build needs, only when some are missing. cpp-httplib belongs to the program's
# build because the demo's sample sites (./run demo) serve with it.
# Usage: scripts/install-deps.sh [--test]   (--test adds what the test suite needs, and clang with its sanitizer and
# libFuzzer runtimes for scripts/fuzz.sh)
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  qtbase5-dev qtbase5-dev-tools libqt5svg5
  libxml2-dev libcurl4-openssl-dev libuchardet-dev
  libzip-dev libdeflate-dev libsodium-dev libespeak-ng-dev espeak-ng-data
  libsqlite3-dev
  libcpp-httplib-dev
  fonts-wqy-microhei fonts-arphic-ukai fonts-arphic-uming
  qttranslations5-l10n
)
# calibre only reads our azw3 and mobi books back in the tests; the program makes them without it.
test_packages=(
  googletest libgtest-dev libgmock-dev
  epubcheck calibre xauth xvfb curl
  python3-pyftpdlib
  clang libclang-rt-dev
  desktop-file-utils appstream dpkg-dev
)

wanted=("${packages[@]}")
if [[ "${1:-}" == "--test" ]]; then
  wanted+=("${test_packages[@]}")
fi

missing=()
for p in "${wanted[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]} == 0)); then
  exit 0
fi

echo "Installing: ${missing[*]}"
sudo_cmd=()
if [[ $(id -u) -ne 0 ]]; then
  sudo_cmd=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -q
"${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
