#!/usr/bin/env python3
"""Times url-option-parse over a log against bench/parse-qsl.py.

Usage: cli-bench.py TOOL REQUESTS_FILE [LINES] [--baseline OTHER_TOOL]

Makes a log of LINES lines (default 1,000,000) from the requests file, one
line in ten a refused request, and runs on it, interleaved, REPEATS times
each: the tool's JSON and table output with --jobs 1 and with its default
number of threads, and the Python script. Prints each median and its ratio
to the script's. Output goes to /dev/null. With --baseline, another build
of the tool runs the same commands in the same rounds, so that a change
is measured against what it replaces under the same load."""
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
    args = sys.argv[1:]
    baseline = None
    if "--baseline" in args:
        at = args.index("--baseline")
        baseline = args[at + 1]
        del args[at:at + 2]
    tool, requests_file = args[0], args[1]
    lines = int(args[2]) if len(args) > 2 else 1_000_000
    script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "parse-qsl.py")
    modes = {
        "--json --jobs 1": ["--json", "--jobs", "1", "-"],
        "table --jobs 1": ["--jobs", "1", "-"],
        "--json (default jobs)": ["--json", "-"],
        "table (default jobs)": ["-"],
    }
    commands = {"python parse_qsl + json.dumps": [sys.executable, script]}
    for name, mode in modes.items():
        if baseline:
            commands[name + " (baseline)"] = [baseline] + mode
        commands[name] = [tool] + mode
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
        print(f"{name:34} {median:7.2f} s  {median / peer:5.2f} x the script")


if __name__ == "__main__":
    main()
