#!/usr/bin/env bash
# Draws the startup page's artwork: the monogram (logo.png), the word-mark (logo-texte.png) and
# the spare background picture (demarrage.webp). Deterministic: no random input.
# Needs: imagemagick (convert), webp (cwebp), a bold sans font (Noto Sans or DejaVu Sans).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out="$root/startup_page"
blue='#01A9F2'
grey='#33383d'

font=
for f in /usr/share/fonts/truetype/noto/NotoSans-Bold.ttf \
  /usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf; do
  [ -f "$f" ] && font=$f && break
done
[ -n "$font" ] || { echo "no bold sans font found" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Monogram: a dark rounded tile holding a blue crescent moon and a small blue star.
# PNG with alpha on a transparent background. The crescent is cut out of its disc (DstOut)
# rather than painted over, so its tips stay clean.
convert -size 256x256 xc:none -fill "$blue" -draw 'circle 122,134 122,52' \
  \( -size 256x256 xc:none -fill black -draw 'circle 160,108 160,40' \) \
  -compose DstOut -composite "$work/croissant.png"
convert -size 256x256 xc:none \
  -fill "$grey" -draw 'roundrectangle 6,6 249,249 58,58' \
  "$work/croissant.png" -compose Over -composite \
  -fill "$blue" -draw 'circle 190,70 190,57' \
  -fill "$blue" -draw 'circle 206,112 206,106' \
  -define png:color-type=6 "PNG32:$out/logo.png"

# Word-mark: "Ombe" in white, "lune" in the brand blue, centred on a transparent 640 x 188.
convert -background none -font "$font" -pointsize 132 -fill white label:Ombe "$work/a.png"
convert -background none -font "$font" -pointsize 132 -fill "$blue" label:lune "$work/b.png"
convert "$work/a.png" "$work/b.png" +append -trim +repage \
  -resize '600x160>' "$work/mot.png"
convert -size 640x188 xc:none "$work/mot.png" -gravity center -composite \
  -define png:color-type=6 "PNG32:$out/logo-texte.png"

# Background: dark, abstract — a deep gradient with a few large blurred glows and soft arcs.
convert -size 1672x941 radial-gradient:'#17303d'-'#0b0e11' \
  \( -size 1672x941 xc:none \
     -fill 'rgba(1,169,242,0.55)' -draw 'circle 420,300 420,40' \
     -fill 'rgba(92,200,247,0.35)' -draw 'circle 1260,640 1260,330' \
     -fill 'rgba(40,80,140,0.5)' -draw 'circle 980,180 980,20' \
     -blur 0x90 \) -composite \
  \( -size 1672x941 xc:none -fill none -stroke 'rgba(255,255,255,0.10)' -strokewidth 3 \
     -draw 'ellipse 836,980 900,520 180,360' \
     -draw 'ellipse 836,1040 1100,640 180,360' \
     -draw 'ellipse 836,1100 1300,760 180,360' \
     -blur 0x2 \) -composite \
  -depth 8 "$work/fond.png"
cwebp -quiet -q 82 "$work/fond.png" -o "$out/demarrage.webp"

identify "$out/logo.png" "$out/logo-texte.png" "$out/demarrage.webp"
