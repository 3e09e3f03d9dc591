#!/usr/bin/env bash
# A day at Freq=60 (1,440 pictures, 1280x720, made here with ffmpeg's test source) made into a
# video by `pixamoor --timelapse`, beside ffmpeg alone on the same files with the same options.
# Goals: the program takes at most 1.1 times ffmpeg alone, its own private memory grows by at most
# 20 MB while the video is made (ffmpeg streams the pictures), and a running program capturing at
# Freq=1 while it makes the day's video is never more than 10 % late on a cycle.
#   BUILD=build bash bench/bench_timelapse.sh
# TIMELAPSE_PICTURES (1440), TIMELAPSE_ROUNDS (3), TIMELAPSE_MEMORY (1; 0 skips the memory run)
# and TIMELAPSE_CAPTURE (1; 0 skips the running program) change the runs.
#
# The reference is the very command the program ran: a stand-in `ffmpeg` first on the PATH records
# its arguments and list once, and the reference replays them with `nice -n 10` (the program gives
# its child niceness 10). Program and reference then run in turns, each round in the other order,
# and the medians are compared: other work on the machine weighs on both alike. ffmpeg runs at
# niceness 10, so its wall time follows whatever else runs at 0 beside it: start the bench in a
# session of its own (`setsid`), or the caller's builds share its scheduling group, and read the
# CPU time ratio beside the wall time one.
# Time and memory come from separate runs, so that the sampling (Private_Clean + Private_Dirty of
# /proc/PID/smaps_rollup every 0.2 s, from the moment ffmpeg runs as its child) costs the timed
# runs nothing.
set -euo pipefail

BUILD=${BUILD:-build}
PICTURES=${TIMELAPSE_PICTURES:-1440}
ROUNDS=${TIMELAPSE_ROUNDS:-3}
MEMORY=${TIMELAPSE_MEMORY:-1}
CAPTURE=${TIMELAPSE_CAPTURE:-1}
PROGRAM=$(realpath "$BUILD/pixamoor")
[ -x "$PROGRAM" ] || { echo "bench_timelapse: $PROGRAM is missing" >&2; exit 1; }
FFMPEG=$(command -v ffmpeg) || { echo "bench_timelapse: ffmpeg is missing (scripts/install-deps)" >&2; exit 1; }

WORK=$(mktemp -d)
RUN_PID=""
cleanup() {
  [ -n "$RUN_PID" ] && kill "$RUN_PID" 2>/dev/null && wait "$RUN_PID" 2>/dev/null
  rm -rf "$WORK"
}
trap cleanup EXIT
unset DISPLAY WAYLAND_DISPLAY
export QT_QPA_PLATFORM=offscreen

DAY=2026-12-16
ARCHIVE=$WORK/archive
mkdir -p "$ARCHIVE" "$WORK/home" "$WORK/runtime" "$WORK/stand-in"
chmod 700 "$WORK/runtime"
load() { cut -d' ' -f1-3 /proc/loadavg; }
now() { date +%s.%N; }
LOAD_START=$(load)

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

run_program() { # [PATH prefix]: the program alone, its log in program.log
  PATH=${1:-}$PATH PIXAMOOR_HOME=$WORK/home XDG_RUNTIME_DIR=$WORK/runtime \
    "$PROGRAM" --timelapse "$DAY" "$WORK/program.mp4" 2> "$WORK/program.log" \
    || { echo "bench_timelapse: the program failed:" >&2; cat "$WORK/program.log" >&2; exit 1; }
}

# --- Where the program's time goes: one run with the stand-in, which also records the command.
cat > "$WORK/stand-in/ffmpeg" <<EOF
#!/usr/bin/env bash
date +%s.%N > "$WORK/exec-time"
printf '%s\n' "\$@" > "$WORK/args"
prev=""
for a in "\$@"; do [ "\$prev" = -i ] && cp "\$a" "$WORK/list.txt"; prev=\$a; done
"$FFMPEG" "\$@"
rc=\$?
date +%s.%N > "$WORK/exit-time"
exit \$rc
EOF
chmod +x "$WORK/stand-in/ffmpeg"
t0=$(now)
run_program "$WORK/stand-in:"
t3=$(now)
before_s=$(echo "$(cat "$WORK/exec-time") - $t0" | bc)
ffmpeg_s=$(echo "$(cat "$WORK/exit-time") - $(cat "$WORK/exec-time")" | bc)
after_s=$(echo "$t3 - $(cat "$WORK/exit-time")" | bc)
echo "traced run: ${before_s}s before ffmpeg runs, ${ffmpeg_s}s ffmpeg, ${after_s}s after (load $(load))"
mapfile -t ARGS < "$WORK/args"
# The same arguments, the list kept aside and the output of its own.
REFERENCE=(nice -n 10 "$FFMPEG")
prev=""
for a in "${ARGS[@]}"; do
  if [ "$prev" = -i ]; then a=$WORK/list.txt; fi
  REFERENCE+=("$a")
  prev=$a
done
unset 'REFERENCE[${#REFERENCE[@]}-1]'
REFERENCE+=("$WORK/alone.mp4")
[ "$(grep -c '^file ' "$WORK/list.txt")" = "$PICTURES" ] || { echo "bench_timelapse: the list misses pictures" >&2; exit 1; }

# --- Program and reference in turns: wall time, and CPU time of the process and its children.
TIMEFORMAT='%3R %3U %3S'
timed() { # FILE COMMAND...: appends "wall cpu" to FILE
  local file=$1
  shift
  local t
  if ! t=$( { time "$@" > /dev/null 2>> "$WORK/timed.log"; } 2>&1 ); then
    echo "bench_timelapse: $* failed:" >&2
    tail -5 "$WORK/timed.log" >&2
    exit 1
  fi
  echo "$t" | awk '{ printf "%s %.3f\n", $1, $2 + $3 }' | tee -a "$file" | sed "s|^|  $(basename "$file" .times) run: wall, CPU s: |"
}
program_cmd() { PIXAMOOR_HOME=$WORK/home XDG_RUNTIME_DIR=$WORK/runtime "$PROGRAM" --timelapse "$DAY" "$WORK/program.mp4"; }
: > "$WORK/program.times"
: > "$WORK/alone.times"
for r in $(seq "$ROUNDS"); do
  if [ $((r % 2)) = 1 ]; then
    timed "$WORK/program.times" program_cmd
    timed "$WORK/alone.times" "${REFERENCE[@]}"
  else
    timed "$WORK/alone.times" "${REFERENCE[@]}"
    timed "$WORK/program.times" program_cmd
  fi
done
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
program_s=$(cut -d' ' -f1 "$WORK/program.times" | median)
alone_s=$(cut -d' ' -f1 "$WORK/alone.times" | median)
program_cpu=$(cut -d' ' -f2 "$WORK/program.times" | median)
alone_cpu=$(cut -d' ' -f2 "$WORK/alone.times" | median)

# --- Memory, from the moment ffmpeg runs as the program's child.
base=0
peak=0
if [ "$MEMORY" = 1 ]; then
  private_kb() { awk '/^Private_(Clean|Dirty)/ { s += $2 } END { print s + 0 }' "/proc/$1/smaps_rollup" 2>/dev/null || echo 0; }
  PIXAMOOR_HOME=$WORK/home XDG_RUNTIME_DIR=$WORK/runtime "$PROGRAM" --timelapse "$DAY" "$WORK/program.mp4" \
    2> "$WORK/program.log" &
  RUN_PID=$!
  base=""
  peak=0
  while kill -0 "$RUN_PID" 2>/dev/null; do
    if [ -z "$base" ] && pgrep -P "$RUN_PID" >/dev/null 2>&1; then
      base=$(private_kb "$RUN_PID")
    fi
    if [ -n "$base" ]; then
      kb=$(private_kb "$RUN_PID")
      [ "$kb" -gt "$peak" ] && peak=$kb
    fi
    sleep 0.2
  done
  wait "$RUN_PID" || { echo "bench_timelapse: the program failed:" >&2; cat "$WORK/program.log" >&2; exit 1; }
  RUN_PID=""
  [ -z "$base" ] && base=$peak
fi

ratio=$(echo "scale=3; $program_s / $alone_s" | bc)
cpu_ratio=$(echo "scale=3; $program_cpu / $alone_cpu" | bc)
growth_mb=$(echo "scale=1; ($peak - $base) / 1024" | bc)
frames=$(ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames -of csv=p=0 \
  "$WORK/program.mp4")

# --- Capture while the day's video is made: the real program at Freq=1 (test pattern, 1280x720)
# with the daily video due at the next minute but one. Every picture's time comes from /metrics,
# polled ten times a second; a cycle's period is the time from the picture before.
capture_ok=1
if [ "$CAPTURE" = 1 ]; then
  LIVE=$WORK/live
  mkdir -p "$LIVE/home" "$LIVE/archive" "$LIVE/runtime"
  chmod 700 "$LIVE/runtime"
  yesterday=$(date -d yesterday +%Y%m%d)
  for f in "$ARCHIVE"/*.jpg; do
    ln "$f" "$LIVE/archive/$yesterday-${f##*-}"
  done
  port=$(/usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  # Started between one and two minutes from now, so that the cycle settles first.
  at=$(date -d '+90 seconds' +%H:%M)
  printf '[Setup]\r\nFreq=1\r\nAutoCheck=0\r\nDriver=Mire de test Pixamoor\r\nArchiveFolder=%s/\r\n[Web]\r\nActif=1\r\nPort=%s\r\n[Timelapse]\r\nActif=1\r\nAt=%s\r\n' \
    "$LIVE/archive" "$port" "$at" > "$LIVE/home/pixamoor.ini"
  cat > "$LIVE/poll.py" <<'EOF'
import http.client, sys, time
port, out = int(sys.argv[1]), sys.argv[2]
last = None
with open(out, "w") as f:
    while True:
        try:
            c = http.client.HTTPConnection("127.0.0.1", port, timeout=2)
            c.request("GET", "/metrics")
            text = c.getresponse().read().decode()
            c.close()
        except OSError:
            time.sleep(0.1)
            continue
        for line in text.splitlines():
            if line.startswith("pixamoor_last_picture_timestamp_seconds "):
                t = float(line.split()[1])
                if t > 0 and t != last:
                    f.write("%.3f\n" % t)
                    f.flush()
                    last = t
        time.sleep(0.1)
EOF
  PIXAMOOR_HOME=$LIVE/home XDG_RUNTIME_DIR=$LIVE/runtime PIXAMOOR_TEST_PATTERN_SIZE=1280x720 \
    "$PROGRAM" > "$LIVE/program.out" 2>&1 &
  RUN_PID=$!
  /usr/bin/python3 "$LIVE/poll.py" "$port" "$LIVE/pictures" &
  POLL_PID=$!
  video_start=""
  video_end=""
  deadline=$(( $(date +%s) + 1800 ))
  while [ "$(date +%s)" -lt "$deadline" ] && kill -0 "$RUN_PID" 2>/dev/null; do
    if pgrep -P "$RUN_PID" -x ffmpeg > /dev/null 2>&1; then
      [ -z "$video_start" ] && video_start=$(now)
    elif [ -n "$video_start" ] && [ -z "$video_end" ]; then
      video_end=$(now)
      # Some cycles after it, then the end.
      sleep 15
      break
    fi
    sleep 0.2
  done
  kill "$RUN_PID" 2>/dev/null || true
  wait "$RUN_PID" 2>/dev/null || true
  RUN_PID=""
  kill "$POLL_PID" 2>/dev/null || true
  wait "$POLL_PID" 2>/dev/null || true
  made=$(ls "$LIVE/home/Timelapse/"*.mp4 2>/dev/null | head -1 || true)
  if [ -z "$video_start" ] || [ -z "$video_end" ] || [ -z "$made" ]; then
    echo "bench_timelapse: the running program made no video (At=$at):" >&2
    tail -5 "$LIVE/home/pixamoor.log" >&2 2>/dev/null || true
    capture_ok=0
  fi
  # Each cycle: its period (from the picture before) and whether it ended while ffmpeg ran.
  awk -v s="${video_start:-0}" -v e="${video_end:-0}" \
    'NR > 1 { printf "%.3f %s\n", $1 - prev, ($1 >= s && $1 <= e) ? "during" : "outside" } { prev = $1 }' \
    "$LIVE/pictures" > "$LIVE/periods"
  stats() { # WHICH: count, median, p99, max of the periods
    awk -v w="$1" '$2 == w { print $1 }' "$LIVE/periods" | sort -n |
      awk '{ v[NR] = $1 } END { if (NR == 0) { print "0 - - -"; exit }
             p = int(NR * 0.99 + 0.999); if (p > NR) p = NR
             printf "%d %.3f %.3f %.3f\n", NR, v[int((NR + 1) / 2)], v[p], v[NR] }'
  }
  read -r n_out med_out p99_out max_out <<< "$(stats outside)"
  read -r n_in med_in p99_in max_in <<< "$(stats during)"
  video_s=$( [ -n "$video_end" ] && echo "$video_end - $video_start" | bc || echo "-")
fi
LOAD_END=$(load)

printf '%-34s %10s\n' "pictures / frames in the video" "$PICTURES / $frames"
printf '%-34s %9.3fs  (+%.3fs before ffmpeg runs, %.3fs ffmpeg, +%.3fs after)\n' \
  "pixamoor --timelapse, traced run" "$(echo "$before_s + $ffmpeg_s + $after_s" | bc)" "$before_s" "$ffmpeg_s" "$after_s"
printf '%-34s %9.1fs  wall (median of %d; runs: %s)\n' "pixamoor --timelapse" "$program_s" "$ROUNDS" \
  "$(cut -d' ' -f1 "$WORK/program.times" | paste -sd' ')"
printf '%-34s %9.1fs  wall (median of %d; runs: %s)\n' "ffmpeg alone" "$alone_s" "$ROUNDS" \
  "$(cut -d' ' -f1 "$WORK/alone.times" | paste -sd' ')"
printf '%-34s %10s  (goal <= 1.1)\n' "time ratio" "$ratio"
printf '%-34s %10s  (CPU %ss / %ss, process and children)\n' "CPU time ratio" "$cpu_ratio" "$program_cpu" "$alone_cpu"
[ "$MEMORY" = 1 ] && printf '%-34s %7s MB  (from %d KB to %d KB; goal <= 20)\n' "private memory growth" "$growth_mb" "$base" "$peak"
if [ "$CAPTURE" = 1 ]; then
  echo "capture at Freq=1 (period 1 s), video made in ${video_s}s:"
  printf '  %-32s %6s %8s %8s %8s\n' "cycles" "count" "median" "p99" "max"
  printf '  %-32s %6s %8s %8s %8s\n' "no video being made" "$n_out" "$med_out" "$p99_out" "$max_out"
  printf '  %-32s %6s %8s %8s %8s  (goal: max <= 1.100)\n' "while ffmpeg runs" "$n_in" "$med_in" "$p99_in" "$max_in"
fi
echo "load average: $LOAD_START at the start, $LOAD_END at the end ($(nproc) cores)"
echo "the reference: ${REFERENCE[*]}"
ok=1
[ "$frames" = "$PICTURES" ] || { echo "FAIL: $frames frames for $PICTURES pictures"; ok=0; }
[ "$(echo "$ratio <= 1.1" | bc)" = 1 ] || { echo "FAIL: time ratio $ratio"; ok=0; }
[ "$MEMORY" = 0 ] || [ "$(echo "$growth_mb <= 20" | bc)" = 1 ] || { echo "FAIL: memory growth $growth_mb MB"; ok=0; }
if [ "$CAPTURE" = 1 ]; then
  [ "$capture_ok" = 1 ] || ok=0
  [ "$n_in" -gt 0 ] && [ "$(echo "$max_in <= 1.1" | bc)" = 1 ] || { echo "FAIL: a cycle took ${max_in}s while the video was made"; ok=0; }
fi
[ $ok = 1 ] && echo "bench_timelapse: goals met"
[ $ok = 1 ]
