#!/bin/sh
# Remakes demo.ilbm: a 64 x 48 picture, 16 colours, ByteRun1, written by netpbm's
# ppmtoilbm from an ImageMagick plasma (fixed seed). Run from this folder.
set -eu
convert -seed 11 -size 64x48 plasma:fractal +dither -colors 16 -depth 8 ppm:- |
  ppmtoilbm -maxplanes 8 -cmethod byterun1 > demo.ilbm
