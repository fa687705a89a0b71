#!/usr/bin/env python3
"""Faults of the example RTSP server seen with real clients, one a run.

Usage: test-rtsp-server-faults.py SERVER FAULT

Each FAULT is a check that fails while the fault is there (each is mended
now, so each check guards its mend):

- rate-on-shared-stream: a viewer that joins a shared live stream with a
  PLAY that carries Scale or Speed moves the timestamps of the one
  watching it (ffmpeg logs "non monotonically increasing dts"), as a
  Range did.
- streams-of-one-address: under a limit of 256 open files the server
  makes 3 streams at once; one client address that DESCRIBEs three
  streams and keeps its connections with OPTIONS held all of them, and a
  client of another address got 503 for any new stream (mended: the
  address's share of streams is 1 of the 3).
- connections-of-one-address: under a limit of 128 open files the server
  keeps 11 connections at once, fewer than the 20 of one address's share,
  which it left as it was: one address's 11 idle connections left a
  client of another address 503 (mended: the share is 5 of the 11).
- slow-endless-head: a client with a session that sends header lines
  without end, slower than the 1024 bytes a second once allowed for RTCP
  reports, was never closed, however far past the bytes a request may
  hold it went (here 16384, with --max-body-bytes 0). Mended: it passes.

Exits 0 when the check passed, 1 when it failed (the fault is there), and
77 when the server or a client could not be started at all.
"""
import os, re, socket, subprocess, sys, tempfile, threading, time

from server_checks import check, exchange, failures, start_server, stop_server

SERVER, FAULT = sys.argv[1], sys.argv[2]
CLIENT_TIMEOUT = 30
SERVER_ENV = dict(os.environ, LC_ALL="C.UTF-8")
URL = "rtsp://127.0.0.1:{port}/stream"
TCP_TRANSPORT = "Transport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n"


def connect(port, source="127.0.0.1"):
    s = socket.socket()
    s.settimeout(CLIENT_TIMEOUT)
    s.bind((source, 0))
    s.connect(("127.0.0.1", port))
    return s


def play(s, base, query, headers):
    """DESCRIBE, SETUP and PLAY of @query on @s, the PLAY with @headers;
    the PLAY's status, or the first refusal's."""
    status, _, _ = exchange(s, "DESCRIBE", f"{base}?{query}", "Accept: application/sdp\r\n")
    if status != 200:
        return status
    status, head, _ = exchange(s, "SETUP", f"{base}/stream=0", TCP_TRANSPORT)
    session = re.search(r"\r\nSession: ([^;\r]+)", head)
    if status != 200 or not session:
        return status
    s.sendall(f"PLAY {base}/ RTSP/1.0\r\nCSeq: 1000\r\nSession: {session[1]}\r\n{headers}\r\n"
              .encode())
    # Media of the shared stream, interleaved, may come before the answer.
    data = b""
    while not data.startswith(b"RTSP/1.0 ") or b"\r\n\r\n" not in data:
        if data.startswith(b"$") and len(data) >= 4 and len(data) >= 4 + int.from_bytes(data[2:4], "big"):
            data = data[4 + int.from_bytes(data[2:4], "big"):]
            continue
        more = s.recv(65536)
        if not more:
            return None
        data += more
    return int(data.split()[1])


def rate_on_shared_stream(port):
    """ffmpeg watches; a raw client joins the same stream with Scale, then
    another with Speed, a few seconds apart."""
    base = URL.format(port=port)
    query = "videocodec=h264&resolution=160x120&fps=25&audiocodec=g711"
    watcher = subprocess.Popen(["ffmpeg", "-nostdin", "-v", "warning", "-rtsp_transport", "tcp",
                                "-t", "9", "-i", f"{base}?{query}", "-f", "null", "-"],
                               stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                               stderr=subprocess.PIPE, text=True)
    joined = []
    try:
        for headers in ["Scale: 2.0\r\n", "Speed: 2.0\r\n"]:
            time.sleep(3)
            with connect(port) as s:
                joined.append(play(s, base, query, headers))
                time.sleep(1)
        _, errors = watcher.communicate(timeout=CLIENT_TIMEOUT)
    except subprocess.TimeoutExpired:
        watcher.kill()
        errors = watcher.communicate()[1] + "timed out"
    if joined != [200, 200]:
        return None
    jumps = errors.count("non monotonically increasing dts")
    return check(watcher.returncode == 0 and jumps == 0,
                 f"a viewer of a shared stream that others joined with Scale and Speed: "
                 f"{jumps} dts errors: {errors[-300:]!r}")


def streams_of_one_address(port):
    """127.0.0.2 holds three described streams; 127.0.0.3 asks for new ones."""
    base = URL.format(port=port)
    held, stop = [], threading.Event()
    try:
        for i in range(3):
            s = connect(port, "127.0.0.2")
            held.append(s)
            status, _, _ = exchange(s, "DESCRIBE", f"{base}?resolution=8x8&fps={i + 1}",
                                    "Accept: application/sdp\r\n")
            # Past the first, its share may refuse it: that share is the mend.
            if status != 200 and (i == 0 or status != 503):
                return None

        def keep_alive():
            while not stop.wait(4):
                for s in held:
                    exchange(s, "OPTIONS", base)
        keeper = threading.Thread(target=keep_alive)
        keeper.start()
        time.sleep(12)  # past the deadline of a connection without a session
        statuses = []
        for i in range(3):
            with connect(port, "127.0.0.3") as s:
                statuses.append(exchange(s, "DESCRIBE", f"{base}?resolution=64x64&fps={i + 7}/7",
                                         "Accept: application/sdp\r\n")[0])
        stop.set()
        keeper.join()
        return check(200 in statuses,
                     f"another address's DESCRIBEs of new streams while 127.0.0.2 holds three: "
                     f"{statuses}")
    finally:
        stop.set()
        for s in held:
            s.close()


def connections_of_one_address(port):
    """127.0.0.2 holds eleven connections; 127.0.0.3 asks for OPTIONS."""
    base = URL.format(port=port)
    held = []
    try:
        for _ in range(11):
            held.append(connect(port, "127.0.0.2"))
        time.sleep(0.5)
        with connect(port, "127.0.0.3") as s:
            status, _, _ = exchange(s, "OPTIONS", base)
        return check(status == 200,
                     f"another address's OPTIONS while 127.0.0.2 holds 11 connections: {status}")
    finally:
        for s in held:
            s.close()


def slow_endless_head(port):
    """A session's connection sends header lines at 800 bytes a second for
    30 s: 24000 bytes of one request, beyond the 16384 it may hold."""
    base = URL.format(port=port)
    with connect(port) as s:
        status, head, _ = exchange(s, "SETUP", f"{base}/stream=0?resolution=8x8&fps=5",
                                   TCP_TRANSPORT)
        session = re.search(r"\r\nSession: ([^;\r]+)", head)
        if status != 200 or not session:
            return None
        s.sendall(f"GET_PARAMETER {base}/ RTSP/1.0\r\nCSeq: 2000\r\nSession: {session[1]}\r\n"
                  .encode())
        line = b"X-Filler: " + b"a" * 68 + b"\r\n"  # 80 bytes
        started, sent = time.monotonic(), 0
        while time.monotonic() - started < 30:
            try:
                s.sendall(line)
            except OSError:
                break
            sent += len(line)
            time.sleep(0.1)
        return check(sent < 24000,
                     f"a session's request of {sent} bytes of header lines at 800 bytes a "
                     "second: still open after 30 s")


FAULTS = {
    "rate-on-shared-stream": (rate_on_shared_stream, [], None),
    "streams-of-one-address": (streams_of_one_address, [], 256),
    "connections-of-one-address": (connections_of_one_address, [], 128),
    "slow-endless-head": (slow_endless_head, ["--max-body-bytes", "0"], None),
}


def main():
    run, options, descriptors = FAULTS[FAULT]
    with tempfile.TemporaryDirectory() as tmp:
        log_path = os.path.join(tmp, "server.log")
        server, port = start_server([SERVER, "--port", "0"] + options, log_path, URL, SERVER_ENV,
                                    descriptors=descriptors)
        try:
            if not port:
                print("SKIP: the server did not say its port", flush=True)
                return 77
            result = run(port)
        finally:
            stop_server(server)
    if result is None:
        print("SKIP: a client was refused before the check", flush=True)
        return 77
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
