#!/usr/bin/env bash
# Makes the Debian package of the build (cpack -G DEB) in a temporary folder and reads its control data and file
# list: the run-time dependencies and the files the menu and the program need.
# Usage: debian_package.sh BUILD
set -u
build="$1"
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
status=0
fail() { echo "FAIL $*"; status=1; }

if ! cpack --config "$build/CPackConfig.cmake" -G DEB -B "$out" >"$out/cpack.log" 2>&1; then
  cat "$out/cpack.log"
  exit 1
fi
packages=("$out"/quillora_*.deb)
[ -f "${packages[0]}" ] || { echo "FAIL no quillora_*.deb"; ls "$out"; exit 1; }
deb="${packages[0]}"
echo "made $(basename "$deb")"

[ "$(dpkg-deb -f "$deb" Package)" = quillora ] || fail "package name"
depends="$(dpkg-deb -f "$deb" Depends)"
echo "Depends: $depends"
# The package names in Depends, one a line (alternatives too, versions dropped).
named="$(tr ',|' '\n\n' <<<"$depends" | awk 'NF { print $1 }')"
names() { grep -Eqx "$1" <<<"$named"; }
for needed in libqt5widgets5 libqt5gui5 libqt5core5a libxml2 'libcurl(4|3-gnutls)' libuchardet0 'libzip[0-9]' \
  libespeak-ng1 espeak-ng-data fonts-wqy-microhei fonts-arphic-ukai fonts-arphic-uming qttranslations5-l10n; do
  names "$needed" || fail "Depends names no $needed"
done
# Every library a packaged program loads, where this machine's loader finds it, comes from a package that Depends
# names.
dpkg-deb -x "$deb" "$out/tree"
while IFS= read -r program; do
  resolved="$(ldd "$program" 2>/dev/null)"
  for library in $(readelf -d "$program" 2>/dev/null | sed -n 's/.*Shared library: \[\(.*\)\]/\1/p'); do
    path="$(awk -v lib="$library" '$1 == lib && $2 == "=>" { print $3 }' <<<"$resolved")"
    [ -n "$path" ] || continue # the loader itself
    owner="$(dpkg -S "$path" 2>/dev/null || dpkg -S "$(readlink -f "$path")" 2>/dev/null)"
    owner="$(head -1 <<<"$owner" | cut -d: -f1)"
    [ -n "$owner" ] || { fail "${program#"$out/tree"} loads $path, which no installed package holds"; continue; }
    grep -Fqx "$owner" <<<"$named" || fail "${program#"$out/tree"} loads $library from $owner, not in Depends"
  done
done < <(find "$out/tree" -type f -perm -u+x)

contents="$(dpkg-deb -c "$deb" | awk '{ print $6 }')"
for file in ./usr/bin/quillora ./usr/bin/quillora-desktop ./usr/lib/quillora/quillora \
  ./usr/lib/quillora/kaf-cli/kaf-cli ./usr/lib/quillora/kaf-cli/no_img.png ./usr/lib/quillora/kindlegen/kindlegen \
  ./usr/lib/quillora/ico/logo.ico ./usr/share/applications/io.github.quillora.Quillora.desktop \
  ./usr/share/metainfo/io.github.quillora.Quillora.metainfo.xml \
  ./usr/share/icons/hicolor/256x256/apps/io.github.quillora.Quillora.png; do
  grep -Fqx "$file" <<<"$contents" || fail "not in the package: $file"
done
exit $status
