#!/usr/bin/env python3
"""Both example servers count the clients of a whole IPv6 /64 in one
address's share, and each IPv4 client of a server on "::" as its own
address.

Usage: test-server-address-groups.py RTSP-SERVER HTTP-SERVER

The test runs in a network namespace of its own (unshare -n), where it
gives loopback the addresses 2001:db8:1:2::a, 2001:db8:1:2::b and
2001:db8:1:3::a; without the right to make one, it is skipped (exit 77).
Each server listens on "::" with --open and 2 connections per address:
two connections of 2001:db8:1:2::a and ::b hold their /64's share, and a
third from ::b is refused (503) with a log line naming the /64, while
2001:db8:1:3::a is served; two of 127.0.0.2 hold its share, and
127.0.0.3 is served beside them: the IPv4 clients of an IPv6 socket are
not one group. Exits 1 when a check failed.
"""
import os, re, socket, subprocess, sys, tempfile

from server_checks import check, exchange, failures, log_lines, start_server, stop_server

SKIPPED = 77  # meson's exit status of a skipped test
NAMESPACE_FLAG = "URL_OPTION_PARSER_TEST_NAMESPACE"
CLIENT_TIMEOUT = 20
SHARE = 2  # --max-connections-per-address
ONE_64 = ("2001:db8:1:2::a", "2001:db8:1:2::b")
OTHER_64 = "2001:db8:1:3::a"


def enter_namespace():
    """Runs this script again in a network namespace of its own with the
    addresses above; returns only inside it."""
    if os.environ.get(NAMESPACE_FLAG):
        commands = [["ip", "link", "set", "lo", "up"]] + [
            ["ip", "-6", "addr", "add", f"{address}/64", "dev", "lo", "nodad"]
            for address in ONE_64 + (OTHER_64,)]
        for command in commands:
            subprocess.run(command, check=True)
        return
    try:
        done = subprocess.run(["unshare", "-n", "true"], capture_output=True)
    except FileNotFoundError:
        done = None
    if not done or done.returncode != 0:
        print("skipped: no network namespace can be made here")
        sys.exit(SKIPPED)
    os.execvpe("unshare", ["unshare", "-n", sys.executable] + sys.argv,
               dict(os.environ, **{NAMESPACE_FLAG: "1"}))


def connect(address, port):
    """A TCP connection to @port on "::" from @address (IPv6, or IPv4 to
    127.0.0.1)."""
    family = socket.AF_INET6 if ":" in address else socket.AF_INET
    s = socket.socket(family, socket.SOCK_STREAM)
    s.settimeout(CLIENT_TIMEOUT)
    s.bind((address, 0))
    s.connect(("::1" if family == socket.AF_INET6 else "127.0.0.1", port))
    return s


def rtsp_status(s, port):
    status, _, _ = exchange(s, "OPTIONS", f"rtsp://127.0.0.1:{port}/stream")
    return status


def http_status(s, port):
    s.sendall(f"GET /options HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n\r\n".encode())
    data = b""
    while b"\r\n" not in data:
        try:
            more = s.recv(4096)
        except OSError:
            more = b""
        if not more:
            return None
        data += more
    return int(data.split()[1])


def check_groups(name, port, status_of, log_path, refusal):
    """Two connections from each of @name's groups are held open (the
    server counts a connection from its accept, before its request); one
    more from the /64 is refused, the other groups are served."""
    held = [connect(address, port) for address in ONE_64 + ("127.0.0.2", "127.0.0.2")]
    try:
        with connect(ONE_64[1], port) as s:
            check(status_of(s, port) == 503, f"{name}: a 3rd connection of 2001:db8:1:2::/64")
        with connect(OTHER_64, port) as s:
            check(status_of(s, port) == 200, f"{name}: 2001:db8:1:3::a beside the full /64")
        with connect("127.0.0.2", port) as s:
            check(status_of(s, port) == 503, f"{name}: a 3rd connection of 127.0.0.2")
        with connect("127.0.0.3", port) as s:
            check(status_of(s, port) == 200, f"{name}: 127.0.0.3 beside 127.0.0.2's share")
    finally:
        for s in held:
            s.close()
    check(any(re.fullmatch(refusal, line) for line in log_lines(log_path)),
          f"{name}: no refusal line naming 2001:db8:1:2::/64")


def main():
    enter_namespace()
    rtsp_server, http_server = sys.argv[1], sys.argv[2]
    env = dict(os.environ, LC_ALL="C.UTF-8")
    with tempfile.TemporaryDirectory() as tmp:
        for name, program, url, status_of, refusal in (
                ("RTSP", rtsp_server, "rtsp://[::]:{port}/stream", rtsp_status,
                 r"rtsp-server: \[2001:db8:1:2::b\]:\d+: 2 connections of 2001:db8:1:2::/64,"
                 r" the most of one address: each request refused"),
                ("HTTP", http_server, "http://[::]:{port}/", http_status,
                 r"http-server: 2001:db8:1:2::b: refused: 2 connections of this address already")):
            log_path = os.path.join(tmp, name + ".log")
            server, port = start_server([program, "--port", "0", "--address", "::", "--open",
                                         "--max-connections-per-address", str(SHARE)],
                                        log_path, url, env)
            try:
                if check(port, f"{name}: the server did not say its port: {log_lines(log_path)}"):
                    check_groups(name, port, status_of, log_path, refusal)
            finally:
                stop_server(server)
    print("FAILED:" if failures else "all checks passed", *failures, sep="\n")
    sys.exit(1 if failures else 0)


main()
