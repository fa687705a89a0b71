#!/usr/bin/env python3
"""Times url-option-parse over a log against bench/parse-qsl.py.

Usage: cli-bench.py TOOL REQUESTS_FILE [LINES]

Makes a log of LINES lines (default 1,000,000) from the requests file, one
line in ten a refused request, and runs on it, interleaved, REPEATS times
each: the tool's JSON and table output with --jobs 1 and with its default
number of threads, and the Python script. Prints each median and its ratio
to the script's. Output goes to /dev/null."""
import os
import statistics
import subprocess
import sys
import tempfile
import time

REPEATS = 3
REFUSED = ["fps=abc", "compression=500&videocodec=jpeg", "videocodec=mjpeg&fps=25",
           "resolution=x640"]


def make_log(requests_file, lines, path):
    with open(requests_file) as f:
        requests = [l.rstrip("\n") for l in f if l.strip() and not l.startswith("#")]
    with open(path, "w") as log:
        for i in range(lines):
            if i % 10 == 9:
                log.write(REFUSED[(i // 10) % len(REFUSED)] + "\n")
            else:
                log.write(requests[i % len(requests)] + "\n")


def run(command, log):
    with open(log, "rb") as stdin, open(os.devnull, "wb") as devnull:
        start = time.perf_counter()
        subprocess.run(command, stdin=stdin, stdout=devnull, stderr=devnull)
        return time.perf_counter() - start


def main():
    tool, requests_file = sys.argv[1], sys.argv[2]
    lines = int(sys.argv[3]) if len(sys.argv) > 3 else 1_000_000
    script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "parse-qsl.py")
    commands = {
        "python parse_qsl + json.dumps": [sys.executable, script],
        "--json --jobs 1": [tool, "--json", "--jobs", "1", "-"],
        "table --jobs 1": [tool, "--jobs", "1", "-"],
        "--json (default jobs)": [tool, "--json", "-"],
        "table (default jobs)": [tool, "-"],
    }
    with tempfile.TemporaryDirectory() as tmp:
        log = os.path.join(tmp, "requests.log")
        make_log(requests_file, lines, log)
        times = {name: [] for name in commands}
        for _ in range(REPEATS):
            for name, command in commands.items():
                times[name].append(run(command, log))
    peer = statistics.median(times["python parse_qsl + json.dumps"])
    print(f"{lines} lines, {os.cpu_count()} processors, median of {REPEATS} interleaved runs")
    for name, samples in times.items():
        median = statistics.median(samples)
        print(f"{name:32} {median:7.2f} s  {median / peer:5.2f} x the script")


if __name__ == "__main__":
    main()
