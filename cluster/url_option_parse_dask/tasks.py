"""What a Dask worker does with one block of a log: count its lines, or
check it with url-option-parse.

A block is a byte range of a file widened to whole lines, as Dask's
read_bytes() cuts files: it starts after the first line feed at or after
its offset (at the start of the file for offset 0) and ends after the first
line feed at or after its end, or at the end of the file. So every line is
in exactly one block, however long, and a block may be empty.

The records come from the tool itself: each block goes to url-option-parse
on standard input, named with --label and numbered with --first-line, so
that its records and messages are those of the tool over the whole file.
A compressed file (a name that ends as the tool's compressed inputs do)
cannot be cut: it is one task, and the tool reads it as a file of that
name, so that it decompresses it itself (check_whole()).

With --summary each run of the tool also counts what it checked: its last
line, one JSON object, is taken off its messages and returned apart, for
the client to add up.

This module is sent to the workers with the tasks, so a worker needs the
tool but not this package.
"""

import os
import shutil
import subprocess
import tempfile

from fsspec.utils import read_block

DELIMITER = b"\n"

# What the tool's messages start with: in --json mode every other line it
# writes is a record, which starts with "{".
MESSAGE_START = b"url-option-parse: "

# The names that the tool reads decompressed, by their end.
COMPRESSED_SUFFIXES = (".gz", ".zst", ".xz")

# A compressed file read from Dask's file system is copied in pieces of
# this size, not held whole.
COPY_SIZE = 1 << 20

# How the tool's --json --summary line starts.
SUMMARY_START = b'{"requests":'


def read(fs, path, offset, length):
    with fs.open(path, "rb") as f:
        return read_block(f, offset, length, DELIMITER)


def reason(error):
    """What an error reading a file says, as the tool says it."""
    if isinstance(error, OSError) and error.strerror:
        return error.strerror
    return str(error) or type(error).__name__


def count_lines(fs, path, offset, length):
    """The number of lines that start in the block: (count, None), or
    (None, reason) when the block cannot be read."""
    try:
        return read(fs, path, offset, length).count(DELIMITER), None
    except Exception as error:  # any error of the file system: the file's
        return None, reason(error)


def split_streams(output):
    """The tool's merged output as (stream, bytes) runs in the order it
    wrote them: 1 for records, 2 for messages. The tool writes all of its
    standard output before each message, so the runs are whole lines."""
    if not output.startswith(MESSAGE_START) and b"\n" + MESSAGE_START not in output:
        return [(1, output)] if output else []
    runs = []
    for line in output.splitlines(keepends=True):
        stream = 1 if line.startswith(b"{") else 2
        if runs and runs[-1][0] == stream:
            runs[-1] = (stream, runs[-1][1] + line)
        else:
            runs.append((stream, line))
    return runs


def is_compressed(name):
    return name.endswith(COMPRESSED_SUFFIXES)


def tool_argv(tool, options, scratch):
    """The tool and the options, a --profiles file's contents written to
    `scratch`."""
    argv = [tool]
    for option in options:
        if isinstance(option, bytes):  # the contents of a --profiles file
            option_path = os.path.join(scratch, "profiles")
            with open(option_path, "wb") as f:
                f.write(option)
            argv.append(option_path)
        else:
            argv.append(option)
    return argv


def take_summary(output):
    """(output, summary): the tool's output without its --summary line,
    the last one, and that line."""
    start = output.rfind(b"\n", 0, len(output) - 1) + 1
    if not (output.endswith(b"\n") and output.startswith(SUMMARY_START, start)):
        raise RuntimeError(f"url-option-parse's output does not end with its summary: {output[-200:]!r}")
    return output[:start], output[start:]


def verdict(done, summary):
    """(status, runs, summary line or None) of a run of the tool whose two
    streams went to one pipe."""
    output = done.stdout
    line = None
    if summary and done.returncode in (0, 1, 2):
        output, line = take_summary(output)
    return done.returncode, split_streams(output), line


def check_block(tool, options, fs, path, offset, length, label, first_line, summary=False):
    """The tool's verdict on one block: (status, runs, summary line), runs
    as split_streams() gives them, the summary line with --summary; (None,
    reason, None) when the block cannot be read. One thread of the tool a
    task: the cluster runs the tasks side by side."""
    try:
        data = read(fs, path, offset, length)
    except Exception as error:
        return None, reason(error), None
    with tempfile.TemporaryDirectory(prefix="url-option-parse-dask-") as scratch:
        argv = tool_argv(tool, options, scratch)
        argv += ["--json", "--jobs", "1", "--label", label, "--first-line", str(first_line), "-f", "-"]
        argv += ["--summary"] if summary else []
        # One pipe for both streams keeps the order in which the tool wrote.
        done = subprocess.run(argv, input=data, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    return verdict(done, summary)


def place(scratch, label):
    """(directory, path): a directory under `scratch`, apart from the
    --profiles file, and the path of a file that `label`, taken as a
    relative path, leads to from it (a URL such as s3://logs/a.gz is a
    path too, s3:/logs/a.gz), the directories between made; the directory
    as many deep as `label` goes up with "..". None when `label` cannot
    lead to a file."""
    parts = label.split("/")
    if label.startswith("/") or parts[-1] in ("", ".", ".."):
        return None
    start = os.path.join(scratch, "file", *["up"] * parts.count(".."))
    here = start
    os.makedirs(here, exist_ok=True)
    for part in parts[:-1]:
        if part == "..":
            here = os.path.dirname(here)
        elif part not in ("", "."):
            here = os.path.join(here, part)
            os.makedirs(here, exist_ok=True)
    return start, os.path.join(here, parts[-1])


def check_whole(tool, options, fs, path, label, directory, summary=False):
    """The tool's verdict on a compressed file, read by the tool as a file
    named `label`, so that it decompresses it and names it as it would:
    its records, its messages (a truncated file's error after its lines)
    and its status are the tool's own. A file of this machine's that the
    worker sees in the same place is read where it is, from `directory`,
    the client's working directory; any other is copied here, through
    Dask's file system, to a temporary directory where `label` leads to
    it. As check_block() returns."""
    with tempfile.TemporaryDirectory(prefix="url-option-parse-dask-") as scratch:
        argv = tool_argv(tool, options, scratch)
        argv += ["--json", "--jobs", "1", "-f", label] + (["--summary"] if summary else [])
        if not directory or not os.path.isdir(directory):
            placed = place(scratch, label)
            if placed is None:
                return None, "not a name the tool can open here", None
            directory, copy = placed
            try:
                with fs.open(path, "rb") as f, open(copy, "wb") as out:
                    shutil.copyfileobj(f, out, COPY_SIZE)
            except Exception as error:
                return None, reason(error), None
        done = subprocess.run(argv, cwd=directory, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    return verdict(done, summary)
