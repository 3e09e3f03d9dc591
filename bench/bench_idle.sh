#!/usr/bin/env bash
# What the program costs between captures, with the test pattern and the default 10 s period,
# beside a floor measured the same way: a bare Qt window that does one capture and one JPEG per
# period (idle_floor). Prints one table and whether each goal is met.
#   BUILD=build IDLE_SECONDS=60 bash bench/bench_idle.sh
# CPU is user + system time over the window, in % of one core; wake-ups are the voluntary
# context switches of all the process's threads (/proc/PID/task/*/status) per second; memory is
# VmRSS at the end of the window.
set -euo pipefail

BUILD=${BUILD:-build}
WINDOW=${IDLE_SECONDS:-60}
SETTLE=${IDLE_SETTLE:-5}
PROGRAM=$(realpath "$BUILD/pixamoor")
FLOOR=$(realpath "$BUILD/bench/idle_floor")
for f in "$PROGRAM" "$FLOOR"; do
  [ -x "$f" ] || { echo "bench_idle: $f is missing (cmake --build $BUILD --target benchmarks)" >&2; exit 1; }
done

WORK=$(mktemp -d)
XVFB_PID=""
RUN_PID=""
cleanup() {
  [ -n "$RUN_PID" ] && kill "$RUN_PID" 2>/dev/null && wait "$RUN_PID" 2>/dev/null
  [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null && wait "$XVFB_PID" 2>/dev/null
  rm -rf "$WORK"
}
trap cleanup EXIT

TICKS=$(getconf CLK_TCK)

# user + system ticks of a process
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
# voluntary context switches over all its threads
wakeups() { cat /proc/"$1"/task/*/status 2>/dev/null | awk '/^voluntary_ctxt_switches/ { s += $2 } END { print s + 0 }'; }
rss_kb() { awk '/^VmRSS/ { print $2 }' "/proc/$1/status"; }

# measure NAME COMMAND...: starts it, lets it settle, measures one window; sets CPU WAKE RSS.
measure() {
  local name=$1
  shift
  "$@" >"$WORK/$name.out" 2>&1 &
  RUN_PID=$!
  sleep "$SETTLE"
  if ! kill -0 "$RUN_PID" 2>/dev/null; then
    echo "bench_idle: $name ended early:" >&2
    cat "$WORK/$name.out" >&2
    exit 1
  fi
  local t0 w0 t1 w1
  t0=$(cpu_ticks "$RUN_PID")
  w0=$(wakeups "$RUN_PID")
  sleep "$WINDOW"
  t1=$(cpu_ticks "$RUN_PID")
  w1=$(wakeups "$RUN_PID")
  RSS=$(rss_kb "$RUN_PID")
  kill "$RUN_PID"
  wait "$RUN_PID" 2>/dev/null || true
  RUN_PID=""
  CPU=$(awk -v d=$((t1 - t0)) -v hz="$TICKS" -v s="$WINDOW" 'BEGIN { printf "%.2f", 100 * d / hz / s }')
  WAKE=$(awk -v d=$((w1 - w0)) -v s="$WINDOW" 'BEGIN { printf "%.1f", d / s }')
}

# A program folder with the test pattern live and the web server on, so the timer runs.
program_home() {
  local home="$WORK/$1"
  mkdir -p "$home"
  local port
  port=$(/usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  printf '[Setup]\r\nFreq=10\r\nPreview=1\r\nAutoCheck=0\r\nDriver=Mire de test Pixamoor\r\n[Web]\r\nActif=1\r\nPort=%s\r\n' \
    "$port" >"$home/pixamoor.ini"
  echo "$home"
}

run_program() { # NAME SIZE [ARGS...]: the program with its own folder
  local name=$1 size=$2
  shift 2
  local home
  home=$(program_home "$name")
  mkdir -p "$WORK/runtime-$name"
  chmod 700 "$WORK/runtime-$name"
  measure "$name" env PIXAMOOR_HOME="$home" XDG_RUNTIME_DIR="$WORK/runtime-$name" \
    PIXAMOOR_TEST_PATTERN_SIZE="$size" "$PROGRAM" "$@"
}

run_floor() { # NAME SIZE
  mkdir -p "$WORK/runtime-$1"
  chmod 700 "$WORK/runtime-$1"
  measure "$1" env XDG_RUNTIME_DIR="$WORK/runtime-$1" "$FLOOR" "$2" 10 "$WORK/$1.jpg"
}

ROWS=()
row() { ROWS+=("$(printf '%-34s %8s %10s %10s   %s' "$1" "$2" "$3" "$4" "$5")"); }
pass() { awk -v a="$1" -v b="$2" 'BEGIN { print (a <= b) ? "ok" : "MISSED" }'; }

# --- Headless: the offscreen platform ----------------------------------------------------------
unset DISPLAY WAYLAND_DISPLAY
export QT_QPA_PLATFORM=offscreen
for size in 640x480 1920x1080; do
  run_floor "floor-$size" "$size"
  floor_cpu=$CPU floor_rss=$RSS
  row "floor, headless, $size" "$CPU" "$WAKE" "$((RSS / 1024))" ""
  run_program "headless-$size" "$size"
  extra=$([ "$size" = 640x480 ] && echo 10 || echo 30)
  cpu_goal=$(awk -v f="$floor_cpu" 'BEGIN { printf "%.2f", f + 0.2 }')
  rss_goal=$((floor_rss / 1024 + extra))
  row "pixamoor, headless, $size" "$CPU" "$WAKE" "$((RSS / 1024))" \
    "CPU <= $cpu_goal: $(pass "$CPU" "$cpu_goal"); RSS <= $rss_goal MB: $(pass $((RSS / 1024)) $rss_goal)"
done

# --- A display: Xvfb, the size of a 1280x1024 screen ---------------------------------------------
unset QT_QPA_PLATFORM
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$WORK/display" 2>"$WORK/xvfb.out" &
XVFB_PID=$!
for _ in $(seq 50); do [ -s "$WORK/display" ] && break; sleep 0.1; done
export DISPLAY=":$(cat "$WORK/display")"

run_program "shown-640x480" 640x480
row "pixamoor, shown, 640x480" "$CPU" "$WAKE" "$((RSS / 1024))" "CPU <= 1.00: $(pass "$CPU" 1.00)"
run_program "hidden-640x480" 640x480 -hide
row "pixamoor, hidden, 640x480" "$CPU" "$WAKE" "$((RSS / 1024))" "wake-ups <= 20/s: $(pass "$WAKE" 20)"

echo
echo "Idle cost over ${WINDOW} s (test pattern, 10 s period)"
printf '%-34s %8s %10s %10s   %s\n' "run" "CPU %" "wake-ups/s" "RSS MB" "goal"
printf '%s\n' "${ROWS[@]}"
