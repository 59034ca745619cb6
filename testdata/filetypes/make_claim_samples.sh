#!/bin/bash
# Makes the files of the damaged-length scan tests in folder $1, each by a
# real tool: the files whose length field a test raises (a PNG, FLV, PSD,
# FLAC, MP4, QuickTime, M4A, 3GP, HEIC, JPEG 2000 and a MIDI song, the
# last written byte by byte as its format describes it), the files laid
# after them (a GIF, a WAV and a smaller PNG) and a BMP and an MJPEG AVI
# to hold a file.
set -euo pipefail
out=$1
mkdir -p "$out"
cd "$out"
convert -seed 3 -size 160x120 plasma:fractal first.png
convert -seed 4 -size 64x48 plasma:fractal first.psd
convert -seed 5 -size 64x48 plasma:fractal first.jp2
convert -seed 6 -size 64x48 plasma:fractal first.heic
ffmpeg -loglevel error -y -f lavfi -i testsrc=size=64x48:rate=5 -t 1 -c:v flv1 first.flv
ffmpeg -loglevel error -y -f lavfi -i sine=frequency=440:duration=0.5 -ar 8000 first.flac
ffmpeg -loglevel error -y -f lavfi -i testsrc=size=64x48:rate=5 -t 1 -c:v mpeg4 -movflags +faststart first.mp4
ffmpeg -loglevel error -y -f lavfi -i testsrc=size=64x48:rate=5 -t 1 -c:v mjpeg first.mov
ffmpeg -loglevel error -y -f lavfi -i sine=frequency=440:duration=0.5 -c:a aac -b:a 32k first.m4a
ffmpeg -loglevel error -y -f lavfi -i testsrc=size=176x144:rate=5 -t 1 -c:v mpeg4 first.3gp
# A format 0 song: the header chunk, then one track of note events ending
# with the end-of-track event.
printf 'MThd\0\0\0\6\0\0\0\1\0\140MTrk\0\0\0\023\0\377\121\3\7\241\40\0\220\74\100\140\200\74\0\0\377\57\0' > first.mid
convert -seed 8 -size 64x64 plasma:fractal -type TrueColor host.bmp
convert -size 64x48 xc:red xc:green xc:blue -set delay 20 -loop 0 next.gif
sox -n -r 8000 -c 1 -b 16 next.wav synth 0.5 sine 440
ffmpeg -loglevel error -y -f lavfi -i testsrc=size=64x48:rate=10 -t 2 -c:v mjpeg host.avi
convert -seed 7 -size 48x32 plasma:fractal next.png
