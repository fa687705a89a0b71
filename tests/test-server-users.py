#!/usr/bin/env python3
"""Who may watch the example servers, with clients no one here wrote.

Usage: test-server-users.py SERVER...  (build/examples/rtsp-server, http-server)

At start, each server refuses an address beyond loopback without --users
or --open, --users with --open, and a users file that is not one realm of
NAME:REALM:HA1 lines, with exit status 2 and a line that says why; it
serves 0.0.0.0 with either. Then each serves loopback with a users file
that the test writes (HA1 = md5("NAME:REALM:PASSWORD")):

- the RTSP server: a raw client's DESCRIBE without credentials gets 401
  with a Digest challenge, with a right answer 200, with a wrong password,
  an unknown user or a nonce that the server did not give this connection
  401, another connection's nonce too while that one is open, whichever
  sends it first, and it stays good on its own; ffmpeg with rtsp://NAME:PASSWORD@ plays, with a wrong password or
  none it is refused, over TCP and through the RTSP-over-HTTP tunnel; a
  raw tunnel client (a GET and a POST with one x-sessioncookie) is asked
  for credentials in the tunnel as on a plain connection; a session that
  one connection set up with credentials is refused to another without,
  and plays on after that one closes, ffmpeg's too;
- the HTTP server: curl --digest gets /options and /jpg with the right
  password and 401 otherwise; a request without credentials gets 401 with
  a challenge and Connection: close, one for another Host 421 without a
  challenge; curl's request sent again, or with a nonce never given, gets
  401 with a stale challenge, and its nonce with the next count is
  served; headless Chromium, given the credentials, shows the page, its
  form built from /options (also with the credentials in the page's
  address) and its stream, and without them or with a wrong password no page; once the
  server has forgotten its nonce, it shows them again unasked.

Each refusal is one log line with the user's name, escaped, and the log
holds no password, HA1 or Digest response.
"""
import base64, hashlib, http.client, os, re, shutil, socket, subprocess, sys, tempfile, time

from server_checks import (check, check_foreign_session, exchange, failures, log_lines,
                           start_server, stop_server, wait_for_line)

SERVERS = {os.path.basename(path): path for path in sys.argv[1:]}
CLIENT_TIMEOUT = 20
REALM = "camera"
USERS = {"alice": "secret", "bob": "hunter2"}
WRONG = "not-the-password"
MAX_NONCES = 1024  # http-users.h's: the nonces that the HTTP server keeps
# Every client here comes from 127.0.0.1, and the checks read its lines:
# they are not bounded (the bound is tests/test-server-shares.py's).
UNBOUNDED_LOG = ["--max-log-lines", "1000000"]
# Every client here is of 127.0.0.1, and a connection's share comes back
# when the library has let its client go, which a loaded machine delays:
# the RTSP server's shares of one address are its totals.
RTSP_WHOLE_SHARE = ["--max-connections-per-address", "200", "--max-sessions-per-address", "100",
                    "--max-streams-per-address", "32", "--max-memory-mb-per-address", "4096",
                    "--max-pixels-per-second-per-address", "2000000000"]

# The clients here talk to loopback alone, never through a proxy.
for name in ("http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"):
    os.environ.pop(name, None)
os.environ["NO_PROXY"] = os.environ["no_proxy"] = "*"


def ha1(user, realm, password):
    return hashlib.md5(f"{user}:{realm}:{password}".encode()).hexdigest()


def write_users(path):
    with open(path, "w") as f:
        for user, password in USERS.items():
            f.write(f"{user}:{REALM}:{ha1(user, REALM, password)}\n")


HA1 = ha1("alice", REALM, "secret")
# (the file's text, what the server says of it after "NAME: FILE: ")
BAD_FILES = [
    (f"alice:{REALM}:{HA1}\nbob:{REALM}\n", "line 2: not NAME:REALM:HA1, as htdigest writes it"),
    (f"alice::{HA1}\n", "line 1: not NAME:REALM:HA1, as htdigest writes it"),
    (f"alice:{REALM}:{HA1.upper()}\n", "line 1: the HA1 is not 32 lowercase hexadecimal digits"),
    (f"alice:{REALM}:{HA1[:31]}\n", "line 1: the HA1 is not 32 lowercase hexadecimal digits"),
    (f"alice:{REALM}:{HA1}\r\n", "line 1: the HA1 is not 32 lowercase hexadecimal digits"),
    (f"alice:{REALM}:{HA1}\nbob:other:{HA1}\n",
     f"line 2: realm other, where the lines before name {REALM}: one realm a file"),
    (f"alice:{REALM}:{HA1}\n\nalice:{REALM}:{HA1}\n", "line 3: user alice again"),
    (f'al"ice:{REALM}:{HA1}\n', "line 1: a name or realm with a quote, a backslash or a control byte"),
    (f"\x1b[31m:{REALM}:{HA1}\n",
     "line 1: a name or realm with a quote, a backslash or a control byte"),
    (f"bob:\x1b[31m:{HA1}\nalice:{REALM}:{HA1}\n",
     "line 1: a name or realm with a quote, a backslash or a control byte"),
    (f"bob:{REALM}:{HA1}\nalice:other\u2028:{HA1}\n",
     r"line 2: realm other\u2028, where the lines before name camera: one realm a file"),
    ("\n", "no users"),
]
BEYOND = ("--address {address} reaches beyond this machine: give --users FILE to say who may"
          " watch, or --open to let anyone who reaches it watch")


def run(server, args):
    try:
        done = subprocess.run([server, "--port", "0"] + args, stdin=subprocess.DEVNULL,
                              capture_output=True, timeout=20, env=dict(os.environ, LC_ALL="C"))
        return done.returncode, done.stderr.decode("utf-8", "replace")
    except subprocess.TimeoutExpired:
        return None, "still serving after 20 s"


def serving_url(name, address):
    host = f"[{address}]" if ":" in address else address
    return f"rtsp://{host}:{{port}}/stream" if name == "rtsp-server" else f"http://{host}:{{port}}/"


def check_start(name, server, tmp):
    """Refusals at start, and the starts beyond loopback that are allowed."""
    users, bad = os.path.join(tmp, "users.htdigest"), os.path.join(tmp, "bad.htdigest")
    refusals = [(["--address", address], BEYOND.format(address=address))
                for address in ("0.0.0.0", "::", "192.0.2.1")]
    refusals.append((["--users", users, "--open"],
                     "--users and --open exclude each other: --users says who may watch,"
                     " --open lets anyone"))
    refusals.append((["--users", bad + ".absent"], re.escape(bad) + r"\.absent: .*"))
    for args, said in refusals:
        status, err = run(server, args)
        said = said if args[0] == "--users" and args[1].endswith(".absent") else re.escape(said)
        check(status == 2 and re.fullmatch(re.escape(name) + ": " + said + "\n", err),
              f"{name} {args}: exit {status}, {err!r}")
    for text, said in BAD_FILES:
        with open(bad, "w") as f:
            f.write(text)
        status, err = run(server, ["--users", bad])
        check(status == 2 and err == f"{name}: {bad}: {said}\n", f"{name} --users with {text!r}: "
              f"exit {status}, {err!r}")
    # Loopback without either, and beyond it with either.
    for args, address in [([], "127.0.0.2"), (["--users", users], "0.0.0.0"),
                          (["--open"], "0.0.0.0")]:
        log_path = os.path.join(tmp, f"{name}-start.log")
        started, port = start_server([server, "--port", "0", "--address", address] + args,
                                     log_path, serving_url(name, address))
        try:
            check(port, f"{name} --address {address} {args}: did not serve: "
                  f"{log_lines(log_path)[:3]}")
        finally:
            stop_server(started)


def digest_header(method, uri, realm, nonce, user, password):
    response = hashlib.md5(f"{ha1(user, realm, password)}:{nonce}:"
                           f"{hashlib.md5(f'{method}:{uri}'.encode()).hexdigest()}".encode())
    return (f'Authorization: Digest username="{user}", realm="{realm}", nonce="{nonce}",'
            f' uri="{uri}", response="{response.hexdigest()}"\r\n')


CHALLENGE = re.compile(r'\r\nWWW-Authenticate: Digest realm="([^"]*)", nonce="([^"]+)"')


def check_rtsp_raw(port, log_path):
    """DESCRIBE on a raw connection, with each kind of credentials."""
    url = f"rtsp://127.0.0.1:{port}/stream"
    with socket.create_connection(("127.0.0.1", port), timeout=CLIENT_TIMEOUT) as s:
        status, head, _ = exchange(s, "DESCRIBE", url)
        challenge = CHALLENGE.search(head)
        if not check(status == 401 and challenge and challenge[1] == REALM,
                     f"DESCRIBE without credentials: {status} {head!r}"):
            return None
        nonce = challenge[2]
        peer = f"127.0.0.1:{s.getsockname()[1]}"
        check(wait_for_line(log_path, f"rtsp-server: {peer}: no credentials", 5),
              "DESCRIBE without credentials: no log line")
        # (what, user, password, nonce, status, the log line after the peer or None)
        cases = [
            ("a wrong password", "alice", WRONG, nonce, 401, "credentials of user alice refused"),
            ("an unknown user", "carol", "secret", nonce, 401, "credentials of user carol refused"),
            ("a name with control bytes", "ev\x1b[31mil", "x", nonce, 401,
             r"credentials of user ev\x1b[31mil refused"),
            ("a nonce never given", "alice", "secret", "0123456789abcdef", 401,
             "credentials of user alice refused"),
            ("the right password", "alice", "secret", nonce, 200, None),
            ("bob's password", "bob", "hunter2", nonce, 200, None),
        ]
        for what, user, password, sent_nonce, wanted, line in cases:
            status, head, body = exchange(s, "DESCRIBE", url, digest_header(
                "DESCRIBE", url, REALM, sent_nonce, user, password))
            check(status == wanted and (wanted != 200 or "m=video" in body),
                  f"DESCRIBE with {what}: {status} {head!r}")
            if line:
                check(wait_for_line(log_path, f"rtsp-server: {peer}: {line}", 5),
                      f"DESCRIBE with {what}: no log line {line!r}")
        # Each answer's access line, written before it is sent, names the
        # user whose credentials were accepted; "-" when none were.
        got = access_users(log_path, peer)
        check(got == [("DESCRIBE", "-", "401")] * 5 + [("DESCRIBE", "alice", "200"),
                                                       ("DESCRIBE", "bob", "200")],
              f"the users of the access lines of {peer}: {got}")
    # The nonce belongs to the connection it was given on.
    with socket.create_connection(("127.0.0.1", port), timeout=CLIENT_TIMEOUT) as s:
        status, head, _ = exchange(s, "DESCRIBE", url, digest_header(
            "DESCRIBE", url, REALM, nonce, "alice", "secret"))
        check(status == 401, f"DESCRIBE with another connection's nonce: {status} {head!r}")
    return nonce


def check_rtsp_nonce_connections(port, log_path):
    """A nonce holds for the connection it was given on alone, whichever
    connection sends it first: another connection of the same address
    that sends it gets 401 with a challenge of its own, and the nonce
    stays good where it was given."""
    url = f"rtsp://127.0.0.1:{port}/stream"
    # (what, the connections in the order they send the nonce, their wanted statuses)
    orders = [("used on B first", "BA", [401, 200]),
              ("used on A, then on B, then on A", "ABA", [200, 401, 200])]
    for what, order, wanted in orders:
        with socket.create_connection(("127.0.0.1", port), timeout=CLIENT_TIMEOUT) as a, \
                socket.create_connection(("127.0.0.1", port), timeout=CLIENT_TIMEOUT) as b:
            _, head, _ = exchange(a, "DESCRIBE", url)
            nonce = CHALLENGE.search(head)[2]
            got = []
            for name in order:
                status, head, _ = exchange(a if name == "A" else b, "DESCRIBE", url, digest_header(
                    "DESCRIBE", url, REALM, nonce, "alice", "secret"))
                got.append(status)
                challenge = CHALLENGE.search(head)
                if status == 401:
                    check(challenge and challenge[2] != nonce,
                          f"A's nonce {what}: the 401 on {name} gives no new nonce: {head!r}")
            check(got == wanted, f"A's nonce {what} ({order}): {got}, wanted {wanted}")
            check(wait_for_line(log_path, f"rtsp-server: 127.0.0.1:{b.getsockname()[1]}:"
                                " credentials of user alice refused", 5),
                  f"A's nonce {what}: no log line of B's refusal")


def access_users(log_path, peer):
    """The method, user and status of each access line of @peer."""
    lines = (re.fullmatch(rf'rtsp-server: {re.escape(peer)} - (\S+) \[[^]]+\] "(\S+) \S+ RTSP/1\.0"'
                          r" (\d+) \d+", line) for line in log_lines(log_path))
    return [(line[2], line[1], line[3]) for line in lines if line]


def check_rtsp_session_owner(port, log_path):
    """A session is the connection's that set it up: another connection's
    requests that name it, without credentials, get 454 and a log line,
    and its close leaves the session playing on its own connection."""
    url = f"rtsp://127.0.0.1:{port}/stream"
    with socket.create_connection(("127.0.0.1", port), timeout=CLIENT_TIMEOUT) as owner:
        _, head, _ = exchange(owner, "DESCRIBE", url)
        nonce = CHALLENGE.search(head)[2]
        status, head, body = exchange(owner, "DESCRIBE", url, digest_header(
            "DESCRIBE", url, REALM, nonce, "alice", "secret"))
        control = re.search(r"a=control:(\S+)", body[body.index("m=video"):])[1]
        track = control if control.startswith("rtsp:") else f"{url}/{control}"
        status, head, _ = exchange(owner, "SETUP", track, digest_header(
            "SETUP", track, REALM, nonce, "alice", "secret")
            + "Transport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n")
        session = re.search(r"\r\nSession: ([^;\r]+)", head)
        if not check(status == 200 and session, f"SETUP with credentials: {status} {head!r}"):
            return
        with socket.create_connection(("127.0.0.1", port), timeout=CLIENT_TIMEOUT) as other:
            peer = f"127.0.0.1:{other.getsockname()[1]}"
            for method in ["PLAY", "TEARDOWN"]:
                status, head, _ = exchange(other, method, url, f"Session: {session[1]}\r\n")
                check(status == 454, f"{method} of another connection's session: {status} {head!r}")
        check_foreign_session(port, owner, url, track, session[1], log_path, digest_header(
            "PLAY", url, REALM, nonce, "alice", "secret"))
        # The PLAY and GET_PARAMETER, which the library authenticates not,
        # are of the user whose SETUP made their session; the other
        # connection's are of none.
        owner_peer = f"127.0.0.1:{owner.getsockname()[1]}"
        got = access_users(log_path, owner_peer) + access_users(log_path, peer)
        check(got == [("DESCRIBE", "-", "401"), ("DESCRIBE", "alice", "200"), ("SETUP", "alice", "200"),
                      ("PLAY", "alice", "200"), ("GET_PARAMETER", "alice", "200"),
                      ("PLAY", "-", "454"), ("TEARDOWN", "-", "454")],
              f"the users of the access lines of a session's owner and another connection: {got}")


def check_rtsp_tunnel(port):
    """The RTSP-over-HTTP tunnel: the GET that carries the answers and the
    POST that carries the requests open without credentials, as OPTIONS
    does, and each request in it is checked as on a plain connection."""
    url = f"rtsp://127.0.0.1:{port}/stream"
    cookie = "tunnel-of-the-users-test"
    answers = socket.create_connection(("127.0.0.1", port), timeout=CLIENT_TIMEOUT)
    requests = socket.create_connection(("127.0.0.1", port), timeout=CLIENT_TIMEOUT)
    try:
        answers.sendall(f"GET /stream HTTP/1.0\r\nx-sessioncookie: {cookie}\r\n"
                        "Accept: application/x-rtsp-tunnelled\r\n\r\n".encode())
        head = b""
        while b"\r\n\r\n" not in head:
            more = answers.recv(4096)
            if not more:
                break
            head += more
        if not check(head.startswith(b"HTTP/1.0 200 "), f"the tunnel's GET: {head!r}"):
            return
        requests.sendall(f"POST /stream HTTP/1.0\r\nx-sessioncookie: {cookie}\r\n"
                         "Content-Type: application/x-rtsp-tunnelled\r\n"
                         "Content-Length: 32767\r\n\r\n".encode())
        buffered = head.split(b"\r\n\r\n", 1)[1]

        def tunnelled(cseq, headers=""):
            nonlocal buffered
            requests.sendall(base64.b64encode(
                f"DESCRIBE {url} RTSP/1.0\r\nCSeq: {cseq}\r\n{headers}\r\n".encode()))
            while b"\r\n\r\n" not in buffered:
                more = answers.recv(65536)
                if not more:
                    return None, ""
                buffered += more
            answer, buffered = buffered.split(b"\r\n\r\n", 1)
            length = re.search(rb"\r\nContent-Length: (\d+)", answer)
            while length and len(buffered) < int(length[1]):
                buffered += answers.recv(65536)
            body, buffered = (buffered[:int(length[1])], buffered[int(length[1]):]) if length \
                else (b"", buffered)
            return int(answer.split()[1]), (answer + b"\r\n\r\n" + body).decode(errors="replace")

        status, answer = tunnelled(1)
        challenge = CHALLENGE.search(answer)
        if not check(status == 401 and challenge, f"tunnelled DESCRIBE without credentials: "
                     f"{status} {answer!r}"):
            return
        for what, password, wanted in [("a wrong password", WRONG, 401),
                                       ("the right password", "secret", 200)]:
            status, answer = tunnelled(2, digest_header("DESCRIBE", url, REALM, challenge[2],
                                                        "alice", password))
            check(status == wanted and (wanted != 200 or "m=video" in answer),
                  f"tunnelled DESCRIBE with {what}: {status} {answer[:200]!r}")
    finally:
        answers.close()
        requests.close()


def ffmpeg(url, transport):
    """ffmpeg's exit status and its errors, given three pictures to decode of @url."""
    try:
        done = subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-rtsp_transport", transport,
                               "-i", url, "-frames:v", "3", "-f", "null", "-"],
                              capture_output=True, text=True, timeout=CLIENT_TIMEOUT)
        return done.returncode, done.stderr
    except subprocess.TimeoutExpired:
        return None, "no end in time"


def check_rtsp_ffmpeg(port):
    query = "stream?resolution=160x120&fps=10"
    for transport in ("tcp", "http"):
        for credentials, plays in [("alice:secret@", True), ("bob:hunter2@", True),
                                   (f"alice:{WRONG}@", False), ("", False)]:
            status, err = ffmpeg(f"rtsp://{credentials}127.0.0.1:{port}/{query}", transport)
            check((status == 0) == plays and (plays or "401 Unauthorized" in err),
                  f"ffmpeg over {transport} with {credentials or 'no credentials'!r}: "
                  f"exit {status}, {err[-300:]!r}")


def check_rtsp_user_field(server, tmp):
    """A name with a space, which a users file may hold, stays one field of
    the access line, the space written \\x20 (as url-option-parse reads it)."""
    users, log_path = os.path.join(tmp, "spaced.htdigest"), os.path.join(tmp, "rtsp-spaced.log")
    with open(users, "w") as f:
        f.write(f"j doe:{REALM}:{ha1('j doe', REALM, 'pw')}\n")
    started, port = start_server([server, "--port", "0", "--users", users], log_path,
                                 "rtsp://127.0.0.1:{port}/stream")
    try:
        if not check(port, f"rtsp-server --users {users}: did not serve: {log_lines(log_path)[:3]}"):
            return
        url = f"rtsp://127.0.0.1:{port}/stream"
        with socket.create_connection(("127.0.0.1", port), timeout=CLIENT_TIMEOUT) as s:
            _, head, _ = exchange(s, "DESCRIBE", url)
            status, _, _ = exchange(s, "DESCRIBE", url, digest_header(
                "DESCRIBE", url, REALM, CHALLENGE.search(head)[2], "j doe", "pw"))
            got = access_users(log_path, f"127.0.0.1:{s.getsockname()[1]}")
        check(status == 200 and got == [("DESCRIBE", "-", "401"), ("DESCRIBE", r"j\x20doe", "200")],
              f"the access lines of user 'j doe': {status}, {got}")
    finally:
        stop_server(started)


def check_rtsp_ffmpeg_session(port):
    """ffmpeg plays for SECONDS while another connection names its session
    and closes: it decodes the whole stream, where the library's end of the
    session at that close left it a second's frames."""
    seconds, fps = 6, 10
    query = f"stream?resolution=160x120&fps={fps}"
    # At trace, ffmpeg writes each line of the server's answers.
    player = subprocess.Popen(["ffmpeg", "-nostdin", "-loglevel", "trace", "-rtsp_transport", "tcp",
                               "-timeout", "3000000", "-i",
                               f"rtsp://alice:secret@127.0.0.1:{port}/{query}", "-t", str(seconds),
                               "-f", "null", "-"], stdin=subprocess.DEVNULL,
                              stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True,
                              errors="replace")
    try:
        session = None
        for line in player.stderr:
            session = re.search(r"line='Session: ([^;']+)", line)
            if session:
                break
        if check(session, "ffmpeg: no Session in the server's answers"):
            time.sleep(1)
            url = f"rtsp://127.0.0.1:{port}/stream"
            with socket.create_connection(("127.0.0.1", port), timeout=CLIENT_TIMEOUT) as other:
                status, head, _ = exchange(other, "GET_PARAMETER", url, f"Session: {session[1]}\r\n")
                check(status == 454, f"GET_PARAMETER of ffmpeg's session: {status} {head!r}")
                other.sendall(f"RTSP/1.0 200 OK\r\nCSeq: 1\r\nSession: {session[1]}\r\n\r\n"
                              .encode())
        _, rest = player.communicate(timeout=CLIENT_TIMEOUT)
        decoded = re.search(r"\n(\d+) frames successfully decoded", rest)
        check(player.returncode == 0 and decoded and int(decoded[1]) >= (seconds - 1) * fps,
              f"ffmpeg while another connection named its session: exit {player.returncode},"
              f" {decoded and decoded[1]} frames decoded of {seconds * fps}")
    finally:
        if player.poll() is None:
            player.kill()
            player.communicate()


def check_rtsp(server, tmp, users):
    log_path = os.path.join(tmp, "rtsp-users.log")
    # The tunnel, off by default, allowed: its requests need credentials too.
    started, port = start_server([server, "--port", "0", "--users", users, "--allow-tunnel"]
                                 + UNBOUNDED_LOG + RTSP_WHOLE_SHARE,
                                 log_path, "rtsp://127.0.0.1:{port}/stream")
    nonce = None
    try:
        if not check(port, f"rtsp-server --users: did not serve: {log_lines(log_path)[:3]}"):
            return
        check(f"rtsp-server: 2 users may watch, by Digest in realm {REALM}"
              in log_lines(log_path)[:3], "rtsp-server --users: no line of the users")
        nonce = check_rtsp_raw(port, log_path)
        check_rtsp_nonce_connections(port, log_path)
        check_rtsp_session_owner(port, log_path)
        check_rtsp_tunnel(port)
        check_rtsp_ffmpeg(port)
        check_rtsp_ffmpeg_session(port)
    finally:
        stop_server(started)
    check_no_secrets(log_path, [nonce] if nonce else [])
    check_rtsp_user_field(server, tmp)


def check_no_secrets(log_path, more):
    """The log holds no password, HA1 or Digest response; nonces in @more."""
    text = "\n".join(log_lines(log_path))
    secrets = list(USERS.values()) + [WRONG, "response=", "Authorization"] + more + \
        [ha1(user, REALM, password) for user, password in USERS.items()]
    shown = [secret for secret in secrets if secret in text]
    check(not shown, f"{os.path.basename(log_path)}: the log shows {shown}")
    check("CRITICAL" not in text and "WARNING" not in text,
          f"{os.path.basename(log_path)}: warnings in the log: {text[-500:]!r}")


def curl(port, target, credentials=None):
    """(status, body) of curl --digest."""
    command = ["curl", "-s", "--max-time", str(CLIENT_TIMEOUT), "-o", "-", "-w", "\n%{http_code}",
               f"http://127.0.0.1:{port}{target}"]
    if credentials:
        command[1:1] = ["--digest", "-u", credentials]
    done = subprocess.run(command, capture_output=True, timeout=CLIENT_TIMEOUT + 5)
    body, _, status = done.stdout.rpartition(b"\n")
    return int(status or 0), body


def check_http_raw(port, log_path):
    """Without credentials: 401 with a challenge, its connection closed;
    for another Host, 421 without one."""
    for host, wanted in [(f"127.0.0.1:{port}", 401), ("camera.example", 421)]:
        connection = http.client.HTTPConnection("127.0.0.1", port, timeout=CLIENT_TIMEOUT)
        try:
            connection.request("GET", "/options", headers={"Host": host})
            response = connection.getresponse()
            response.read()
            challenge = response.getheader("WWW-Authenticate") or ""
            check(response.status == wanted
                  and (challenge.startswith(f'Digest realm="{REALM}", nonce="') == (wanted == 401))
                  and response.getheader("Connection") == "close",
                  f"GET /options for Host {host} without credentials: {response.status}, "
                  f"{response.getheaders()}")
        finally:
            connection.close()
    check(wait_for_line(log_path, "http-server: 127.0.0.1: no credentials", 5),
          "without credentials: no log line")


def check_http_curl(port, log_path):
    # (the target, curl's -u, the status, what the body starts with, the log line)
    cases = [
        ("/options", "alice:secret", 200, b"[", None),
        ("/jpg?resolution=160x120", "bob:hunter2", 200, b"\xff\xd8", None),
        ("/", "alice:secret", 200, b"<!DOCTYPE html>", None),
        ("/options", f"alice:{WRONG}", 401, b"", "credentials of user alice refused"),
        ("/jpg", "carol:secret", 401, b"", "credentials of user carol refused"),
        ("/options", None, 401, b"", "no credentials"),
    ]
    for target, credentials, wanted, start, line in cases:
        status, body = curl(port, target, credentials)
        check(status == wanted and body.startswith(start),
              f"curl --digest -u {credentials} {target}: {status}, {body[:60]!r}")
        if line:
            check(wait_for_line(log_path, f"http-server: 127.0.0.1: {line}", 5),
                  f"curl -u {credentials} {target}: no log line {line!r}")


def check_http_replay(port, log_path):
    """A nonce holds for the counts not used yet: curl's request sent again
    as it was, or with a nonce never given, gets 401 with a stale
    challenge (the client asks again without asking its user); the same
    nonce with the next count, as a browser sends, is served, and a count
    that a wrong response was refused on is not used by it."""
    done = subprocess.run(["curl", "-s", "-v", "--max-time", str(CLIENT_TIMEOUT), "--digest",
                           "-u", "alice:secret", "-o", "/dev/null",
                           f"http://127.0.0.1:{port}/options"],
                          capture_output=True, text=True, timeout=CLIENT_TIMEOUT + 5)
    sent = re.findall(r"^> Authorization: (Digest .*?)\r?$", done.stderr, re.M)
    if not check(sent and "< HTTP/1.1 200" in done.stderr, f"curl -v: {done.stderr[-400:]!r}"):
        return
    params = dict(re.findall(r'(\w+)="?([^",]*)"?', sent[-1][len("Digest "):]))

    def answer(params):
        ha2 = hashlib.md5(f"GET:{params['uri']}".encode()).hexdigest()
        params = dict(params, response=hashlib.md5(
            f"{ha1('alice', REALM, 'secret')}:{params['nonce']}:{params['nc']}:"
            f"{params['cnonce']}:{params['qop']}:{ha2}".encode()).hexdigest())
        return "Digest " + ", ".join(f'{k}="{v}"' for k, v in params.items())

    # (what, the Authorization header, the status, whether the challenge is stale)
    cases = [
        ("curl's request again", sent[-1], 401, True),
        ("a nonce never given", answer(dict(params, nonce="4711")), 401, True),
        ("the next count with the old response", sent[-1].replace("nc=00000001", "nc=00000003"),
         401, False),
        ("the next count", answer(dict(params, nc="00000002")), 200, False),
        ("the next count again", answer(dict(params, nc="00000002")), 401, True),
        # A count is used only by credentials that are accepted, so that a
        # client without the password cannot use up the nonce's counts.
        ("the count of the old response, answered right", answer(dict(params, nc="00000003")),
         200, False),
    ]
    for what, authorization, wanted, stale in cases:
        connection = http.client.HTTPConnection("127.0.0.1", port, timeout=CLIENT_TIMEOUT)
        try:
            connection.request("GET", "/options", headers={"Authorization": authorization})
            response = connection.getresponse()
            response.read()
            challenge = response.getheader("WWW-Authenticate") or ""
            check(response.status == wanted and challenge.endswith(", stale=true") == stale,
                  f"{what}: {response.status}, {challenge!r}")
        finally:
            connection.close()
    check(wait_for_line(log_path, "http-server: 127.0.0.1: credentials of user alice refused:"
                        " a nonce not given here, or used before", 5),
          "a request sent again: no log line")
    # The name as the credentials give it, escaped in the log.
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=CLIENT_TIMEOUT)
    try:
        connection.request("GET", "/options", headers={
            "Authorization": answer(dict(params, username="ev\x1b[31mil", nc="00000004"))})
        status = connection.getresponse().status
    finally:
        connection.close()
    check(status == 401 and wait_for_line(
        log_path, r"http-server: 127.0.0.1: credentials of user ev\x1b[31mil refused", 5),
        f"a name with control bytes: {status}, or no log line")


def start_browser(tmp):
    """Headless Chromium through Selenium, reaching nothing but loopback;
    None when either is missing."""
    chromium = os.environ.get("CHROMIUM") or shutil.which("chromium")
    driver = os.environ.get("CHROMEDRIVER") or shutil.which("chromedriver")
    try:
        from selenium import webdriver
        from selenium.webdriver.chrome.service import Service
    except ImportError:
        return None
    if not chromium or not driver:
        return None
    options = webdriver.ChromeOptions()
    options.binary_location = chromium
    for flag in ["--headless", "--disable-gpu", "--no-first-run", "--disable-sync",
                 "--disable-background-networking", "--disable-component-update",
                 "--disable-dev-shm-usage", f"--user-data-dir={os.path.join(tmp, 'profile')}",
                 "--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1",
                 "--proxy-server=http://127.0.0.1:9", "--proxy-bypass-list=127.0.0.1"]:
        options.add_argument(flag)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    browser = webdriver.Chrome(service=Service(executable_path=driver), options=options)
    browser.set_page_load_timeout(CLIENT_TIMEOUT)
    return browser


def check_http_browser(port, tmp):
    """The page in Chromium: the credentials go with a first visit of the
    server, as a user types them into the browser's prompt, and the page
    and its stream then use them; or in the page's own address."""
    browser = start_browser(tmp)
    if not browser:
        print("SKIP: the browser checks: no chromium, chromedriver or selenium", flush=True)
        return
    from selenium.common.exceptions import TimeoutException, WebDriverException
    from selenium.webdriver.support.ui import WebDriverWait

    def stream_size():
        return browser.execute_script(
            "const s = document.getElementById('stream');"
            " return s ? [s.naturalWidth, s.naturalHeight] : null;")

    def form_built():
        """Whether the page built its form from /options."""
        return browser.execute_script("const form = document.getElementById('request');"
                                      " return Boolean(form && form.dataset.ready);")

    try:
        # (the credentials, whether in the page's address, whether it shows)
        for credentials, in_address, shown in [(None, False, False),
                                               (f"alice:{WRONG}", False, False),
                                               (f"bob:{WRONG}", True, False),
                                               ("bob:hunter2", True, True),
                                               ("alice:secret", False, True)]:
            if credentials and not in_address:
                browser.get(f"http://{credentials}@127.0.0.1:{port}/options")
            browser.get(f"http://{credentials + '@' if in_address else ''}127.0.0.1:{port}/")
            try:
                WebDriverWait(browser, 5 if not shown else CLIENT_TIMEOUT).until(
                    lambda _: stream_size() == [640, 480] and form_built())
            except TimeoutException:
                pass
            seen, built = stream_size() == [640, 480], form_built()
            check(seen == shown and built == shown,
                  f"Chromium with {credentials or 'no credentials'}"
                  f"{' in the address' if in_address else ''}: page {built},"
                  f" the stream's size {stream_size()}")
        # The browser's nonce forgotten, as when more clients than the
        # server keeps nonces for have been asked since: the page loads
        # again without the credentials given again, by the stale challenge.
        for _ in range(MAX_NONCES):
            connection = http.client.HTTPConnection("127.0.0.1", port, timeout=CLIENT_TIMEOUT)
            connection.request("GET", "/options")
            connection.getresponse().read()
            connection.close()
        browser.get(f"http://127.0.0.1:{port}/")
        try:
            WebDriverWait(browser, CLIENT_TIMEOUT).until(lambda _: stream_size() == [640, 480])
        except TimeoutException:
            check(False, f"Chromium, its nonce forgotten: the stream's size {stream_size()}")
    except WebDriverException as e:
        check(False, f"Chromium: {e.msg}")
    finally:
        browser.quit()


def check_http(server, tmp, users):
    log_path = os.path.join(tmp, "http-users.log")
    started, port = start_server([server, "--port", "0", "--users", users] + UNBOUNDED_LOG,
                                 log_path, "http://127.0.0.1:{port}/")
    try:
        if not check(port, f"http-server --users: did not serve: {log_lines(log_path)[:3]}"):
            return
        check(f"http-server: 2 users may watch, by Digest in realm {REALM}"
              in log_lines(log_path)[:3], "http-server --users: no line of the users")
        check_http_raw(port, log_path)
        check_http_curl(port, log_path)
        check_http_replay(port, log_path)
        check_http_browser(port, tmp)
    finally:
        stop_server(started)
    check_no_secrets(log_path, [])


def main():
    with tempfile.TemporaryDirectory() as tmp:
        users = os.path.join(tmp, "users.htdigest")
        write_users(users)
        for name, server in SERVERS.items():
            check_start(name, server, tmp)
        if "rtsp-server" in SERVERS:
            check_rtsp(SERVERS["rtsp-server"], tmp, users)
        if "http-server" in SERVERS:
            check_http(SERVERS["http-server"], tmp, users)
    print(f"{len(failures)} checks failed" if failures else "all checks passed")
    return 1 if failures else 0


sys.exit(main())
