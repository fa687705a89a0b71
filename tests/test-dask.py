"""url-option-parse-dask against url-option-parse --json: the same records,
messages and exit status, byte for byte, on a local cluster of four
process workers, over logs cut into blocks far smaller than their lines.

Usage: test-dask.py URL-OPTION-PARSE-DASK URL-OPTION-PARSE PACKAGE-DIR
"""

import gzip
import os
import re
import signal
import subprocess
import sys
import tempfile
import time
import unittest

COMMAND, TOOL, PACKAGE_DIR = map(os.path.abspath, sys.argv[1:4])
ENV = dict(os.environ, URL_OPTION_PARSE=TOOL, PYTHONPATH=PACKAGE_DIR)

try:
    import distributed
except ImportError:
    print("skipped: Dask is not installed for /usr/bin/python3 (python3-distributed)")
    sys.exit(77)

HOST = '192.0.2.10 - - [24/Dec/2026:06:00:00 +0000] '
LONG = "videocodec=jpeg&fps=25&" + "x" * 3000 + "=1"

# A log of each format: the byte-order mark, CRLF, blank and "#" lines,
# refusals, a NUL byte, a line far longer than a block, a BOM that is not
# at the start of the file (part of its line there), and no final line feed.
QUERY_LOG = (
    "\ufeffvideocodec=h264&fps=30\n"
    "\n# a comment\r\n \t\n"
    "videocodec=jpeg&compression=500\r\n"
    "videocodec=h264&resolutoin=1280x720&compression=5\n"
    "\ufefffps=1\n"
    "fps=a\0b\n"
    + LONG + "\n"
    + "".join(f"videocodec=jpeg&fps={n}&resolution=640x480\n" for n in range(1, 200))
    + "streamprofile=hd\n"
    "fps=abc"
).encode()

REQUEST_LOG = (
    "GET /stream/video.cgi?videocodec=jpeg&fps=30 HTTP/1.1\r\n"
    "# not a comment in this format\n"
    "DESCRIBE rtsp://cam.example/media?fps=30&videocodec=h265 RTSP/1.0\n"
    "GET /index.html HTTP/1.1\n"
    "\n"
    "GET /stream/" + LONG + " HTTP/1.1\n"
    + "".join(f"GET /stream/video.cgi?fps={n}&compression={n * 7} HTTP/1.1\n" for n in range(150))
    + "garbage\n"
    "GET /stream/video.cgi?fps=x HTTP/1.1"
).encode()

with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "access.log"), "rb") as f:
    ACCESS_LOG = f.read()

COMBINED_LOG = (
    b"\xef\xbb\xbf" + ACCESS_LOG + ACCESS_LOG.replace(b"\n", b"\r\n")
    + (HOST + '"GET /stream/' + LONG + ' HTTP/1.1" 200 1 "-" "-"\n').encode()
    + ACCESS_LOG.rstrip(b"\n")
)

# Options that no table converts, named with bytes that JSON escapes or
# that are not UTF-8, counted alike: the summary sorts them by their bytes.
# Refusals whose messages differ only in bytes that are not UTF-8, which
# JSON writes alike: one message of the summary.
NAMES_LOG = (b'fps=1&zb=1&za=2\nfps=2&z\xff=1&z\xc3\xa9=1\nfps=3&zq"\\=1&zb=3\nfps=x\xff\n'
             b"videocodec=h264&resolution=big\nfps=30&resolutoin=1\ncompression=500\nfps=2&\x01a=1\n"
             b"camera\xff\ncamera\xfe\n")

# A rotated log, and one cut short in the middle of its compressed data.
ROTATED_LOG = gzip.compress(COMBINED_LOG.replace(b"\r\n", b"\n"), mtime=0)
TRUNCATED_LOG = gzip.compress(QUERY_LOG * 20, mtime=0)[:2000]

BLOCK = "1000"  # bytes: every log above is many blocks, and one line three


def run(argv, merged=False, cwd=None):
    done = subprocess.run(argv, env=ENV, cwd=cwd, stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT if merged else subprocess.PIPE)
    return done.returncode, done.stdout, done.stderr


class DaskCommand(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.TemporaryDirectory(prefix="test-dask-")
        cls.files = {}
        for name, data in [("query.log", QUERY_LOG), ("request.log", REQUEST_LOG),
                           ("combined.log", COMBINED_LOG), ("empty.log", b""),
                           ("small.log", b"fps=1\nfps=x\n"), ("final.log", b"fps=2"),
                           ("profiles.ini", b"[profiles]\nhd=resolution=1920x1080&fps=30\n"),
                           ("big.log", QUERY_LOG.replace(b"fps=abc", b"fps=abc\n") * 300),
                           ("names.log", NAMES_LOG), ("rotated.log.gz", ROTATED_LOG),
                           ("truncated.log.gz", TRUNCATED_LOG)]:
            path = os.path.join(cls.dir.name, name)
            with open(path, "wb") as f:
                f.write(data)
            cls.files[name] = path
        os.mkdir(os.path.join(cls.dir.name, "directory.log"))
        cls.files["directory.log"] = os.path.join(cls.dir.name, "directory.log")
        cls.files["missing.log"] = os.path.join(cls.dir.name, "missing.log")
        cls.cluster = distributed.LocalCluster(n_workers=4, threads_per_worker=1, processes=True,
                                               dashboard_address=":0")
        cls.client = distributed.Client(cls.cluster)

    @classmethod
    def tearDownClass(cls):
        cls.client.close()
        cls.cluster.close()
        cls.dir.cleanup()

    def dask(self, options, files, cluster=None, merged=False):
        cluster = cluster or ["--scheduler", self.cluster.scheduler_address]
        return run([sys.executable, COMMAND, *cluster, "--block-size", BLOCK, *options,
                    *[self.files[f] for f in files]], merged)

    def tool(self, options, files, merged=False):
        return run([TOOL, "--json", *options, *[a for f in files for a in ("-f", self.files[f])]], merged)

    def assertSameBytes(self, got, expected, what):
        """Byte for byte; the first line that differs, not a diff of
        megabytes."""
        if got != expected:
            lines = zip((got or b"").splitlines(keepends=True) + [b"(end)"],
                        (expected or b"").splitlines(keepends=True) + [b"(end)"])
            number, (line, wanted) = next((n, pair) for n, pair in enumerate(lines, 1) if pair[0] != pair[1])
            self.fail(f"{what}, line {number}: {line[:300]!r}, expected {wanted[:300]!r}")

    def assertSame(self, options, files, **kwargs):
        expected = self.tool(options, files, merged=kwargs.get("merged", False))
        got = self.dask(options, files, **kwargs)
        self.assertSameBytes(got[1], expected[1], "standard output")
        self.assertSameBytes(got[2], expected[2], "standard error")
        self.assertEqual(got[0], expected[0])
        return got

    def test_formats(self):
        """Every format of the tool, each over its log."""
        usage = run([TOOL, "--format", "?"])[2].decode()
        formats = re.search(r"takes (.*): \?", usage).group(1).replace(" or ", ", ").split(", ")
        logs = {"query": "query.log", "request": "request.log", "combined": "combined.log"}
        self.assertEqual(sorted(formats), sorted(logs), "a format without a log here")
        for name, log in logs.items():
            with self.subTest(format=name):
                status, out, _ = self.assertSame(["--format", name], [log])
                self.assertEqual(status, 1)
                self.assertGreater(out.count(b"\n"), 100)

    def test_options(self):
        """The options that decide what a record is, and which lines are
        messages, in their places among the records."""
        cases = [
            ["--strict"],
            ["--unconverted"],
            ["--max-line-length", "2000"],
            ["--max-line-length", "2000", "--quiet"],
            ["--format", "combined", "--path", "/stream/*", "--max-line-length", "2000", "--strict"],
            ["--format", "request", "--path", "/index*", "--path", "/stream/video.cgi", "--raw"],
            ["--video", "jpeg:jpeg,mjpeg", "--no-audio", "--profiles", "profiles.ini"],
            ["--profile", "hd=fps=7", "--audio", "g711"],
        ]
        for options in cases:
            options = [self.files.get(o, o) for o in options]
            log = {"combined": "combined.log", "request": "request.log"}.get(
                options[1] if options[0] == "--format" else "", "query.log")
            with self.subTest(options=options):
                self.assertSame(options, [log])
        # Messages and records in the order the tool writes them.
        status, out, _ = self.assertSame(["--max-line-length", "2000"], ["query.log", "request.log"], merged=True)
        self.assertRegex(out, rb'"line":8,[^\n]*\nurl-option-parse: [^\n]*query.log:9: line longer than 2000 bytes\n{')

    def test_files(self):
        """Small, empty, unreadable and unterminated files among others, in
        order: an unreadable one is reported as the tool reports it, and
        the others are checked."""
        files = ["small.log", "empty.log", "missing.log", "final.log", "directory.log", "query.log", "small.log"]
        status, _, err = self.assertSame([], files)
        self.assertEqual(status, 2)
        self.assertIn(b"missing.log: No such file or directory\n", err)
        self.assertIn(b"directory.log: Is a directory\n", err)
        self.assertEqual(self.assertSame([], ["empty.log"])[:2], (0, b""))

    def test_globs_and_urls(self):
        """A glob, expanded in byte order, and a URL of Dask's file systems,
        named as written."""
        got = run([sys.executable, COMMAND, "--scheduler", self.cluster.scheduler_address, "--block-size", BLOCK,
                   os.path.join(self.dir.name, "[qsr]*.log")])
        self.assertEqual(got, self.tool([], ["query.log", "request.log", "small.log"]))
        url = "file://" + self.files["request.log"]
        got = run([sys.executable, COMMAND, "--scheduler", self.cluster.scheduler_address, "--block-size", BLOCK, url])
        with open(self.files["request.log"], "rb") as f:
            expected = subprocess.run([TOOL, "--json", "--label", url, "-f", "-"], stdin=f, capture_output=True)
        self.assertEqual(got, (expected.returncode, expected.stdout, expected.stderr))
        self.assertTrue(f'"file":"{url}","line":3,'.encode() in got[1], "the URL names the records")

    def test_compressed(self):
        """A compressed file is read by the tool, decompressed: the records
        of a whole one, and those of a truncated one before its error, as
        the tool gives them, between files cut in blocks; by a relative
        name, and as a URL, which the worker reads and hands on."""
        files = ["small.log", "rotated.log.gz", "query.log", "truncated.log.gz", "final.log"]
        status, out, err = self.assertSame(["--format", "query"], files, merged=True)
        self.assertEqual(status, 2)
        self.assertIn(b"truncated.log.gz: gzip data ends early: truncated compressed file\n", out)
        self.assertRegex(out, rb'"file":"[^"]*truncated.log.gz","line":\d+,[^\n]*\nurl-option-parse: ')
        status, out, err = self.assertSame(["--format", "combined"], ["rotated.log.gz"])
        self.assertGreater(out.count(b"\n"), 20)

        names = ["rotated.log.gz", "truncated.log.gz"]
        argv = ["--format", "combined", *[a for name in names for a in ("-f", name)]]
        got = run([sys.executable, COMMAND, "--scheduler", self.cluster.scheduler_address, *argv], cwd=self.dir.name)
        self.assertEqual(got, run([TOOL, "--json", *argv], cwd=self.dir.name))
        self.assertIn(b'"file":"rotated.log.gz","line":1,', got[1])

        url = "file://" + self.files["truncated.log.gz"]
        got = run([sys.executable, COMMAND, "--scheduler", self.cluster.scheduler_address, url])
        # The tool opens the URL as a path, from a directory where it leads
        # to the file.
        with tempfile.TemporaryDirectory() as scratch:
            link = os.path.join(scratch, "file:" + self.files["truncated.log.gz"])
            os.makedirs(os.path.dirname(link))
            os.symlink(self.files["truncated.log.gz"], link)
            expected = run([TOOL, "--json", "-f", url], cwd=scratch)
        self.assertEqual(got, expected)
        self.assertIn(f"url-option-parse: {url}: gzip data ends early".encode(), got[2])

    def test_summary(self):
        """--summary's counts, added up over many blocks, a compressed file
        and files the tool reads itself, are the tool's line, byte for byte:
        its order of keys, its escapes and its sort by count, then by the
        bytes of the names."""
        files = ["query.log", "request.log", "names.log", "empty.log", "rotated.log.gz", "missing.log",
                 "small.log", "truncated.log.gz", "final.log"]
        for options in (["--summary"], ["--summary", "--strict", "--max-line-length", "2000"],
                        ["--summary", "--unconverted", "--quiet"]):
            with self.subTest(options=options):
                status, out, err = self.assertSame(options, files)
                self.assertEqual(status, 2)
                summary = err.splitlines()[-1]
                self.assertTrue(summary.startswith(b'{"requests":'), summary)
                self.assertGreaterEqual(summary.count(b'"message":'), 2)
        # Counted alike, in the order of their bytes: \x01, "a", "\xc3", "\xff".
        names = [b'"\\u0001a"', b'"za"', b'"z\xc3\xa9"', b'"z=FF"']
        places = [summary.index(b'{"option":%s,"count":1}' % name) for name in names]
        self.assertEqual(places, sorted(places))
        # And the counts of the tool's own runs, over one file of blocks.
        self.assertSame(["--summary", "--format", "combined"], ["combined.log"])

    def test_own_local_cluster(self):
        """Without --scheduler, a local cluster of its own; options after a
        file are taken, as the tool takes them."""
        got = run([sys.executable, COMMAND, "--workers", "2", self.files["combined.log"], "--format", "combined",
                   "--block-size", BLOCK])
        self.assertEqual(got, self.tool(["--format", "combined"], ["combined.log"]))

    def test_usage_errors(self):
        for argv, message in [
            (["--format", "x", "f"], b"url-option-parse: --format takes query, request or combined: x\n"),
            (["--path", "/s", "f"], b"url-option-parse: --path takes --format request or combined\n"),
            ([], b"url-option-parse-dask: no FILE given\n"),
            (["-"], b"url-option-parse-dask: standard input cannot be cut into blocks"),
            (["--block-size", "lots", "f"], b"url-option-parse-dask: --block-size takes a number of bytes"),
        ]:
            with self.subTest(argv=argv):
                status, out, err = run([sys.executable, COMMAND, *argv])
                self.assertEqual((status, out), (2, b""))
                self.assertTrue(err.startswith(message), err)

    def test_reader_gone(self):
        """A reader that goes away ends the command as it ends the tool."""
        statuses = []
        for argv in ([TOOL, "--json", "-f", self.files["big.log"]],
                     [sys.executable, COMMAND, "--scheduler", self.cluster.scheduler_address, self.files["big.log"]]):
            process = subprocess.Popen(argv, env=ENV, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            process.stdout.read(10)
            process.stdout.close()
            statuses.append((process.wait(), process.stderr.read()))
        self.assertEqual(statuses[1], statuses[0])
        self.assertEqual(statuses[0][0], -signal.SIGPIPE)

    def test_man_page(self):
        """The man page describes every option of --help."""
        with open(os.path.join(PACKAGE_DIR, "url-option-parse-dask.1")) as f:
            page = re.sub(r"\\f[BIRP]", "", f.read()).replace("\\-", "-")
        options = set(re.findall(r"(?<![\w-])--?[a-z][a-z-]*", run([sys.executable, COMMAND, "--help"])[1].decode()))
        self.assertGreater(len(options), 15)
        self.assertEqual([o for o in sorted(options) if not re.search(rf"(?<![\w-]){o}(?![\w-])", page)], [])

    def test_worker_killed(self):
        """A worker killed while it checks: Dask runs its tasks again, and
        the records are all there, in order."""
        path = self.files["big.log"]
        expected = run([TOOL, "--json", "-f", path])
        pids = self.client.run(os.getpid)
        command = subprocess.Popen([sys.executable, COMMAND, "--scheduler", self.cluster.scheduler_address,
                                    "--block-size", "20000", path], env=ENV,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        killed = None
        deadline = time.monotonic() + 60
        while killed is None and command.poll() is None and time.monotonic() < deadline:
            states = self.client.run_on_scheduler(checking)
            if states.get("memory", 0) >= 2 and states.get("busy"):
                killed = pids[states["busy"][0]]
                os.kill(killed, signal.SIGKILL)
            time.sleep(0.01)
        out, err = command.communicate()
        self.assertIsNotNone(killed, "the run ended before a worker could be killed")
        self.assertSameBytes(out, expected[1], "standard output")
        self.assertSameBytes(err, expected[2], "standard error")
        self.assertEqual(command.returncode, expected[0])
        self.client.wait_for_workers(4)
        self.assertNotIn(killed, self.client.run(os.getpid).values())


def checking(dask_scheduler):
    """How many blocks are checked, and the workers that check one now."""
    states = {"memory": 0, "busy": []}
    for task in dask_scheduler.tasks.values():
        if task.prefix.name == "check_block":
            if task.state == "memory":
                states["memory"] += 1
            elif task.state == "processing" and task.processing_on:
                states["busy"].append(task.processing_on.address)
    return states


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
