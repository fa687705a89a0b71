"""What the example servers' tests share: a check that counts what failed,
starting and stopping a server as its user would, reading its log, one
RTSP request on a raw connection, and a session played over TCP while
another connection names it."""
import itertools, re, resource, signal, socket, subprocess, time

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print(f"FAIL: {what}", flush=True)
    return condition


def start_server(command, log_path, url, env=None, descriptors=None):
    """@command, given --port 0, with its output written to the file
    @log_path, under a soft and hard limit of @descriptors open files when
    given; (the process, its port), the port None when the first line does
    not say "NAME: serving @url" within 20 s. The kernel picks a free
    port, which @url names as {port}; NAME is the program's."""
    name = command[0].rsplit("/", 1)[-1]
    before, after = url.split("{port}")
    first = re.compile(re.escape(f"{name}: serving {before}") + r"(\d+)" + re.escape(after) + "\n")

    def limit():
        if descriptors:
            resource.setrlimit(resource.RLIMIT_NOFILE, (descriptors, descriptors))
    with open(log_path, "w") as log:
        server = subprocess.Popen(command, env=env, stdin=subprocess.DEVNULL, stdout=log,
                                  stderr=log, preexec_fn=limit)
    deadline = time.monotonic() + 20
    while time.monotonic() < deadline and server.poll() is None:
        with open(log_path, encoding="utf-8", errors="replace") as f:
            match = first.fullmatch(f.readline())
        if match:
            return server, int(match[1])
        time.sleep(0.05)
    return server, None


def stop_server(server):
    """SIGTERM, once (a check may have stopped the server before the end),
    and the server exits with status 0."""
    if server.returncode is not None:
        return
    server.send_signal(signal.SIGTERM)
    try:
        status = server.wait(timeout=10)
    except subprocess.TimeoutExpired:
        server.kill()
        status = server.wait()
    check(status == 0, f"the server exited with {status} on SIGTERM")


def log_lines(log_path):
    """The lines of the log at @log_path so far, a byte that is not UTF-8
    read as U+FFFD."""
    with open(log_path, encoding="utf-8", errors="replace") as log:
        return log.read().splitlines()


def wait_for_line(log_path, line, timeout):
    """Whether the log at @log_path has the whole @line within @timeout seconds."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if line in log_lines(log_path):
            return True
        time.sleep(0.05)
    return False


# One sequence of CSeq numbers for every request that exchange() sends.
_cseq = itertools.count(1)


def exchange(s, method, target, headers="", body=b""):
    """Sends one RTSP request on the socket @s, @headers being whole header
    lines and @body its body; the answer's status code, head and body
    (None, "" and "" when the server closed the connection, or it failed,
    before the head ended)."""
    s.sendall(f"{method} {target} RTSP/1.0\r\nCSeq: {next(_cseq)}\r\n{headers}\r\n".encode()
              + body)
    data = b""
    while b"\r\n\r\n" not in data:
        more = _receive(s)
        if not more:
            return None, "", ""
        data += more
    head, body = data.split(b"\r\n\r\n", 1)
    length = re.search(rb"\r\nContent-Length: (\d+)", head)
    while length and len(body) < int(length[1]):
        more = _receive(s)
        if not more:  # closed before the whole body came
            break
        body += more
    return int(head.split()[1]), head.decode(errors="replace"), body.decode(errors="replace")


def _receive(s):
    try:
        return s.recv(65536)
    except OSError:
        return b""


def interleaved(s, seconds):
    """What comes on @s, an RTSP connection whose session plays over TCP,
    within @seconds, read from the start of a message: the count of
    interleaved frames ($, channel, length, data) and the status codes of
    the answers among them, in order; None ends the codes when the server
    closed the connection."""
    deadline = time.monotonic() + seconds
    data, frames, codes = b"", 0, []
    while time.monotonic() < deadline:
        s.settimeout(deadline - time.monotonic())
        try:
            more = s.recv(65536)
        except TimeoutError:
            break
        except OSError:
            more = b""
        if not more:
            codes.append(None)
            break
        data += more
        while True:
            if data[:1] == b"$" and len(data) >= 4 and len(data) >= 4 + int.from_bytes(data[2:4], "big"):
                frames += 1
                data = data[4 + int.from_bytes(data[2:4], "big"):]
            elif data[:1] not in (b"", b"$") and b"\r\n\r\n" in data:
                head, data = data.split(b"\r\n\r\n", 1)
                codes.append(int(head.split()[1]))
            else:
                break
    return frames, codes


# What another connection sends with a session that is not its own: each
# request that may name a session (SETUP of the track, with a transport of
# its own), and an answer, as a client answers a request of the server.
FOREIGN_REQUESTS = ["OPTIONS", "DESCRIBE", "SETUP", "PLAY", "PAUSE", "GET_PARAMETER",
                    "SET_PARAMETER", "TEARDOWN"]


def check_foreign_session(port, owner, url, track, session, log_path, headers=""):
    """@owner, the connection that set @session up over TCP, plays it (its
    PLAY with @headers) and its frames come; another connection names
    @session in each of FOREIGN_REQUESTS, each refused with 454 and a log
    line, and closes, and then one more in an answer; after each close,
    @owner's frames still come, and its GET_PARAMETER gets 200."""
    owner.sendall(f"PLAY {url} RTSP/1.0\r\nCSeq: {next(_cseq)}\r\nSession: {session}\r\n"
                  f"{headers}\r\n".encode())
    frames, codes = interleaved(owner, 1.5)
    if not check(frames > 0 and codes == [200], f"PLAY of its own session: answers {codes},"
                 f" {frames} frames"):
        return
    for named_in in ("requests", "an answer"):
        with socket.create_connection(("127.0.0.1", port), timeout=20) as other:
            if named_in == "requests":
                for method in FOREIGN_REQUESTS:
                    setup = method == "SETUP"
                    transport = "Transport: RTP/AVP/TCP;unicast;interleaved=2-3\r\n" if setup else ""
                    status, head, _ = exchange(other, method, track if setup else url,
                                               f"Session: {session}\r\n{transport}")
                    check(status == 454,
                          f"{method} of another connection's session: {status} {head!r}")
            else:
                other.sendall(f"RTSP/1.0 200 OK\r\nCSeq: 1\r\nSession: {session}\r\n\r\n".encode())
            peer = f"127.0.0.1:{other.getsockname()[1]}"
            line = f"rtsp-server: {peer}: refused: a session that another connection set up"
            check(wait_for_line(log_path, line, 5), f"no log line {line!r}")
        # The library would end the media of the session as that connection
        # closes: a second for it to.
        interleaved(owner, 1)
        frames, codes = interleaved(owner, 1.5)
        check(frames > 0, f"the session's own connection: no frames after another connection that"
              f" named its session in {named_in} closed (answers {codes})")
    owner.sendall(f"GET_PARAMETER {url} RTSP/1.0\r\nCSeq: {next(_cseq)}\r\n"
                  f"Session: {session}\r\n\r\n".encode())
    frames, codes = interleaved(owner, 1)
    check(codes == [200] and frames > 0,
          f"GET_PARAMETER of its own session: answers {codes}, {frames} frames")
