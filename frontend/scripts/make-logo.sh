#!/usr/bin/env bash
# Draws the product logo: three fanned playing cards with the four suits above
# the word mark "Zentivarollo", on a transparent 2385x639 canvas (8-bit RGBA).
# Usage: make-logo.sh OUT.png. Needs ImageMagick and the DejaVu fonts.
set -euo pipefail
out=$1
fonts=/usr/share/fonts/truetype/dejavu
sans=$fonts/DejaVuSans.ttf
serif=$fonts/DejaVuSerif-Bold.ttf

gold='#e8c04a'
red='#c62828'
ink='#1b1b1b'

# One card: translate to its centre, turn it, draw the face and its suit.
card() { # x y angle suit colour
  printf 'push graphic-context translate %s,%s rotate %s ' "$1" "$2" "$3"
  printf "fill white stroke '%s' stroke-width 8 roundrectangle -95,-135 95,135 20,20 " "$gold"
  printf "fill '%s' stroke none font '%s' font-size 150 text -56,58 '%s' " "$5" "$sans" "$4"
  printf 'pop graphic-context '
}

emblem="$(card 1060 175 -18 '♣' "$ink")$(card 1325 175 18 '♦' "$red")$(card 1192 160 0 '♠' "$ink")"

# Dates and tool names stay out of the file so that the same input makes the same bytes.
convert -size 2385x639 xc:none \
  -draw "$emblem" \
  -fill "$red" -stroke none -font "$sans" -pointsize 70 \
  -draw "text 1160,332 '♥'" \
  -gravity north -font "$serif" -pointsize 230 -fill white -stroke "$gold" -strokewidth 6 \
  -annotate +0+345 'Zentivarollo' \
  -strip -define png:exclude-chunks=date,time -define png:compression-level=9 \
  "PNG32:$out"
