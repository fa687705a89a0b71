#!/usr/bin/env python3
"""The example servers' start, where it fails: each server, given text with
control bytes on its command line, refuses it with exit status 2 and a
line that shows the bytes escaped; and one whose limit of open files is
too low to serve a stream exits with status 1, the status of a start that
the system cannot give what it needs, as when its port is taken.

Usage: test-server-start.py SERVER...
"""
import os, re, resource, socket, subprocess, sys

from server_checks import check, failures

SERVERS = sys.argv[1:]
FEW_DESCRIPTORS = 40  # fewer than either server's own, before any client
TOO_FEW = {
    "rtsp-server": f"{FEW_DESCRIPTORS} open files are too few to serve a stream",
    "http-server": "too few descriptors for --max-streams 16",
}

# (arguments, exit status, what the line says after "NAME: ")
CASES = [
    (["--address", "bogus\x1b[31m\t"], 2, r"--address bogus\\x1b\[31m\\t is not an IP address"),
    (["--bogus\x1b"], 2, r"Unknown option --bogus\\x1b"),
]


def run(server, args, limit=None):
    preexec = (lambda: resource.setrlimit(resource.RLIMIT_NOFILE, (limit, limit))) if limit else None
    try:
        done = subprocess.run([server, "--port", "0"] + args, stdin=subprocess.DEVNULL,
                              capture_output=True, timeout=20, preexec_fn=preexec,
                              env=dict(os.environ, LC_ALL="C"))
        return done.returncode, done.stderr.decode("utf-8", "replace")
    except subprocess.TimeoutExpired:
        return None, "still serving after 20 s"


def check_server(server):
    name = os.path.basename(server)
    for args, status, said in CASES:
        got, err = run(server, args)
        check(got == status and re.fullmatch(re.escape(name) + ": " + said + "\n", err)
              and not re.search("[\x00-\x09\x0b-\x1f\x7f]", err),
              f"{name} {args!r}: exit {got}, {err!r}")
    got, err = run(server, [], limit=FEW_DESCRIPTORS)
    check(got == 1 and re.fullmatch(re.escape(name) + ": " + TOO_FEW[name] + "\n", err),
          f"{name} under {FEW_DESCRIPTORS} open files: exit {got}, {err!r}")


for server in SERVERS:
    check_server(server)
print(f"{len(failures)} checks failed" if failures else "all checks passed")
sys.exit(1 if failures else 0)
