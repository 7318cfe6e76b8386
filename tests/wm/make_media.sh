#!/bin/sh
# Makes the Windows Media reader's test files with the ffmpeg CLI, and ffmpeg's own decode
# of each (raw 16-bit little-endian) to compare reads with. Without ffmpeg it makes nothing
# and the tests that need the files skip.
set -eu
out="$1"
mkdir -p "$out"
if ! command -v ffmpeg >/dev/null 2>&1; then
  echo "ffmpeg CLI not found: Windows Media test files not made" >&2
  rm -f "$out/ready"
  exit 0
fi
cd "$out"
ff() { ffmpeg -hide_banner -loglevel error -nostdin -y "$@"; }
stereo="-f lavfi -i sine=frequency=440:sample_rate=44100:duration=3 -f lavfi -i sine=frequency=660:sample_rate=44100:duration=3 -filter_complex [0][1]amerge=inputs=2"

ff $stereo -c:a wmav2 -b:a 128k -metadata title="Test Title" -metadata author="Someone" \
   -metadata copyright="(c) nobody" -metadata comment="stereo" wma2.wma
ff $stereo -c:a wmav2 -b:a 128k -metadata comment=mono wma2-mono.wma
ff -f lavfi -i sine=frequency=1000:sample_rate=22050:duration=2 -c:a wmav2 -b:a 64k wma2-1ch.wma
# A tag whose name alone is longer than any fixed line buffer.
long_tag=$(printf '%3000s' '' | tr ' ' k)
ff $stereo -c:a libmp3lame -b:a 128k -metadata "$long_tag=long" mp3.mp3
ff -f lavfi -i testsrc=size=160x120:rate=15:duration=2 -f lavfi -i sine=frequency=500:sample_rate=44100:duration=2 \
   -c:v wmv2 -c:a wmav2 -b:a 96k -ac 2 video.wmv
# Noise at a low bit rate, where the decoder substitutes noise of its own for bands it drops.
ff -f lavfi -i anoisesrc=sample_rate=16000:amplitude=0.5:seed=7:duration=2 -ac 1 -c:a wmav2 -b:a 32k noise.wma
for f in wma2.wma wma2-mono.wma wma2-1ch.wma mp3.mp3 video.wmv noise.wma; do
  ff -i "$f" -map 0:a:0 -f s16le -c:a pcm_s16le "$f.s16"
  ffprobe -v error -show_entries format=duration -of csv=p=0 "$f" > "$f.duration"
done
touch ready
