#!/usr/bin/env python3
"""Both example servers' shares of one client address, and the bound on
their log lines about one address.

Usage: test-server-shares.py RTSP-SERVER HTTP-SERVER

Clients come from loopback addresses of their own (a socket bound to
127.0.0.2 and up before it connects). With the defaults, 16 streams that
cost nothing from one address, the HTTP server's whole cap, are 4 and a
viewer from another address is served, and 12 RTSP sessions of one
address are 10; shares left at their defaults are at most half of small
totals. With small shares, for each server, one address that
holds its whole share of connections, of streams or sessions, and of
cost is refused the next with 503 and Retry-After and a log line, while a
client from another address is served; a share given back serves its
address again. An RTSP stream that a connection described counts in its
address's streams and cost as a session's does, once. The HTTP server refuses a stream that costs more than one
may (400); the RTSP server serves 2160p at 15 fps and refuses a stream, or
one more stream, beyond the memory that its model counts. A flood of
refused requests from one address is logged in a few lines and a count
of the rest ("N more refusals from ADDRESS"), while another address's
refusal is still logged; so is a flood of served requests, RTSP OPTIONS
on one connection and on a connection each, and HTTP snapshots of a new
stream each, in each kind of their lines. Every client has a time limit; each server is
stopped by its process id. Exits 1 when any check failed.
"""
import os, re, signal, socket, sys, tempfile, time

from server_checks import check, exchange, failures, log_lines, start_server, stop_server, \
    wait_for_line

RTSP_SERVER, HTTP_SERVER = sys.argv[1], sys.argv[2]
CLIENT_TIMEOUT = 20
SERVER_ENV = dict(os.environ, LC_ALL="C.UTF-8")
LOG_LINES = 5  # --max-log-lines: of one kind about one address each 10 s
# The 10 s window of the log's bound, and how late a timer may fire on a
# loaded machine.
LOG_WINDOW = 10 + 5


def connect(address, port):
    """A TCP connection to loopback's @port from the loopback @address."""
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    s.settimeout(CLIENT_TIMEOUT)
    s.bind((address, 0))
    s.connect(("127.0.0.1", port))
    return s


def http_head(s, port, target):
    """Sends GET @target on @s; the answer's status and head, the body left
    unread (a stream goes on)."""
    s.sendall(f"GET {target} HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n\r\n".encode())
    data = b""
    while b"\r\n\r\n" not in data:
        try:
            more = s.recv(65536)
        except OSError:
            more = b""
        if not more:
            return None, ""
        data += more
    head = data.split(b"\r\n\r\n", 1)[0].decode(errors="replace")
    return int(head.split()[1]), head


def http_get(address, port, target):
    """The status and head of GET @target from @address, on a connection of its own."""
    with connect(address, port) as s:
        return http_head(s, port, target)


def rtsp_url(port, query=""):
    return f"rtsp://127.0.0.1:{port}/stream" + (f"?{query}" if query else "")


TCP_TRANSPORT = "Transport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n"


def rtsp_session(address, port, query, s=None):
    """A connection from @address (or @s) with a session of @query's
    stream, and the SETUP's status and head; the connection stays open."""
    s = s or connect(address, port)
    status, head, _ = exchange(s, "DESCRIBE", rtsp_url(port, query))
    if status == 200:
        status, head, _ = exchange(s, "SETUP", rtsp_url(port) + "/stream=0", TCP_TRANSPORT)
    return s, status, head


def refused_for_room(status, head):
    return status == 503 and "\r\nRetry-After: 5" in head


def check_rtsp_connections(port, log_path):
    """Three connections of 127.0.0.2 are its share: its fourth gets 503 to
    OPTIONS, another address is served, and once one has gone 127.0.0.2 is
    served again."""
    held = [connect("127.0.0.2", port) for _ in range(3)]
    try:
        for s in held:
            status, _, _ = exchange(s, "OPTIONS", rtsp_url(port))
            check(status == 200, f"RTSP: a connection of 127.0.0.2 within its share: {status}")
        with connect("127.0.0.2", port) as s:
            status, head, _ = exchange(s, "OPTIONS", rtsp_url(port))
        check(refused_for_room(status, head), f"RTSP: a 4th connection of 127.0.0.2: {status}")
        with connect("127.0.0.3", port) as s:
            status, _, _ = exchange(s, "OPTIONS", rtsp_url(port))
        check(status == 200, f"RTSP: 127.0.0.3 beside 127.0.0.2's share: {status}")
        held.pop().close()
        deadline = time.monotonic() + CLIENT_TIMEOUT
        while time.monotonic() < deadline:
            with connect("127.0.0.2", port) as s:
                status, _, _ = exchange(s, "OPTIONS", rtsp_url(port))
            if status == 200:
                break
            time.sleep(0.2)
        check(status == 200, f"RTSP: 127.0.0.2 once one of its connections went: {status}")
    finally:
        for s in held:
            s.close()
    check(any(re.fullmatch(r"rtsp-server: 127\.0\.0\.2:\d+: 3 connections of 127\.0\.0\.2, the most"
                           r" of one address: each request refused", line)
              for line in log_lines(log_path)), "RTSP: no log line of 127.0.0.2's 4th connection")


def check_rtsp_sessions(port, log_path):
    """Two sessions are an address's share: its third SETUP gets 503, one of
    another address is served, and after a TEARDOWN the address is served
    again; a third session that would cost more than an address may is
    refused as well."""
    held = []
    try:
        for fps in (5, 6):
            s, status, head = rtsp_session("127.0.0.4", port, f"resolution=160x120&fps={fps}")
            held.append(s)
            check(status == 200, f"RTSP: session of 127.0.0.4 at {fps} fps: {status}")
            if fps == 5:
                first_session = re.search(r"\r\nSession: ([^;\r]+)", head)
        s, status, head = rtsp_session("127.0.0.4", port, "resolution=160x120&fps=7")
        s.close()
        check(refused_for_room(status, head), f"RTSP: a 3rd session of 127.0.0.4: {status}")
        s, status, _ = rtsp_session("127.0.0.5", port, "resolution=160x120&fps=7")
        held.append(s)
        check(status == 200, f"RTSP: a session of 127.0.0.5 beside 127.0.0.4's two: {status}")
        status, _, _ = exchange(held[0], "TEARDOWN", rtsp_url(port),
                                f"Session: {first_session[1] if first_session else ''}\r\n")
        check(status == 200, f"RTSP: TEARDOWN of 127.0.0.4's first session: {status}")
        _, status, _ = rtsp_session("127.0.0.4", port, "resolution=160x120&fps=8", held[0])
        check(status == 200, f"RTSP: a session of 127.0.0.4 after a TEARDOWN: {status}")
        # 127.0.0.5 holds 160x120 at 7 (134400 pixels a second, described
        # and in a session, counted once) of its 1000000: the DESCRIBE of
        # 640x480 at 5 (1536000) is beyond.
        s, status, head = rtsp_session("127.0.0.5", port, "resolution=640x480&fps=5")
        held.append(s)
        check(refused_for_room(status, head), f"RTSP: 127.0.0.5 beyond its cost: {status}")
    finally:
        for s in held:
            s.close()
    lines = log_lines(log_path)
    check(any(re.fullmatch(r"rtsp-server: 127\.0\.0\.4:\d+: 2 sessions, the most for one address:"
                           r" SETUP refused", line) for line in lines),
          "RTSP: no log line of 127.0.0.4's 3rd session")
    line = ("rtsp-server: 127.0.0.5: resolution=640x480&fps=5: its streams would cost 1670400"
            " pixels a second, more than the 1000000 of one address")
    check(line in lines, f"RTSP: no log line {line!r}")


def check_rtsp_streams(port, log_path):
    """Three streams are an address's share, each counted once however
    many of its connections hold it, described or in sessions: a fourth
    gets 503, another address is served it, and once a connection that
    held one has gone the address is served again."""
    def describe(s, fps):
        status, head, _ = exchange(s, "DESCRIBE", rtsp_url(port, f"resolution=8x8&fps={fps}"))
        return status if status != 503 or refused_for_room(status, head) else "no Retry-After"

    def setup(s):
        return exchange(s, "SETUP", rtsp_url(port) + "/stream=0", TCP_TRANSPORT)[0]

    held = [connect("127.0.0.12", port) for _ in range(3)]
    try:
        a, b, c = held
        # a: fps=1 in a session, fps=2 described; b: fps=1 in a session
        # too; c: fps=3 described. Then b's fps=4 is a fourth.
        got = [describe(a, 1), setup(a), describe(a, 2), describe(b, 1), setup(b), describe(c, 3),
               describe(b, 4)]
        with connect("127.0.0.13", port) as s:
            got.append(describe(s, 4))
        c.close()
        deadline = time.monotonic() + CLIENT_TIMEOUT
        while (status := describe(b, 4)) != 200 and time.monotonic() < deadline:
            time.sleep(0.2)
        got.append(status)
        check(got == [200] * 6 + [503, 200, 200], f"RTSP: streams of 127.0.0.12: {got}")
    finally:
        for s in held:
            s.close()
    line = ("rtsp-server: 127.0.0.12: resolution=8x8&fps=4: its connections hold 3 streams, the most"
            " for one address")
    check(line in log_lines(log_path), f"RTSP: no log line {line!r}")


def check_small_totals(tmp):
    """Shares left at their defaults are at most half of small totals: of
    --max-encoders 4 and --max-connections 6 (and so 6 sessions), 2 streams
    and 3 connections of one address, whose next gets 503 while another
    address is served, and a SETUP without DESCRIBE of one more stream is
    refused before the stream is made; of the HTTP server's --max-streams
    4, 2 streams."""
    rtsp_log, http_log = os.path.join(tmp, "rtsp-small.log"), os.path.join(tmp, "http-small.log")
    rtsp, rtsp_port = start_server([RTSP_SERVER, "--port", "0", "--max-encoders", "4",
                                    "--max-connections", "6"],
                                   rtsp_log, "rtsp://127.0.0.1:{port}/stream", SERVER_ENV)
    http, http_port = start_server([HTTP_SERVER, "--port", "0", "--max-streams", "4"], http_log,
                                   "http://127.0.0.1:{port}/", SERVER_ENV)
    held = []
    try:
        if not check(rtsp_port and http_port, "small totals: a server did not say its port"):
            return
        line = "rtsp-server: of one address at most 3 connections, 3 sessions and 2 streams at once"
        check(line in log_lines(rtsp_log), f"RTSP with small totals: no log line {line!r}")
        got = []
        for address, fps in (("127.0.0.14", 1), ("127.0.0.14", 2), ("127.0.0.14", 3),
                             ("127.0.0.15", 3)):
            s = connect(address, rtsp_port)
            held.append(s)
            status, head, _ = exchange(s, "DESCRIBE", rtsp_url(rtsp_port, f"resolution=8x8&fps={fps}"))
            got.append(status if status != 503 or refused_for_room(status, head) else "no Retry-After")
        # A SETUP without DESCRIBE of a third stream, refused before its
        # stream is made (the line of its query, not of a SETUP refused).
        status, head, _ = exchange(held[2], "SETUP", rtsp_url(rtsp_port) + "/stream=0?resolution=8x8&fps=4",
                                   TCP_TRANSPORT)
        got.append(status if status != 503 or refused_for_room(status, head) else "no Retry-After")
        s = connect("127.0.0.14", rtsp_port)  # its 4th connection
        held.append(s)
        got.append(exchange(s, "OPTIONS", rtsp_url(rtsp_port))[0])
        check(got == [200, 200, 503, 200, 503, 503], f"RTSP with small totals: {got}")
        line = ("rtsp-server: 127.0.0.14: resolution=8x8&fps=4: its connections hold 2 streams, the"
                " most for one address")
        check(line in log_lines(rtsp_log), f"RTSP with small totals: no log line {line!r}")
        got = []
        for address, i in (("127.0.0.14", 0), ("127.0.0.14", 1), ("127.0.0.14", 2), ("127.0.0.15", 2)):
            s = connect(address, http_port)
            held.append(s)
            got.append(http_head(s, http_port, f"/mjpg?resolution=8x8&fps=1/60&compression={i}")[0])
        check(got == [200, 200, 503, 200], f"HTTP with small totals: {got}")
    finally:
        for s in held:
            s.close()
        stop_server(rtsp)
        stop_server(http)


def check_rtsp_memory(tmp):
    """2160p at 15 fps is served by default (the cost table of
    test-rtsp-server-load.py). Here, with 300 MB for every stream and 200
    for those that one address holds, described or in sessions: a stream
    that the model counts above 300 MB is refused with 400; an address
    that holds two of H.264 1080p (91 MB each) is refused a third with 503,
    which another address is served, and a fourth is beyond 300 MB, 503; a
    SETUP of a described stream counts its memory once, and a connection
    that goes gives it back."""
    log_path = os.path.join(tmp, "rtsp-memory.log")
    server, port = start_server([RTSP_SERVER, "--port", "0", "--max-memory-mb", "300",
                                 "--max-memory-mb-per-address", "200"],
                                log_path, "rtsp://127.0.0.1:{port}/stream", SERVER_ENV)
    held, got = [], []

    def describe(address, query, s=None):
        s = s or connect(address, port)
        held.append(s)
        status, head, _ = exchange(s, "DESCRIBE", rtsp_url(port, query))
        got.append(status if status != 503 or refused_for_room(status, head) else "no Retry-After")
        return s
    try:
        if not check(port, "RTSP with a memory bound: the server did not say its port"):
            return
        describe("127.0.0.6", "videocodec=h265&resolution=1920x1080")
        first = describe("127.0.0.6", "videocodec=h264&resolution=1920x1080&fps=5")
        for address, fps in (("127.0.0.6", 6), ("127.0.0.6", 7), ("127.0.0.7", 7), ("127.0.0.7", 8)):
            describe(address, f"videocodec=h264&resolution=1920x1080&fps={fps}")
        status, _, _ = exchange(first, "SETUP", rtsp_url(port) + "/stream=0", TCP_TRANSPORT)
        got.append(status)
        describe("127.0.0.6", "resolution=640x480&fps=5")  # 4 MB more: 186 of 200
        first.close()
        deadline = time.monotonic() + CLIENT_TIMEOUT
        while time.monotonic() < deadline:
            with connect("127.0.0.6", port) as s:
                status, _, _ = exchange(s, "DESCRIBE", rtsp_url(port, "videocodec=h264&resolution=1920x1080&fps=9"))
            if status == 200:
                break
            time.sleep(0.2)
        got.append(status)
    finally:
        for s in held:
            s.close()
        stop_server(server)
    check(got == [400, 200, 200, 503, 200, 503, 200, 200, 200],
          f"RTSP: streams of H.264 1080p beside a memory bound: {got}")
    lines = log_lines(log_path)
    for line in ["rtsp-server: 127.0.0.6: videocodec=h265&resolution=1920x1080: takes some 445 MB to"
                 " make, more than the 300 MB that all streams may take here",
                 "rtsp-server: 127.0.0.6: videocodec=h264&resolution=1920x1080&fps=7: its streams"
                 " would take some 273 MB, more than the 200 MB of one address",
                 "rtsp-server: 127.0.0.7: videocodec=h264&resolution=1920x1080&fps=8: the streams"
                 " being made take some 273 MB: with this one's 91 MB, more than the 300 MB that"
                 " they may take"]:
        check(line in lines, f"RTSP: no log line {line!r}")
    text = "\n".join(lines)
    check("CRITICAL" not in text and "WARNING" not in text, "warnings in the log of RTSP with a memory bound")


def check_http_streams(port, log_path):
    """Two streams that cost nothing (8x8, a picture a minute) are an
    address's share: its third gets 503, another address is served, and so
    is the first once one of its streams has gone."""
    held = []
    try:
        for i in range(2):
            s = connect("127.0.0.2", port)
            held.append(s)
            status, _ = http_head(s, port, f"/mjpg?resolution=8x8&fps=1/60&compression={i}")
            check(status == 200, f"HTTP: stream {i + 1} of 127.0.0.2: {status}")
        status, head = http_get("127.0.0.2", port, "/mjpg?resolution=8x8&fps=1/60&compression=9")
        check(refused_for_room(status, head), f"HTTP: a 3rd stream of 127.0.0.2: {status}")
        s = connect("127.0.0.3", port)
        held.append(s)
        status, _ = http_head(s, port, "/mjpg?resolution=8x8&fps=1/60&compression=9")
        check(status == 200, f"HTTP: a stream of 127.0.0.3 beside 127.0.0.2's two: {status}")
        held.pop(0).close()
        stopped = wait_for_line_matching(log_path, r"http-server: 127\.0\.0\.2:\d+: stream stopped")
        check(stopped, "HTTP: no log line of 127.0.0.2's stream stopped")
        s = connect("127.0.0.2", port)
        held.append(s)
        status, _ = http_head(s, port, "/mjpg?resolution=8x8&fps=1/60&compression=9")
        check(status == 200, f"HTTP: 127.0.0.2 once one of its streams went: {status}")
    finally:
        for s in held:
            s.close()
    line = "http-server: 127.0.0.2: refused: 2 streams of this address already"
    check(line in log_lines(log_path), f"HTTP: no log line {line!r}")


def wait_for_line_matching(log_path, pattern):
    deadline = time.monotonic() + CLIENT_TIMEOUT
    while time.monotonic() < deadline:
        if any(re.fullmatch(pattern, line) for line in log_lines(log_path)):
            return True
        time.sleep(0.05)
    return False


def check_http_connections(port, log_path):
    """Three silent connections are an address's share: its fourth gets
    503 at once, and another address is served."""
    held = [connect("127.0.0.4", port) for _ in range(3)]
    try:
        time.sleep(0.3)  # the server has taken the three
        status, head = http_get("127.0.0.4", port, "/options")
        check(refused_for_room(status, head), f"HTTP: a 4th connection of 127.0.0.4: {status}")
        status, _ = http_get("127.0.0.5", port, "/options")
        check(status == 200, f"HTTP: 127.0.0.5 beside 127.0.0.4's three: {status}")
    finally:
        for s in held:
            s.close()
    line = "http-server: 127.0.0.4: refused: 3 connections of this address already"
    check(line in log_lines(log_path), f"HTTP: no log line {line!r}")


def check_http_cost(port, log_path):
    """A stream that costs more than one may is refused with 400; an
    address whose streams would cost more than its share gets 503."""
    status, _ = http_get("127.0.0.6", port, "/mjpg?resolution=2040x2040&fps=120&compression=0")
    check(status == 400, f"HTTP: 2040x2040 at 120 fps: {status}")
    line = ("http-server: 127.0.0.6: resolution=2040x2040&fps=120&compression=0: costs 499392000"
            " pixels a second, more than the 124416000 served here")
    check(line in log_lines(log_path), f"HTTP: no log line {line!r}")
    with connect("127.0.0.6", port) as s:
        status, _ = http_head(s, port, "/mjpg?resolution=640x480&fps=3")  # 921600 of 1000000
        check(status == 200, f"HTTP: 640x480 at 3 fps within 127.0.0.6's cost: {status}")
        status, head = http_get("127.0.0.6", port, "/jpg?resolution=160x120&fps=5")  # 96000 more
        check(refused_for_room(status, head), f"HTTP: a snapshot beyond 127.0.0.6's cost: {status}")
    line = ("http-server: 127.0.0.6: refused: the streams of this address would cost 1017600 pixels"
            " a second, more than the 1000000 of one address")
    check(line in log_lines(log_path), f"HTTP: no log line {line!r}")


def check_defaults(tmp):
    """With every limit at its default: 16 streams that cost nothing
    (8x8, a picture a minute) from 127.0.0.2, as many as the HTTP server
    serves, are 4, and a viewer from 127.0.0.3 is served; 2040x2040 at 120
    fps is refused; 12 RTSP sessions of 127.0.0.5 are 10, and one of
    127.0.0.6 is served."""
    http_log, rtsp_log = os.path.join(tmp, "http-defaults.log"), os.path.join(tmp, "rtsp-defaults.log")
    http, http_port = start_server([HTTP_SERVER, "--port", "0"], http_log, "http://127.0.0.1:{port}/",
                                   SERVER_ENV)
    rtsp, rtsp_port = start_server([RTSP_SERVER, "--port", "0"], rtsp_log,
                                   "rtsp://127.0.0.1:{port}/stream", SERVER_ENV)
    held = []
    try:
        if not check(http_port and rtsp_port, "with the defaults: a server did not say its port"):
            return
        statuses = []
        for i in range(16):
            s = connect("127.0.0.2", http_port)
            held.append(s)
            statuses.append(http_head(s, http_port, f"/mjpg?resolution=8x8&fps=1/60&compression={i}")[0])
        check(statuses == [200] * 4 + [503] * 12, f"HTTP: 16 streams of 127.0.0.2: {statuses}")
        s = connect("127.0.0.3", http_port)
        held.append(s)
        status, _ = http_head(s, http_port, "/mjpg?resolution=8x8&fps=1/60")
        check(status == 200, f"HTTP: a viewer of 127.0.0.3 beside 127.0.0.2's streams: {status}")
        status, _ = http_get("127.0.0.4", http_port, "/mjpg?resolution=2040x2040&fps=120&compression=0")
        check(status == 400, f"HTTP: 2040x2040 at 120 fps by default: {status}")
        statuses = []
        for fps in range(1, 13):
            s, status, _ = rtsp_session("127.0.0.5", rtsp_port, f"resolution=160x120&fps={fps}")
            held.append(s)
            statuses.append(status)
        check(statuses == [200] * 10 + [503] * 2, f"RTSP: 12 sessions of 127.0.0.5: {statuses}")
        s, status, _ = rtsp_session("127.0.0.6", rtsp_port, "resolution=160x120&fps=1")
        held.append(s)
        check(status == 200, f"RTSP: a session of 127.0.0.6 beside 127.0.0.5's: {status}")
    finally:
        for s in held:
            s.close()
        stop_server(http)
        stop_server(rtsp)


FLOOD = 40  # refused requests from one address


def flood(rtsp_port, http_port):
    """FLOOD refused requests to each server from 127.0.0.8, one refusal
    from 127.0.0.9."""
    with connect("127.0.0.8", rtsp_port) as s:
        for _ in range(FLOOD):
            exchange(s, "DESCRIBE", rtsp_url(rtsp_port, "fps=abc"))
    with connect("127.0.0.9", rtsp_port) as s:
        exchange(s, "DESCRIBE", rtsp_url(rtsp_port, "fps=abc"))
    for address, count in (("127.0.0.8", FLOOD), ("127.0.0.9", 1)):
        for _ in range(count):
            http_get(address, http_port, "/mjpg?fps=abc")


def check_flood_logged(name, log_path, kinds, flooding="127.0.0.8", other="127.0.0.9", since=0):
    """Of a flood from @flooding, LOG_LINES lines of each of @kinds (a
    pattern of its lines, with {address}, or one for the flood's and one for
    @other's; its name in the count; and how many lines of it the flood
    made), and when the window ends the count of the rest; @other's line of
    each is logged. Only the lines from the @since'th on are looked at."""
    for patterns, kind, made in kinds:
        flood_pattern, pattern = patterns if isinstance(patterns, tuple) else (patterns, patterns)
        line = f"{name}: {made - LOG_LINES} more {kind} from {flooding}"
        check(wait_for_line(log_path, line, LOG_WINDOW), f"{name}: no log line {line!r}")
        lines = log_lines(log_path)[since:]
        got = [line for line in lines
               if re.fullmatch(flood_pattern.format(address=re.escape(flooding)), line)]
        check(len(got) == LOG_LINES, f"{name}: {len(got)} lines of {kind} of the flood")
        counts = [line for line in lines if re.fullmatch(rf"{name}: \d+ more {kind} from {re.escape(flooding)}", line)]
        check(len(counts) == 1, f"{name}: counts of {kind} of the flood: {counts}")
        check(any(re.fullmatch(pattern.format(address=re.escape(other)), line) for line in lines),
              f"{name}: no line of {kind} from {other}")


def flood_served(rtsp_port, http_port):
    """Requests that are served, from 127.0.0.10: FLOOD OPTIONS on one RTSP
    connection, FLOOD connections that each send one and close, and FLOOD
    HTTP snapshots, each of a stream of its own (an encoder started and
    stopped) on a connection of its own; then 127.0.0.11's OPTIONS, its
    HTTP stream, which goes on (the socket returned: its encoder's stop
    would read as one of the flood's), and a snapshot of it. How many of 127.0.0.10's
    answers were 200 for each server: a connection may come before the
    server has let the one before go, and be refused for its address's
    share."""
    served = {"rtsp-server": 0, "http-server": 0}
    with connect("127.0.0.10", rtsp_port) as s:
        for _ in range(FLOOD):
            served["rtsp-server"] += exchange(s, "OPTIONS", rtsp_url(rtsp_port))[0] == 200
    for _ in range(FLOOD):
        with connect("127.0.0.10", rtsp_port) as s:
            served["rtsp-server"] += exchange(s, "OPTIONS", rtsp_url(rtsp_port))[0] == 200
    for i in range(FLOOD):
        with connect("127.0.0.10", http_port) as s:
            status, _ = http_head(s, http_port, f"/jpg?resolution=8x8&compression={i}")
            served["http-server"] += status == 200
            while s.recv(65536):  # the answer ends with its connection
                pass
    with connect("127.0.0.11", rtsp_port) as s:
        exchange(s, "OPTIONS", rtsp_url(rtsp_port))
    stream = connect("127.0.0.11", http_port)
    http_head(stream, http_port, "/mjpg?resolution=16x16")
    http_get("127.0.0.11", http_port, "/jpg?resolution=16x16")
    return served, stream


def main():
    signal.signal(signal.SIGTERM, lambda *_: sys.exit("terminated"))
    with tempfile.TemporaryDirectory() as tmp:
        rtsp_log, http_log = os.path.join(tmp, "rtsp.log"), os.path.join(tmp, "http.log")
        rtsp, rtsp_port = start_server(
            [RTSP_SERVER, "--port", "0", "--max-connections-per-address", "3",
             "--max-sessions-per-address", "2", "--max-streams-per-address", "3",
             "--max-pixels-per-second-per-address", "1000000",
             "--max-log-lines", str(LOG_LINES)],
            rtsp_log, "rtsp://127.0.0.1:{port}/stream", SERVER_ENV)
        http, http_port = start_server(
            [HTTP_SERVER, "--port", "0", "--max-streams-per-address", "2",
             "--max-connections-per-address", "3", "--max-pixels-per-second-per-address", "1000000",
             "--max-log-lines", str(LOG_LINES)],
            http_log, "http://127.0.0.1:{port}/", SERVER_ENV)
        try:
            if check(rtsp_port and http_port, "a server did not say its port"):
                check_rtsp_connections(rtsp_port, rtsp_log)
                check_rtsp_sessions(rtsp_port, rtsp_log)
                check_rtsp_streams(rtsp_port, rtsp_log)
                check_http_streams(http_port, http_log)
                check_http_connections(http_port, http_log)
                check_http_cost(http_port, http_log)
                flood(rtsp_port, http_port)
                check_flood_logged("rtsp-server", rtsp_log, [
                    (r"rtsp-server: {address}: fps=abc: .*", "refusals", FLOOD),
                    (r'rtsp-server: {address}:\d+ - - \[[^]]+\] "DESCRIBE [^"]*" 400 0', "refused answers",
                     FLOOD)])
                check_flood_logged("http-server", http_log,
                                   [(r"http-server: {address}: .*", "refusals", FLOOD)])
                since = {log: len(log_lines(log)) for log in (rtsp_log, http_log)}
                served, stream = flood_served(rtsp_port, http_port)
                with stream:
                    check(served["rtsp-server"] > FLOOD and served["http-server"] > FLOOD / 2,
                          f"served of the flood: {served}")
                    check_flood_logged("rtsp-server", rtsp_log, [
                        (r'rtsp-server: {address}:\d+ - - \[[^]]+\] "OPTIONS [^"]*" 200 0', "requests",
                         served["rtsp-server"])], "127.0.0.10", "127.0.0.11", since[rtsp_log])
                    check_flood_logged("http-server", http_log, [
                        (r"http-server: {address}:\d+: (picture of|streaming) .*", "requests",
                         served["http-server"]),
                        (r"http-server: {address}:\d+: picture sent", "ended streams",
                         served["http-server"]),
                        ((r"http-server: encoder \d+ (started: 8x8 at 30/1|stopped)",
                          r"http-server: encoder \d+ started: 16x16 at 30/1"),
                         "encoder lines", 2 * served["http-server"])],
                        "127.0.0.10", "127.0.0.11", since[http_log])
                # Every line about 127.0.0.10: of four kinds at most, each bounded.
                for log in (rtsp_log, http_log):
                    about = [line for line in log_lines(log)[since[log]:]
                             if re.search(r"\b127\.0\.0\.10\b", line)]
                    check(len(about) <= 4 * (LOG_LINES + 1),
                          f"{len(about)} lines about 127.0.0.10 in {os.path.basename(log)}")
        finally:
            stop_server(rtsp)
            stop_server(http)
        check_rtsp_memory(tmp)
        check_small_totals(tmp)
        check_defaults(tmp)
        for log_path in (rtsp_log, http_log):
            text = "\n".join(log_lines(log_path))
            print(f"{os.path.basename(log_path)}:\n{text}")
            check("CRITICAL" not in text and "WARNING" not in text, f"warnings in {log_path}")
    print(f"{len(failures)} checks failed" if failures else "all checks passed")
    return 1 if failures else 0


sys.exit(main())
