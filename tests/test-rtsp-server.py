#!/usr/bin/env python3
"""The example RTSP server, end to end, with real clients.

Usage: test-rtsp-server.py SERVER GST_LAUNCH

Starts SERVER on a free loopback port and fetches streams over RTSP on TCP,
with rtsp-client.py (GStreamer from Python, run by this interpreter) and
gst-launch-1.0's rtspsrc: for a table of requests of each media type, the
codec, size, frame rate and profile of the decoded video, the distance of
its key frames and the encoding, rate and channels of its audio; the
orientation of the pictures and the encoder's quality of jpeg; refusals
with 400 Bad Request and the server's log line for each; requests on one
connection through a raw socket; a session that another connection
names, refused to it, playing on; which clients share a media; 16 clients
at once across the codecs; IPv6; slow and endless senders; and profiles
files that are refused. Every client call has a time limit; the server is
stopped by its process id at the end, also when a check fails. Exits 1
when any check failed.
"""
import json, os, re, select, signal, socket, subprocess, sys, tempfile, threading, time
from fractions import Fraction

from server_checks import (check, check_foreign_session, exchange, failures, log_lines,
                           start_server, stop_server, wait_for_line)

SERVER, GST_LAUNCH = sys.argv[1], sys.argv[2]
CLIENT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "rtsp-client.py")
CLIENT_TIMEOUT = 30
REQUEST_SECONDS = 10  # the server's deadline for a request
# The server's log is UTF-8 whatever the locale: here one that is not.
SERVER_ENV = dict(os.environ, LC_ALL="C")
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


def client_command(port, query, sink, host="127.0.0.1"):
    location = f"rtsp://{host}:{port}/stream" + (f"?{query}" if query else "")
    return [GST_LAUNCH, "-v", "rtspsrc", f'location="{location}"', "protocols=tcp",
            "!", "rtpjpegdepay"] + sink


DECODED = ["!", "jpegdec", "!", "fakesink", "num-buffers=2"]

CAPS = re.compile(r"jpegdec\d+\.GstPad:src: caps = video/x-raw, .*")


def received(status, output):
    """Whether the client got its buffers and the end of stream after them.
    Its exit status alone does not say: after the end of stream rtspsrc
    sends PAUSE and TEARDOWN from two threads, and when the server has
    answered TEARDOWN and closed the connection first, the PAUSE fails."""
    before_stop = output.split("Setting pipeline to NULL")[0]
    return status is not None and 'Got EOS from element "pipeline0"' in before_stop \
        and "ERROR:" not in before_stop


def run_client(port, query, sink=DECODED, host="127.0.0.1"):
    """gst-launch's exit status and output; (None, output) when it timed out."""
    try:
        done = subprocess.run(client_command(port, query, sink, host), stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                              text=True, errors="replace", timeout=CLIENT_TIMEOUT)
        return done.returncode, done.stdout
    except subprocess.TimeoutExpired as e:
        return None, e.stdout.decode(errors="replace") if e.stdout else ""


def same_rate(got, wanted):
    # SDP carries the rate in decimals (29.970030): compare it as a number.
    return abs(float(got) - float(Fraction(wanted))) < 1e-4 * float(Fraction(wanted))


def play(port, query, frames, host="127.0.0.1"):
    """rtsp-client.py playing @query until @frames video frames have come."""
    location = f"rtsp://{host}:{port}/stream" + (f"?{query}" if query else "")
    return subprocess.Popen([sys.executable, CLIENT, location, str(frames)],
                            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT, text=True, errors="replace")


def report_of(client, deadline):
    """What rtsp-client.py printed, or a report whose error says why not."""
    try:
        output, _ = client.communicate(timeout=max(0.1, deadline - time.monotonic()))
    except subprocess.TimeoutExpired:
        client.kill()
        output, _ = client.communicate()
        return {"error": f"timed out: {output[-2000:]}"}
    try:
        return json.loads(output.strip().splitlines()[-1])
    except (ValueError, IndexError):
        return {"error": f"exit {client.returncode}: {output[-2000:]}"}


def fetch(port, query, frames, host="127.0.0.1"):
    return report_of(play(port, query, frames, host), time.monotonic() + CLIENT_TIMEOUT)


def key_frames_problem(video, gop):
    """Why the key frames do not follow @gop, or None. In a fixed GOP every
    key frame is the GOP length after the one before; in a dynamic one at
    most that, up to the last frame received."""
    mode, length = gop
    keys, frames = video["key_frames"], video["frames"]
    gaps = [b - a for a, b in zip(keys, keys[1:])]
    if not keys or keys[0] != 0:
        return f"key frames {keys}: the first frame is not one"
    if mode == "fixed" and (len(gaps) < 2 or set(gaps) != {length}):
        return f"key frames {keys}, not every {length}"
    if mode == "dynamic" and max(gaps + [frames - keys[-1]]) > length:
        return f"key frames {keys} of {frames}, more than {length} apart"
    return None


def stream_problem(report, encoding, width, height, fps, profiles, gop, audio):
    """Why @report is not the stream described, or None."""
    video = report.get("video")
    if report.get("error") or not video:
        return f"no stream: {report.get('error')}"
    video["frames"] = report["frames"]
    rate = Fraction(*video["framerate"]) if video.get("framerate") else None
    if (video["encoding"], video.get("width"), video.get("height")) != (encoding, width, height) \
            or rate is None or not same_rate(rate, fps):
        return (f"{video['encoding']} {video.get('width')}x{video.get('height')} at {rate}, "
                f"wanted {encoding} {width}x{height} at {fps}")
    if profiles and video.get("profile") not in profiles:
        return f"profile {video.get('profile')}, wanted {' or '.join(profiles)}"
    if gop and key_frames_problem(video, gop):
        return key_frames_problem(video, gop)
    got_audio = report["audio"] and (report["audio"]["encoding"], report["audio"].get("rate"),
                                     report["audio"].get("channels"))
    if got_audio != (audio and (audio, 8000, 1)):
        return f"audio {got_audio}, wanted {audio and (audio, 8000, 1)}"
    return None


BASELINE = ("baseline", "constrained-baseline")

STREAMS = [
    # query, encoding, width, height, frame rate, profiles, GOP (mode, length), audio
    ("", "JPEG", 640, 480, "30", None, None, None),  # the defaults
    ("resolution=320x240&fps=15", "JPEG", 320, 240, "15", None, None, None),
    ("resolution=CIF&fps=30000/1001", "JPEG", 352, 288, "30000/1001", None, None, None),
    ("videocodec=jpeg&resolution=qcif&fps=25/2", "JPEG", 176, 144, "25/2", None, None, None),
    ("streamprofile=small", "JPEG", 160, 120, "10", None, None, None),
    ("rotation=90&resolution=320x240&fps=20", "JPEG", 320, 240, "20", None, None, None),
    ("rotation=270&mirror=1&compression=50&resolution=96x160", "JPEG", 96, 160, "30", None, None,
     None),
    ("audiocodec=g711&resolution=160x120", "JPEG", 160, 120, "30", None, None, "PCMU"),
    ("videocodec=h264", "H264", 640, 480, "30", ["high"], ("fixed", 30), None),  # its defaults
    ("videocodec=h264&h264profile=baseline&resolution=320x240&fps=15&videozmaxgoplength=10",
     "H264", 320, 240, "15", BASELINE, ("fixed", 10), None),
    ("videocodec=h264&h264profile=MAIN&resolution=CIF&fps=30000/1001&videozmaxgoplength=12"
     "&videozgopmode=fixed&audiocodec=g711", "H264", 352, 288, "30000/1001", ["main"],
     ("fixed", 12), "PCMU"),
    ("videocodec=h264&h264profile=high&resolution=322x242&videozmaxgoplength=8"
     "&videozgopmode=dynamic&videozstrength=off&videozfpsmode=fixed&videoframeskipmode=drop",
     "H264", 322, 242, "30", ["high"], ("dynamic", 8), None),
    ("videocodec=h265&resolution=320x240&fps=20&videozmaxgoplength=10", "H265", 320, 240, "20",
     ["main"], ("fixed", 10), None),
    ("videocodec=h265&h264profile=Main&resolution=QCIF&videozmaxgoplength=6&videozgopmode=dynamic"
     "&videozstrength=OFF&videozfpsmode=Fixed&videoframeskipmode=DROP&audiocodec=g711",
     "H265", 176, 144, "30", ["main"], ("dynamic", 6), "PCMU"),
]


def frames_for(gop):
    # Three key frames of a fixed GOP; a few frames where no GOP is checked.
    return 2 * gop[1] + 1 if gop else 3


def check_streams(port):
    for query, *wanted in STREAMS:
        problem = stream_problem(fetch(port, query, frames_for(wanted[5])), *wanted)
        check(problem is None, f"{query!r}: {problem}")


REFUSALS = [
    # query, the message in the server's log
    ("fps=abc", "non-integer value for numerator in option fps: abc"),
    ("videocodec=vp8", "did not find media type vp8 in supported formats"),
    ("audiocodec=aac", "did not find media type aac in supported formats"),
    ("resolution=VGA", "unknown resolution VGA"),
    ("resolution=644x480",
     "unsupported resolution 644x480: width and height are multiples of 8 from 8 to 2040"),
    ("fps=0", "unsupported frame rate 0/1: above 0 and up to 120"),
    ("camera=1&fps=5", "option camera is not served here"),
    ("fps=%C3%A9", "non-integer value for numerator in option fps: \u00e9"),  # UTF-8 as it is
    # Options of another media type: the library ignores them, the server refuses them.
    ("videocodec=h264&compression=50", "option compression is not served here"),
    ("h264profile=high", "option h264profile is not served here"),
    ("videocodec=h265&rotation=90", "option rotation is not served here"),
    ("videocodec=h264&resolution=321x240",
     "unsupported resolution 321x240: width and height are even numbers from 16 to 4096"),
    ("videocodec=h265&resolution=4098x16",
     "unsupported resolution 4098x16: width and height are even numbers from 16 to 4096"),
    ("videocodec=h264&resolution=QVGA", "unknown resolution QVGA"),
    ("videocodec=h264&fps=121", "unsupported frame rate 121/1: above 0 and up to 120"),
    ("videocodec=h264&videozmaxgoplength=0",
     "value out of range for option videozmaxgoplength: 0"),
    ("videocodec=h265&h264profile=high", "h264profile high is not served here for h265: only main"),
    ("videocodec=h265&h264profile=baseline",
     "h264profile baseline is not served here for h265: only main"),
    ("videocodec=h264&videozstrength=30", "videozstrength 30 is not served here: only off"),
    ("videocodec=h265&videozfpsmode=dynamic", "videozfpsmode dynamic is not served here: only fixed"),
    ("videocodec=h264&videoframeskipmode=Empty",
     "videoframeskipmode Empty is not served here: only drop"),
    ("fps=a%0Ab", "non-integer value for numerator in option fps: a\\nb"),  # escaped
    ("fps=%C2%85", "non-integer value for numerator in option fps: \\u0085"),  # a C1 control
    ("fps=%E2%80%AE", "non-integer value for numerator in option fps: \\u202e"),  # reorders text
]


def check_refusal(port, query, message, log_path):
    status, output = run_client(port, query)
    check(status not in (0, None) and "Bad Request (400)" in output and not CAPS.search(output),
          f"{query!r}: not refused with 400 (exit {status}):\n{output[-2000:]}")
    line = f"rtsp-server: 127.0.0.1: {query}: {message}"
    check(line in log_lines(log_path), f"{query!r}: no log line {line!r}")


TCP_TRANSPORT = "Transport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n"

ONE_CONNECTION = [
    # the requests on one connection: method, what follows /stream, status, the SDP's frame rate
    [("SETUP", "/stream=0?fps=xyz", 400, None)],  # SETUP without DESCRIBE, refused
    [("SETUP", "/stream=0?fps=12", 200, None)],  # and served
    [("DESCRIBE", "?fps=15", 200, "15"),
     ("DESCRIBE", "?fps=10", 400, None),  # the connection holds the first stream
     ("DESCRIBE", "?fps=15/1&resolution=640x480", 200, "15"),  # the same stream
     ("SETUP", "/stream=0?fps=10", 400, None),  # another stream than its media
     ("SETUP", "/stream=0?fps=15", 200, None),  # the SETUP took the media
     ("DESCRIBE", "?fps=10", 200, "10")],
    [("DESCRIBE", "?videocodec=h264&fps=5", 200, "5"),
     ("SETUP", "/stream=0", 200, None)],  # without a query, as rtspsrc sends it
    # Described at once: below 5 fps the H.265 encoder waits for no
    # look-ahead, which took some 18 s at one frame a second.
    [("DESCRIBE", "?videocodec=h265&fps=1&resolution=160x120", 200, "1")],
]


def check_one_connection(port, log_path):
    base = f"rtsp://127.0.0.1:{port}/stream"
    for steps in ONE_CONNECTION:
        with socket.create_connection(("127.0.0.1", port), timeout=CLIENT_TIMEOUT) as s:
            for method, target, status, rate in steps:
                got, _, body = exchange(s, method, base + target,
                                     TCP_TRANSPORT if method == "SETUP" else "")
                rates = re.findall(r"a=framerate:([\d.]+)", body)
                check(got == status and (not rate or (len(rates) == 1 and same_rate(rates[0], rate))),
                      f"{method} {target} on a connection that began with {steps[0][:2]}: "
                      f"{got}, frame rates {rates}")
    lines = log_lines(log_path)
    for query, message in [("fps=10", "this connection described another stream, which is kept"
                            " for its SETUP: ask for this one on a new connection"),
                           ("fps=10", "the SETUP asks for another stream than its media"),
                           ("fps=xyz", "non-integer value for numerator in option fps: xyz")]:
        line = f"rtsp-server: 127.0.0.1: {query}: {message}"
        check(line in lines, f"no log line {line!r}")


def check_session_owner(port, log_path):
    """Without --users too, a session is the connection's that set it up;
    a connection that named another's session, refused, is held to the
    request deadline as one without a session is."""
    base = f"rtsp://127.0.0.1:{port}/stream"
    with socket.create_connection(("127.0.0.1", port), timeout=CLIENT_TIMEOUT) as owner, \
            socket.create_connection(("127.0.0.1", port), timeout=CLIENT_TIMEOUT) as idle:
        exchange(owner, "DESCRIBE", base + "?resolution=160x120&fps=10")
        status, head, _ = exchange(owner, "SETUP", base + "/stream=0", TCP_TRANSPORT)
        session = re.search(r"\r\nSession: ([^;\r]+)", head)
        if not check(status == 200 and session, f"SETUP: {status} {head!r}"):
            return
        started = time.monotonic()
        status, _, _ = exchange(idle, "OPTIONS", base, f"Session: {session[1]}\r\n")
        check_foreign_session(port, owner, base, base + "/stream=0", session[1], log_path)
        idle.settimeout(max(0.1, started + REQUEST_SECONDS + 3 - time.monotonic()))
        try:
            closed = idle.recv(1) == b""
        except TimeoutError:
            closed = False
        line = (f"rtsp-server: 127.0.0.1:{idle.getsockname()[1]}: no request in {REQUEST_SECONDS} s:"
                " connection closed")
        check(status == 454 and closed and wait_for_line(log_path, line, 2),
              f"a connection that named another's session: {status},"
              f" {'closed' if closed else 'open'} {time.monotonic() - started:.1f} s after")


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
    """16 clients at once, each with its own codec, size and rate."""
    codecs = [("jpeg", "JPEG"), ("h264", "H264"), ("h265", "H265")]
    wanted = [(*codecs[i % 3], 80 + 16 * i, 64 + 8 * i, f"{5 + i}") for i in range(15)] \
        + [("h264", "H264", 200, 120, "30000/1001")]
    clients = [play(port, f"videocodec={codec}&resolution={width}x{height}&fps={fps}", 3)
               for codec, _, width, height, fps in wanted]
    deadline = time.monotonic() + CLIENT_TIMEOUT
    for client, (_, encoding, width, height, fps) in zip(clients, wanted):
        problem = stream_problem(report_of(client, deadline), encoding, width, height, fps,
                                 None, None, None)
        check(problem is None, f"client of {encoding} {width}x{height} at {fps}: {problem}")


SHARING = [
    # two requests, played at once; whether they share one media
    ("fps=30&resolution=320x240", "resolution=320x240&fps=30/1", True),
    ("videocodec=h264&h264profile=HIGH", "videocodec=h264&resolution=640x480&h264profile=high", True),
    ("videocodec=h265&audiocodec=g711", "audiocodec=g711&videocodec=h265&fps=30", True),
    ("resolution=320x240&fps=30", "resolution=320x240&fps=15", False),
    ("videocodec=h264&audiocodec=g711", "videocodec=h264", False),
    ("videocodec=h264&videozgopmode=fixed", "videocodec=h264&videozgopmode=dynamic", False),
]


def check_sharing(port):
    """Clients of one media receive the RTP of one payloader: the same SSRC."""
    for first, second, shared in SHARING:
        clients = [play(port, first, 5), play(port, second, 5)]
        deadline = time.monotonic() + CLIENT_TIMEOUT
        reports = [report_of(client, deadline) for client in clients]
        if not check(all(r.get("video") for r in reports),
                     f"{first!r} and {second!r}: {[r.get('error') for r in reports]}"):
            continue
        same = reports[0]["video"]["ssrc"] == reports[1]["video"]["ssrc"]
        check(same == shared, f"{first!r} and {second!r}: " + ("one media" if same else "two media"))


def check_ipv6(tmp):
    """--address ::1 and :: serve IPv6 clients, and :: IPv4 ones too;
    :: reaches beyond loopback, which takes --open without --users."""
    try:
        socket.socket(socket.AF_INET6).bind(("::1", 0))
    except OSError:
        print("no IPv6 loopback: IPv6 not checked")
        return
    for address, hosts in [("::1", ["[::1]"]), ("::", ["[::1]", "127.0.0.1"])]:
        log_path = os.path.join(tmp, "server-ipv6.log")
        opened = ["--open"] if address == "::" else []
        server, port = start_server(SERVING + ["--address", address] + opened, log_path,
                                    f"rtsp://[{address}]:{{port}}/stream", SERVER_ENV)
        try:
            if not check(port, f"--address {address}: the server did not say its port"):
                continue
            for host in hosts:
                problem = stream_problem(fetch(port, "videocodec=h264&resolution=160x120", 3, host),
                                         "H264", 160, 120, "30", None, None, None)
                check(problem is None, f"--address {address}, client of {host}: {problem}")
            run_client(port, "fps=abc", host="[::1]")
        finally:
            stop_server(server)
        line = "rtsp-server: ::1: fps=abc: non-integer value for numerator in option fps: abc"
        check(line in log_lines(log_path), f"--address {address}: no log line {line!r}")


def check_stalled_senders(port, log_path):
    """As many endless senders as the server's pool has threads are closed
    within seconds for the rate they send at, and as many that send a byte
    a second after the request deadline; a good client that comes meanwhile
    is served by then, and a quiet client with a session is not closed."""
    threads = len(os.sched_getaffinity(0))  # g_get_num_processors, the server's pool
    closed_after = [None] * (2 * threads)
    lines_before = len(log_lines(log_path))
    started = time.monotonic()
    stop_by = started + REQUEST_SECONDS + 10

    def send(i, endless):
        """Sends until the server closes the connection, which its FIN tells."""
        with socket.create_connection(("127.0.0.1", port), timeout=CLIENT_TIMEOUT) as s:
            s.sendall(f"OPTIONS rtsp://127.0.0.1:{port}/stream RTSP/1.0\r\nCSeq: 1\r\nX: ".encode())
            s.setblocking(False)
            try:
                while time.monotonic() < stop_by:
                    readable, writable, _ = select.select([s], [s] if endless else [], [],
                                                          0.1 if endless else 1)
                    if readable and not s.recv(4096):
                        break
                    try:
                        if writable or not endless:
                            s.send(b"a" * 65536 if endless else b"a")
                    except BlockingIOError:
                        pass
                else:
                    return
            except OSError:
                pass
            closed_after[i] = time.monotonic() - started

    quiet = socket.create_connection(("127.0.0.1", port), timeout=CLIENT_TIMEOUT)
    base = f"rtsp://127.0.0.1:{port}/stream"
    exchange(quiet, "DESCRIBE", base + "?fps=5")
    session = re.search(r"Session: ([^;\r]+)", exchange(quiet, "SETUP", base + "/stream=0",
                                                       TCP_TRANSPORT)[1])
    senders = [threading.Thread(target=send, args=(i, i < threads)) for i in range(2 * threads)]
    for sender in senders:
        sender.start()
    time.sleep(1)
    report = fetch(port, "videocodec=h264&resolution=160x120", 3)
    served_after = time.monotonic() - started
    for sender in senders:
        sender.join()
    check(report.get("video") and served_after < REQUEST_SECONDS + 5,
          f"a good client among stalled senders: {report.get('error')} after {served_after:.1f} s")
    check(all(t and t < 5 for t in closed_after[:threads]),
          f"endless senders closed after {closed_after[:threads]} s")
    check(all(t and REQUEST_SECONDS - 1 < t < REQUEST_SECONDS + 5 for t in closed_after[threads:]),
          f"slow senders closed after {closed_after[threads:]} s")
    if check(session, "the quiet client got no session"):
        status, _, _ = exchange(quiet, "GET_PARAMETER", base, f"Session: {session[1]}\r\n")
        check(status == 200, f"the quiet client with a session: {status}")
    quiet.close()
    lines = [line for line in log_lines(log_path)[lines_before:]
             if re.fullmatch(rf"rtsp-server: 127\.0\.0\.1:\d+: no request in {REQUEST_SECONDS} s: "
                             "connection closed", line)]
    check(len(lines) == threads, f"{len(lines)} log lines of slow senders closed")
    lines = [line for line in log_lines(log_path)
             if re.fullmatch(r"rtsp-server: 127\.0\.0\.1:\d+: sent \d+ bytes a second, more than "
                             r"65536: connection closed", line)]
    check(len(lines) == threads, f"{len(lines)} log lines of endless senders closed")


BAD_PROFILES_FILES = [
    # the file, what its error says after the file's name
    # A value that the key file cannot read refuses the file whole, naming
    # the profile, as url-option-parse does.
    ("[profiles]\nbad=fps=1\\x2\nsmall=resolution=160x120\n", "profile bad: "),
    # The file's own bytes in the error are escaped as the log escapes a query.
    ("[profiles]\n\x1b[31m\x07\n", "Key file contains line \u201c\\x1b[31m\\x07\u201d"),
]


# An --address that is not an IP address is refused before the server
# starts, as the HTTP server refuses it, rather than looked up.
BAD_ADDRESSES = ["bogus", "localhost", "127.0.0.1:8554", "999.1.1.1"]


def refused_at_start(args, start, what):
    """The server, started with @args, exits with status 2 and a message
    that starts with @start, without a warning or a raw control byte."""
    try:
        done = subprocess.run([SERVER, "--port", "0"] + args, env=SERVER_ENV,
                              stdin=subprocess.DEVNULL, capture_output=True, text=True,
                              timeout=10)
        status, err = done.returncode, done.stderr
    except subprocess.TimeoutExpired:
        status, err = None, "still serving after 10 s"
    check(status == 2 and err.startswith(start)
          and "CRITICAL" not in err and "WARNING" not in err
          and not re.search("[\x00-\x09\x0b-\x1f\x7f]", err),
          f"{what}: exit {status}, {err!r}")


def check_bad_command_lines(tmp):
    path = os.path.join(tmp, "bad-profiles.ini")
    for content, message in BAD_PROFILES_FILES:
        with open(path, "w") as f:
            f.write(content)
        refused_at_start(["--profiles", path], f"rtsp-server: {path}: {message}",
                         "a bad profiles file")
    for address in BAD_ADDRESSES:
        refused_at_start(["--address", address],
                         f"rtsp-server: --address {address} is not an IP address\n",
                         f"--address {address}")


def main():
    # meson's timeout ends the test with SIGTERM: stop the server then too.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit("terminated"))
    with tempfile.TemporaryDirectory() as tmp:
        check_bad_command_lines(tmp)
        profiles = os.path.join(tmp, "profiles.ini")
        with open(profiles, "w") as f:
            f.write("[profiles]\nsmall=resolution=160x120&fps=10\n")
        log_path = os.path.join(tmp, "server.log")
        server, port = start_server(SERVING + ["--address", "127.0.0.1", "--profiles", profiles],
                                    log_path, URL, SERVER_ENV)
        try:
            if check(port, "the server did not say its port"):
                check_streams(port)
                for query, message in REFUSALS:
                    check_refusal(port, query, message, log_path)
                check_one_connection(port, log_path)
                check_session_owner(port, log_path)
                check_raw_bytes_escaped(port, log_path)
                check_orientations(port, tmp)
                check_quality(port, tmp)
                check_clients_at_once(port)
                check_sharing(port)
                check_stalled_senders(port, log_path)
        finally:
            stop_server(server)
        check_ipv6(tmp)
        text = "\n".join(log_lines(log_path))
        print("server log:\n" + text)
        check("CRITICAL" not in text and "WARNING" not in text, "warnings in the server log")
    print(f"{len(failures)} checks failed" if failures else "all checks passed")
    return 1 if failures else 0


sys.exit(main())
