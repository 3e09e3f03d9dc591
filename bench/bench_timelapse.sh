#!/usr/bin/env bash
# A day at Freq=60 (1,440 pictures, 1280x720, made here with ffmpeg's test source) made into a
# video by `pixamoor --timelapse`, beside the same ffmpeg command alone on the same files with the
# same options. Goals: the program takes at most 1.1 times ffmpeg alone, and its own private
# memory grows by at most 20 MB while the video is made (ffmpeg streams the pictures).
#   BUILD=build bash bench/bench_timelapse.sh
# Time and memory come from two runs of the program, so that the sampling (Private_Clean +
# Private_Dirty of /proc/PID/smaps_rollup every 0.2 s, from the moment ffmpeg runs as its child)
# costs the timed run nothing.
set -euo pipefail

BUILD=${BUILD:-build}
PICTURES=${TIMELAPSE_PICTURES:-1440}
PROGRAM=$(realpath "$BUILD/pixamoor")
[ -x "$PROGRAM" ] || { echo "bench_timelapse: $PROGRAM is missing" >&2; exit 1; }
command -v ffmpeg >/dev/null || { echo "bench_timelapse: ffmpeg is missing (scripts/install-deps)" >&2; exit 1; }

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
DAY=2026-12-16
ARCHIVE=$WORK/archive
mkdir -p "$ARCHIVE" "$WORK/home" "$WORK/runtime"

echo "making $PICTURES pictures of 1280x720..."
ffmpeg -loglevel error -f lavfi -i "testsrc2=size=1280x720:rate=60" -frames:v "$PICTURES" -q:v 4 \
  "$WORK/raw-%05d.jpg"
i=0
for f in "$WORK"/raw-*.jpg; do
  # One a minute from midnight, named as the archive names them.
  mv "$f" "$ARCHIVE/$(printf '20261216-%02d%02d00.jpg' $((i / 60)) $((i % 60)))"
  i=$((i + 1))
done
printf '[Setup]\r\nArchiveFolder=%s/\r\n' "$ARCHIVE" > "$WORK/home/pixamoor.ini"

private_kb() { awk '/^Private_(Clean|Dirty)/ { s += $2 } END { print s + 0 }' "/proc/$1/smaps_rollup" 2>/dev/null || echo 0; }
now() { date +%s.%N; }

run_program() {
  PIXAMOOR_HOME=$WORK/home XDG_RUNTIME_DIR=$WORK/runtime "$PROGRAM" --timelapse "$DAY" "$WORK/program.mp4" \
    2> "$WORK/program.log"
}

# The program timed alone: nothing samples it meanwhile.
start=$(now)
run_program || { echo "bench_timelapse: the program failed:" >&2; cat "$WORK/program.log" >&2; exit 1; }
program_s=$(echo "$(now) - $start" | bc)

# Then once more with its memory sampled, from the moment ffmpeg runs as its child.
PIXAMOOR_HOME=$WORK/home XDG_RUNTIME_DIR=$WORK/runtime "$PROGRAM" --timelapse "$DAY" "$WORK/program.mp4" \
  2> "$WORK/program.log" &
pid=$!
base=""
peak=0
while kill -0 "$pid" 2>/dev/null; do
  if [ -z "$base" ] && pgrep -P "$pid" >/dev/null 2>&1; then
    base=$(private_kb "$pid")
  fi
  if [ -n "$base" ]; then
    kb=$(private_kb "$pid")
    [ "$kb" -gt "$peak" ] && peak=$kb
  fi
  sleep 0.2
done
wait "$pid" || { echo "bench_timelapse: the program failed:" >&2; cat "$WORK/program.log" >&2; exit 1; }
[ -z "$base" ] && base=$peak
echo "pixamoor --timelapse: ${program_s}s, private memory ${base} KB -> ${peak} KB"

# ffmpeg alone: the same list, the same options, the same priority.
{
  echo "ffconcat version 1.0"
  for f in "$ARCHIVE"/*.jpg; do echo "file '$f'"; done
} > "$WORK/list.txt"
start=$(now)
nice -n 10 ffmpeg -hide_banner -nostdin -loglevel error -y -f concat -safe 0 -i "$WORK/list.txt" \
  -vf "setpts=N/(25*TB),scale=trunc(iw/2)*2:trunc(ih/2)*2" -r 25 -an -c:v libx264 -crf 23 \
  -pix_fmt yuv420p -movflags +faststart -threads 2 -progress pipe:1 -nostats -f mp4 "$WORK/alone.mp4" > /dev/null
alone_s=$(echo "$(now) - $start" | bc)

ratio=$(echo "scale=3; $program_s / $alone_s" | bc)
growth_mb=$(echo "scale=1; ($peak - $base) / 1024" | bc)
frames=$(ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames -of csv=p=0 \
  "$WORK/program.mp4")
printf '%-34s %10s\n' "pictures / frames in the video" "$PICTURES / $frames"
printf '%-34s %9.1fs\n' "pixamoor --timelapse" "$program_s"
printf '%-34s %9.1fs\n' "ffmpeg alone" "$alone_s"
printf '%-34s %10s  (goal <= 1.1)\n' "time ratio" "$ratio"
printf '%-34s %7s MB  (from %d KB to %d KB; goal <= 20)\n' "private memory growth" "$growth_mb" "$base" "$peak"
ok=1
[ "$frames" = "$PICTURES" ] || { echo "FAIL: $frames frames for $PICTURES pictures"; ok=0; }
[ "$(echo "$ratio <= 1.1" | bc)" = 1 ] || { echo "FAIL: time ratio $ratio"; ok=0; }
[ "$(echo "$growth_mb <= 20" | bc)" = 1 ] || { echo "FAIL: memory growth $growth_mb MB"; ok=0; }
[ $ok = 1 ] && echo "bench_timelapse: goals met"
[ $ok = 1 ]
