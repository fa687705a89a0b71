"""What the example servers' tests share: a check that counts what failed,
starting and stopping a server as its user would, reading its log, and
one RTSP request on a raw connection."""
import itertools, re, resource, signal, subprocess, time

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
