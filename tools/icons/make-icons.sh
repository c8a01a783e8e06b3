#!/usr/bin/env bash
# Draws Quillon's own artwork with ImageMagick and writes every icon the project ships:
#   app-config/icons/  32x32.png 128x128.png 128x128@2x.png icon.icns icon.ico 32x32.rgba
#   web/public/        icon.png (128x128) icon-transparent.png (1333x742 logo)
# The outputs are committed; run this again only when the artwork changes.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
icons=$root/app-config/icons
public=$root/web/public
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$icons" "$public"

# The mark: a quill over three sound bars on an indigo-to-violet rounded square, at 1024 px.
mark() { # <output>
  convert -size 1024x1024 -define gradient:direction=SouthEast gradient:'#4f46e5'-'#9333ea' \
    "$work/gradient.png"
  convert -size 1024x1024 xc:none -fill white -draw 'roundrectangle 48,48 975,975 220,220' \
    "$work/shape.png"
  convert "$work/gradient.png" "$work/shape.png" -alpha off -compose CopyOpacity -composite \
    "$work/base.png"
  local ink=white
  convert "$work/base.png" -fill "$ink" -stroke none \
    -draw "path 'M 780,170 C 600,230 440,420 380,640 L 340,780 L 400,700 C 600,640 760,440 800,200 Z'" \
    -stroke "$ink" -strokewidth 22 -fill none -draw "path 'M 700,300 C 560,430 460,560 360,760'" \
    -stroke none -fill "$ink" \
    -draw 'roundrectangle 190,560 240,820 25,25' \
    -draw 'roundrectangle 100,640 150,820 25,25' \
    -draw 'roundrectangle 280,700 330,820 25,25' \
    "$1"
}

mark "$work/mark.png"
for size in 16 32 48 64 128 256 512; do
  convert "$work/mark.png" -filter Lanczos -resize ${size}x${size} -strip PNG32:"$work/$size.png"
done
cp "$work/32.png" "$icons/32x32.png"
cp "$work/128.png" "$icons/128x128.png"
cp "$work/256.png" "$icons/128x128@2x.png"
cp "$work/128.png" "$public/icon.png"
convert "$work/16.png" "$work/32.png" "$work/48.png" "$work/64.png" "$work/256.png" \
  "$icons/icon.ico"
# The window icon built into the program: raw RGBA, 4 bytes a pixel, 4,096 bytes.
convert "$icons/32x32.png" -depth 8 RGBA:"$icons/32x32.rgba"

# icon.icns: the 'icns' header, then one PNG per type (ic07 128, ic08 256, ic09 512).
be32() { printf "\\x$(printf %02x $(($1 >> 24 & 255)))\\x$(printf %02x $(($1 >> 16 & 255)))\\x$(printf %02x $(($1 >> 8 & 255)))\\x$(printf %02x $(($1 & 255)))"; }
: >"$work/body"
for pair in ic07:128 ic08:256 ic09:512; do
  type=${pair%%:*}
  png=$work/${pair##*:}.png
  { printf '%s' "$type"; be32 $(($(stat -c %s "$png") + 8)); cat "$png"; } >>"$work/body"
done
{ printf 'icns'; be32 $(($(stat -c %s "$work/body") + 8)); cat "$work/body"; } >"$icons/icon.icns"

# The wide logo on a transparent background: the mark and a waveform running out of it.
convert -size 1333x742 xc:none \( "$work/mark.png" -resize 620x620 \) -geometry +40+61 -composite \
  "$work/logo.png"
draw=()
heights=(120 260 400 300 520 360 220 440 280 160 90)
x=720
for h in "${heights[@]}"; do
  top=$((371 - h / 2))
  draw+=(-draw "roundrectangle $x,$top $((x + 34)),$((top + h)) 17,17")
  x=$((x + 52))
done
convert "$work/logo.png" -fill '#6d4ae8' "${draw[@]}" -strip PNG32:"$public/icon-transparent.png"
echo "icons written to $icons and $public"
