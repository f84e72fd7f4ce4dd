#!/usr/bin/env bash
# Draws Quillora's own artwork with ImageMagick into static/: the window icon, the busy animation and the picture
# shown for a book without a cover; and the desktop's application icons into dist/icons/. The results are committed; run this only to change them.
#   scripts/make-artwork.sh
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out="$root/static"

# ImageMagick is needed here only, so it is installed here rather than by install-deps.sh.
if ! dpkg-query -W -f='${Status}' imagemagick 2>/dev/null | grep -q "install ok installed"; then
  sudo_cmd=()
  if [[ $(id -u) -ne 0 ]]; then
    sudo_cmd=(sudo)
  fi
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -q
  "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends imagemagick
fi
if command -v magick >/dev/null; then
  im=(magick)
else
  im=(/usr/bin/convert)
fi
# No time stamps or tool names in the files, so the same drawing gives the same bytes.
plain=(-depth 8 -strip -define png:exclude-chunks=date,time)

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$out/ico" "$out/img"

# The icon: an open book in cream on a teal rounded square, a red ribbon down its spine.
"${im[@]}" -size 256x256 xc:none \
  -fill '#1f6f78' -draw 'roundrectangle 8,8 247,247 44,44' \
  -fill '#f7f1e3' -stroke '#143f44' -strokewidth 6 \
  -draw 'polygon 128,78 52,58 52,186 128,206' \
  -draw 'polygon 128,78 204,58 204,186 128,206' \
  -stroke '#c0392b' -strokewidth 10 -draw 'line 128,84 128,226' \
  -stroke '#9aa5a6' -strokewidth 5 \
  -draw 'line 70,92 112,102' -draw 'line 70,118 112,128' -draw 'line 70,144 112,154' \
  -draw 'line 144,102 186,92' -draw 'line 144,128 186,118' -draw 'line 144,154 186,144' \
  "${plain[@]}" "$work/logo.png"
"${im[@]}" "$work/logo.png" -define icon:auto-resize=256,128,64,48,32,16 "$out/ico/logo.ico"
# The same sizes as the desktop's application icon (hicolor theme), taken from the window icon so both match.
index=0
for size in 256 128 64 48 32 16; do
  folder="$root/dist/icons/hicolor/${size}x${size}/apps"
  mkdir -p "$folder"
  "${im[@]}" "$out/ico/logo.ico[$index]" "${plain[@]}" "PNG32:$folder/io.github.quillora.Quillora.png"
  index=$((index + 1))
done

# The busy animation: twelve grey dots on a ring; the dark one walks round, its two followers fading.
frames=()
for step in $(seq 0 11); do
  args=()
  for dot in $(seq 0 11); do
    age=$(((step - dot + 12) % 12))
    case $age in
      0) grey='#555555' ;;
      1) grey='#808080' ;;
      2) grey='#a8a8a8' ;;
      *) grey='#d6d6d6' ;;
    esac
    read -r x y < <(awk -v d="$dot" 'BEGIN { a = d * 3.14159265 / 6; printf "%.1f %.1f\n", 32 + 22 * sin(a), 32 - 22 * cos(a) }')
    args+=(-fill "$grey" -draw "circle $x,$y $(awk -v x="$x" 'BEGIN { printf "%.1f", x + 4.5 }'),$y")
  done
  "${im[@]}" -size 64x64 xc:none "${args[@]}" "$work/frame$step.png"
  frames+=("$work/frame$step.png")
done
"${im[@]}" -dispose background -delay 8 "${frames[@]}" -loop 0 "${plain[@]}" "$out/img/loading_grey.gif"

# No cover: a pale grey card with a framed picture of hills under a sun.
"${im[@]}" -size 200x266 xc:'#eceff1' \
  -fill none -stroke '#b0bec5' -strokewidth 4 -draw 'roundrectangle 2,2 197,263 10,10' \
  -fill '#fafafa' -stroke '#90a4ae' -strokewidth 4 -draw 'roundrectangle 40,80 160,176 8,8' \
  -stroke none -fill '#90a4ae' -draw 'polygon 48,168 88,118 112,146 126,130 152,168' \
  -fill '#b0bec5' -draw 'circle 132,104 132,116' \
  "${plain[@]}" "$out/img/no_img.png"

echo "Artwork written to $out"
