#!/usr/bin/env bash
# The maker's side of an online update: builds the update package of a folder (entry names in GBK, folders as
# entries of size 0, the program to start as the last file, executable bits kept, and the version in the archive
# comment "version=v1.5.2", so the signature covers it), signs it with the maker's secret key and writes the server's
# folder up_online_novel/ with 32bit.zip, 32bit.zip.sig and novel_version.txt. Prints the public key that the
# shipped program must hold (src/UpOnline/MakerKey.cpp).
#
# Usage: scripts/make-update.sh SECRET_KEY_FILE FOLDER PROGRAM VERSION OUT_DIR
#   SECRET_KEY_FILE  the maker's secret key, kept outside the repository (make one with
#                    build/tools/update-maker/update-maker keygen FILE)
#   FOLDER           the files of the new version, laid out as in the program's folder
#   PROGRAM          the program to start, relative to FOLDER
#   VERSION          the new version, as v1.5.2
#   OUT_DIR          where up_online_novel/ is written (the FTP server's root)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
if (($# != 5)); then
  sed -n '2,13p' "$0" >&2
  exit 2
fi
secret="$(realpath "$1")" folder="$2" program="$3" version="$4" out="$5"

case "$secret/" in
  "$root"/*) echo "make-update: keep the secret key outside the repository ($secret)" >&2; exit 1 ;;
esac
if [[ ! "$version" =~ ^v[0-9]\.[0-9]\.[0-9]$ ]]; then
  echo "make-update: the version must read as v1.5.2 (three one-digit parts)" >&2
  exit 1
fi

maker="${UPDATE_MAKER:-$root/build/tools/update-maker/update-maker}"
if [[ ! -x "$maker" ]]; then
  cmake -S "$root" -B "$root/build" >/dev/null
  cmake --build "$root/build" --target update-maker >/dev/null
fi

target="$out/up_online_novel"
mkdir -p "$target"
"$maker" pack "$folder" "$program" "$target/32bit.zip" "$version"
public_key="$("$maker" sign "$secret" "$target/32bit.zip")"
printf '%s\n' "$version" >"$target/novel_version.txt"

shipped="$(grep -o '"[0-9a-f]\{64\}"' "$root/src/UpOnline/MakerKey.cpp" | tr -d '"' || true)"
echo "package:    $target/32bit.zip (signature 32bit.zip.sig, version $version)"
echo "public key: $public_key"
if [[ "$public_key" != "$shipped" ]]; then
  echo "note: the program in this tree ships another public key; it will refuse this package" >&2
fi
