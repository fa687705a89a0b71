"""url-option-parse-dask: checks log files on a Dask cluster and prints
the records of `url-option-parse --json`, byte for byte.

Each file is cut into blocks at line boundaries. A first pass counts the
lines of each block on the cluster, so that each block knows the number of
its first line; a second runs the tool on each block. A compressed file is
one task, which the tool reads whole. The records and the messages are the
tool's, in the order of the files and their lines; with --summary, the
counts of each run of the tool are added up here.
"""

import argparse
import collections
import concurrent.futures
import errno
import glob
import json
import logging
import os
import re
import signal
import subprocess
import sys
import threading

PROGRAM = "url-option-parse-dask"

# Blocks of this size keep a worker busy for about half a second each, long
# against what Dask spends on a task, and cut a large file into many.
DEFAULT_BLOCK_SIZE = "8MiB"

# Results gathered from the workers ahead of the one being written: the
# client's memory holds this many blocks' records at most (five times a
# block's size for every record).
GATHER_AHEAD = 4

# The tool's options that decide what a record is, passed on as given.
OPTIONS_WITH_VALUE = [("--format", "FORMAT"), ("--path", "GLOB"), ("--video", "DEFAULT[:TYPE,...]"),
                      ("--audio", "DEFAULT[:TYPE,...]"), ("--profile", "NAME=OPTIONS"), ("--profiles", "FILE"),
                      ("--max-line-length", "BYTES")]
OPTIONS_ALONE = ["--no-audio", "--unconverted", "--strict", "--raw", "--quiet"]

EXIT_PARSED, EXIT_REFUSED, EXIT_USAGE = 0, 1, 2


class UsageError(Exception):
    pass


class WriteError(Exception):
    """Standard output or standard error could not take what was
    written: a full disk, a closed descriptor."""


class Parser(argparse.ArgumentParser):
    def error(self, message):
        raise UsageError(message)


class Pass(argparse.Action):
    """Keeps a tool option, in the order given: of --audio and --no-audio
    the last one wins, as in the tool."""

    def __call__(self, parser, namespace, values, option_string=None):
        namespace.tool_options.append(self.dest if self.nargs == 0 else (self.dest, values))


def parser():
    p = Parser(
        prog=PROGRAM,
        allow_abbrev=False,
        usage="%(prog)s [OPTION...] FILE...",
        description="Check log files of media stream requests on a Dask cluster: the records of "
        "url-option-parse --json, byte for byte, in the order of the files and their lines.",
        epilog="The options from --format to --quiet are url-option-parse's, with the same meaning. "
        "A FILE is a path or a glob (expanded in byte order) of any file system that Dask reads. "
        "A FILE whose name ends in .gz, .zst or .xz is one task, which url-option-parse reads "
        "decompressed. --summary adds up the counts of the runs of url-option-parse on the cluster. "
        "Exit status: 0 when every request parsed, 1 when any was refused, 2 for a usage error "
        "or when a file could not be read or the cluster failed.",
    )
    p.set_defaults(tool_options=[])
    p.add_argument("files", nargs="*", metavar="FILE", help="a log to check")
    p.add_argument("-f", "--file", dest="more_files", action="append", default=[], metavar="FILE",
                   help="also check FILE (repeatable), after the FILE arguments")
    p.add_argument("--scheduler", metavar="ADDRESS",
                   help="the scheduler of an existing cluster (default: a local cluster)")
    p.add_argument("--workers", type=int, metavar="N",
                   help="the local cluster's worker processes (default: one per processor)")
    p.add_argument("--block-size", default=DEFAULT_BLOCK_SIZE, metavar="BYTES",
                   help="the size of a block of a file, as 64MiB or 1000000 (default %(default)s)")
    p.add_argument("--progress", action=argparse.BooleanOptionalAction, default=None,
                   help="show Dask's progress bar on standard error (default: when it is a terminal)")
    p.add_argument("--summary", action="store_true",
                   help="at the end, print url-option-parse --json --summary's counts of the requests, "
                   "refusals and unconverted options on standard error, added up on the cluster")
    p.add_argument("--version", action="store_true", help="print the version and exit")
    tool = p.add_argument_group("url-option-parse's options, passed on to it")
    for name, metavar in OPTIONS_WITH_VALUE:
        tool.add_argument(name, dest=name, action=Pass, metavar=metavar)
    for name in OPTIONS_ALONE:
        tool.add_argument(*(["-q", name] if name == "--quiet" else [name]), dest=name, action=Pass, nargs=0)
    return p


def tool_argv(tool_options):
    argv = []
    for option in tool_options:
        argv.extend([option] if isinstance(option, str) else option)
    return argv


def check_options(tool, argv):
    """The tool's own verdict on the options, before a cluster starts: a
    usage error is printed as the tool prints it."""
    done = subprocess.run([tool, *argv, "--json", "-f", os.devnull], stdout=subprocess.DEVNULL,
                          stderr=subprocess.PIPE)
    if done.returncode != 0:
        sys.stderr.buffer.write(done.stderr)
        raise SystemExit(EXIT_USAGE)


def worker_options(tool_options):
    """The options as a worker passes them: a --profiles file travels with
    the tasks as its bytes, read once here, for workers that may not see
    it."""
    argv = []
    for option in tool_options:
        if isinstance(option, str):
            argv.append(option)
        elif option[0] == "--profiles":
            with open(option[1], "rb") as f:
                argv.extend(["--profiles", f.read()])
        else:
            argv.extend(option)
    return argv


class Input:
    """A file to check: its blocks, or the tool's report on it when it is
    not a regular file here (cannot be opened, a directory, a pipe)."""

    def __init__(self, label, fs=None, path=None, size=0, report=None, directory=None):
        self.label, self.fs, self.path, self.size, self.report = label, fs, path, size, report
        # A compressed file is one block, which the tool reads itself; a
        # local one from the client's working directory.
        from .tasks import is_compressed

        self.whole = self.fs is not None and is_compressed(label)
        self.directory = directory
        self.blocks = []  # (offset, length, count future)
        self.checks = []  # check futures, or the reason a block could not be read


def has_magic(name):
    return any(c in name for c in "*?[")


def expand(name):
    """(label, fs, path) for each file that `name` gives: a glob that
    matches nothing is kept as written, as the shell keeps it."""
    from fsspec.core import url_to_fs
    from fsspec.implementations.local import LocalFileSystem

    if "://" not in name:
        fs = LocalFileSystem()
        matches = sorted(glob.glob(name), key=os.fsencode) if has_magic(name) else []
        return [(match, fs, os.path.abspath(match)) for match in matches or [name]]
    fs, path = url_to_fs(name)
    matches = sorted(fs.glob(path)) if has_magic(path) else []
    return [(fs.unstrip_protocol(match), fs, match) for match in matches] or [(name, fs, path)]


def run_tool_here(tool, argv, label, summary):
    """The tool's own report on a file that is not one to cut in blocks:
    (status, runs, summary line or None)."""
    done = subprocess.run([tool, *argv, "--json", "-f", label, *(["--summary"] if summary else [])],
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    err, line = done.stderr, None
    if summary:
        from .tasks import take_summary

        err, line = take_summary(err)
    return done.returncode, [(1, done.stdout), (2, err)], line


def inputs(names, tool, argv, summary):
    from fsspec.implementations.local import LocalFileSystem

    for name in names:
        if name == "-":
            raise UsageError("standard input cannot be cut into blocks: use url-option-parse -f -")
        for label, fs, path in expand(name):
            # The tool opens paths, not URLs (file://).
            local = isinstance(fs, LocalFileSystem) and "://" not in label
            try:
                info = fs.info(path)
            except Exception as error:
                info = None
                why = error
            is_file = info is not None and info.get("type") == "file" and info.get("size") is not None
            # A local file of no size may be one whose size the system does
            # not know (/proc), and the tool reads it here.
            if is_file and (info["size"] > 0 or not local):
                yield Input(label, fs, path, int(info["size"]), directory=os.getcwd() if local else None)
            elif local:
                yield Input(label, report=run_tool_here(tool, argv, label, summary))
            else:
                from .tasks import reason

                why = (reason(why) if info is None else os.strerror(errno.EISDIR)
                       if info.get("type") == "directory" else "not a regular file")
                yield Input(label, report=(EXIT_USAGE, [(2, f"url-option-parse: {label}: {why}\n".encode())], None))


def offsets(size, block_size):
    return [(offset, min(block_size, size - offset)) for offset in range(0, size, block_size)]


class Output:
    """Standard output and standard error, as the tool writes them: what
    came before a message goes out before it. Written straight to the
    descriptors, whole: a buffered writer of Python's may take a write cut
    short by a reader that went away as done."""

    def write(self, stream, data):
        view = memoryview(data)
        try:
            while view:
                view = view[os.write(stream, view):]
        except BrokenPipeError:
            raise
        except OSError as error:
            raise WriteError(error.strerror) from error


class Summary:
    """The counts of url-option-parse --json --summary, added up over its
    runs and written as it writes them. A name is kept as the tool wrote
    it, escaped, and sorted as the tool sorts it, by its bytes: a JSON
    string gives them back, an option name's bytes that are not UTF-8
    written as =XX among them."""

    TOTALS = ("requests", "parsed", "refused", "strict_refused")
    # The tool's form: key order, no spaces, one line.
    LINE = re.compile(rb'\{"requests":(\d+),"parsed":(\d+),"refused":(\d+),"strict_refused":(\d+),'
                      rb'"refusals":\[(.*)\],"unconverted":\[(.*)\]\}\n\Z', re.S)
    COUNT = re.compile(rb'\{"(?:message|option)":("(?:[^"\\]|\\.)*"),"count":(\d+)\}(?:,|\Z)', re.S)

    def __init__(self):
        self.totals = [0] * len(self.TOTALS)
        self.refusals, self.unconverted = collections.Counter(), collections.Counter()

    def add(self, line):
        match = self.LINE.match(line)
        if not match:
            raise RuntimeError(f"not a summary of url-option-parse --json: {line[:200]!r}")
        for i in range(len(self.TOTALS)):
            self.totals[i] += int(match.group(i + 1))
        for table, counts in ((self.refusals, match.group(5)), (self.unconverted, match.group(6))):
            at = 0
            while at < len(counts):
                count = self.COUNT.match(counts, at)
                if not count:
                    raise RuntimeError(f"not a summary of url-option-parse --json: {line[:200]!r}")
                table[count.group(1)] += int(count.group(2))
                at = count.end()

    @staticmethod
    def name_bytes(written, is_option):
        text = json.loads(written)
        if not is_option:
            return text.encode("utf-8", "surrogatepass")
        parts = re.split("=([0-9A-F]{2})", text)
        return b"".join(bytes([int(part, 16)]) if i % 2 else part.encode("utf-8", "surrogatepass")
                        for i, part in enumerate(parts))

    def line(self):
        out = [b"{" + b",".join(b'"%s":%d' % (name.encode(), total)
                                for name, total in zip(self.TOTALS, self.totals))]
        for member, key, table in ((b"refusals", b"message", self.refusals),
                                   (b"unconverted", b"option", self.unconverted)):
            # The most first; among equal counts, by the name's bytes.
            order = sorted(table.items(), key=lambda item: (-item[1], self.name_bytes(item[0], key == b"option")))
            out.append(b',"%s":[%s]' % (member, b",".join(b'{"%s":%s,"count":%d}' % (key, name, count)
                                                             for name, count in order)))
        return b"".join(out) + b"}\n"


def show_progress(futures):
    """Dask's own progress bar, on standard error, beside the writing."""
    from distributed import progress

    thread = threading.Thread(target=progress, args=(futures,), kwargs={"multi": False}, daemon=True)
    thread.start()
    return thread


def ahead(blocks):
    """The results of the blocks in order, each released once taken, with
    the next few gathered while one is written: gathering them one by one
    would leave the workers' results waiting on the client. A string is
    the reason a block could not be read, and stays one."""
    with concurrent.futures.ThreadPoolExecutor(GATHER_AHEAD) as pool:
        def fetch(block):
            if isinstance(block, str):
                return block
            result = block.result()
            block.release()
            return result

        pending = collections.deque(pool.submit(fetch, block) for block in blocks[:GATHER_AHEAD])
        for block in blocks[GATHER_AHEAD:] + [None] * len(pending):
            result = pending.popleft().result()
            if block is not None:
                pending.append(pool.submit(fetch, block))
            yield result


def check(client, tool, options, files, block_size, output, progress, summary=None):
    """Checks the files on the cluster, writing as the results come in the
    order of the files, adding up the counts into `summary` when there is
    one: the exit status."""
    from distributed import wait

    from . import tasks

    status = EXIT_PARSED
    counts = []
    for item in files:
        for offset, length in offsets(item.size, block_size) if item.fs and not item.whole else []:
            future = client.submit(tasks.count_lines, item.fs, item.path, offset, length, pure=False)
            item.blocks.append((offset, length, future))
            counts.append(future)
    if progress and counts:
        show_progress(counts).join()
    wait(counts)

    checks = []
    for item in files:
        first_line = 1
        item.checks = []
        if item.whole:
            item.checks.append(client.submit(tasks.check_whole, tool, options, item.fs, item.path, item.label,
                                             item.directory, summary is not None, pure=False))
            checks.append(item.checks[-1])
        for offset, length, count in item.blocks:
            lines, error = count.result()
            if error is not None:
                item.checks.append(error)
                break
            item.checks.append(client.submit(tasks.check_block, tool, options, item.fs, item.path, offset,
                                             length, item.label, first_line, summary is not None, pure=False))
            checks.append(item.checks[-1])
            first_line += lines
        item.blocks = None
    bar = show_progress(checks) if progress and checks else None

    for item in files:
        if item.report:
            item_status, runs, line = item.report
            for stream, data in runs:
                output.write(stream, data)
            if summary and line:
                summary.add(line)
            status = max(status, item_status)
            continue
        for block, result in zip(item.checks, ahead(item.checks)):
            block_status, runs, line = (None, block, None) if isinstance(block, str) else result
            if block_status is None:
                output.write(2, f"url-option-parse: {item.label}: {runs}\n".encode())
                status = EXIT_USAGE
                break
            if block_status not in (EXIT_PARSED, EXIT_REFUSED, EXIT_USAGE):
                raise RuntimeError(f"url-option-parse ended with status {block_status} on {item.label}")
            for stream, data in runs:
                output.write(stream, data)
            if summary:
                summary.add(line)
            status = max(status, block_status)
            # As the tool stops reading a file at an error of the file.
            if block_status == EXIT_USAGE:
                break
        item.checks = None
    if bar:
        bar.join()
    if summary:
        # After the records and the messages, as the tool writes it.
        output.write(2, summary.line())
    return status


def local_cluster(workers):
    # The scheduler serves HTTP in any case: on a free port, not the usual
    # one that another cluster of the machine may hold.
    from distributed import LocalCluster

    return LocalCluster(n_workers=workers or len(os.sched_getaffinity(0)), threads_per_worker=1,
                        processes=True, dashboard_address=":0", silence_logs=logging.CRITICAL)


def run(args, tool):
    from dask.utils import parse_bytes
    from distributed import Client

    argv = tool_argv(args.tool_options)
    check_options(tool, argv)
    try:
        block_size = parse_bytes(args.block_size)
    except (ValueError, TypeError):
        raise UsageError(f"--block-size takes a number of bytes, as 64MiB: {args.block_size}")
    if block_size < 1:
        raise UsageError(f"--block-size takes a number of bytes, as 64MiB: {args.block_size}")
    if args.workers is not None and args.workers < 1:
        raise UsageError("--workers takes a number from 1")
    if args.scheduler and args.workers:
        raise UsageError("--workers is for the local cluster: not with --scheduler")
    names = args.files + args.more_files
    if not names:
        raise UsageError("no FILE given")
    options = worker_options(args.tool_options)
    files = list(inputs(names, tool, argv, args.summary))

    # Records go to standard output, written by Output alone; what Dask
    # prints, its progress bar, to standard error.
    output = Output()
    sys.stdout = sys.stderr
    # Standard error holds the tool's messages alone, as the tool's does:
    # the client's notes on a lost worker (its keys gathered again) would
    # be lines of no record; so would asyncio's note of a future of
    # Dask's comms that no one awaited as the client closes, seen now and
    # then. What the cluster cannot mend ends the run with one message
    # (main()).
    for name in ["asyncio", "tornado", "distributed"] + [n for n in logging.root.manager.loggerDict if n.startswith("distributed.")]:
        logging.getLogger(name).setLevel(logging.CRITICAL)
    progress = sys.stderr.isatty() if args.progress is None else args.progress
    cluster = None if args.scheduler else local_cluster(args.workers)
    try:
        with Client(args.scheduler or cluster) as client:
            import cloudpickle

            from . import tasks

            # The workers get the tasks' code with them: a worker needs
            # the tool, not this package.
            cloudpickle.register_pickle_by_value(tasks)
            return check(client, tool, options, files, block_size, output, progress,
                         Summary() if args.summary else None)
    finally:
        if cluster:
            cluster.close()


def main(argv=None, tool=None, version=""):
    tool = os.environ.get("URL_OPTION_PARSE") or tool or "url-option-parse"
    try:
        # Options after a FILE too, as the tool takes them.
        args = parser().parse_intermixed_args(argv)
        if args.version:
            print(f"{PROGRAM} {version}")
            return EXIT_PARSED
        return run(args, tool)
    except UsageError as error:
        sys.stderr.write(f"{PROGRAM}: {error}\nTry \"{PROGRAM} --help\".\n")
        return EXIT_USAGE
    except BrokenPipeError:
        # The reader went away: ended by the signal, as the tool is, once
        # the cluster is stopped.
        signal.signal(signal.SIGPIPE, signal.SIG_DFL)
        os.kill(os.getpid(), signal.SIGPIPE)
    except WriteError as error:
        sys.stderr.write(f"{PROGRAM}: write error: {error}\n")
        return EXIT_USAGE
    except OSError as error:  # the tool or a --profiles file, or a scheduler that cannot be reached
        if error.filename is None:
            sys.stderr.write(f"{PROGRAM}: {error}\n")
        else:
            sys.stderr.write(f"{PROGRAM}: {error.filename}: {error.strerror}\n")
        return EXIT_USAGE
    except Exception as error:  # the cluster failed: a task that killed its workers, a lost scheduler
        sys.stderr.write(f"{PROGRAM}: {type(error).__name__}: {error}\n")
        return EXIT_USAGE
