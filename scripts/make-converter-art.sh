#!/usr/bin/env bash
# Draws static/kaf-cli/no_img.png, the cover that converted books get when a site offers none: a plain book
# drawn on a soft gradient, without text so that it needs no font. Needs ImageMagick (Debian package imagemagick);
# the picture is committed, so only a change to it needs this script.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out="$root/static/kaf-cli/no_img.png"
mkdir -p "$(dirname "$out")"

convert -size 600x800 gradient:'#eef1f5'-'#c3cad4' \
  -fill '#8c97a6' -stroke none -draw 'roundrectangle 170,230 440,580 14,14' \
  -fill '#f7f8fa' -draw 'roundrectangle 190,240 440,570 10,10' \
  -fill '#5f6b7a' -draw 'roundrectangle 170,230 200,580 8,8' \
  -stroke '#b5bdc8' -strokewidth 6 \
  -draw 'line 240,330 400,330' -draw 'line 240,380 400,380' -draw 'line 240,430 360,430' \
  -strip -define png:exclude-chunks=date,time "$out"
echo "wrote $out"
