#!/usr/bin/env bash
# Renders the PNG sizes of the program's icon from data/icons/pxnclient.svg
# (needs rsvg-convert from librsvg2-bin). Run after changing the SVG and commit
# the pictures; the build only installs them.
set -euo pipefail
icons="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/data/icons"
for size in 16 22 24 32 48 64 128 256; do
  mkdir -p "$icons/${size}x${size}"
  rsvg-convert -w "$size" -h "$size" "$icons/pxnclient.svg" -o "$icons/${size}x${size}/pxnclient.png"
done
# Windows takes its icon as one file of several sizes (ImageMagick's convert)
convert "$icons"/{16,24,32,48,64,128,256}x*/pxnclient.png "$icons/pxnclient.ico"
