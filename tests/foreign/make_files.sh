#!/bin/sh
# Makes WAV, RF64, Wave64, FLAC, AIFF, CAF and Ogg Vorbis files with other programs (sox, ffmpeg,
# sndfile-convert, flac, oggenc) and the maker's own decode of each file's stored samples, raw
# little-endian, as FILE.raw. Every file made is a line of cases.txt:
#   maker file container encoding channels rate extras [frames]
# encoding is the stored sample (u8 s8 s16 s24 s32 f32, or ulaw and alaw decoded to s16) and so the
# layout of FILE.raw (f32, the decoder's output, for Ogg Vorbis); extras names the chunks carried
# over from the sampler source (cue, smpl, inst), or "loop" for loop comments, or is "-"; frames,
# where given, is the file's length when the decode may hold fewer frames (ffmpeg drops the last
# of a Vorbis stream). A maker that is not installed has its name in missing.txt and no files. The
# signals come from ffmpeg: without it nothing is made at all.
#
# usage: make_files.sh OUTDIR SAMPLER_SOURCE_WAV
set -eu
out="$1"
sampler="$2"
rm -rf "$out"
mkdir -p "$out"
cd "$out"
: >cases.txt
: >missing.txt
for tool in ffmpeg sox sndfile-convert flac oggenc; do
  command -v "$tool" >/dev/null 2>&1 || echo "$tool" >>missing.txt
done
has() { ! grep -qx "$1" missing.txt; }
if ! has ffmpeg; then
  echo "ffmpeg CLI not found: no files from other programs made" >&2
  exit 0
fi

ff() { ffmpeg -hide_banner -loglevel error -nostdin -y "$@"; }

# A 32-bit float master of exact length: a tone and noise on each channel, loud enough to clip
# at the edges when it is stored as integers. Named m_CHANNELS_RATE_FRAMES.wav.
master() {
  m="m_$1_$2_$3.wav"
  [ -f "$m" ] && return 0
  expr=""
  k=0
  while [ $k -lt "$1" ]; do
    e="0.65*sin(2*PI*$((97 + 61 * k))*t+$k)+0.5*(random(0)*2-1)"
    expr="${expr:+$expr|}$e"
    k=$((k + 1))
  done
  ff -f lavfi -i "aevalsrc=$expr:s=$2:d=$(($3 / $2 + 1))" -af "atrim=end_sample=$3" -c:a pcm_f32le "$m"
}

# The maker's decode of FILE to FILE.raw in the stored encoding.
decode() { # maker file encoding
  case "$1:$3" in
  sox:f32 | ffmpeg:*)
    case $3 in
    u8) f=u8 ;; s8) f=s8 ;; f32) f=f32le ;; ulaw | alaw) f=s16le ;; *) f=${3}le ;;
    esac
    ff -i "$2" -map 0:a:0 -f $f -c:a pcm_$f "$2.raw" ;;
  sox:*)
    case $3 in
    u8) e="-e unsigned -b 8" ;; ulaw | alaw) e="-e signed -b 16" ;; *) e="-e signed -b ${3#s}" ;;
    esac
    sox -V1 -D "$2" -t raw $e "$2.raw" ;;
  sndfile-convert:*)
    case $3 in
    u8) e=-pcmu8 ;; s8) e=-pcms8 ;; f32) e=-float32 ;; ulaw | alaw) e=-pcm16 ;; *) e=-pcm${3#s} ;;
    esac
    sndfile-convert $e -endian=little "$2" "$2.raw" >/dev/null ;;
  flac:*)
    flac -d -s -f --force-raw-format --endian=little --sign=signed -o "$2.raw" "$2" ;;
  esac
}

# One case: maker file encoding channels rate frames [options placed before the output file].
# The file's extension names the container (.wav and .wavex are RIFF WAVE, .rf64 RF64, .w64
# Wave64, .aiff AIFF, .aifc AIFF-C, .caf CAF; AIFF samples are big-endian unless the options say
# otherwise).
case_() {
  maker=$1 file=$2 enc=$3 ch=$4 rate=$5 frames=$6
  shift 6
  has "$maker" || return 0
  master "$ch" "$rate" "$frames"
  case $file in
  *.w64) container=w64 ;; *.rf64) container=rf64 ;; *.flac) container=flac ;; *.aiff) container=aiff ;;
  *.aifc) container=aifc ;; *.caf) container=caf ;; *) container=wav ;;
  esac
  case "$maker:$container" in
  sox:*)
    case $enc in
    u8) e="-e unsigned -b 8" ;; f32) e="-e floating-point -b 32" ;; ulaw) e="-e u-law" ;; alaw) e="-e a-law" ;;
    *) e="-e signed -b ${enc#s}" ;;
    esac
    sox -V1 -D "$m" $e "$@" "$file" ;;
  ffmpeg:flac)
    case $enc in
    s16) e="-sample_fmt s16" ;; s24) e="-sample_fmt s32 -bits_per_raw_sample 24" ;;
    esac
    ff -i "$m" -c:a flac $e "$@" "$file" ;;
  ffmpeg:aif*)
    case $enc in
    s8) c=pcm_s8 ;; ulaw) c=pcm_mulaw ;; *) c=pcm_${enc}be ;;
    esac
    ff -i "$m" -c:a $c "$@" "$file" ;;
  ffmpeg:*)
    case $enc in
    u8) c=pcm_u8 ;; s8) c=pcm_s8 ;; f32) c=pcm_f32le ;; ulaw) c=pcm_mulaw ;; alaw) c=pcm_alaw ;; *) c=pcm_${enc}le ;;
    esac
    # Options may name another codec (a big-endian one): the later -c:a wins.
    ff -i "$m" -c:a $c "$@" "$file" ;;
  sndfile-convert:*)
    case $enc in
    u8) e=-pcmu8 ;; s8) e=-pcms8 ;; f32) e=-float32 ;; ulaw) e=-ulaw ;; alaw) e=-alaw ;; *) e=-pcm${enc#s} ;;
    esac
    sndfile-convert $e "$@" "$m" "$file" >/dev/null ;;
  flac:*)
    # flac encodes the width of its input: integer PCM of that width first.
    case $enc in
    s8) c=pcm_u8 ;; *) c=pcm_${enc}le ;;
    esac
    ff -i "$m" -fflags +bitexact -c:a $c "$file.in.wav"
    flac -s -f "$@" -o "$file" "$file.in.wav"
    rm -f "$file.in.wav" ;;
  esac
  decode "$maker" "$file" "$enc"
  echo "$maker $file $container $enc $ch $rate -" >>cases.txt
}

# RIFF WAVE, plain and extensible, mono to eight channels, odd frame counts.
case_ sox sox_u8_1.wav u8 1 22050 4999
case_ sox sox_u8_2.wav u8 2 11025 3001
case_ sox sox_s16_1.wav s16 1 44100 4999
case_ sox sox_s16_8x.wav s16 8 48000 2001
case_ sox sox_s16_8.wav s16 8 48000 2001 -t wavpcm
case_ sox sox_s24_2x.wav s24 2 96000 4999
case_ sox sox_s24_2.wav s24 2 96000 4999 -t wavpcm
case_ sox sox_s24_3x.wav s24 3 44100 1999
case_ sox sox_s32_2x.wav s32 2 44100 1001
case_ sox sox_f32_1.wav f32 1 44100 4999
case_ sox sox_f32_6x.wav f32 6 48000 1501
case_ sndfile-convert sf_u8_1.wav u8 1 8000 3333
case_ sndfile-convert sf_s16_2.wav s16 2 44100 4001
case_ sndfile-convert sf_s24_1.wav s24 1 44100 2221
case_ sndfile-convert sf_s32_2.wav s32 2 32000 1003
case_ sndfile-convert sf_f32_2.wav f32 2 44100 2999
case_ sndfile-convert sf_u8_2x.wavex u8 2 22050 1777
case_ sndfile-convert sf_s16_6x.wavex s16 6 48000 1201
case_ sndfile-convert sf_s24_2x.wavex s24 2 88200 2345
case_ sndfile-convert sf_f32_1x.wavex f32 1 44100 3001
# ffmpeg's u8 file carries an odd-sized "bext" chunk and a LIST(INFO) with odd-sized strings
# before its data; over 48 kHz or 2 channels ffmpeg writes the extensible format.
case_ ffmpeg ff_u8_1.wav u8 1 22050 4999 -write_bext 1 -metadata coding_history=A=PCMX -metadata title=odd
case_ ffmpeg ff_s16_2.wav s16 2 44100 5001
case_ ffmpeg ff_s16_1x.wav s16 1 96000 2999
case_ ffmpeg ff_s16_8x.wav s16 8 48000 1999
case_ ffmpeg ff_s24_1x.wav s24 1 44100 3331
case_ ffmpeg ff_s32_2x.wav s32 2 44100 1001
case_ ffmpeg ff_f32_3x.wav f32 3 48000 2001
# Wave64.
case_ sox sox_u8_1.w64 u8 1 22050 4999 -t w64
case_ sox sox_s16_2.w64 s16 2 44100 3001 -t w64
case_ sox sox_s24_1.w64 s24 1 48000 2999 -t w64
case_ sox sox_f32_2.w64 f32 2 44100 2001 -t w64
case_ sndfile-convert sf_u8_1.w64 u8 1 11025 2999
case_ sndfile-convert sf_s16_1.w64 s16 1 44100 4001
case_ sndfile-convert sf_s24_2.w64 s24 2 96000 1999
case_ sndfile-convert sf_f32_8.w64 f32 8 48000 1001
case_ ffmpeg ff_u8_1.w64 u8 1 22050 4999 -f w64
case_ ffmpeg ff_s16_2.w64 s16 2 44100 3001 -f w64
# ffmpeg counts the pad byte of odd-sized Wave64 data in the chunk size, which leaves a partial
# last sample in its own 24-bit decode: odd sizes only for u8 there.
case_ ffmpeg ff_s24_1.w64 s24 1 48000 2000 -f w64
case_ ffmpeg ff_f32_2.w64 f32 2 44100 1999 -f w64
# RF64, with every size from its "ds64" chunk; sndfile-convert writes it for the extension.
case_ ffmpeg ff_u8_1.rf64 u8 1 22050 4999 -f wav -rf64 always
case_ ffmpeg ff_s16_2.rf64 s16 2 44100 5001 -f wav -rf64 always
case_ ffmpeg ff_s24_1x.rf64 s24 1 96000 2999 -f wav -rf64 always
case_ ffmpeg ff_f32_2.rf64 f32 2 48000 2001 -f wav -rf64 always
case_ sndfile-convert sf_u8_1.rf64 u8 1 11025 3001
case_ sndfile-convert sf_s16_2.rf64 s16 2 44100 4001
case_ sndfile-convert sf_s24_2.rf64 s24 2 48000 1999
case_ sndfile-convert sf_s32_1.rf64 s32 1 44100 1001
case_ sndfile-convert sf_f32_1.rf64 f32 1 44100 2999
# FLAC, mono and stereo.
case_ flac flac_s8_1.flac s8 1 22050 4999
case_ flac flac_s16_2.flac s16 2 44100 9001
case_ flac flac_s16_1.flac s16 1 44100 5003 --blocksize=1152
case_ flac flac_s24_1.flac s24 1 48000 4001
case_ flac flac_s24_2.flac s24 2 96000 7777
case_ ffmpeg ff_s16_1.flac s16 1 44100 6001
case_ ffmpeg ff_s24_2.flac s24 2 48000 5003

# AIFF and AIFF-C: every width, little-endian 'sowt', float, G.711, one to eight channels.
case_ sox sox_s8_1.aiff s8 1 22050 4999
case_ sox sox_s16_2.aiff s16 2 44100 3001
case_ sox sox_s24_3.aiff s24 3 48000 1999
case_ sox sox_s32_1.aiff s32 1 44100 1001
case_ sox sox_s16_8.aifc s16 8 48000 1501
case_ sox sox_f32_2.aifc f32 2 44100 2001
case_ sndfile-convert sf_s8_2.aiff s8 2 11025 3333
case_ sndfile-convert sf_s16_6.aiff s16 6 48000 1201
case_ sndfile-convert sf_s24_1.aiff s24 1 96000 2221
case_ sndfile-convert sf_s32_2.aiff s32 2 32000 1003
case_ sndfile-convert sf_s16_2.aifc s16 2 44100 4001 -endian=little
case_ sndfile-convert sf_f32_1.aifc f32 1 44100 2999
case_ ffmpeg ff_s8_1.aiff s8 1 22050 2999
case_ ffmpeg ff_s16_1.aiff s16 1 44100 5001
case_ ffmpeg ff_s24_2.aiff s24 2 48000 3331
case_ ffmpeg ff_s32_4.aiff s32 4 44100 1001
case_ ffmpeg ff_s16_2.aifc s16 2 44100 2999 -c:a pcm_s16le
case_ ffmpeg ff_f32_5.aifc f32 5 48000 2001
case_ ffmpeg ff_ulaw_1.aifc ulaw 1 8000 1999

# CAF: sox writes big-endian samples, sndfile-convert and ffmpeg either order.
case_ sox sox_s8_1.caf s8 1 22050 2999
case_ sox sox_s16_2.caf s16 2 44100 5001
case_ sox sox_s24_1.caf s24 1 48000 3001
case_ sox sox_s32_2.caf s32 2 44100 1001
case_ sox sox_f32_2.caf f32 2 96000 2001
case_ sox sox_ulaw_1.caf ulaw 1 8000 4001
case_ sox sox_alaw_2.caf alaw 2 8000 3001
case_ sndfile-convert sf_s8_2.caf s8 2 11025 1999
case_ sndfile-convert sf_s16_1.caf s16 1 44100 4999
case_ sndfile-convert sf_s16le_6.caf s16 6 48000 1501 -endian=little
case_ sndfile-convert sf_s24le_2.caf s24 2 96000 2999 -endian=little
case_ sndfile-convert sf_s32_1.caf s32 1 32000 2001
case_ sndfile-convert sf_f32le_1.caf f32 1 44100 3001 -endian=little
case_ sndfile-convert sf_ulaw_2.caf ulaw 2 8000 2001
case_ sndfile-convert sf_alaw_1.caf alaw 1 8000 3333
case_ ffmpeg ff_s8_2.caf s8 2 22050 2001
case_ ffmpeg ff_s16be_2.caf s16 2 44100 5003 -c:a pcm_s16be
case_ ffmpeg ff_s16le_1.caf s16 1 48000 2999
case_ ffmpeg ff_s24be_2.caf s24 2 48000 1999 -c:a pcm_s24be
case_ ffmpeg ff_s32le_2.caf s32 2 44100 1001
case_ ffmpeg ff_f32be_1.caf f32 1 44100 2001 -c:a pcm_f32be
case_ ffmpeg ff_ulaw_1.caf ulaw 1 8000 2999
case_ ffmpeg ff_alaw_2.caf alaw 2 8000 1999
# Written to a pipe, ffmpeg cannot go back to the data chunk's size: it stays -1.
if has ffmpeg; then
  master 2 44100 4001
  ff -i "$m" -c:a pcm_s16le -f caf pipe:1 >ff_s16_pipe.caf
  decode ffmpeg ff_s16_pipe.caf s16
  echo "ffmpeg ff_s16_pipe.caf caf s16 2 44100 -" >>cases.txt
fi

# Ogg Vorbis, from a master quiet enough that no decoded sample reaches 1.0 (sndfile-convert
# scales a louder decode down). oggenc and sndfile-convert files are decoded by libsndfile, which
# decodes with libvorbis as the reader does; ffmpeg's own decoder gives its channels in another
# order beyond two, put back in the stream's order here.
vmaster() {
  m="v_$1_$2_$3.wav"
  [ -f "$m" ] && return 0
  expr=""
  k=0
  while [ $k -lt "$1" ]; do
    e="0.35*sin(2*PI*$((97 + 61 * k))*t+$k)+0.25*(random(0)*2-1)"
    expr="${expr:+$expr|}$e"
    k=$((k + 1))
  done
  ff -f lavfi -i "aevalsrc=$expr:s=$2:d=$(($3 / $2 + 1))" -af "atrim=end_sample=$3" -c:a pcm_f32le "$m"
}
vorbis_case() { # maker file channels rate frames extras [encoder options]
  maker=$1 file=$2 ch=$3 rate=$4 frames=$5 extras=$6
  shift 6
  has "$maker" || return 0
  vmaster "$ch" "$rate" "$frames"
  case $maker in
  oggenc) oggenc -Q "$@" -o "$file" "$m" ;;
  sndfile-convert) sndfile-convert -vorbis "$m" "$file" >/dev/null ;;
  ffmpeg) ff -i "$m" -c:a libvorbis "$@" "$file" ;;
  esac
  case $maker in
  ffmpeg)
    order=""
    [ "$ch" = 6 ] && order="-af channelmap=map=0|2|1|4|5|3"
    ff -i "$file" -map 0:a:0 $order -f f32le -c:a pcm_f32le "$file.raw" ;;
  *)
    has sndfile-convert || { rm -f "$file"; return 0; }
    sndfile-convert -float32 -endian=little "$file" "$file.raw" >/dev/null ;;
  esac
  echo "$maker $file ogg f32 $ch $rate $extras $frames" >>cases.txt
}
vorbis_case oggenc oe_1.ogg 1 44100 4999 -
vorbis_case oggenc oe_2.ogg 2 48000 9001 -
vorbis_case oggenc oe_6.ogg 6 48000 3001 -
vorbis_case oggenc oe_loop.ogg 2 44100 20011 loop -c LOOPSTART=1000 -c LOOPLENGTH=2000
# A loop reaching past the end is none.
vorbis_case oggenc oe_loop_outside.ogg 1 22050 4999 - -c LOOPSTART=100 -c LOOPLENGTH=4900
vorbis_case sndfile-convert sf_1.ogg 1 22050 3333 -
vorbis_case sndfile-convert sf_2.ogg 2 44100 7001 -
vorbis_case sndfile-convert sf_6.ogg 6 48000 2001 -
vorbis_case ffmpeg ff_1.ogg 1 22050 4999 -
vorbis_case ffmpeg ff_2.ogg 2 44100 7777 -
vorbis_case ffmpeg ff_6.ogg 6 48000 2999 -
vorbis_case ffmpeg ff_loop.ogg 2 32000 12345 loop -metadata LOOPSTART=1000 -metadata LOOPEND=3000

# The sampler source's cue points and loop through the programs that carry them: libsndfile
# rewrites "cue " and "smpl" (and drops "inst"); flac keeps every chunk as foreign metadata and
# writes it back on decoding. sox and ffmpeg keep none of them.
if has sndfile-convert; then
  sndfile-convert "$sampler" sf_sampler.wav >/dev/null
  sndfile-convert -pcm24 "$sampler" sf_sampler_s24.wavex >/dev/null
  decode sndfile-convert sf_sampler.wav s16
  decode sndfile-convert sf_sampler_s24.wavex s24
  echo "sndfile-convert sf_sampler.wav wav s16 1 44100 cue,smpl" >>cases.txt
  echo "sndfile-convert sf_sampler_s24.wavex wav s24 1 44100 cue,smpl" >>cases.txt
fi
if has flac; then
  flac -s -f --keep-foreign-metadata -o flac_sampler.flac "$sampler"
  flac -d -s -f --keep-foreign-metadata -o flac_sampler.wav flac_sampler.flac
  decode flac flac_sampler.flac s16
  cp flac_sampler.flac.raw flac_sampler.wav.raw
  echo "flac flac_sampler.flac flac s16 1 44100 smpl,inst" >>cases.txt
  echo "flac flac_sampler.wav wav s16 1 44100 cue,smpl,inst" >>cases.txt
fi
rm -f m_*.wav v_*.wav
touch ready
