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
This module is sent to the workers with the tasks, so a worker needs the
tool but not this package.
"""

import os
import subprocess
import tempfile

from fsspec.utils import read_block

DELIMITER = b"\n"

# What the tool's messages start with: in --json mode every other line it
# writes is a record, which starts with "{".
MESSAGE_START = b"url-option-parse: "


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


def check_block(tool, options, fs, path, offset, length, label, first_line):
    """The tool's verdict on one block: (status, runs), runs as
    split_streams() gives them; (None, reason) when the block cannot be
    read. One thread of the tool a task: the cluster runs the tasks side
    by side."""
    try:
        data = read(fs, path, offset, length)
    except Exception as error:
        return None, reason(error)
    with tempfile.TemporaryDirectory(prefix="url-option-parse-dask-") as scratch:
        argv = [tool]
        for option in options:
            if isinstance(option, bytes):  # the contents of a --profiles file
                option_path = os.path.join(scratch, "profiles")
                with open(option_path, "wb") as f:
                    f.write(option)
                argv.append(option_path)
            else:
                argv.append(option)
        argv += ["--json", "--jobs", "1", "--label", label, "--first-line", str(first_line), "-f", "-"]
        # One pipe for both streams keeps the order in which the tool wrote.
        done = subprocess.run(argv, input=data, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    return done.returncode, split_streams(done.stdout)
