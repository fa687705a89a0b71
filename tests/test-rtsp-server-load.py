#!/usr/bin/env python3
"""The example RTSP server with ffmpeg as a client, and at its limits.

Usage: test-rtsp-server-load.py SERVER

ffmpeg decodes H.264 at 480p and 720p without a corrupt picture, and
ffprobe with one picture for each that was sent, H.264 at 60 fps at 60
by its timestamps, and H.265 at 1/2 fps is served at once; a client
that comes just after another left is served; a request that costs
more than the server serves is refused; under a low descriptor limit the
sessions beyond the server's limit are refused with 503 and the server
keeps serving, and a connection beyond the most at once is refused with
503 (OPTIONS too) and closed; clients with a session that send without
end are closed while another client is served, and so are those that send
header lines without end slower than the rate allowed; RTSP over HTTP is
refused, and with --allow-tunnel served under the same bounds; a viewer that joins a shared stream does not move the timestamps
of one watching it; the listen backlog is 256; under a low descriptor
limit 64 ffmpeg clients over UDP with audio are served or refused with 503
and the server does not abort; the format and separator characters of
a query, and bytes that are not UTF-8, are escaped in the log; every answered request, those that the
RTSP library refuses by itself included, is one access-log line; and a
stream beyond those that may be made at once is refused with 503.
Every client has a time limit; each server is stopped by its process id.
Exits 1 when any check failed.
"""
import base64, os, re, select, signal, socket, subprocess, sys, tempfile, threading, time

from server_checks import check, exchange, failures, log_lines, start_server, stop_server

SERVER = sys.argv[1]
CLIENT_TIMEOUT = 30
SERVER_ENV = dict(os.environ, LC_ALL="C.UTF-8")
# The server on a port that the kernel picks, and where it says it serves.
# Every client here comes from 127.0.0.1: one address's shares are as
# large as the totals, and its log lines are not bounded (the shares and
# the bound are tests/test-server-shares.py's).
WHOLE_SHARE = ["--max-connections-per-address", "200", "--max-sessions-per-address", "100",
               "--max-streams-per-address", "32",
               "--max-pixels-per-second-per-address", "2000000000", "--max-memory-mb-per-address",
               "4096", "--max-log-lines", "1000000"]
SERVING = [SERVER, "--port", "0"] + WHOLE_SHARE
URL = "rtsp://127.0.0.1:{port}/stream"


TCP_TRANSPORT = "Transport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n"


def ffprobe_frames(port, query, seconds):
    """The timestamps of the pictures that ffprobe decodes in @seconds of
    the stream, and what it wrote as errors."""
    try:
        done = subprocess.run(["ffprobe", "-v", "error", "-rtsp_transport", "tcp",
                               "-read_intervals", f"%+{seconds}", "-select_streams", "v",
                               "-show_entries", "frame=pts_time", "-of", "csv=p=0",
                               f"rtsp://127.0.0.1:{port}/stream?{query}"],
                              stdin=subprocess.DEVNULL, capture_output=True, text=True,
                              timeout=CLIENT_TIMEOUT)
    except subprocess.TimeoutExpired:
        return [], "timed out"
    times = [float(t.strip(",")) for t in done.stdout.split() if re.match(r"[\d.]+,?$", t)]
    return times, done.stderr


def ffmpeg_warnings(port, query, seconds):
    """What ffmpeg warns of while it decodes @seconds of the stream: a
    picture that it started at an SPS in the middle of another is a
    "corrupt decoded frame", which ffprobe does not say."""
    try:
        done = subprocess.run(["ffmpeg", "-nostdin", "-v", "warning", "-rtsp_transport", "tcp",
                               "-t", str(seconds), "-i", f"rtsp://127.0.0.1:{port}/stream?{query}",
                               "-f", "null", "-"],
                              stdin=subprocess.DEVNULL, capture_output=True, text=True,
                              timeout=CLIENT_TIMEOUT)
    except subprocess.TimeoutExpired:
        return "timed out"
    return done.stderr


def rate_problem(times, errors, fps, seconds):
    """Why the pictures are not whole ones at @fps, or None. A client that
    cuts pictures at slices counts more of them than were sent, with
    repeated timestamps; a stream at a lower rate has fewer."""
    if len(times) < fps * seconds / 2:
        return f"{len(times)} pictures in {seconds} s: {errors[-500:]}"
    if len(set(times)) != len(times):
        return f"{len(times) - len(set(times))} repeated timestamps of {len(times)} pictures"
    rate = (len(times) - 1) / (times[-1] - times[0])
    return None if abs(rate - fps) < 0.05 * fps else f"{rate:.1f} fps by the timestamps"


DECODED = [
    # query, frame rate
    ("videocodec=h264", 30),
    ("videocodec=h264&resolution=1280x720", 30),
    ("videocodec=h264&fps=60", 60),
]


def check_decoded(port):
    for query, fps in DECODED:
        problem = rate_problem(*ffprobe_frames(port, query, 3), fps, 3)
        check(problem is None, f"ffprobe of {query!r}: {problem}")
        warnings = ffmpeg_warnings(port, query, 3)
        check(not warnings.strip(), f"ffmpeg of {query!r}: {warnings[-500:]}")


def check_low_rate_h265(port):
    """An H.265 stream at 1/2 fps is described at once, and sends pictures."""
    with socket.create_connection(("127.0.0.1", port), timeout=CLIENT_TIMEOUT) as s:
        started = time.monotonic()
        status, _, _ = exchange(s, "DESCRIBE", f"rtsp://127.0.0.1:{port}/stream"
                                "?videocodec=h265&fps=1/2&resolution=160x120")
        took = time.monotonic() - started
    check(status == 200 and took < 5, f"DESCRIBE of h265 at 1/2 fps: {status} after {took:.1f} s")
    times, errors = ffprobe_frames(port, "videocodec=h265&fps=1/2&resolution=160x120", 5)
    check(len(times) >= 2, f"ffprobe of h265 at 1/2 fps: {len(times)} pictures: {errors[-500:]}")


AFTER_ANOTHER = [
    "resolution=160x120",
    "videocodec=h264&resolution=160x120",
    "videocodec=h265&fps=1/2&resolution=160x120",
]


def check_one_after_another(port):
    """A client that asks for a stream just after its one client has left,
    while the shared media is being torn down, is served; so are clients
    that each ask for one stream and leave, four at once, again and again."""
    def describe(query):
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=CLIENT_TIMEOUT) as s:
                return exchange(s, "DESCRIBE", f"rtsp://127.0.0.1:{port}/stream?{query}")[0]
        except OSError as e:
            return str(e)

    for query in AFTER_ANOTHER:
        statuses = [describe(query) for _ in range(6)]
        check(statuses == [200] * 6, f"{query!r} after another client: {statuses}")
    statuses = []

    def ask_and_leave():
        for _ in range(25):
            statuses.append(describe("resolution=160x120&fps=9"))

    threads = [threading.Thread(target=ask_and_leave) for _ in range(4)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    check(statuses == [200] * 100,
          f"four clients asking and leaving: {sorted(set(map(str, statuses)))}, "
          f"{statuses.count(200)} of 100 served")


COSTS = [
    # query, whether it is served: pixels a second up to those of 1080p at
    # 60 fps, as many as 2160p at 15 (a stream's memory is bounded apart)
    ("videocodec=h265&resolution=4096x4096&fps=120", False),
    ("videocodec=h264&resolution=3840x2160&fps=15", True),
    ("videocodec=h264&resolution=3840x2160&fps=16", False),
    ("videocodec=h264&resolution=1920x1080&fps=60", True),
    ("videocodec=h264&resolution=1920x1080&fps=121/2", False),  # 60.5 fps
    ("videocodec=h264&resolution=2560x1440&fps=1", True),
]


def check_costs(port, log_path):
    for query, served in COSTS:
        with socket.create_connection(("127.0.0.1", port), timeout=CLIENT_TIMEOUT) as s:
            status, _, _ = exchange(s, "DESCRIBE", f"rtsp://127.0.0.1:{port}/stream?{query}")
        logged = any(line.startswith(f"rtsp-server: 127.0.0.1: {query}: costs ")
                     and "pixels a second" in line for line in log_lines(log_path))
        check((status, logged) == ((200, False) if served else (400, True)),
              f"{query!r}: {status}, " + ("a" if logged else "no") + " log line of its cost")


ESCAPED = [
    # what the query holds, as sent and as the log shows it
    ("%E2%80%A8", "\\u2028"),  # a line separator
    ("%E2%80%A9", "\\u2029"),  # a paragraph separator
    ("%E2%80%8B", "\\u200b"),  # a zero-width space
    ("%E2%81%A0", "\\u2060"),  # a word joiner
    ("%C2%AD", "\\u00ad"),  # a soft hyphen
    ("%F3%A0%81%81", "\\U000e0041"),  # a tag character
    ("%C2%A0", "\\u00a0"),  # a no-break space
    ("%E3%80%80", "\\u3000"),  # an ideographic space
    ("%C3%A9", "\u00e9"),  # a letter, as it is
    # bytes that are not UTF-8, which the library's message holds read as
    # ISO-8859-1: shown as the query's bytes are
    ("%FF%FE", "\\xff\\xfe"),
    ("%E9t%E9", "\\xe9t\\xe9"),
]


def check_escaped(port, log_path):
    for sent, shown in ESCAPED:
        with socket.create_connection(("127.0.0.1", port), timeout=CLIENT_TIMEOUT) as s:
            exchange(s, "DESCRIBE", f"rtsp://127.0.0.1:{port}/stream?fps={sent}")
        line = f"rtsp-server: 127.0.0.1: fps={sent}: non-integer value for numerator in option fps: {shown}"
        check(line in log_lines(log_path), f"{sent}: no log line {line!r}")


ACCESS = re.compile(r'rtsp-server: 127\.0\.0\.1:(\d+) - - \[\d\d/\w{3}/\d{4}:\d\d:\d\d:\d\d [+-]\d{4}\] '
                    r'"(.*)" (\d{3}) \d+$')


def check_access_log(port, log_path):
    """One line per answered request, with the client's port, the time, the
    request and the status, those that the RTSP library answers by itself
    included: a bad request line, a long one, a body over the limit, an
    unknown session."""
    base = f"rtsp://127.0.0.1:{port}/stream"
    answered = []
    with socket.create_connection(("127.0.0.1", port), timeout=CLIENT_TIMEOUT) as s:
        answered.append((s.getsockname()[1], f"OPTIONS {base} RTSP/1.0", exchange(s, "OPTIONS", base)[0]))
        answered.append((s.getsockname()[1], f"DESCRIBE {base}?fps=abc RTSP/1.0",
                         exchange(s, "DESCRIBE", base + "?fps=abc")[0]))
        answered.append((s.getsockname()[1], f"PLAY {base} RTSP/1.0",
                         exchange(s, "PLAY", base, "Session: 12345\r\n")[0]))
        answered.append((s.getsockname()[1], f"SET_PARAMETER {base} RTSP/1.0",
                         exchange(s, "SET_PARAMETER", base, "Content-Length: 100000000\r\n")[0]))
    for line in [b"NOT A REQUEST LINE AT ALL", f"DESCRIBE {base}?x={'a' * 5000} RTSP/1.0".encode()]:
        with socket.create_connection(("127.0.0.1", port), timeout=CLIENT_TIMEOUT) as s:
            s.sendall(line + b"\r\nCSeq: 1\r\n\r\n")
            reply = s.recv(4096).decode(errors="replace")
            answered.append((s.getsockname()[1], None, int(reply.split()[1]) if reply else None))
    check([a[2] for a in answered] == [200, 400, 454, 413, 400, 400],
          f"statuses {[a[2] for a in answered]}")
    time.sleep(0.5)
    lines = [ACCESS.match(line) for line in log_lines(log_path)]
    logged = [(int(m[1]), m[2], int(m[3])) for m in lines if m]
    for client_port, request, status in answered:
        found = [entry for entry in logged if entry[0] == client_port and entry[2] == status
                 and (request is None or entry[1] == request)]
        check(len(found) == 1, f"access log of {request or 'a bad or long request line'} ({status}) "
              f"from port {client_port}: {found}")


def session(port, query):
    """A connection with a session of @query, or None when refused, and the
    status of the refusal."""
    base = f"rtsp://127.0.0.1:{port}/stream"
    s = socket.create_connection(("127.0.0.1", port), timeout=CLIENT_TIMEOUT)
    status, head, _ = exchange(s, "DESCRIBE", f"{base}?{query}")
    if status == 200:
        status, head, _ = exchange(s, "SETUP", base + "/stream=0", TCP_TRANSPORT)
    if status != 200:
        s.close()
        return None, status
    return s, status


def check_endless_senders(port, log_path):
    """Clients with a session that send without end are closed within a few
    seconds, and a client that comes meanwhile is served."""
    senders = [session(port, "resolution=160x120&fps=5")[0] for _ in range(4)]
    if not check(all(senders), "endless senders: no session"):
        return
    stop_by = time.monotonic() + 20
    closed_after = [None] * len(senders)

    def send(i, s):
        started = time.monotonic()
        s.sendall(f"GET_PARAMETER rtsp://127.0.0.1:{port}/stream RTSP/1.0\r\nX: ".encode())
        s.setblocking(False)
        while time.monotonic() < stop_by:
            readable, writable, _ = select.select([s], [s], [], 0.1)
            try:
                if readable and not s.recv(65536):
                    break
                if writable:
                    s.send(b"a" * 65536)
            except BlockingIOError:
                pass
            except OSError:
                break
        else:
            return
        closed_after[i] = time.monotonic() - started

    threads = [threading.Thread(target=send, args=(i, s)) for i, s in enumerate(senders)]
    for thread in threads:
        thread.start()
    time.sleep(1)
    times, errors = ffprobe_frames(port, "videocodec=h264&resolution=320x240", 3)
    for thread in threads:
        thread.join()
    for s in senders:
        s.close()
    check(len(times) >= 45, f"a client among endless senders: {len(times)} pictures: {errors[-300:]}")
    check(all(t is not None and t < 5 for t in closed_after),
          f"endless senders with a session closed after {closed_after} s")
    lines = [line for line in log_lines(log_path) if "connection closed" in line and "bytes a second" in line]
    check(len(lines) >= len(senders), f"{len(lines)} log lines of endless senders closed")


def endless_header_lines(s, header, seconds, bytes_per_second):
    """Sends @header, the start of a request, then header lines on the
    socket @s at about @bytes_per_second for at most @seconds; how long
    until the server closed it, or None when it did not."""
    started = time.monotonic()
    line = b"X-Line: " + b"a" * 64 + b"\r\n"
    try:
        s.sendall(header)
        s.setblocking(False)
        while time.monotonic() - started < seconds:
            readable, _, _ = select.select([s], [], [], 0)
            if readable and not s.recv(65536):
                return time.monotonic() - started
            s.send(line * (bytes_per_second // 10 // len(line)))
            time.sleep(0.1)
    except BlockingIOError:
        pass
    except OSError:
        return time.monotonic() - started
    return None


def check_slow_endless_headers(port, log_path):
    """Clients with a session that send header lines without end, slower
    than the rate allowed (half of it), are closed once a request's head
    and body could have ended."""
    senders = [session(port, "resolution=160x120&fps=5")[0] for _ in range(4)]
    if not check(all(senders), "slow endless headers: no session"):
        return
    closed_after = [None] * len(senders)
    start = f"GET_PARAMETER rtsp://127.0.0.1:{port}/stream RTSP/1.0\r\nCSeq: 9\r\n".encode()

    def send(i, s):
        closed_after[i] = endless_header_lines(s, start, 10, 32768)

    threads = [threading.Thread(target=send, args=(i, s)) for i, s in enumerate(senders)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    for s in senders:
        s.close()
    check(all(t is not None and t < 6 for t in closed_after),
          f"slow endless headers with a session closed after {closed_after} s")
    lines = [line for line in log_lines(log_path) if "bytes of a request that did not end" in line]
    check(len(lines) >= len(senders), f"{len(lines)} log lines of slow endless headers closed")


def check_tunnel_refused(port, log_path):
    """RTSP over HTTP: the GET with its cookie gets 403 and is closed, and
    a POST that joins it and sends header lines fast is closed with it."""
    cookie = "tunnel-check"
    get = socket.create_connection(("127.0.0.1", port), timeout=CLIENT_TIMEOUT)
    get.sendall(f"GET /stream HTTP/1.0\r\nx-sessioncookie: {cookie}\r\n"
                "Accept: application/x-rtsp-tunnelled\r\n\r\n".encode())
    answer = get.recv(4096).decode(errors="replace")
    post = socket.create_connection(("127.0.0.1", port), timeout=CLIENT_TIMEOUT)
    start = (f"POST /stream HTTP/1.0\r\nx-sessioncookie: {cookie}\r\n"
             "Content-Type: application/x-rtsp-tunnelled\r\nContent-Length: 32767\r\n\r\n").encode()
    closed_after = endless_header_lines(post, start, 5, 1 << 20)
    started = time.monotonic()
    get.settimeout(5)
    try:
        while get.recv(65536):
            pass
        get_closed = time.monotonic() - started < 5
    except OSError:
        get_closed = False
    get.close()
    post.close()
    check(answer.startswith("HTTP/1.0 403 "), f"tunnel GET answered {answer[:40]!r}")
    check(closed_after is not None and closed_after < 3 and get_closed,
          f"tunnel: its POST closed after {closed_after} s, its GET closed: {get_closed}")
    check(any(line.endswith(": RTSP over HTTP is not served here: GET refused")
              for line in log_lines(log_path)), "tunnel: no log line of the refusal")


def tunnel_session(port, cookie):
    """RTSP over HTTP, with a session: the GET and POST sockets, or None."""
    base = f"rtsp://127.0.0.1:{port}/stream"
    get = socket.create_connection(("127.0.0.1", port), timeout=CLIENT_TIMEOUT)
    get.sendall(f"GET /stream HTTP/1.0\r\nx-sessioncookie: {cookie}\r\n"
                "Accept: application/x-rtsp-tunnelled\r\n\r\n".encode())
    if not get.recv(4096).startswith(b"HTTP/1.0 200 "):
        return None
    post = socket.create_connection(("127.0.0.1", port), timeout=CLIENT_TIMEOUT)
    post.sendall(f"POST /stream HTTP/1.0\r\nx-sessioncookie: {cookie}\r\n"
                 "Content-Type: application/x-rtsp-tunnelled\r\nContent-Length: 32767\r\n\r\n"
                 .encode())
    for request in [f"DESCRIBE {base}?resolution=160x120&fps=5 RTSP/1.0\r\nCSeq: 1\r\n\r\n",
                    f"SETUP {base}/stream=0 RTSP/1.0\r\nCSeq: 2\r\n{TCP_TRANSPORT}\r\n"]:
        post.sendall(base64.b64encode(request.encode()))
        answer = b""
        while b"\r\n\r\n" not in answer:
            more = get.recv(65536)
            if not more:
                return None
            answer += more
        if not answer.startswith(b"RTSP/1.0 200 "):
            return None
    return get, post


def check_tunnel_allowed(tmp):
    """With --allow-tunnel, RTSP over HTTP is served, and a tunnelled client
    with a session that sends header lines on its POST without end, fast
    or slower than the rate allowed, is closed as a plain one would be."""
    log_path = os.path.join(tmp, "server-tunnel.log")
    server, port = start_server(SERVING + ["--allow-tunnel"], log_path, URL, SERVER_ENV)
    try:
        if not check(port, "--allow-tunnel: the server did not say its port"):
            return
        for rate, most in [(1 << 20, 3), (32768, 6)]:
            tunnel = tunnel_session(port, f"cookie-{rate}")
            if not check(tunnel, f"--allow-tunnel: no session through the tunnel"):
                continue
            get, post = tunnel
            line = base64.b64encode(b"GET_PARAMETER rtsp://127.0.0.1/stream RTSP/1.0\r\nCSeq: 3\r\n")
            closed_after = endless_header_lines(post, line, 10, rate)
            get.close()
            post.close()
            check(closed_after is not None and closed_after < most,
                  f"--allow-tunnel: a POST sending {rate} bytes a second closed after {closed_after} s")
    finally:
        stop_server(server)
    lines = log_lines(log_path)
    check(any("bytes a second, more than 65536: connection closed" in line for line in lines) and
          any("bytes of a request that did not end" in line for line in lines),
          "--allow-tunnel: no log lines of the tunnels closed")


def check_seek_on_shared_stream(port):
    """A viewer that joins a shared live stream with ffmpeg's Range:
    npt=0.000- does not move the timestamps of the one watching already."""
    query = "videocodec=h264&resolution=160x120&fps=25&audiocodec=g711"
    command = ["ffmpeg", "-nostdin", "-v", "warning", "-rtsp_transport", "tcp", "-i",
               f"rtsp://127.0.0.1:{port}/stream?{query}", "-f", "null", "-"]
    first = subprocess.Popen(command[:-3] + ["-t", "6"] + command[-3:], stdin=subprocess.DEVNULL,
                             stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    time.sleep(3)
    try:
        second = subprocess.run(command[:-3] + ["-t", "1"] + command[-3:], stdin=subprocess.DEVNULL,
                                capture_output=True, text=True, timeout=CLIENT_TIMEOUT)
        _, errors = first.communicate(timeout=CLIENT_TIMEOUT)
    except subprocess.TimeoutExpired:
        first.kill()
        errors = first.communicate()[1] + "timed out"
    check(first.returncode == 0 and second.returncode == 0 and
          "non monotonically increasing dts" not in errors,
          f"a viewer of a shared stream that another joined: {errors[-300:]}")


def check_backlog(port):
    """The listening socket holds 256 connections not yet accepted, as the
    HTTP server's does (the kernel shows it as the Send-Q of ss)."""
    shown = subprocess.run(["ss", "-ltnH", f"sport = :{port}"], capture_output=True,
                           text=True).stdout.split()
    check(len(shown) > 2 and shown[2] == "256", f"listen backlog: ss shows {shown}")


def check_sessions_under_descriptor_limit(tmp):
    """Under a limit of 256 open files, more sessions of one stream than
    the server serves: those beyond are refused with 503, and the server
    still serves once they have gone."""
    log_path = os.path.join(tmp, "server-descriptors.log")
    server, port = start_server(SERVING, log_path, URL, SERVER_ENV, descriptors=256)
    try:
        if not check(port, "under 256 descriptors: the server did not say its port"):
            return
        sessions, statuses = [], []
        for _ in range(150):
            try:
                s, status = session(port, "resolution=160x120&fps=5")
            except OSError as e:
                s, status = None, str(e)
            statuses.append(status)
            if s:
                sessions.append(s)
        check(server.poll() is None, f"under 256 descriptors: the server ended with {server.poll()}")
        refused = statuses.count(503)
        check(sessions and refused and len(sessions) + refused == len(statuses),
              f"under 256 descriptors: {len(sessions)} sessions, statuses "
              f"{sorted(set(map(str, statuses)))}")
        for s in sessions:
            s.close()
        time.sleep(1)
        times, errors = ffprobe_frames(port, "videocodec=h264&resolution=160x120", 2)
        check(len(times) >= 30, f"after the sessions: {len(times)} pictures: {errors[-300:]}")
    finally:
        stop_server(server)
    lines = log_lines(log_path)
    check(not any("ERROR" in line or "CRITICAL" in line for line in lines),
          "under 256 descriptors: errors in the log")
    check(any(re.search(r'"(SETUP|DESCRIBE) [^"]*" 503 \d+$', line)
              for line in lines), "under 256 descriptors: no log line of a 503")


def check_connections_at_once(tmp):
    """With two connections at most, each request of a third, OPTIONS (the
    first that ffmpeg sends) and DESCRIBE, is refused with 503 and
    Retry-After, the server alive; the third is closed within seconds, and
    once the two have gone a new connection is served."""
    log_path = os.path.join(tmp, "server-connections.log")
    server, port = start_server(SERVING + ["--max-connections", "2"], log_path, URL, SERVER_ENV)
    base = f"rtsp://127.0.0.1:{port}/stream"
    try:
        if not check(port, "--max-connections 2: the server did not say its port"):
            return
        held = [socket.create_connection(("127.0.0.1", port), timeout=CLIENT_TIMEOUT)
                for _ in range(2)]
        got = [exchange(s, "OPTIONS", base)[0] for s in held]
        with socket.create_connection(("127.0.0.1", port), timeout=CLIENT_TIMEOUT) as third:
            for method in ["OPTIONS", "DESCRIBE"]:
                status, head, _ = exchange(third, method, base)
                got.append((status, "\r\nRetry-After: " in head))
            started = time.monotonic()
            closed = third.recv(1) == b""
            took = time.monotonic() - started
        check(got == [200, 200, (503, True), (503, True)] and server.poll() is None,
              f"--max-connections 2: {got}, the server " +
              ("alive" if server.poll() is None else f"ended with {server.poll()}"))
        check(closed and took < 3, f"--max-connections 2: the third closed {closed} after {took:.1f} s")
        for s in held:
            s.close()
        time.sleep(1)
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=CLIENT_TIMEOUT) as s:
                status, _, _ = exchange(s, "OPTIONS", base)
        except OSError as e:
            status = str(e)
        check(status == 200, f"--max-connections 2: after the two had gone, {status}")
    finally:
        stop_server(server)
    check(any(line.endswith(": 2 connections, the most at once: each request refused")
              for line in log_lines(log_path)), "--max-connections 2: no log line of the refusal")


def check_encoders_at_once(tmp):
    """With two streams made at once at most, a third is refused with 503
    and Retry-After, and a request for one of the two shares it."""
    log_path = os.path.join(tmp, "server-encoders.log")
    server, port = start_server(SERVING + ["--max-encoders", "2"], log_path, URL, SERVER_ENV)
    try:
        if not check(port, "--max-encoders 2: the server did not say its port"):
            return
        held, got = [], []
        for query in ["fps=5", "fps=6", "fps=7", "fps=5/1"]:
            s = socket.create_connection(("127.0.0.1", port), timeout=CLIENT_TIMEOUT)
            held.append(s)
            status, head, _ = exchange(s, "DESCRIBE", f"rtsp://127.0.0.1:{port}/stream?{query}")
            got.append((status, "\r\nRetry-After: " in head))
        for s in held:
            s.close()
        check(got == [(200, False), (200, False), (503, True), (200, False)],
              f"--max-encoders 2: {got}")
    finally:
        stop_server(server)
    line = "rtsp-server: 127.0.0.1: fps=7: 2 streams are being made, the most at once"
    check(line in log_lines(log_path), f"--max-encoders 2: no log line {line!r}")


def check_udp_audio_under_descriptor_limit(tmp):
    """Under a limit of 256 open files, 64 ffmpeg clients at once, of 4
    streams over UDP with audio, ffmpeg's default: those beyond the
    streams and connections that fit are refused with 503, and the server
    never aborts."""
    log_path = os.path.join(tmp, "server-udp.log")
    server, port = start_server(SERVING, log_path, URL, SERVER_ENV, descriptors=256)
    try:
        if not check(port, "UDP under 256 descriptors: the server did not say its port"):
            return
        clients = [subprocess.Popen(
            ["ffmpeg", "-nostdin", "-v", "error", "-rtsp_transport", "udp", "-i",
             f"rtsp://127.0.0.1:{port}/stream?videocodec=h264&resolution=320x240"
             f"&fps={i % 4 + 1}&audiocodec=g711", "-t", "3", "-f", "null", "-"],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
            text=True) for i in range(64)]
        results = []
        for client in clients:
            try:
                errors = client.communicate(timeout=CLIENT_TIMEOUT)[1]
            except subprocess.TimeoutExpired:
                client.kill()
                errors = client.communicate()[1] + "timed out"
            results.append("served" if client.returncode == 0 else
                           "503" if "503 Service Unavailable" in errors else errors[-200:])
        check(server.poll() is None, f"UDP under 256 descriptors: the server ended with {server.poll()}")
        check("served" in results and "503" in results and
              all(r in ("served", "503") for r in results),
              f"UDP under 256 descriptors: {results.count('served')} served, "
              f"{results.count('503')} refused with 503, others: "
              f"{[r for r in results if r not in ('served', '503')][:3]}")
    finally:
        stop_server(server)
    text = "\n".join(log_lines(log_path))
    check("Too many open files" not in text and "ERROR" not in text,
          f"UDP under 256 descriptors: errors in the log: {text[-500:]}")


def main():
    signal.signal(signal.SIGTERM, lambda *_: sys.exit("terminated"))
    with tempfile.TemporaryDirectory() as tmp:
        log_path = os.path.join(tmp, "server.log")
        server, port = start_server(SERVING, log_path, URL, SERVER_ENV)
        try:
            if check(port, "the server did not say its port"):
                check_decoded(port)
                check_low_rate_h265(port)
                check_one_after_another(port)
                check_costs(port, log_path)
                check_escaped(port, log_path)
                check_access_log(port, log_path)
                check_endless_senders(port, log_path)
                check_slow_endless_headers(port, log_path)
                check_tunnel_refused(port, log_path)
                check_seek_on_shared_stream(port)
                check_backlog(port)
        finally:
            stop_server(server)
        text = "\n".join(log_lines(log_path))
        check_sessions_under_descriptor_limit(tmp)
        check_udp_audio_under_descriptor_limit(tmp)
        check_tunnel_allowed(tmp)
        check_encoders_at_once(tmp)
        check_connections_at_once(tmp)
        print("server log (last lines):\n" + "\n".join(text.splitlines()[-60:]))
        check("CRITICAL" not in text and "WARNING" not in text, "warnings in the server log")
    print(f"{len(failures)} checks failed" if failures else "all checks passed")
    return 1 if failures else 0


sys.exit(main())
