#!/usr/bin/env bash
# Draws the pictures the program reads from ./images/ with ImageMagick. The results are
# committed; run this only to change the look. Palette: navy 0F2F65, blue 1C86FE, sky EAFEFF.
set -euo pipefail
out="$(cd "$(dirname "$0")/.." && pwd)/images"
mkdir -p "$out"
cd "$out"
navy='#0F2F65' blue='#1C86FE' sky='#EAFEFF' cream='#FFFBF1'
bold=DejaVu-Sans-Bold

# The logo: a blue rounded square with a white "Q" and a small cursor bar.
logo() {  # size output
  local s=$1 r=$(( $1 / 5 ))
  convert -size "${s}x${s}" gradient:"#3FA0FF"-"$blue" -alpha set \
    \( -size "${s}x${s}" xc:none -fill white -draw "roundrectangle 0,0,$((s-1)),$((s-1)),$r,$r" \) \
    -compose DstIn -composite -compose Over \
    -fill white -font "$bold" -pointsize $(( s * 7 / 10 )) -gravity center \
    -annotate +0-$(( s / 20 )) 'Q' \
    -fill "$navy" -draw "rectangle $(( s*80/100 )),$(( s*58/100 )),$(( s*85/100 )),$(( s*84/100 ))" \
    "$2"
}
logo 128 logo.png
logo 96 logo-about.png
for s in 16 32 48 64; do logo "$s" "/tmp/quorbelin-logo-$s.png"; done
# Bitmap (not PNG-compressed) entries, so that every icon reader takes them.
convert /tmp/quorbelin-logo-{16,32,48,64}.png logo.ico
rm -f /tmp/quorbelin-logo-*.png

# The panel header: a soft pill the title is written on (the title's middle is 40 px
# above the picture's, so the pill sits in the upper part).
convert -size 500x100 xc:none \
  \( -size 480x64 gradient:'#FFFFFF'-'#DCEBFF' \) -geometry +10+8 -composite \
  \( -size 500x100 xc:none -fill white -draw 'roundrectangle 10,8,489,71,32,32' \) \
  -compose DstIn -composite -compose Over \
  -fill none -stroke '#B9D3F5' -strokewidth 2 -draw 'roundrectangle 11,9,488,70,31,31' \
  subtitlebar.png

# Panel backgrounds: transparent above the card so the header shows; a white card below.
# The panels scale these 800 x 510 pictures to their background frames (800 x 450 from
# y 80 on Settings, 800 x 510 from y 70 on Apps, Add Application and Confirm Removal,
# 800 x 580 from y 80 on FAQ, 650 x 450 in the About window), so the card spans rows 66-438:
# in every one of them it starts below the header's pill, encloses the list or the texts
# with a margin, and ends above the buttons and the window's bottom edge.
card() {  # output
  convert -size 800x510 xc:none \
    -fill '#00000010' -draw 'roundrectangle 54,72,752,444,18,18' \
    -fill white -stroke '#D5E3F3' -strokewidth 2 -draw 'roundrectangle 50,66,749,438,18,18' \
    "$1"
}

# A dashed rounded outline whose four corners are alike: one corner arc drawn once and
# mirrored into the others, and on each side dashes that run on from the arcs at both ends,
# their gaps evened out so that every side is its own mirror image.
dashed_outline() {  # width height x0 y0 x1 y1 radius dash gap colour output
  local w=$1 h=$2 x0=$3 y0=$4 x1=$5 y1=$6 r=$7 dash=$8 gap=$9 colour=${10} out=${11}
  # The corner: the top-left quarter of a whole circle (a part-circle would get its chord).
  local t=$(( r + 1 )) tile=/tmp/quorbelin-corner-$$.png
  convert -size "$(( 2 * r + 3 ))x$(( 2 * r + 3 ))" xc:none -fill none -stroke "$colour" \
    -strokewidth 3 -draw "circle $t,$t $t,1" -crop "${t}x${t}+0+0" +repage "$tile"
  local dashes=()
  mapfile -t dashes < <(awk -v x0="$x0" -v y0="$y0" -v x1="$x1" -v y1="$y1" -v r="$r" \
      -v d="$dash" -v g="$gap" '
    # The dashes of one side from a to b (pixels, inclusive); each is a 3-pixel-thick
    # rectangle across the side at "at". The first half is laid out from a, the second half
    # is its mirror image, so both ends meet their corners the same way.
    function side(a, b, at, across,   len, n, step, k, j, s) {
      len = b - a + 1; n = int((len + g) / (d + g) + 0.5); if (n < 2) n = 2
      step = (len - d) / (n - 1)
      for (k = 0; k < n; k++) {
        j = k < n / 2 ? k : n - 1 - k
        s = a + int(j * step + 0.5)
        if (k >= n / 2) s = a + b - (s + d - 1)
        print "-draw"
        if (across) printf "rectangle %d,%d %d,%d\n", at, s, at + 2, s + d - 1
        else printf "rectangle %d,%d %d,%d\n", s, at, s + d - 1, at + 2
      }
    }
    BEGIN {
      side(x0 + r + 1, x1 - r - 1, y0, 0); side(x0 + r + 1, x1 - r - 1, y1 - 2, 0)
      side(y0 + r + 1, y1 - r - 1, x0, 1); side(y0 + r + 1, y1 - r - 1, x1 - 2, 1)
    }')
  convert -size "${w}x${h}" xc:none -fill "$colour" "${dashes[@]}" \
    "$tile" -geometry "+$x0+$y0" -composite \
    \( "$tile" -flop \) -geometry "+$(( x1 - t + 1 ))+$y0" -composite \
    \( "$tile" -flip \) -geometry "+$x0+$(( y1 - t + 1 ))" -composite \
    \( "$tile" -flip -flop \) -geometry "+$(( x1 - t + 1 ))+$(( y1 - t + 1 ))" -composite \
    "$out"
  rm -f "$tile"
}

card formbg.png
# The drop zone inside the card, round the drag icon, the texts and the drop's outcome.
card formbg-border.png
dashed_outline 800 510 68 80 731 424 14 14 9 '#8BBEF8' /tmp/quorbelin-zone.png
convert formbg-border.png /tmp/quorbelin-zone.png -composite formbg-border.png
rm -f /tmp/quorbelin-zone.png

# Small icons.
convert -size 20x20 xc:none -fill '#E5484D' -stroke none \
  -draw 'roundrectangle 5,6,14,18,2,2' -draw 'rectangle 3,3,16,4' -draw 'rectangle 8,1,11,2' \
  -fill white -draw 'rectangle 7,8,7,16' -draw 'rectangle 10,8,10,16' -draw 'rectangle 12,8,12,16' \
  trash.png
convert -size 20x20 xc:none -fill "$navy" -draw 'polygon 4,7 16,7 10,14' dropdown-arrow-down.png
convert -size 20x20 xc:none -fill "$navy" -draw 'polygon 4,13 16,13 10,6' dropdown-arrow-up.png
dashed_outline 92 92 3 3 88 88 14 8 5 "$blue" /tmp/quorbelin-icon-outline.png
convert -size 92x92 xc:none \
  -fill '#EAF3FF' -draw 'roundrectangle 4,4,87,87,14,14' /tmp/quorbelin-icon-outline.png -composite \
  -fill "$blue" -draw 'rectangle 40,20,51,52' -draw 'polygon 30,50 61,50 45.5,68' \
  -draw 'rectangle 24,72,67,76' \
  appdragicon.png
rm -f /tmp/quorbelin-icon-outline.png

# Dialog icons: a coloured disc with a white sign.
sign() {  # colour glyph output
  convert -size 32x32 xc:none -fill "$1" -draw 'circle 16,16 16,1' \
    -fill white -font "$bold" -pointsize 22 -gravity center -annotate +0+1 "$2" "$3"
}
sign '#ED1B2E' '!' error-icon.png
sign '#25AE88' '✓' success-icon.png
sign '#2196F3' 'i' info-icon.png
convert -size 32x32 xc:none -fill '#F84D02' -draw 'roundrectangle 1,1,30,30,6,6' \
  -fill white -font "$bold" -pointsize 22 -gravity center -annotate +0+1 '!' warning-icon.png

# The loading animation: twelve dots on a ring, one bright dot running round.
frames=()
for i in $(seq 0 11); do
  args=()
  for j in $(seq 0 11); do
    d=$(( (j - i + 12) % 12 ))
    # GIF has no partial transparency: fade each dot towards a pale blue instead.
    colour=$(awk -v d="$d" 'BEGIN { f = d == 0 ? 1 : (d > 6 ? 0.12 : 1 - d * 0.14);
      printf "rgb(%d,%d,%d)", 214 + (28 - 214) * f, 232 + (134 - 232) * f, 255 + (254 - 255) * f }')
    read -r x y < <(awk -v j="$j" 'BEGIN { a = j * 3.14159265 / 6; printf "%d %d\n", 75 + 52 * sin(a), 75 - 52 * cos(a) }')
    args+=(-fill "$colour" -draw "circle $x,$y $((x + 8)),$y")
  done
  convert -size 150x150 xc:none "${args[@]}" "/tmp/quorbelin-spin-$i.gif"
  frames+=("/tmp/quorbelin-spin-$i.gif")
done
convert -delay 8 -loop 0 -dispose background "${frames[@]}" loading-3.gif
rm -f /tmp/quorbelin-spin-*.gif

# Start-up posters, 720 x 344: title at the left, the version is drawn below it by the
# program at (40, 158); a keyboard motif at the right.
poster() {  # tagline accent output
  convert -size 720x344 gradient:"$sky"-"$cream" -rotate 0 \
    -fill "$navy" -font "$bold" -pointsize 54 -annotate +36+140 'Quorbelin' \
    -fill "$2" -draw 'rectangle 40,196,120,200' \
    -fill '#28406E' -font DejaVu-Sans -pointsize 22 -annotate +40+240 "$1" \
    -fill '#5A6B85' -font DejaVu-Sans -pointsize 14 -annotate +40+300 'Shorthand typing assistant' \
    \( -size 250x170 xc:none \
       -fill white -stroke '#C9DAF2' -strokewidth 2 -draw 'roundrectangle 1,1,248,168,16,16' \
       -stroke none -fill '#DCE8F8' \
       -draw 'roundrectangle 16,18,54,52,6,6' -draw 'roundrectangle 62,18,100,52,6,6' \
       -draw 'roundrectangle 108,18,146,52,6,6' -draw 'roundrectangle 154,18,192,52,6,6' \
       -draw 'roundrectangle 200,18,234,52,6,6' \
       -draw 'roundrectangle 28,62,66,96,6,6' -draw 'roundrectangle 74,62,112,96,6,6' \
       -fill "$2" -draw 'roundrectangle 120,62,158,96,6,6' \
       -fill '#DCE8F8' -draw 'roundrectangle 166,62,222,96,6,6' \
       -draw 'roundrectangle 56,108,194,142,6,6' \) \
    -geometry +430+90 -composite -quality 92 "$3"
}
poster 'Type less. Say more.' "$blue" startup-poster-v2.jpg
poster 'Shorthand grows into full words.' '#25AE88' startup-poster2-v2.jpg
poster 'Active only where you choose.' '#F84D02' startup-poster3-v2.jpg

# Plain 8-bit RGBA everywhere: the simplest PNG form for every reader.
for f in *.png; do convert "$f" -define png:exclude-chunks=date,time PNG32:"$f"; done
# Scaled down, the logo's see-through corners blend with their hidden colour: make it blue.
for f in logo.png logo-about.png; do convert "$f" -background "$blue" -alpha background -define png:exclude-chunks=date,time PNG32:"$f"; done

# The launcher's icon theme sizes (hicolor), scaled from logo.png; 128 px is logo.png itself.
icons="$out/../data/icons"
mkdir -p "$icons"
for s in 16 22 24 32 48 64; do
  convert logo.png -resize "${s}x${s}" -define png:exclude-chunks=date,time PNG32:"$icons/quorbelin-$s.png"
done
