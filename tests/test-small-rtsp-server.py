#!/usr/bin/env python3
"""The small RTSP server, the one to copy, with ffmpeg as its client.

Usage: test-small-rtsp-server.py SERVER

Starts SERVER on a free loopback port; ffmpeg decodes an H.264 stream and
a Motion JPEG stream that it serves, each at the size that the query asks
for, without a word on its error output; a query that the library
refuses, one that the stream tables cannot make and one with control
bytes get 400 Bad Request, each with one line on the server's standard
error that says why, its bytes escaped. Exits 1 when any check failed.
"""
import os, re, socket, subprocess, sys, time

from server_checks import check, exchange, failures

SERVER = sys.argv[1]
CLIENT_TIMEOUT = 30
FRAMES = 5

# (query, width, height)
DECODED = [
    ("videocodec=h264&resolution=320x240&fps=15", 320, 240),
    ("videocodec=jpeg&resolution=256x192&fps=10", 256, 192),
]

# (query as sent, the line on standard error after the server's name)
REFUSED = [
    ("fps=abc", "fps=abc: non-integer value for numerator in option fps: abc"),
    ("videocodec=h265&h264profile=high",
     "videocodec=h265&h264profile=high: h264profile high is not served here for h265: only main"),
    ("camera=1", "camera=1: option camera is not served here"),
    ("camera=1%1b%5b31m", r"camera=1%1b%5b31m: non-integer value for option camera: 1\033[31m"),
    ("resolution=%1b%0a", r"resolution=%1b%0a: unknown resolution \033\n"),
]


def start_server(log_path):
    log = open(log_path, "w")
    server = subprocess.Popen([SERVER, "--port", "0"], stdin=subprocess.DEVNULL, stdout=log,
                              stderr=log, env=dict(os.environ, LC_ALL="C"))
    log.close()
    deadline = time.monotonic() + 20
    while time.monotonic() < deadline and server.poll() is None:
        with open(log_path) as f:
            match = re.search(r"^small-rtsp-server: serving rtsp://127\.0\.0\.1:(\d+)/stream\n",
                              f.read())
        if match:
            return server, int(match[1])
        time.sleep(0.05)
    return server, None


def check_decoded(port):
    """FRAMES pictures of each stream, decoded to grey bytes: their number
    shows the size."""
    for query, width, height in DECODED:
        try:
            done = subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-rtsp_transport", "tcp",
                                   "-i", f"rtsp://127.0.0.1:{port}/stream?{query}",
                                   "-frames:v", str(FRAMES), "-f", "rawvideo", "-pix_fmt", "gray",
                                   "-"], capture_output=True, timeout=CLIENT_TIMEOUT)
            status, size, errors = done.returncode, len(done.stdout), done.stderr.decode(errors="replace")
        except subprocess.TimeoutExpired:
            status, size, errors = None, 0, "timed out"
        check(status == 0 and size == width * height * FRAMES and not errors.strip(),
              f"ffmpeg of {query!r}: exit {status}, {size} bytes for {FRAMES} pictures of"
              f" {width}x{height}, {errors[-500:]!r}")


def describe(port, query):
    """The status line of the answer to a DESCRIBE of @query."""
    with socket.create_connection(("127.0.0.1", port), timeout=CLIENT_TIMEOUT) as s:
        _, head, _ = exchange(s, "DESCRIBE", f"rtsp://127.0.0.1:{port}/stream?{query}")
    return head.split("\r\n", 1)[0]


def check_refused(port, log_path):
    for query, said in REFUSED:
        with open(log_path, "rb") as f:
            before = len(f.read())
        status = describe(port, query)
        time.sleep(0.2)
        with open(log_path, "rb") as f:
            added = f.read()[before:].decode("ascii", errors="replace")
        check(status == "RTSP/1.0 400 Bad Request" and added == f"small-rtsp-server: {said}\n",
              f"DESCRIBE ?{query}: {status!r}, the log added {added!r}")


def main():
    log_path = os.path.join(os.environ.get("TMPDIR", "/tmp"), f"small-rtsp-server-{os.getpid()}.log")
    server, port = start_server(log_path)
    try:
        if check(port, f"the server did not say its port: {open(log_path).read()!r}"):
            check_decoded(port)
            check_refused(port, log_path)
    finally:
        server.kill()
        server.wait()
        os.unlink(log_path)
    print(f"{len(failures)} checks failed" if failures else "all checks passed")
    return 1 if failures else 0


sys.exit(main())
