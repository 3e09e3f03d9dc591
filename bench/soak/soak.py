#!/usr/bin/python3
"""Soak: the real program, headless, publishing once a second for a long run under steady load.

  BUILD=build SOAK_MINUTES=10 /usr/bin/python3 bench/soak/soak.py      (or: make soak)

The program runs in a folder of its own (PIXAMOOR_HOME) on the test pattern (no camera is
connected here), with Freq=1, the history on, FTP uploads with an archive copy of every picture to
the tests' FTP server (tests/ftp_server.py, Debian's pyftpdlib), 50 viewers polling the picture
once a second and 5 viewers of /stream, all on 127.0.0.1. After one minute of warm-up it measures
descriptors, threads and private memory, then again after SOAK_MINUTES, and counts the captures
made on time (the archive names carry the capture's second), failed uploads and stream frames.
Goals: descriptors and threads the same, private memory within 2 MB (the least reading of the
first minute against that of the last), at least 99 % of the captures on time, no failed upload,
a clean stop. Exits 1 when one is not met.
"""
import asyncio
import base64
import ctypes
import datetime
import os
import re
import signal
import socket
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
BUILD = os.environ.get("BUILD", os.path.join(ROOT, "build"))
PROGRAM = os.path.realpath(os.path.join(BUILD, "pixamoor"))
MINUTES = float(os.environ.get("SOAK_MINUTES", "10"))
WARMUP = float(os.environ.get("SOAK_WARMUP_SECONDS", "60"))
POLLERS = int(os.environ.get("SOAK_VIEWERS", "50"))
STREAMS = int(os.environ.get("SOAK_STREAMS", "5"))
FTP_USER, FTP_PASSWORD = "camera", "Soak-s3cret!"
ARCHIVE_NAME = "{yyyy}{MM}{dd}-{HH}{mm}{ss}.jpg"
MEMORY_GOAL_KB = 2048
ON_TIME_GOAL = 0.99
MEMORY_EVERY = 5.0
# A child never outlives the bench, even when it is killed.
PR_SET_PDEATHSIG = 1
libc = ctypes.CDLL(None, use_errno=True)


def die_with_parent():
    libc.prctl(PR_SET_PDEATHSIG, signal.SIGKILL)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def private_kb(pid):
    total = 0
    with open("/proc/%d/smaps_rollup" % pid) as f:
        for line in f:
            if line.startswith(("Private_Clean:", "Private_Dirty:")):
                total += int(line.split()[1])
    return total


def count_entries(path):
    return len(os.listdir(path))


def load_average():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


async def http_get(port, path, limit=None):
    """One request on a connection of its own; the status and the body (up to limit bytes)."""
    reader, writer = await asyncio.open_connection("127.0.0.1", port)
    try:
        writer.write(("GET %s HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n" % path).encode())
        await writer.drain()
        head = await reader.readuntil(b"\r\n\r\n")
        status = int(head.split(b" ", 2)[1])
        body = await (reader.read() if limit is None else reader.read(limit))
        return status, head, body
    finally:
        writer.close()


def metric(text, name, labels=""):
    found = re.search(r"^%s%s (\S+)$" % (re.escape(name), re.escape(labels)), text, re.M)
    return float(found.group(1)) if found else 0.0


class Load:
    """The viewers: pollers fetch the picture once a second, streamers read /stream."""

    def __init__(self, port):
        self.port = port
        self.running = asyncio.Event()
        self.running.set()
        self.stop = False
        self.pictures = 0
        self.poll_errors = 0
        self.last_poll_error = ""
        self.parts = 0
        self.stream_breaks = 0

    async def poller(self, index):
        await asyncio.sleep(index / max(POLLERS, 1))
        next_at = time.monotonic()
        while not self.stop:
            await self.running.wait()
            try:
                status, _, body = await asyncio.wait_for(http_get(self.port, "/"), 10)
                if status == 200 and body.startswith(b"\xff\xd8"):
                    self.pictures += 1
                else:
                    self.poll_errors += 1
                    self.last_poll_error = "status %d" % status
            except (OSError, asyncio.TimeoutError, asyncio.IncompleteReadError, ValueError) as e:
                self.poll_errors += 1
                self.last_poll_error = repr(e)
            next_at += 1.0
            await asyncio.sleep(max(0.0, next_at - time.monotonic()))

    async def streamer(self):
        while not self.stop:
            writer = None
            try:
                reader, writer = await asyncio.open_connection("127.0.0.1", self.port)
                writer.write(b"GET /stream HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n")
                await writer.drain()
                head = (await reader.readuntil(b"\r\n\r\n")).decode("latin-1")
                boundary = re.search(r"boundary=\"?([^\";\r\n]+)", head).group(1).encode()
                marker = b"--" + boundary
                tail = b""
                while not self.stop:
                    chunk = await asyncio.wait_for(reader.read(65536), 10)
                    if not chunk:
                        break
                    data = tail + chunk
                    self.parts += data.count(marker)
                    # Too short to hold a whole marker: one cut between two reads is counted
                    # with the read that completes it.
                    tail = data[-(len(marker) - 1):]
            except (OSError, asyncio.TimeoutError, asyncio.IncompleteReadError, AttributeError):
                pass
            finally:
                if writer:
                    writer.close()
            if not self.stop:
                self.stream_breaks += 1
                await asyncio.sleep(1)


class Program:
    def __init__(self, work, web_port, ftp_port):
        self.home = os.path.join(work, "home")
        runtime = os.path.join(work, "runtime")
        os.makedirs(self.home)
        os.makedirs(runtime, mode=0o700)
        password = "*" + base64.b64encode(FTP_PASSWORD.encode()).decode()
        ini = ("[Setup]\r\nFreq=1\r\nAutoCheck=0\r\n"
               "[FTP]\r\nActif=1\r\nHost=127.0.0.1\r\nPort=%d\r\nUser=%s\r\nPass=%s\r\nPath=live.jpg\r\n"
               "Passive=1\r\nArchivePath=archive/%s\r\n"
               "[Web]\r\nActif=1\r\nPort=%d\r\n") % (ftp_port, FTP_USER, password, ARCHIVE_NAME, web_port)
        with open(os.path.join(self.home, "pixamoor.ini"), "wb") as f:
            f.write(ini.encode("cp1252"))
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        env.update(PIXAMOOR_HOME=self.home, QT_QPA_PLATFORM="offscreen", XDG_RUNTIME_DIR=runtime,
                   LANG="en_US.UTF-8", LC_ALL="en_US.UTF-8", PIXAMOOR_LOOPBACK_ONLY="1")
        self.stderr = open(os.path.join(work, "program.err"), "wb")
        self.process = subprocess.Popen([PROGRAM], env=env, cwd=work, stdin=subprocess.DEVNULL,
                                        stdout=self.stderr, stderr=self.stderr, preexec_fn=die_with_parent)

    def figures(self):
        pid = self.process.pid
        return {
            "fds": count_entries("/proc/%d/fd" % pid),
            "threads": count_entries("/proc/%d/task" % pid),
            "private_kb": private_kb(pid),
        }


async def quiet_figures(program, load):
    """Descriptors, threads and memory with the pollers paused, so that no request in flight
    counts; the streams stay open at both ends. The least of a few samples: an upload's data
    connection may be open at any one moment."""
    load.running.clear()
    await asyncio.sleep(3)
    samples = []
    for _ in range(5):
        samples.append(program.figures())
        await asyncio.sleep(0.5)
    load.running.set()
    return {key: min(s[key] for s in samples) for key in samples[0]}


async def metrics(port):
    status, _, body = await http_get(port, "/metrics")
    if status != 200:
        raise RuntimeError("/metrics answered %d" % status)
    return body.decode()


async def soak(work):
    ftp_root = os.path.join(work, "ftp")
    os.makedirs(ftp_root)
    ftp = subprocess.Popen(["/usr/bin/python3", os.path.join(ROOT, "tests", "ftp_server.py"), "--root", ftp_root,
                            "--user", FTP_USER, "--password", FTP_PASSWORD, "--log", os.devnull],
                           stdout=subprocess.PIPE, preexec_fn=die_with_parent)
    ftp_port = int(ftp.stdout.readline())
    web_port = free_port()
    program = Program(work, web_port, ftp_port)
    try:
        return await measure(program, web_port, os.path.join(ftp_root, "archive"))
    finally:
        if program.process.poll() is None:
            program.process.send_signal(signal.SIGTERM)
            try:
                program.process.wait(60)
            except subprocess.TimeoutExpired:
                program.process.kill()
        ftp.kill()
        ftp.wait()


async def wait_for_server(program, port):
    deadline = time.monotonic() + 60
    while time.monotonic() < deadline:
        if program.process.poll() is not None:
            raise RuntimeError("the program ended with %d" % program.process.returncode)
        try:
            status, _, _ = await http_get(port, "/", 16)
            if status == 200:
                return
        except OSError:
            pass
        await asyncio.sleep(0.2)
    raise RuntimeError("the web server did not answer within a minute")


def archived_seconds(archive, since, until):
    """The seconds in [since, until) that have a picture in the archive."""
    seconds = set()
    if os.path.isdir(archive):
        for name in os.listdir(archive):
            try:
                t = datetime.datetime.strptime(name, "%Y%m%d-%H%M%S.jpg").timestamp()
            except ValueError:
                continue
            if since <= t < until:
                seconds.add(int(t))
    return seconds


async def measure(program, port, archive):
    await wait_for_server(program, port)
    load = Load(port)
    tasks = [asyncio.create_task(load.poller(i)) for i in range(POLLERS)]
    tasks += [asyncio.create_task(load.streamer()) for _ in range(STREAMS)]
    print("soak: pid %d, %d pollers, %d streams, %.0f s warm-up, then %.1f min; load %s" %
          (program.process.pid, POLLERS, STREAMS, WARMUP, MINUTES, load_average()), flush=True)
    await asyncio.sleep(WARMUP)

    start = await quiet_figures(program, load)
    start_metrics = await metrics(port)
    start_parts, start_pictures, start_errors = load.parts, load.pictures, load.poll_errors
    # Whole seconds: the archive names carry the capture's second.
    since = float(int(time.time()) + 1)
    print("start: %(fds)d descriptors, %(threads)d threads, %(private_kb)d KB private" % start, flush=True)

    end_at = since + MINUTES * 60
    await asyncio.sleep(max(0.0, since - time.time()))
    # Private memory every few seconds: freed memory goes back to the system only now and then
    # (glibc trims its heaps late), so one reading can sit anywhere on that saw; a leak raises
    # its floor, the least reading of a minute.
    memory = []
    next_report = since + 60
    while time.time() < end_at:
        await asyncio.sleep(min(MEMORY_EVERY, max(0.0, end_at - time.time())))
        if program.process.poll() is not None:
            raise RuntimeError("the program ended with %d" % program.process.returncode)
        now = program.figures()
        memory.append((time.time(), now["private_kb"]))
        if time.time() >= next_report or time.time() >= end_at:
            next_report += 60
            print("  %5.1f min: %d descriptors, %d threads, %d KB private, load %s" %
                  ((time.time() - since) / 60, now["fds"], now["threads"], now["private_kb"], load_average()),
                  flush=True)
    window = min(60.0, MINUTES * 30)
    first_floor = min(kb for t, kb in memory if t < since + window)
    last_floor = min(kb for t, kb in memory if t >= end_at - window)
    until = float(int(time.time()))
    end_metrics = await metrics(port)
    parts, pictures, poll_errors = load.parts - start_parts, load.pictures - start_pictures, \
        load.poll_errors - start_errors
    end = await quiet_figures(program, load)
    load.stop = True
    for task in tasks:
        task.cancel()
    await asyncio.gather(*tasks, return_exceptions=True)

    # The archive copies of the last seconds may still be on their way.
    on_time = archived_seconds(archive, since, until)
    for _ in range(60):
        await asyncio.sleep(1)
        newer = archived_seconds(archive, since, until)
        if len(newer) == len(on_time) and len(newer) >= until - since:
            break
        on_time = newer
    due = int(until - since)

    def delta(name, labels=""):
        return metric(end_metrics, name, labels) - metric(start_metrics, name, labels)

    captures = delta("pixamoor_captures_total")
    uploads_ok = delta("pixamoor_uploads_total", '{protocol="ftp",result="ok"}')
    uploads_failed = metric(end_metrics, "pixamoor_uploads_total", '{protocol="ftp",result="error"}')
    encoded = delta("pixamoor_stream_frames_encoded_total")

    program.process.send_signal(signal.SIGTERM)
    code = program.process.wait(60)

    print("end:   %(fds)d descriptors, %(threads)d threads, %(private_kb)d KB private" % end)
    print("load average at the end: %s" % load_average())
    print("private memory, least of each end's %d s: %d KB -> %d KB (%d readings, %d to %d KB)"
          % (window, first_floor, last_floor, len(memory), min(kb for _, kb in memory), max(kb for _, kb in memory)))
    print("over %d s: %d captures counted (/metrics), %d seconds of %d with their picture in the archive"
          % (due, captures, len(on_time), due))
    print("uploads: %d ok over the window, %d failed since the start" % (uploads_ok, uploads_failed))
    print("stream: %d frames encoded, %d parts delivered to %d viewers, %d reconnections"
          % (encoded, parts, STREAMS, load.stream_breaks))
    print("pollers: %d pictures, %d errors%s" % (pictures, poll_errors,
                                                 (" (last: %s)" % load.last_poll_error) if poll_errors else ""))
    print("program exit code after SIGTERM: %d" % code)
    goals = [
        ("descriptors the same", end["fds"] == start["fds"], "%d -> %d" % (start["fds"], end["fds"])),
        ("threads the same", end["threads"] == start["threads"], "%d -> %d" % (start["threads"], end["threads"])),
        ("private memory within 2 MB", last_floor - first_floor <= MEMORY_GOAL_KB,
         "%+d KB" % (last_floor - first_floor)),
        ("captures on time >= 99 %", due > 0 and len(on_time) >= ON_TIME_GOAL * due,
         "%.2f %%" % (100.0 * len(on_time) / max(due, 1))),
        ("no failed upload", uploads_failed == 0, "%d failed" % uploads_failed),
        ("clean stop", code == 0, "exit code %d" % code),
    ]
    for name, met, figure in goals:
        print("%-30s %-12s %s" % (name, figure, "met" if met else "NOT MET"))
    return all(met for _, met, _ in goals)


def main():
    if not os.access(PROGRAM, os.X_OK):
        print("soak: %s is missing: build first (cmake --build build)" % PROGRAM, file=sys.stderr)
        return 2
    with tempfile.TemporaryDirectory(prefix="pixamoor-soak-") as work:
        try:
            ok = asyncio.run(soak(work))
        except RuntimeError as e:
            print("soak: %s" % e, file=sys.stderr)
            with open(os.path.join(work, "program.err"), "rb") as f:
                sys.stderr.write(f.read().decode(errors="replace")[-4000:])
            return 1
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
