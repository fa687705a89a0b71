#!/usr/bin/env python3
"""Times url-option-parse over a log against bench/parse-qsl.py.

Usage: cli-bench.py TOOL REQUESTS_FILE [LINES] [--baseline OTHER_TOOL]

Makes a log of LINES lines (default 1,000,000) from the requests file, one
line in ten a refused request, and runs on it, interleaved, REPEATS times
each: the tool's JSON and table output with --jobs 1 and with its default
number of threads, and with --unconverted on one thread, and the Python
script. Prints each median and its ratio
to the script's. The same requests also stand in a combined-format access
log, checked with --format combined --file next to the query-format log
with --file, and the ratio of the two is printed. Last, the time to read
one line of 200 MB from a pipe, which arrives in many reads and is scanned
once, and one request of 200,000 names, whose rows the tool sorts.
Output goes to /dev/null. With --baseline, another build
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


def make_logs(requests_file, lines, path, combined_path):
    """The query-format log at `path`, and the same requests as a web
    server's access log in the combined format at `combined_path`."""
    with open(requests_file) as f:
        requests = [l.rstrip("\n") for l in f if l.strip() and not l.startswith("#")]
    with open(path, "w") as log, open(combined_path, "w") as combined:
        for i in range(lines):
            if i % 10 == 9:
                query = REFUSED[(i // 10) % len(REFUSED)]
            else:
                query = requests[i % len(requests)]
            log.write(query + "\n")
            combined.write(f'192.0.2.{i % 250 + 1} - - [24/Dec/2026:06:{i // 60 % 60:02}:{i % 60:02} +0000] '
                           f'"GET /stream/video.cgi?{query.lstrip("?")} HTTP/1.1" 200 {1000 + i % 5000} '
                           f'"-" "VLC/3.0.18 LibVLC/3.0.18"\n')


def run(command, log):
    with open(log, "rb") as stdin, open(os.devnull, "wb") as devnull:
        start = time.perf_counter()
        subprocess.run(command, stdin=stdin, stdout=devnull, stderr=devnull)
        return time.perf_counter() - start


def no_line_limit(tool):
    """The arguments that lift the tool's limit on a line's length, for a
    build of the tool that has one."""
    help_text = subprocess.run([tool, "--help"], capture_output=True, text=True).stdout
    return ["--max-line-length", "0"] if "--max-line-length" in help_text else []


def long_line(tool, megabytes=200):
    """Seconds for the tool to read a "#" line of `megabytes` MB written
    into a pipe in blocks of 64 KiB, and one request after it."""
    block = b"x" * 65536
    with open(os.devnull, "wb") as devnull:
        start = time.perf_counter()
        process = subprocess.Popen([tool] + no_line_limit(tool) + ["-"], stdin=subprocess.PIPE, stdout=devnull, stderr=devnull)
        process.stdin.write(b"#")
        for _ in range(megabytes * 1_000_000 // len(block)):
            process.stdin.write(block)
        process.stdin.write(b"\nfps=1\n")
        process.stdin.close()
        process.wait()
        return time.perf_counter() - start


def many_names(tool, names=200_000):
    """Seconds for the tool to show the raw values of one request of
    `names` distinct names, whose rows it sorts."""
    request = "&".join(f"a{i}=1" for i in range(names)).encode() + b"\n"
    with open(os.devnull, "wb") as devnull:
        start = time.perf_counter()
        subprocess.run([tool, "--raw"] + no_line_limit(tool) + ["-"], input=request, stdout=devnull, stderr=devnull)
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
    # What naming the options that no table converts costs, beside the
    # same mode without it.
    for name in ("--json --jobs 1", "table --jobs 1"):
        commands[name + " --unconverted"] = [tool, "--unconverted"] + modes[name]
    with tempfile.TemporaryDirectory() as tmp:
        log = os.path.join(tmp, "requests.log")
        combined = os.path.join(tmp, "access.log")
        make_logs(requests_file, lines, log, combined)
        formats = {}
        for jobs in ("1", "0"):
            label = "--jobs 1" if jobs == "1" else "(default jobs)"
            formats[label] = ("query --file " + label, "combined --file " + label)
            commands[formats[label][0]] = [tool, "--jobs", jobs, "--file", log]
            commands[formats[label][1]] = [tool, "--jobs", jobs, "--format", "combined", "--file", combined]
        times = {name: [] for name in commands}
        for _ in range(REPEATS):
            for name, command in commands.items():
                times[name].append(run(command, log))
    peer = statistics.median(times["python parse_qsl + json.dumps"])
    print(f"{lines} lines, {os.cpu_count()} processors, median of {REPEATS} interleaved runs")
    for name, samples in times.items():
        median = statistics.median(samples)
        print(f"{name:34} {median:7.2f} s  {median / peer:5.2f} x the script")
    for label, (query, combined) in formats.items():
        ratio = statistics.median(times[combined]) / statistics.median(times[query])
        print(f"combined / query format, {label:16} {ratio:5.2f} x")
    tools = {"": tool, " (baseline)": baseline} if baseline else {"": tool}
    for suffix, path in tools.items():
        seconds = statistics.median(long_line(path) for _ in range(REPEATS))
        print(f"{'a 200 MB line from a pipe' + suffix:34} {seconds:7.2f} s")
        seconds = statistics.median(many_names(path) for _ in range(REPEATS))
        print(f"{'one request of 200,000 names' + suffix:34} {seconds:7.2f} s")


if __name__ == "__main__":
    main()
