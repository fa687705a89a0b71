#!/usr/bin/env python3
"""The example HTTP server, end to end: raw HTTP clients and headless Chromium.

Usage: test-http-server.py SERVER URL_OPTION_PARSE

Refuses bad command lines (an --address that is not an IP address, bad
--profiles files), checks that a SERVER with 96 descriptors refuses the
connections beyond what they allow with 503, then starts SERVER on a
free loopback port with a profiles file and low limits. Raw HTTP clients
check the size and rate of the pictures of a table of /mjpg requests, the
refusals and their log lines, /options against `URL_OPTION_PARSE
--list-options --json`, 8 clients at once, each with a size of its own,
one of which leaves in mid-stream, and the server's limits and manners:
its descriptors after 1,000 keep-alive visits, HEAD, a foreign Host, /jpg,
one encoder for equal requests, more streams than the cap, a client that
leaves a slow stream, the head timeout, the listen backlog, a long log
line and a request body. Chromium, headless through Selenium, checks the
page at a desktop's and a phone's size: the stream at load, the form's
controls, bounds and labels, no raw backquote, a submitted size shown in
the image at that size, in the address and in the status line, a reload
and a bookmark, the shown link opened by a client, a refused value's
message from one request, in view over the picture marked stopped, a
503 beyond the cap asked again after its Retry-After, a snapshot saved, full screen, and the message when the server stops, then
the stream again when the server is back on its port; a stream stalled
(the server stopped by SIGSTOP) said so and shown again when the server
goes on; the form built once /options answers, after it failed at load
(blocked, then 503 and 401 from a scripted server in front of the real
one), holding the address's choice; a bookmark's value that the list
lacks kept in the form. Each step's screenshot goes to $SCREENSHOTS_DIR
(a temporary directory without it).
Chromium is found as $CHROMIUM or on PATH, its driver as $CHROMEDRIVER or
on PATH; without them, or without Selenium, the browser checks are
skipped (exit status 77 after the raw checks passed).

Every client has a time limit; Chromium reaches nothing but loopback; the
server is stopped by its process id at the end, also when a check fails.
Exits 1 when any check failed.
"""
import http.client, http.server, json, math, os, re, shutil, signal, socket, subprocess, sys
import tempfile, threading, time
import urllib.parse

from server_checks import check, failures, log_lines, start_server, stop_server, wait_for_line

SERVER, TOOL = sys.argv[1], sys.argv[2]
CLIENT_TIMEOUT = 20
# The limits the server is started with: low, so that a test reaches them.
MAX_STREAMS = 8
HEAD_TIMEOUT = 2
# How late a timer of the server's may fire on a loaded machine (a CI run
# of both builds at once was seen 2.2 s late); an answer that never
# comes still fails.
TIMER_SLACK = 5
IDLE_TIMEOUT = 2
SERVED = {"videocodec", "resolution", "fps", "compression", "rotation", "mirror"}
# The server on loopback, on a port that the kernel picks, and where it says it serves.
# Every client here comes from 127.0.0.1: one address's shares are as
# large as the totals, and its log lines are not bounded (the shares and
# the bound are tests/test-server-shares.py's).
WHOLE_SHARE = ["--max-streams-per-address", "256", "--max-connections-per-address", "1024",
               "--max-pixels-per-second-per-address", "2000000000", "--max-log-lines", "1000000"]
SERVING = [SERVER, "--address", "127.0.0.1", "--port", "0"] + WHOLE_SHARE
URL = "http://127.0.0.1:{port}/"

# The clients here talk to loopback alone, never through a proxy.
for name in ("http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"):
    os.environ.pop(name, None)
os.environ["NO_PROXY"] = os.environ["no_proxy"] = "*"


def get(port, target, method="GET", headers={}):
    """(status, headers, body) of a GET (or @method) that ends."""
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=CLIENT_TIMEOUT)
    try:
        connection.request(method, target, headers=headers)
        response = connection.getresponse()
        # A stream where an answer that ends was wanted: as much as came
        # by the time limit.
        body, deadline = b"", time.monotonic() + CLIENT_TIMEOUT
        while (data := response.read1(65536)) and time.monotonic() < deadline:
            body += data
        return response.status, response.headers, body
    finally:
        connection.close()


def jpeg_size(data):
    """(width, height) from a baseline JPEG's frame header, or None."""
    if not (data.startswith(b"\xff\xd8") and data.endswith(b"\xff\xd9")):
        return None
    at = 2
    while at + 9 <= len(data) and data[at] == 0xFF:
        marker, length = data[at + 1], int.from_bytes(data[at + 2:at + 4], "big")
        if marker in (0xC0, 0xC1, 0xC2):
            return (int.from_bytes(data[at + 7:at + 9], "big"),
                    int.from_bytes(data[at + 5:at + 7], "big"))
        at += 2 + length
    return None


class Stream:
    """A client of /mjpg on a socket of its own, reading one part at a time."""

    def __init__(self, port, query, version="HTTP/1.1"):
        self.socket = socket.create_connection(("127.0.0.1", port), timeout=CLIENT_TIMEOUT)
        self.local_port = self.socket.getsockname()[1]
        self.socket.sendall(f"GET /mjpg?{query} {version}\r\nHost: 127.0.0.1:{port}\r\n\r\n"
                            .encode())
        self.file = self.socket.makefile("rb")
        self.body = b""  # received, not yet read as parts
        self.started = False
        status_line = self.file.readline().decode("latin-1")
        self.status = int(status_line.split()[1]) if status_line.startswith(version + " ") else None
        self.headers = {}
        while (line := self.file.readline().decode("latin-1")) not in ("\r\n", ""):
            name, _, value = line.partition(":")
            self.headers[name.strip().lower()] = value.strip()
        match = re.fullmatch(r"multipart/x-mixed-replace;boundary=(\S+)",
                             self.headers.get("content-type", ""))
        self.boundary = match[1].encode() if match else None
        self.chunked = self.headers.get("transfer-encoding") == "chunked"

    def _more(self):
        """One more chunk of the chunked body, or what came of a body that
        ends with the connection (HTTP/1.0 has no chunks)."""
        if not self.chunked:
            data = self.file.read1(65536)
            self.body += data
            if not data:
                raise EOFError("the stream ended")
            return
        size = int(self.file.readline().split(b";")[0], 16)
        self.body += self.file.read(size)
        self.file.readline()
        if size == 0:
            raise EOFError("the stream ended")

    def _take(self, length):
        while len(self.body) < length:
            self._more()
        taken, self.body = self.body[:length], self.body[length:]
        return taken

    def _take_until(self, text):
        while text not in self.body:
            self._more()
        before, _, self.body = self.body.partition(text)
        return before

    def part(self):
        """(the part's headers, its content). The body starts with the
        boundary line, and each part is headers, the content of its
        Content-Length, and the boundary line after a line break."""
        if self.boundary is None:
            raise EOFError("no multipart stream")
        delimiter = b"--" + self.boundary + b"\r\n"
        if not self.started:
            if self._take(len(delimiter)) != delimiter:
                raise ValueError("the body does not start with the boundary")
            self.started = True
        head = self._take_until(b"\r\n\r\n").decode("latin-1")
        headers = dict((name.strip().lower(), value.strip()) for name, _, value in
                       (line.partition(":") for line in head.split("\r\n")))
        content = self._take(int(headers.get("content-length", "0")))
        if self._take(2 + len(delimiter)) != b"\r\n" + delimiter:
            raise ValueError("no boundary after the part's content")
        return headers, content

    def close(self):
        self.file.close()
        self.socket.close()


def read_pictures(stream, count, what):
    """The sizes of @count pictures, with the time each arrived; None when a
    part is not one JPEG picture of its Content-Length."""
    pictures = []
    try:
        for _ in range(count):
            headers, content = stream.part()
            size = jpeg_size(content)
            if not check(headers.get("content-type") == "image/jpeg" and size,
                         f"{what}: a part that is not one JPEG picture: {headers}"):
                return None
            pictures.append((time.monotonic(), size))
    except (OSError, EOFError, ValueError) as e:
        check(False, f"{what}: {len(pictures)} pictures, then {e!r}")
        return None
    return pictures


STREAMS = [
    # query, width, height, frame rate
    ("", 640, 480, 30),  # the defaults
    ("resolution=320x240&fps=15", 320, 240, 15),
    ("resolution=CIF&fps=30000/1001", 352, 288, 30000 / 1001),
    ("videocodec=jpeg&resolution=qcif&fps=25/2", 176, 144, 12.5),
    ("fps=5&resolution=160x120", 160, 120, 5),
    ("rotation=90&resolution=320x240&fps=20", 320, 240, 20),  # the size as sent
    ("rotation=270&mirror=1&compression=50&resolution=96x160", 96, 160, 30),
    ("streamprofile=small", 160, 120, 10),  # from the --profiles file
    ("streamprofile=small&fps=5", 160, 120, 5),  # a later option replaces the profile's
]


def check_stream(port, query, width, height, fps, version="HTTP/1.1"):
    """The pictures' size, and their rate over a second, after the first two
    (the pipeline starting), within a tenth. HTTP/1.1 has the body in
    chunks; HTTP/1.0 knows none."""
    stream = Stream(port, query, version)
    try:
        if not check(stream.status == 200 and stream.boundary
                     and stream.chunked == (version == "HTTP/1.1"),
                     f"{query!r}: {stream.status} {stream.headers}"):
            return
        count = 2 + math.ceil(fps)
        pictures = read_pictures(stream, count + 1, repr(query))
        if pictures is None:
            return
        sizes = {size for _, size in pictures}
        check(sizes == {(width, height)},
              f"{query!r}: pictures of {sizes}, wanted {width}x{height}")
        rate = (count - 2) / (pictures[count][0] - pictures[2][0])
        check(abs(rate - fps) < fps / 10,
              f"{query!r}: {rate:.2f} pictures a second, wanted {fps:.2f}")
    finally:
        stream.close()


REFUSALS = [
    # query, the message: the library's own, or the server's
    ("fps=abc", "non-integer value for numerator in option fps: abc"),
    ("videocodec=h264", "did not find media type h264 in supported formats"),
    ("compression=101", "value out of range for option compression: 101"),
    ("rotation=45", "invalid value for option rotation: 45"),
    ("resolution=VGA", "unknown resolution VGA"),
    ("resolution=644x480",
     "unsupported resolution 644x480: width and height are multiples of 8 from 8 to 2040"),
    ("fps=0", "unsupported frame rate 0/1: above 0 and up to 120"),
    ("fps=1/61", "unsupported frame rate 1/61: at least 1/60 here (one picture: /jpg)"),
    ("camera=1&fps=5", "option camera is not served here"),
    ("overlays=off", "option overlays is not served here"),  # known to the library
    ("fps=a%0Ab", "non-integer value for numerator in option fps: a\\nb"),  # one line
    ("fps=%C2%85", "non-integer value for numerator in option fps: \\u0085"),  # a C1 control
    ("fps=%E2%80%AE", "non-integer value for numerator in option fps: \\u202e"),  # reorders text
    ("fps=%D8%9C", "non-integer value for numerator in option fps: \\u061c"),  # the Arabic letter mark
    # A value that is not UTF-8, which the library reads as Latin-1, shown
    # as the query shows it.
    ("fps=%FF", "non-integer value for numerator in option fps: \\xff"),
]


def check_refusals(port, log_path):
    for query, message in REFUSALS:
        status, headers, body = get(port, f"/mjpg?{query}")
        check(status == 400 and headers.get("Content-Type") == "text/plain; charset=utf-8"
              and body == (message + "\n").encode(),
              f"{query!r}: {status} {headers.get('Content-Type')!r} {body!r},"
              f" wanted 400 {message!r}")
        line = f"http-server: 127.0.0.1: {query}: {message}"
        check(line in log_lines(log_path), f"{query!r}: no log line {line!r}")
    for target, wanted in [("/nothing", 404), ("/mjpg/more", 404), ("/options/more", 404)]:
        status, _, _ = get(port, target)
        check(status == wanted, f"{target}: {status}, wanted {wanted}")


def check_page_source(port):
    """The page names nothing elsewhere, and its Content-Security-Policy
    lets it load nothing from elsewhere."""
    status, headers, body = get(port, "/")
    page = body.decode(errors="replace")
    check(status == 200 and headers.get("Content-Type") == "text/html; charset=utf-8",
          f"/: {status} {headers.get('Content-Type')!r}")
    check("default-src 'self'" in headers.get("Content-Security-Policy", ""),
          f"/: Content-Security-Policy {headers.get('Content-Security-Policy')!r}")
    elsewhere = re.findall(r"https?:|[\"'(=]\s*//\w|@import", page)
    check(not elsewhere, f"/: names resources elsewhere: {elsewhere}")


def check_options(port):
    """/options is what the tool lists for jpeg, for the options served."""
    status, headers, body = get(port, "/options")
    if not check(status == 200 and headers.get("Content-Type") == "application/json",
                 f"/options: {status} {headers.get('Content-Type')!r}"):
        return None
    served = json.loads(body)
    done = subprocess.run([TOOL, "--video", "jpeg", "--no-audio", "--list-options", "--json"],
                          stdin=subprocess.DEVNULL, capture_output=True, text=True,
                          timeout=CLIENT_TIMEOUT)
    listed = [json.loads(line) for line in done.stdout.splitlines()]
    check(done.returncode == 0 and len(listed) > len(SERVED), f"the tool's list: {done}")
    check([entry["option"] for entry in served] == sorted(SERVED),
          f"/options lists {[entry['option'] for entry in served]}")
    check(served == [entry for entry in listed if entry["option"] in SERVED],
          f"/options is not the tool's list:\n{json.dumps(served)}\n{json.dumps(listed)}")
    check(all(entry.get("summary") for entry in served), "/options: an option without a summary")
    return served


def check_clients_at_once(port, log_path):
    """8 clients at once, each with its own size; one leaves after its first
    pictures, its pipeline stops, and the others go on with theirs."""
    wanted = [(80 + 16 * i, 64 + 8 * i) for i in range(8)]
    streams = [Stream(port, f"resolution={w}x{h}&fps=15") for w, h in wanted]
    leaving = 3
    try:
        for stream, (w, h) in zip(streams, wanted):
            pictures = read_pictures(stream, 2, f"client of {w}x{h}")
            check(pictures and {s for _, s in pictures} == {(w, h)},
                  f"client of {w}x{h}: {pictures}")
        streams[leaving].close()
        stopped = f"http-server: 127.0.0.1:{streams[leaving].local_port}: stream stopped"
        check(wait_for_line(log_path, stopped, CLIENT_TIMEOUT), f"no log line {stopped!r}")
        for i, (stream, (w, h)) in enumerate(zip(streams, wanted)):
            if i != leaving:
                pictures = read_pictures(stream, 10, f"client of {w}x{h}, after one left")
                check(pictures and {s for _, s in pictures} == {(w, h)},
                      f"client of {w}x{h}, after one left: {pictures}")
        lines = log_lines(log_path)
        for i, stream in enumerate(streams):
            if i != leaving:
                line = f"http-server: 127.0.0.1:{stream.local_port}: stream stopped"
                check(line not in lines, f"{line!r} while its client reads")
    finally:
        for stream in streams:
            stream.close()
    for stream in streams:
        line = f"http-server: 127.0.0.1:{stream.local_port}: stream stopped"
        check(wait_for_line(log_path, line, CLIENT_TIMEOUT), f"no log line {line!r}")


def descriptors(pid):
    return len(os.listdir(f"/proc/{pid}/fd"))


def check_descriptors(port, pid):
    """1,000 visits on keep-alive connections that the client closes, half
    of them refused: the server's descriptors come back to their count."""
    before = descriptors(pid)
    for i in range(1000):
        connection = http.client.HTTPConnection("127.0.0.1", port, timeout=CLIENT_TIMEOUT)
        try:
            connection.request("GET", "/options" if i % 2 else "/mjpg?fps=abc")
            connection.getresponse().read()
        finally:
            connection.close()
    deadline = time.monotonic() + 5
    while descriptors(pid) > before + 2 and time.monotonic() < deadline:
        time.sleep(0.1)
    after = descriptors(pid)
    check(after <= before + 2, f"{before} descriptors before 1,000 visits, {after} after")


def check_methods_and_hosts(port):
    """HEAD answers as GET without a body; a Host that names another server
    gets 421; /jpg is one picture of the size asked."""
    rows = [
        # method, target, Host (None: the address and port), status, Content-Type
        ("HEAD", "/mjpg?resolution=320x240", None, 200,
         "multipart/x-mixed-replace;boundary=jpeg-picture"),
        ("HEAD", "/mjpg?fps=abc", None, 400, "text/plain; charset=utf-8"),
        ("HEAD", "/jpg", None, 200, "image/jpeg"),
        ("HEAD", "/options", None, 200, "application/json"),
        ("POST", "/mjpg", None, 405, None),
        ("GET", "/options", f"localhost:{port}", 200, "application/json"),
        ("GET", "/options", f"evil.example:{port}", 421, "text/plain; charset=utf-8"),
        ("GET", "/mjpg", f"camera.evil.example:{port}", 421, "text/plain; charset=utf-8"),
        ("GET", "/", "127.0.0.1", 421, "text/plain; charset=utf-8"),  # port 80
        ("GET", "/", "127.0.0.1:1", 421, "text/plain; charset=utf-8"),
        ("GET", "/jpg?fps=abc", None, 400, "text/plain; charset=utf-8"),
    ]
    for method, target, host, status, content_type in rows:
        headers = {"Host": host} if host else {}
        got, got_headers, body = get(port, target, method, headers)
        check(got == status and (content_type is None
                                 or got_headers.get("Content-Type") == content_type)
              and (method != "HEAD" or body == b""),
              f"{method} {target} Host {host}: {got} {got_headers.get('Content-Type')!r}"
              f" {body[:80]!r}, wanted {status} {content_type!r}")
    for query, size in [("resolution=320x240", (320, 240)), ("resolution=CIF&rotation=90",
                                                             (352, 288))]:
        status, headers, body = get(port, f"/jpg?{query}")
        check(status == 200 and headers.get("Content-Type") == "image/jpeg"
              and jpeg_size(body) == size,
              f"/jpg?{query}: {status} {headers.get('Content-Type')!r} {jpeg_size(body)}")


def raw_answer(port, request):
    """The head of the answer to @request, bytes sent as they are."""
    connection = socket.create_connection(("127.0.0.1", port), timeout=CLIENT_TIMEOUT)
    try:
        connection.sendall(request)
        return read_to_close(connection).split(b"\r\n\r\n")[0].decode("latin-1")
    finally:
        connection.close()


def check_request_heads(port):
    """Heads that RFC 9112 makes malformed get 400, a head of bare LFs is
    read, and answers carry their reason and cache rule."""
    host = f"127.0.0.1:{port}"
    rows = [
        # request head, status line, a header the answer must have
        (f"GET /options HTTP/1.1\r\nHost: {host}\r\nHost: evil.example\r\n\r\n",
         "HTTP/1.1 400 Bad Request", None),
        (f"GET /options HTTP/1.1\r\nHost: {host}\r\nHost: {host}\r\n\r\n",
         "HTTP/1.1 400 Bad Request", None),
        (f"GET http://evil.example/options HTTP/1.1\r\nHost: {host}\r\n\r\n",
         "HTTP/1.1 400 Bad Request", None),
        (f"GET http://{host}/options HTTP/1.1\r\nHost: {host}\r\n\r\n",
         "HTTP/1.1 200 OK", None),
        (f"GET /options HTTP/1.1\nHost: {host}\n\n", "HTTP/1.1 200 OK", None),
        ("GET /options HTTP/1.1\r\nHost: evil.example\r\n\r\n",
         "HTTP/1.1 421 Misdirected Request", None),
        (f"GET /jpg?resolution=64x64 HTTP/1.1\r\nHost: {host}\r\n\r\n", "HTTP/1.1 200 OK",
         "Cache-Control: no-store"),
    ]
    for request, status, header in rows:
        head = raw_answer(port, request.encode())
        check(head.split("\r\n")[0] == status and (header is None or header in head.split("\r\n")),
              f"{request!r}: {head[:200]!r}, wanted {status} {header or ''}")


def check_latest_picture(port):
    """A snapshot, and a second viewer, of a stream of a picture every 20 s
    get the latest picture at once, not the next one."""
    query = "resolution=64x64&fps=1/20"
    first = Stream(port, query)
    second = None
    try:
        check(read_pictures(first, 1, "fps=1/20"), "fps=1/20: no first picture")
        started = time.monotonic()
        status, headers, body = get(port, f"/jpg?{query}")
        took = time.monotonic() - started
        check(status == 200 and jpeg_size(body) == (64, 64) and took < 10,
              f"/jpg?{query} beside its stream: {status} {jpeg_size(body)} after {took:.1f} s")
        second = Stream(port, query)
        started = time.monotonic()
        got = read_pictures(second, 1, "a second viewer of fps=1/20")
        took = time.monotonic() - started
        check(got and took < 10, f"a second viewer of fps=1/20: its first picture after {took:.1f} s")
    finally:
        first.close()
        if second:
            second.close()


def encoder_of(log_path, local_port):
    for line in log_lines(log_path):
        match = re.fullmatch(rf"http-server: 127\.0\.0\.1:{local_port}: streaming .* from"
                             r" encoder (\d+)", line)
        if match:
            return match[1]
    return None


def check_shared_encoder(port, log_path):
    """Two equal requests share one encoder, a third its own; the shared one
    stops when its last client leaves, not before."""
    queries = ["resolution=176x144&fps=20", "fps=20&resolution=176x144",
               "resolution=176x144&fps=20&compression=30"]
    streams = [Stream(port, query) for query in queries]
    try:
        for stream, query in zip(streams, queries):
            check(read_pictures(stream, 2, query), f"{query}: no pictures")
        encoders = [encoder_of(log_path, stream.local_port) for stream in streams]
        if not check(None not in encoders and encoders[0] == encoders[1] != encoders[2],
                     f"encoders {encoders} for {queries}"):
            return
        stopped = f"http-server: encoder {encoders[0]} stopped"
        streams[0].close()
        check(read_pictures(streams[1], 5, "the second client of a shared encoder"),
              "the shared encoder stopped with its first client")
        check(stopped not in log_lines(log_path), f"{stopped!r} while a client reads")
        streams[1].close()
        check(wait_for_line(log_path, stopped, CLIENT_TIMEOUT), f"no log line {stopped!r}")
    finally:
        for stream in streams:
            stream.close()


def check_stream_cap(port, pid, log_path):
    """More clients than the cap, each of a stream of its own: those beyond
    get 503 with Retry-After and a log line, the others their pictures, and
    the server's memory stays small."""
    streams = []
    try:
        for i in range(MAX_STREAMS + 3):
            streams.append(Stream(port, f"resolution=1280x720&fps=30&compression={i}"))
        served = [stream for stream in streams if stream.status == 200]
        refused = [stream for stream in streams if stream.status != 200]
        check(len(served) == MAX_STREAMS and all(stream.status == 503
                                                 and stream.headers.get("retry-after")
                                                 for stream in refused),
              f"{len(streams)} clients, cap {MAX_STREAMS}:"
              f" {[(stream.status, stream.headers.get('retry-after')) for stream in streams]}")
        line = f"http-server: 127.0.0.1: refused: {MAX_STREAMS} streams already"
        check(line in log_lines(log_path), f"no log line {line!r}")
        status, headers, _ = get(port, "/mjpg?resolution=320x240", "HEAD")
        check(status == 503 and headers.get("Retry-After"),
              f"HEAD /mjpg at the cap: {status}, wanted 503 as GET")
        for stream in served:
            check(read_pictures(stream, 10, "a client at the cap"), "a client at the cap")
        with open(f"/proc/{pid}/status") as status:
            rss = int(re.search(r"VmRSS:\s+(\d+) kB", status.read())[1]) // 1024
        check(rss < 1500, f"{rss} MB with {MAX_STREAMS} streams of 1280x720 at 30")
    finally:
        for stream in streams:
            stream.close()
    for stream in streams:
        line = f"http-server: 127.0.0.1:{stream.local_port}: stream stopped"
        if stream.status == 200:
            check(wait_for_line(log_path, line, CLIENT_TIMEOUT), f"no log line {line!r}")


def check_slow_client_leaves(port, log_path):
    """A client that leaves a stream of a picture every 30 s is noticed
    before the next picture, also when it sent a stray line end after its
    request."""
    for stray in [b"", b"\r\n"]:
        stream = Stream(port, "resolution=320x240&fps=1/30")
        try:
            stream.socket.sendall(stray)
            check(read_pictures(stream, 1, "fps=1/30"), "fps=1/30: no first picture")
        finally:
            stream.close()
        line = f"http-server: 127.0.0.1:{stream.local_port}: stream stopped"
        check(wait_for_line(log_path, line, 5),
              f"no log line {line!r} 5 s after the client left, having sent {stray!r}")


def read_to_close(connection):
    """What @connection sends until the server closes it, and the error that
    ended the read, if one did."""
    answer = b""
    try:
        while data := connection.recv(4096):
            answer += data
    except OSError as e:
        answer += repr(e).encode()
    return answer


def check_head_timeout(port, log_path):
    """A connection that sends part of a request head, and one that sends
    nothing, get 408 and are closed after the head timeout."""
    for sent in [b"GET / HTTP/1.1\r\nHost: 127.0.0.1", b""]:
        connection = socket.create_connection(("127.0.0.1", port),
                                              timeout=HEAD_TIMEOUT + TIMER_SLACK + 3)
        try:
            connection.sendall(sent)
            started = time.monotonic()
            answer = read_to_close(connection)
            took = time.monotonic() - started
            check(answer.startswith(b"HTTP/1.1 408 ")
                  and HEAD_TIMEOUT - 0.5 < took < HEAD_TIMEOUT + TIMER_SLACK,
                  f"{sent!r}: {answer[:60]!r} after {took:.1f} s, wanted 408 after"
                  f" {HEAD_TIMEOUT} s")
        finally:
            connection.close()
    line = f"http-server: 127.0.0.1: refused: no request head in {HEAD_TIMEOUT} s"
    check(line in log_lines(log_path), f"no log line {line!r}")


def check_idle_client(port, log_path):
    """A client of a stream that reads nothing, once the connection's
    buffers are full, is closed after the idle timeout."""
    connection = socket.socket()
    connection.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
    connection.settimeout(CLIENT_TIMEOUT)
    try:
        connection.connect(("127.0.0.1", port))
        connection.sendall(f"GET /mjpg?resolution=1280x720&fps=30 HTTP/1.1\r\n"
                           f"Host: 127.0.0.1:{port}\r\n\r\n".encode())
        line = (f"http-server: 127.0.0.1:{connection.getsockname()[1]}:"
                f" closed: read nothing in {IDLE_TIMEOUT} s")
        check(wait_for_line(log_path, line, IDLE_TIMEOUT + 10), f"no log line {line!r}")
    finally:
        connection.close()


def check_slow_reader(port, log_path):
    """A client that reads all the time, slower than the pictures come, is
    not closed as one that reads nothing."""
    connection = socket.socket()
    connection.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
    connection.settimeout(CLIENT_TIMEOUT)
    try:
        connection.connect(("127.0.0.1", port))
        connection.sendall(f"GET /mjpg?resolution=1024x1024&fps=10&compression=0 HTTP/1.1\r\n"
                           f"Host: 127.0.0.1:{port}\r\n\r\n".encode())
        deadline = time.monotonic() + IDLE_TIMEOUT + 4
        got = 0
        while time.monotonic() < deadline and (data := connection.recv(800)):
            got += len(data)
            time.sleep(0.1)
        line = (f"http-server: 127.0.0.1:{connection.getsockname()[1]}:"
                f" closed: read nothing in {IDLE_TIMEOUT} s")
        check(time.monotonic() >= deadline and line not in log_lines(log_path),
              f"a reader of 8 KB/s closed after {got} bytes")
    finally:
        connection.close()


def check_listen_and_log_limits(port, log_path):
    """The listening socket's backlog holds a burst of connections, the log
    line of a refusal of a 12 KB query is cut, with its mark, and a head
    over 16 KiB gets 431."""
    listening = subprocess.run(["ss", "-Hltn", f"sport = :{port}"], capture_output=True,
                               text=True, timeout=CLIENT_TIMEOUT).stdout.split()
    check(len(listening) >= 3 and int(listening[2]) >= 128,
          f"the listening socket: {listening}")
    status, _, _ = get(port, "/mjpg?fps=" + "9" * 12000)
    check(status == 400, f"a 12 KB query: {status}")
    lines = [line for line in log_lines(log_path) if line.startswith("http-server: 127.0.0.1: fps=999")]
    check(len(lines) == 1 and len(lines[0].encode()) < 1100 and lines[0].endswith(" [cut]"),
          f"the log line of a 12 KB query: {[(len(line), line[-20:]) for line in lines]}")
    for headers in [{"X-Long": "a" * 17000}, {f"X-{i}": "a" * 100 for i in range(200)}]:
        status, _, _ = get(port, "/options", headers=headers)
        check(status == 431, f"a head of {sum(map(len, headers.values()))} bytes: {status}")
    line = "http-server: 127.0.0.1: refused: request head over 16384 bytes"
    check(line in log_lines(log_path), f"no log line {line!r}")


def check_request_body(port, log_path):
    """A request with a body, which no path here takes, gets 413 as soon as
    its head has come, and its connection is closed: the body is not read."""
    for framing in ["Content-Length: 100000000", "Transfer-Encoding: chunked"]:
        connection = socket.create_connection(("127.0.0.1", port), timeout=CLIENT_TIMEOUT)
        try:
            connection.sendall(f"POST /mjpg HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n{framing}"
                               "\r\n\r\n".encode())
            connection.sendall(b"1000\r\n" if "chunked" in framing else b"")
            answer = read_to_close(connection)
            check(answer.startswith(b"HTTP/1.1 413 "), f"a body after {framing!r}: {answer[:60]!r}")
        finally:
            connection.close()
    status, _, body = get(port, "/options", headers={"Content-Length": "0"})
    check(status == 200 and body, f"/options with an empty body: {status}")
    line = "http-server: 127.0.0.1: refused: a request body"
    check(line in log_lines(log_path), f"no log line {line!r}")


def run(check_function, *args):
    """@check_function's result; a client's error or time-out fails it."""
    try:
        return check_function(*args)
    except (OSError, EOFError, ValueError, http.client.HTTPException) as e:
        check(False, f"{check_function.__name__}{args[:2]}: {e!r}")
        return None


def find_browser():
    """(chromium, chromedriver), or None when either, or Selenium, is missing."""
    chromium = os.environ.get("CHROMIUM") or shutil.which("chromium")
    driver = os.environ.get("CHROMEDRIVER") or shutil.which("chromedriver")
    try:
        import selenium  # noqa: F401
    except ImportError:
        return None
    return (chromium, driver) if chromium and driver else None


def start_browser(chromium, driver_path, profile, downloads):
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service

    options = webdriver.ChromeOptions()
    options.binary_location = chromium
    for flag in ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update",
                 "--disable-sync", "--disable-dev-shm-usage", f"--user-data-dir={profile}",
                 # Nothing but loopback: every other name resolves to nothing,
                 # and every other address goes to a proxy on a port that
                 # nothing listens on (9, discard).
                 "--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1",
                 "--proxy-server=http://127.0.0.1:9", "--proxy-bypass-list=127.0.0.1"]:
        options.add_argument(flag)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    options.add_experimental_option("prefs", {"download.default_directory": downloads,
                                              "download.prompt_for_download": False})
    browser = webdriver.Chrome(service=Service(executable_path=driver_path), options=options)
    browser.set_page_load_timeout(CLIENT_TIMEOUT)
    browser.set_script_timeout(CLIENT_TIMEOUT)
    browser.execute_cdp_cmd("Browser.setDownloadBehavior",
                            {"behavior": "allow", "downloadPath": downloads})
    return browser


# The page's two sizes: a desktop's window, and a phone's screen in CSS pixels.
DESKTOP = {"width": 1280, "height": 800, "deviceScaleFactor": 1, "mobile": False}
PHONE = {"width": 360, "height": 640, "deviceScaleFactor": 2, "mobile": True}
# "320×240 · 29.9 pictures/s · 215.3 kB/s", or "320×240 · stopped"
STATUS = re.compile(r"(\d+)\u00d7(\d+) \u00b7 (?:stopped|([\d.]+) pictures/s \u00b7 ([\d.]+) (B|kB|MB)/s)")


class Page:
    """The page in the browser, and what the checks ask of it."""

    def __init__(self, browser, port, shots):
        self.browser, self.port, self.shots = browser, port, shots
        self.origin = f"http://127.0.0.1:{port}"
        self.size = "desktop"

    def wait_until(self, condition, what, timeout=CLIENT_TIMEOUT):
        from selenium.common.exceptions import TimeoutException
        from selenium.webdriver.support.ui import WebDriverWait

        try:
            WebDriverWait(self.browser, timeout).until(lambda _: condition())
            return True
        except TimeoutException:
            return check(False, f"{self.size}: {what()}")

    def resize(self, name, metrics):
        self.size = name
        self.browser.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", metrics)

    def screenshot(self, name):
        path = os.path.join(self.shots, f"{self.size}-{name}.png")
        check(self.browser.save_screenshot(path), f"no screenshot {path}")

    def load(self, target="/"):
        """Whether the page at @target built its form."""
        self.browser.get(self.origin + target)
        return self.wait_until(lambda: self.find("request").get_attribute("data-ready"),
                               lambda: f"{target}: the page built no form")

    def find(self, id):
        from selenium.webdriver.common.by import By

        return self.browser.find_element(By.ID, id)

    def script(self, text, *args):
        return self.browser.execute_script(text, *args)

    def control(self, name):
        from selenium.webdriver.common.by import By

        return self.find("request").find_element(By.NAME, name)

    def submit(self, fields):
        from selenium.webdriver.common.by import By
        from selenium.webdriver.support.ui import Select

        for name in ("resolution", "fps", "compression"):
            control = self.control(name)
            control.clear()
            control.send_keys(fields.get(name, ""))
        Select(self.control("rotation")).select_by_value(fields.get("rotation", ""))
        mirror = self.control("mirror")
        if mirror.is_selected() != (fields.get("mirror") == "1"):
            mirror.click()
        self.find("request").find_element(By.CSS_SELECTOR, "[type=submit]").click()

    def natural_size(self):
        return tuple(self.script("return [arguments[0].naturalWidth, arguments[0].naturalHeight];",
                                 self.find("stream")))

    def message(self):
        return self.find("message").text

    def stopped(self):
        return "stopped" in self.find("view").get_attribute("class").split()

    def in_viewport(self, id):
        """Whether the element's whole box is shown in the viewport."""
        return self.script(
            "const box = document.getElementById(arguments[0]).getBoundingClientRect();"
            " return box.width > 0 && box.height > 0 && box.top >= 0 && box.left >= 0"
            " && box.bottom <= innerHeight && box.right <= innerWidth;", id)

    def address(self):
        """The path and the options of the page's address."""
        shown = urllib.parse.urlsplit(self.browser.current_url)
        return shown.path, dict(urllib.parse.parse_qsl(shown.query, keep_blank_values=True))

    def shows(self, size):
        """Whether pictures of @size come, the view not marked stopped and no message."""
        return self.wait_until(lambda: self.natural_size() == size and not self.stopped()
                               and self.message() == "",
                               lambda: f"the image is {self.natural_size()}, wanted {size}, "
                               f"stopped {self.stopped()}, message {self.message()!r}")

    def check_link_streams(self, fields, size):
        """The link names the stream asked for, and a player that opens it
        gets its pictures."""
        link = self.find("stream-url")
        href = link.get_attribute("href")
        shown = urllib.parse.urlsplit(href)
        sent = dict(urllib.parse.parse_qsl(shown.query, keep_blank_values=True))
        if not check(link.text == href and shown.netloc == f"127.0.0.1:{self.port}"
                     and shown.path == "/mjpg" and sent == fields,
                     f"{fields}: the link is {link.text!r} to {href!r}"):
            return
        stream = Stream(self.port, shown.query)
        try:
            pictures = read_pictures(stream, 2, f"the link {href}")
            check(pictures and {s for _, s in pictures} == {size},
                  f"{href}: {pictures}, wanted {size}")
        finally:
            stream.close()

    def check_refused(self, fields, text):
        """A refused choice: its answer's message, from one request, over
        the picture and inside the viewport, and the picture marked stopped,
        after the page was scrolled to its end, where the controls are."""
        self.script("window.scrollTo(0, document.documentElement.scrollHeight);")
        self.submit(fields)
        self.wait_until(lambda: self.message() == text,
                        lambda: f"{fields}: the message is {self.message()!r}, wanted {text!r}")
        check(self.in_viewport("message") and self.in_viewport("stopped") and self.stopped(),
              f"{fields}: the message's box or the stopped mark is out of view: "
              + repr(self.script("return [document.getElementById('message')"
                                 ".getBoundingClientRect().toJSON(), innerWidth, innerHeight];")))
        target = self.origin + "/mjpg?" + urllib.parse.urlencode(fields)
        asked = self.script(
            "return performance.getEntriesByType('resource').filter(e => e.name === arguments[0])"
            ".length;", target)
        check(asked == 1, f"{fields}: {asked} requests of {target}")


class ScriptedOptions:
    """A server in front of the real one, for the page's failures that the
    real one shows only by chance of timing: / and /mjpg are passed on to
    the real server, and /options gets the answer that the test sets
    (status, headers, text), or the real server's list when it is None."""

    def __init__(self, real_port):
        real = real_port
        scripted = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                answer = scripted.answer if self.path == "/options" else None
                if answer:
                    status, headers, text = answer
                    self.send_response(status)
                    for name, value in headers.items():
                        self.send_header(name, value)
                    self.end_headers()
                    self.wfile.write(text.encode())
                    return
                connection = http.client.HTTPConnection("127.0.0.1", real, timeout=CLIENT_TIMEOUT)
                try:
                    connection.request("GET", self.path)
                    response = connection.getresponse()
                    self.send_response(response.status)
                    for name in ("Content-Type", "Retry-After"):
                        if response.headers.get(name):
                            self.send_header(name, response.headers[name])
                    self.end_headers()
                    while data := response.read1(65536):
                        self.wfile.write(data)
                except (OSError, http.client.HTTPException):
                    pass  # the page, or the real server, left a stream
                finally:
                    connection.close()

            def log_message(self, *args):
                pass

        self.answer = None
        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.server.daemon_threads = True
        self.port = self.server.server_address[1]
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def close(self):
        self.server.shutdown()
        self.server.server_close()


def check_form_later(page):
    """/options failing when the page loads (the server away, busy, or no
    longer taking the browser's password): the page says so where the
    form goes, plays the stream of its address, asks again with its
    back-off, and builds the form once the list comes, holding the
    address's choice; Show waits for the form."""
    from selenium.webdriver.common.by import By

    scripted = ScriptedOptions(page.port)
    origin = page.origin
    page.origin = f"http://127.0.0.1:{scripted.port}"
    said = lambda: page.script("const said = document.getElementById('form-message');"
                               " return said ? said.innerText : '';")
    try:
        page.browser.execute_cdp_cmd("Network.enable", {})
        page.browser.execute_cdp_cmd("Network.setBlockedURLs", {"urls": ["*/options"]})
        page.browser.get(page.origin + "/?resolution=160x120&fps=10&mirror=1")
        waits = [("the server cannot be reached", None),
                 ("too many connections; try again later", (503, {"Retry-After": "1"},
                                                             "too many connections; try again later\n")),
                 ("the server no longer accepts this browser's user name and password:"
                  " reload the page to give them again", (401, {}, ""))]
        for why, answer in waits:
            if answer:
                scripted.answer = answer
                page.browser.execute_cdp_cmd("Network.setBlockedURLs", {"urls": []})
            page.wait_until(lambda: said().startswith(f"No form yet: {why}. Asking again in "),
                            lambda: f"/options failing ({why}): the form's message is {said()!r}")
            page.shows((160, 120))
            check(not page.find("request").find_element(By.CSS_SELECTOR, "[type=submit]").is_enabled(),
                  f"/options failing ({why}): Show can be pressed without a form")
        page.screenshot("no-form")
        scripted.answer = None
        if page.wait_until(lambda: page.find("request").get_attribute("data-ready"),
                           lambda: f"/options back: no form; its message is {said()!r}"):
            check(page.control("resolution").get_attribute("value") == "160x120"
                  and page.control("fps").get_attribute("value") == "10"
                  and page.control("mirror").is_selected() and said() == "",
                  f"/options back: the form does not hold the address's choice, or says {said()!r}")
            page.screenshot("form-later")
    finally:
        page.origin = origin
        scripted.close()


def check_controls(page, served):
    """A control per option, named after it: a check box for a boolean, a
    choice among the values, a number between the bounds, else text, and
    none for a media type list of one."""
    from selenium.webdriver.common.by import By
    from selenium.webdriver.support.ui import Select

    form = page.find("request")
    for entry in served:
        controls = form.find_elements(By.NAME, entry["option"])
        if entry.get("selects") and len(entry.get("values", [])) < 2:
            check(not controls, f"{entry['option']}: a control for {entry['values']}")
            continue
        if not check(len(controls) == 1, f"{len(controls)} controls named {entry['option']}"):
            continue
        control = controls[0]
        if entry["type"] == "gboolean":
            check(control.get_attribute("type") == "checkbox"
                  and control.get_attribute("value") == "1",
                  f"{entry['option']}: {control.get_attribute('outerHTML')}")
        elif "values" in entry:
            choices = [o.get_attribute("value") for o in Select(control).options]
            check(control.tag_name == "select" and choices == [""] + entry["values"],
                  f"{entry['option']}: {control.tag_name} of {choices}")
        elif entry["type"] in ("guint", "gint") and "minimum" in entry:
            check(control.get_attribute("type") == "number"
                  and control.get_attribute("min") == str(entry["minimum"])
                  and control.get_attribute("max") == str(entry["maximum"]),
                  f"{entry['option']}: {control.get_attribute('outerHTML')}")
        else:
            check(control.tag_name == "input" and control.get_attribute("type") == "text",
                  f"{entry['option']}: {control.get_attribute('outerHTML')}")
        # Labelled with what the option does, as /options says it: every
        # option served has a summary, and a label of the bare name is wrong.
        summary = page.script(
            "const label = arguments[0].labels[0];"
            " const summary = label && label.querySelector('.summary');"
            " return summary && summary.textContent;", control)
        wanted = entry.get("summary")
        check(wanted and summary == wanted,
              f"{entry['option']}: labelled {summary!r}, wanted the summary {wanted!r}")
    check(form.find_elements(By.CSS_SELECTOR, "button[type=submit], input[type=submit]"),
          "no submit button")
    text = page.script("return document.body.innerText;")
    check("`" not in text, f"a backquote on the page: {text!r}")


def check_status(page, size, fps):
    """The status line says the size, and the pictures and bytes a second
    measured: some, and not more pictures than the stream's rate allows."""
    def measured():
        match = STATUS.fullmatch(page.find("status").text)
        return match and match[3] and float(match[3]) > 0 and match
    if not page.wait_until(measured, lambda: f"the status line {page.find('status').text!r}"):
        return
    match = measured()
    check((int(match[1]), int(match[2])) == size and float(match[3]) <= 1.5 * fps + 1
          and float(match[4]) > 0, f"{size} at {fps}: the status line {match[0]!r}")


def check_snapshot(page, downloads, size):
    """The snapshot button saves one picture of /jpg of the stream's options."""
    before = set(os.listdir(downloads))
    page.find("snapshot").click()

    def saved():
        new = [name for name in set(os.listdir(downloads)) - before
               if name.endswith(".jpg") and not name.endswith(".crdownload")]
        return new and new[0]
    if not page.wait_until(saved, lambda: f"no snapshot saved in {sorted(os.listdir(downloads))}"):
        return
    name = saved()
    deadline = time.monotonic() + CLIENT_TIMEOUT
    while True:
        with open(os.path.join(downloads, name), "rb") as f:
            picture = jpeg_size(f.read())
        if picture or time.monotonic() > deadline:
            break
        time.sleep(0.1)
    check(re.fullmatch(r"snapshot-\d{8}-\d{6}\.jpg", name) and picture == size,
          f"the snapshot {name}: {picture}, wanted {size}")


def check_full_screen(page):
    """The full screen button shows the view, and the picture in it, on the
    whole screen, and leaves full screen again."""
    page.find("full-screen").click()
    in_full = lambda: page.script("return document.fullscreenElement"
                                  " && document.fullscreenElement.id;")
    if not page.wait_until(lambda: in_full() == "view",
                           lambda: f"full screen shows {in_full()!r}"):
        return
    box = page.script("const box = document.getElementById('stream').getBoundingClientRect();"
                      " return [box.width, box.height, innerWidth, innerHeight];")
    check(abs(box[0] - box[2]) < 2 and box[1] >= box[3] - 60,
          f"in full screen the picture is {box[0]}x{box[1]} of {box[2]}x{box[3]}")
    page.screenshot("full-screen")
    page.find("full-screen").click()
    page.wait_until(lambda: in_full() is None, lambda: f"full screen still shows {in_full()!r}")


def check_stall(page, pause):
    """The server stopped by SIGSTOP while it streams: the connection stays
    open and brings nothing, as one that a phone's move to another network
    left open. The page marks the picture stopped and says so; the server
    going on again, it shows the stream again."""
    page.submit({"resolution": "160x120", "fps": "10"})
    if not page.shows((160, 120)):
        return
    # Its rate seen (until then, the page allows a stream a picture a
    # minute), and said right though the stream joined the encoder of the
    # one before, whose latest picture came at once.
    check_status(page, (160, 120), 10)
    pause(True)
    try:
        stalled = "No picture for 15 s: the stream stalled. Trying again in 1 s."
        page.wait_until(lambda: page.message() == stalled and page.stopped(),
                        lambda: f"the server paused: the message is {page.message()!r},"
                        f" stopped {page.stopped()}", timeout=15 + CLIENT_TIMEOUT)
        page.screenshot("stalled")
    finally:
        pause(False)
    page.shows((160, 120))


def check_page(page, served, downloads, stop, restart, pause):
    origin = page.origin
    if not page.load():
        return
    check_controls(page, served)

    # At load: the server's defaults, said on the page.
    page.shows((640, 480))
    page.check_link_streams({}, (640, 480))
    defaults = page.find("defaults").text
    check("resolution=640x480" in defaults and "fps=30" in defaults, f"the defaults said: {defaults!r}")
    page.screenshot("at-load")

    # A choice is shown, kept in the address, and a reload shows it again,
    # in the form too.
    shown = [({"resolution": "320x240", "fps": "30000/1001", "rotation": "90"}, (320, 240), 30),
             ({"resolution": "CIF", "compression": "50", "mirror": "1"}, (352, 288), 30)]
    for fields, size, fps in shown:
        page.submit(fields)
        page.shows(size)
        page.check_link_streams(fields, size)
        check(page.address() == ("/", fields), f"{fields}: the address is {page.browser.current_url}")
        check_status(page, size, fps)
    page.screenshot("chosen")
    fields, size, _ = shown[-1]
    page.browser.refresh()
    page.wait_until(lambda: page.find("request").get_attribute("data-ready"),
                    lambda: "after a reload: no form")
    page.shows(size)
    check(page.address() == ("/", fields), f"after a reload the address is {page.browser.current_url}")
    filled = {name: page.control(name).get_attribute("value")
              for name in ("resolution", "fps", "compression")}
    check(filled == {"resolution": "CIF", "fps": "", "compression": "50"}
          and page.control("mirror").is_selected(), f"after a reload the form holds {filled}")
    page.check_link_streams(fields, size)

    # A refusal's message is its own answer's: one request.
    refused = [({"fps": "abc"}, "non-integer value for numerator in option fps: abc"),
               ({"resolution": "644x480"}, "unsupported resolution 644x480:"
                " width and height are multiples of 8 from 8 to 2040")]
    for fields, text in refused:
        page.check_refused(fields, text)
    page.screenshot("refused")

    # The page and all it loaded came from the server (the pictures shown
    # from object URLs of what it read).
    resources = page.script(
        "return [location.href].concat(performance.getEntriesByType('resource').map(e => e.name));")
    check(resources and all(r.startswith((origin + "/", "blob:" + origin + "/"))
                            for r in resources),
          f"resources from elsewhere: {resources}")

    # Every stream that the server serves at once taken: the page says so,
    # and asks again after its 503's Retry-After.
    held = [Stream(page.port, "resolution=8x8&fps=1") for _ in range(MAX_STREAMS)]
    try:
        check(all(stream.status == 200 for stream in held), "the streams held: not all served")
        page.submit({"resolution": "160x120", "fps": "10"})
        busy = "too many streams; try again later. Trying again in 5 s."
        page.wait_until(lambda: page.message() == busy and page.stopped(),
                        lambda: f"with {MAX_STREAMS} streams held: the message is {page.message()!r}")
        check(page.in_viewport("message"), f"with {MAX_STREAMS} streams held: the message is out of view")
        page.screenshot("busy")
    finally:
        for stream in held:
            stream.close()
    if page.shows((160, 120)):
        check_snapshot(page, downloads, (160, 120))
    check_full_screen(page)
    check_stall(page, pause)
    check_form_later(page)

    # On a phone: a bookmark of a stream, and a refusal seen where the
    # button was pressed, below the picture.
    page.resize("phone", PHONE)
    if not page.load("/?resolution=160x120&fps=10&mirror=1"):
        return
    page.shows((160, 120))
    check(page.control("resolution").get_attribute("value") == "160x120"
          and page.control("mirror").is_selected(), "the bookmark's choice is not in the form")
    check(page.script("return document.documentElement.scrollWidth <= innerWidth;"),
          "the page is wider than the phone")
    page.screenshot("bookmark")
    page.check_refused({"resolution": "644x480"},
                       "unsupported resolution 644x480: width and height are multiples of 8"
                       " from 8 to 2040")
    check(page.script("return scrollY > 0;"), "on a phone the controls were in view unscrolled")
    page.screenshot("refused")
    # A bookmark's value that the server's list lacks stays chosen in the
    # form, and the server's refusal of it is said.
    if page.load("/?resolution=160x120&rotation=45"):
        page.wait_until(lambda: page.message() == "invalid value for option rotation: 45"
                        and page.control("rotation").get_attribute("value") == "45",
                        lambda: f"rotation=45: the message is {page.message()!r}, the form holds"
                        f" {page.control('rotation').get_attribute('value')!r}")
        page.screenshot("unlisted")

    # The server goes while a stream is shown: the page says so, marks the
    # picture stopped, and shows the stream again once the server is back.
    page.submit({"resolution": "160x120"})
    if not page.shows((160, 120)):
        return
    stop()
    gone = ("The stream ended. Trying again in ", "The server cannot be reached: the stream stopped."
            " Trying again in ")
    page.wait_until(lambda: page.message().startswith(gone) and page.stopped(),
                    lambda: f"the server stopped: the message is {page.message()!r}")
    check(page.in_viewport("message"), "the server stopped: the message is out of view")
    page.screenshot("server-gone")
    if check(restart(), "the server did not start again"):
        page.shows((160, 120))
        page.screenshot("server-back")


def check_browser(port, served, tmp, stop, restart, pause):
    found = find_browser()
    if not found:
        print("SKIP: the browser checks: no chromium, chromedriver or selenium", flush=True)
        return False
    from selenium.common.exceptions import WebDriverException

    downloads = os.path.join(tmp, "downloads")
    os.mkdir(downloads)
    # The screenshots of the page at each step are kept, beside the test's log.
    shots = os.environ.get("SCREENSHOTS_DIR") or os.path.join(tmp, "screenshots")
    os.makedirs(shots, exist_ok=True)
    browser = start_browser(*found, os.path.join(tmp, "profile"), downloads)
    try:
        page = Page(browser, port, shots)
        page.resize("desktop", DESKTOP)
        check_page(page, served, downloads, stop, restart, pause)
    except WebDriverException as e:
        check(False, f"the page: {e.msg}")
    finally:
        browser.quit()
    print(f"screenshots of the page: {shots}", flush=True)
    return True


BAD_COMMAND_LINES = [
    # the arguments, the file's content if any, how the error starts
    (["--address", "bogus"], None, "--address bogus is not an IP address\n"),
    (["--address", "localhost"], None, "--address localhost is not an IP address\n"),
    # A value that the key file cannot read refuses the file whole, naming
    # the profile, as url-option-parse and the RTSP server do; the file's
    # bytes are escaped as the log escapes a query.
    (["--profiles", "{file}"], "[profiles]\nbad=fps=1\\x2\n", "{file}: profile bad: "),
    (["--profiles", "{file}"], "[profiles]\n\x1b[31m\n",
     "{file}: Key file contains line \u201c\\x1b[31m\u201d"),
    (["--profiles", "{file}.absent"], None, "{file}.absent: "),
]


def check_descriptor_limit(tmp):
    """A server with few descriptors keeps no more connections than they
    allow: of 120 silent connections, those beyond get 503 with Retry-After
    at once, as does a request, where the server would otherwise fail to
    accept and warn without end; once they have gone, it serves again."""
    log_path = os.path.join(tmp, "few-descriptors.log")
    # 96 descriptors, 32 of them the server's own and 8 for each of
    # its 2 encoders: 48 connections.
    server, port = start_server(SERVING + ["--max-streams", "2"], log_path, URL, descriptors=96)
    connections = []
    try:
        if not check(port, "with 96 descriptors: the server did not say its port"):
            return
        for _ in range(120):
            connections.append(socket.create_connection(("127.0.0.1", port),
                                                        timeout=CLIENT_TIMEOUT))
        status, headers, _ = get(port, "/options")
        check(status == 503 and headers.get("Retry-After"),
              f"/options beside 120 connections: {status} {headers.get('Retry-After')!r}")
        for connection in connections:
            connection.close()
        deadline, status = time.monotonic() + CLIENT_TIMEOUT, None
        while status != 200 and time.monotonic() < deadline:
            time.sleep(0.1)
            status, _, _ = get(port, "/options")
        check(status == 200, f"/options once the connections left: {status}")
    finally:
        for connection in connections:
            connection.close()
        stop_server(server)
    text = open(log_path, encoding="utf-8", errors="replace").read()
    check("http-server: 127.0.0.1: refused: 48 connections already\n" in text
          and "WARNING" not in text, f"with 96 descriptors, the log: {text[-300:]!r}")


def check_every_address(tmp):
    """Listening on every address, the server answers a Host of localhost,
    which reaches it over loopback, as on a loopback address."""
    log_path = os.path.join(tmp, "every-address.log")
    server, port = start_server([SERVER, "--address", "::", "--open", "--port", "0"], log_path,
                                "http://[::]:{port}/")
    try:
        if not check(port, f"--address ::: the server did not say its port: {log_lines(log_path)[:3]}"):
            return
        for host in [f"localhost:{port}", f"127.0.0.1:{port}"]:
            status, _, _ = get(port, "/options", headers={"Host": host})
            check(status == 200, f"--address ::, Host {host}: {status}")
    finally:
        stop_server(server)


def check_bad_command_lines(tmp):
    """Each is refused at start, exit status 2, with a line that says why."""
    path = os.path.join(tmp, "bad-profiles.ini")
    for args, content, start in BAD_COMMAND_LINES:
        if content is not None:
            with open(path, "w") as f:
                f.write(content)
        args = [arg.format(file=path) for arg in args]
        try:
            done = subprocess.run([SERVER, "--port", "0"] + args, stdin=subprocess.DEVNULL,
                                  capture_output=True, text=True, timeout=10)
            status, err = done.returncode, done.stderr
        except subprocess.TimeoutExpired:
            status, err = None, "still serving after 10 s"
        check(status == 2 and err.startswith("http-server: " + start.format(file=path))
              and not re.search("[\x00-\x09\x0b-\x1f\x7f]", err),
              f"{args}: exit {status}, {err!r}")


def main():
    # meson's timeout ends the test with SIGTERM: stop the server then too.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit("terminated"))
    browser_checked = False
    with tempfile.TemporaryDirectory() as tmp:
        check_bad_command_lines(tmp)
        run(check_descriptor_limit, tmp)
        run(check_every_address, tmp)
        profiles = os.path.join(tmp, "profiles.ini")
        with open(profiles, "w") as f:
            f.write("[profiles]\nsmall=resolution=160x120&fps=10\n")
        log_path = os.path.join(tmp, "server.log")
        servers_again = []

        def restart():
            """The server started again on the same port; whether it serves there."""
            again, got = start_server([SERVER, "--address", "127.0.0.1", "--port", str(port)],
                                      os.path.join(tmp, "server-again.log"), URL)
            servers_again.append(again)
            return got == port

        server, port = start_server(SERVING + [
            "--profiles", profiles, "--max-streams", str(MAX_STREAMS),
            "--head-timeout", str(HEAD_TIMEOUT), "--idle-timeout", str(IDLE_TIMEOUT)], log_path, URL)
        try:
            if check(port, "the server did not say its port"):
                for query, width, height, fps in STREAMS:
                    run(check_stream, port, query, width, height, fps)
                run(check_stream, port, "resolution=160x120&fps=10", 160, 120, 10, "HTTP/1.0")
                run(check_refusals, port, log_path)
                run(check_page_source, port)
                served = run(check_options, port)
                run(check_clients_at_once, port, log_path)
                run(check_descriptors, port, server.pid)
                run(check_methods_and_hosts, port)
                run(check_request_heads, port)
                run(check_latest_picture, port)
                run(check_shared_encoder, port, log_path)
                run(check_stream_cap, port, server.pid, log_path)
                run(check_slow_client_leaves, port, log_path)
                run(check_head_timeout, port, log_path)
                run(check_idle_client, port, log_path)
                run(check_slow_reader, port, log_path)
                run(check_listen_and_log_limits, port, log_path)
                run(check_request_body, port, log_path)
                if served:
                    pause = lambda paused: os.kill(server.pid, signal.SIGSTOP if paused
                                                   else signal.SIGCONT)
                    browser_checked = check_browser(port, served, tmp,
                                                    lambda: stop_server(server), restart, pause)
        finally:
            stop_server(server)
            for again in servers_again:
                stop_server(again)
        text = "\n".join(log_lines(log_path))
        print("server log:\n" + text)
        check("CRITICAL" not in text and "WARNING" not in text, "warnings in the server log")
        again = os.path.join(tmp, "server-again.log")
        if os.path.exists(again):
            text_again = "\n".join(log_lines(again))
            check("CRITICAL" not in text_again and "WARNING" not in text_again,
                  f"warnings in the log of the server started again: {text_again[-500:]!r}")
        started = re.findall(r"^http-server: (\S+): streaming ", text, re.M)
        stopped = re.findall(r"^http-server: (\S+): stream stopped$", text, re.M)
        check(sorted(started) == sorted(stopped), "a stream that did not stop")
    print(f"{len(failures)} checks failed" if failures else "all checks passed")
    if failures:
        return 1
    return 0 if browser_checked else 77


sys.exit(main())
