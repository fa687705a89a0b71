#!/usr/bin/env python3
"""The example RTSP server, end to end, with gst-launch-1.0's rtspsrc as the client.

Usage: test-rtsp-server.py SERVER GST_LAUNCH

Starts SERVER on a free loopback port and fetches streams over RTSP on TCP:
the decoded size and frame rate of a table of requests, the orientation of
the pictures, the encoder's quality, refusals with 400 Bad Request and the
server's log line for each, 16 clients at once, and a profiles file that
is refused. Every client call has a
time limit; the server is stopped by its process id at the end, also when a
check fails. Exits 1 when any check failed.
"""
import os, re, signal, socket, subprocess, sys, tempfile, time
from fractions import Fraction

SERVER, GST_LAUNCH = sys.argv[1], sys.argv[2]
CLIENT_TIMEOUT = 30
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print(f"FAIL: {what}", flush=True)
    return condition


def client_command(port, query, sink):
    location = f"rtsp://127.0.0.1:{port}/stream" + (f"?{query}" if query else "")
    return [GST_LAUNCH, "-v", "rtspsrc", f'location="{location}"', "protocols=tcp",
            "!", "rtpjpegdepay"] + sink


DECODED = ["!", "jpegdec", "!", "fakesink", "num-buffers=2"]

CAPS = re.compile(r"jpegdec\d+\.GstPad:src: caps = video/x-raw, .*")


def decoded_caps(output):
    """(width, height, framerate) of the decoder's output, or None."""
    lines = CAPS.findall(output)
    if not lines:
        return None
    width = re.search(r"width=\(int\)(\d+)", lines[-1])
    height = re.search(r"height=\(int\)(\d+)", lines[-1])
    rate = re.search(r"framerate=\(fraction\)(\d+)/(\d+)", lines[-1])
    if not (width and height and rate):
        return None
    return int(width[1]), int(height[1]), Fraction(int(rate[1]), int(rate[2]))


def received(status, output):
    """Whether the client got its buffers and the end of stream after them.
    Its exit status alone does not say: after the end of stream rtspsrc
    sends PAUSE and TEARDOWN from two threads, and when the server has
    answered TEARDOWN and closed the connection first, the PAUSE fails."""
    before_stop = output.split("Setting pipeline to NULL")[0]
    return status is not None and 'Got EOS from element "pipeline0"' in before_stop \
        and "ERROR:" not in before_stop


def run_client(port, query, sink=DECODED):
    """gst-launch's exit status and output; (None, output) when it timed out."""
    try:
        done = subprocess.run(client_command(port, query, sink), stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                              text=True, errors="replace", timeout=CLIENT_TIMEOUT)
        return done.returncode, done.stdout
    except subprocess.TimeoutExpired as e:
        return None, e.stdout.decode(errors="replace") if e.stdout else ""


def same_rate(got, wanted):
    # SDP carries the rate in decimals (29.970030): compare it as a number.
    return abs(float(got) - float(Fraction(wanted))) < 1e-4 * float(Fraction(wanted))


def check_stream(port, query, width, height, fps):
    status, output = run_client(port, query)
    caps = decoded_caps(output)
    if not check(received(status, output) and caps,
                 f"{query!r}: no stream (exit {status}):\n{output[-2000:]}"):
        return
    check(caps[:2] == (width, height) and same_rate(caps[2], fps),
          f"{query!r}: decoded {caps[0]}x{caps[1]} at {caps[2]}, wanted {width}x{height} at {fps}")


STREAMS = [
    # query, width, height, frame rate
    ("", 640, 480, "30"),  # the defaults
    ("resolution=320x240&fps=15", 320, 240, "15"),
    ("resolution=CIF&fps=30000/1001", 352, 288, "30000/1001"),
    ("videocodec=jpeg&resolution=qcif&fps=25/2", 176, 144, "25/2"),
    ("streamprofile=small", 160, 120, "10"),
    ("rotation=90&resolution=320x240&fps=20", 320, 240, "20"),  # the size as sent
    ("rotation=270&mirror=1&compression=50&resolution=96x160", 96, 160, "30"),
]

REFUSALS = [
    # query, the message in the server's log
    ("fps=abc", "non-integer value for numerator in option fps: abc"),
    ("videocodec=h264", "did not find media type h264 in supported formats"),
    ("resolution=VGA", "unknown resolution VGA"),
    ("resolution=644x480",
     "unsupported resolution 644x480: width and height are multiples of 8 from 8 to 2040"),
    ("fps=0", "unsupported frame rate 0/1: above 0 and up to 120"),
    ("camera=1&fps=5", "option camera is not served here"),
    ("fps=a%0Ab", "non-integer value for numerator in option fps: a\\nb"),  # escaped
    ("fps=%C2%85", "non-integer value for numerator in option fps: \\u0085"),  # a C1 control
]


def check_refusal(port, query, message, log_path):
    status, output = run_client(port, query)
    check(status not in (0, None) and "Bad Request (400)" in output and not CAPS.search(output),
          f"{query!r}: not refused with 400 (exit {status}):\n{output[-2000:]}")
    line = f"rtsp-server: 127.0.0.1: {query}: {message}"
    with open(log_path, errors="replace") as log:
        check(line in log.read().splitlines(), f"{query!r}: no log line {line!r}")


def check_setup_without_describe(port):
    """SETUP straight away, as some clients do, is refused too."""
    with socket.create_connection(("127.0.0.1", port), timeout=CLIENT_TIMEOUT) as s:
        s.sendall(f"SETUP rtsp://127.0.0.1:{port}/stream/stream=0?fps=abc RTSP/1.0\r\n"
                  "CSeq: 1\r\nTransport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n\r\n".encode())
        reply = s.recv(4096).decode(errors="replace")
    check(reply.startswith("RTSP/1.0 400 "), f"SETUP of fps=abc answered {reply[:60]!r}")


def check_raw_bytes_escaped(port, log_path):
    """A query sent as raw bytes, which no RTSP client library would send:
    ESC, a C1 control in UTF-8 and a byte that is not UTF-8 are escaped
    in the log line as url-option-parse escapes them."""
    with socket.create_connection(("127.0.0.1", port), timeout=CLIENT_TIMEOUT) as s:
        s.sendall(f"DESCRIBE rtsp://127.0.0.1:{port}/stream?x".encode()
                  + b"\xff\xc2\x9b\x1b=1&fps=abc RTSP/1.0\r\nCSeq: 1\r\n\r\n")
        reply = s.recv(4096).decode(errors="replace")
    check(reply.startswith("RTSP/1.0 400 "), f"DESCRIBE of raw bytes answered {reply[:60]!r}")
    line = ("rtsp-server: 127.0.0.1: x\\xff\\u009b\\x1b=1&fps=abc: "
            "non-integer value for numerator in option fps: abc")
    with open(log_path, "rb") as log:
        lines = log.read().split(b"\n")
    check(line.encode() in lines, f"raw bytes: no log line {line!r}")


def fetch_file(port, query, sink, path):
    # identity ends the stream at the second buffer, which it drops.
    status, output = run_client(port, query, sink + ["!", "identity", "eos-after=2",
                                                     "!", "filesink", f"location={path}"])
    if not check(received(status, output) and os.path.exists(path),
                 f"{query!r}: no frame:\n{output[-2000:]}"):
        return None
    with open(path, "rb") as f:
        return f.read()


N = 64  # a square picture, so that every orientation has the same size

ORIENTATIONS = {
    "identity": lambda p, x, y: p[y][x],
    "90r": lambda p, x, y: p[N - 1 - x][y],
    "180": lambda p, x, y: p[N - 1 - y][N - 1 - x],
    "90l": lambda p, x, y: p[x][N - 1 - y],
    "horiz": lambda p, x, y: p[y][N - 1 - x],
    "vert": lambda p, x, y: p[N - 1 - y][x],
    "ul-lr": lambda p, x, y: p[x][y],
    "ur-ll": lambda p, x, y: p[N - 1 - x][N - 1 - y],
}


def check_orientations(port, tmp):
    """Each rotation and mirror turns the picture as said: of all eight ways
    to turn the unturned picture, the expected one is the closest."""
    gray = ["!", "jpegdec", "!", "videoconvert", "!", "video/x-raw,format=GRAY8"]

    def picture(query, name):
        data = fetch_file(port, f"resolution={N}x{N}" + query, gray, os.path.join(tmp, name))
        if data is None or not check(len(data) == N * N, f"{query!r}: {len(data)} bytes"):
            return None
        return [data[y * N:(y + 1) * N] for y in range(N)]

    plain = picture("", "plain.gray")
    if plain is None:
        return
    turned = {name: [[f(plain, x, y) for x in range(N)] for y in range(N)]
              for name, f in ORIENTATIONS.items()}
    for query, expected in [("&rotation=90", "90r"), ("&rotation=180", "180"),
                            ("&rotation=270", "90l"), ("&mirror=1", "horiz"),
                            ("&mirror=1&rotation=90", "ur-ll"),
                            ("&mirror=1&rotation=180", "vert"),
                            ("&mirror=1&rotation=270", "ul-lr")]:
        got = picture(query, "turned.gray")
        if got is None:
            continue
        distance = {name: sum(abs(got[y][x] - t[y][x]) for y in range(N) for x in range(N))
                    for name, t in turned.items()}
        closest = min(distance, key=distance.get)
        check(closest == expected, f"{query!r}: the picture is turned {closest}, not {expected}")


def check_quality(port, tmp):
    """More compression, a smaller JPEG frame."""
    sizes = {}
    for compression in (0, 90):
        data = fetch_file(port, f"compression={compression}", [],
                          os.path.join(tmp, f"frame-{compression}.jpeg"))
        sizes[compression] = len(data) if data else None
    if None not in sizes.values():
        check(sizes[90] * 2 < sizes[0], f"frame sizes by compression: {sizes}")


def check_clients_at_once(port):
    """16 clients at once, each with its own size and rate."""
    wanted = [(80 + 16 * i, 64 + 8 * i, f"{5 + i}") for i in range(15)] + [(200, 120, "30000/1001")]
    clients = []
    for width, height, fps in wanted:
        query = f"resolution={width}x{height}&fps={fps}"
        clients.append(subprocess.Popen(client_command(port, query, DECODED),
                                        stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                        stderr=subprocess.STDOUT, text=True, errors="replace"))
    deadline = time.monotonic() + CLIENT_TIMEOUT
    for client, (width, height, fps) in zip(clients, wanted):
        try:
            output, _ = client.communicate(timeout=max(0.1, deadline - time.monotonic()))
        except subprocess.TimeoutExpired:
            client.kill()
            output, _ = client.communicate()
        caps = decoded_caps(output)
        check(received(client.returncode, output) and caps and caps[:2] == (width, height)
              and same_rate(caps[2], fps),
              f"client of {width}x{height} at {fps}: exit {client.returncode}, got {caps}")


def start_server(tmp, log, log_path):
    profiles = os.path.join(tmp, "profiles.ini")
    with open(profiles, "w") as f:
        f.write("[profiles]\nsmall=resolution=160x120&fps=10\n")
    server = subprocess.Popen([SERVER, "--address", "127.0.0.1", "--port", "0",
                               "--profiles", profiles],
                              stdin=subprocess.DEVNULL, stdout=log, stderr=log)
    # --port 0: the kernel picks a free port, which the first log line names.
    deadline = time.monotonic() + 20
    while time.monotonic() < deadline and server.poll() is None:
        with open(log_path) as f:
            match = re.match(r"rtsp-server: serving rtsp://127\.0\.0\.1:(\d+)/stream\n", f.read())
        if match:
            return server, int(match[1])
        time.sleep(0.05)
    return server, None


def check_bad_profiles_file(tmp):
    """A profiles file with a value that the key file cannot read is refused
    whole, naming the file and the profile, as url-option-parse does."""
    path = os.path.join(tmp, "bad-profiles.ini")
    with open(path, "w") as f:
        f.write("[profiles]\nbad=fps=1\\x2\nsmall=resolution=160x120\n")
    try:
        done = subprocess.run([SERVER, "--port", "0", "--profiles", path], stdin=subprocess.DEVNULL,
                              capture_output=True, text=True, timeout=10)
        status, err = done.returncode, done.stderr
    except subprocess.TimeoutExpired:
        status, err = None, "still serving after 10 s"
    check(status == 2 and err.startswith(f"rtsp-server: {path}: profile bad: ")
          and "CRITICAL" not in err and "WARNING" not in err,
          f"a bad profiles file: exit {status}, {err!r}")


def stop_server(server):
    server.send_signal(signal.SIGTERM)
    try:
        status = server.wait(timeout=10)
    except subprocess.TimeoutExpired:
        server.kill()
        status = server.wait()
    check(status == 0, f"the server exited with {status} on SIGTERM")


def main():
    # meson's timeout ends the test with SIGTERM: stop the server then too.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit("terminated"))
    with tempfile.TemporaryDirectory() as tmp:
        check_bad_profiles_file(tmp)
        log_path = os.path.join(tmp, "server.log")
        with open(log_path, "w") as log:
            server, port = start_server(tmp, log, log_path)
            try:
                if check(port, "the server did not say its port"):
                    for query, width, height, fps in STREAMS:
                        check_stream(port, query, width, height, fps)
                    for query, message in REFUSALS:
                        check_refusal(port, query, message, log_path)
                    check_setup_without_describe(port)
                    check_raw_bytes_escaped(port, log_path)
                    check_orientations(port, tmp)
                    check_quality(port, tmp)
                    check_clients_at_once(port)
            finally:
                stop_server(server)
        with open(log_path, errors="replace") as log:
            text = log.read()
        print("server log:\n" + text)
        check("CRITICAL" not in text and "WARNING" not in text, "warnings in the server log")
    print(f"{len(failures)} checks failed" if failures else "all checks passed")
    return 1 if failures else 0


sys.exit(main())
