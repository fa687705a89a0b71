#!/usr/bin/python3
"""Times url-option-parse-dask on a local cluster of 1, 2 and 4 workers
against url-option-parse alone, over the same log.

Usage: dask-bench.py TOOL COMMAND PACKAGE_DIR REQUESTS_FILE [LINES]

Makes a log of LINES lines (default 1,000,000) from the requests file, one
line in ten a refused request, as cli-bench.py does, and runs on it,
interleaved, REPEATS times each, with every record and with the refused
ones alone (--quiet): the tool with --json on one thread and on one thread
per processor, and the command with --workers 1, 2 and 4 (each worker one
process checking one block at a time, blocks of BLOCK_SIZE).
The command's fixed cost, a cluster started and stopped around a log of
one line, is timed the same way. Prints the medians: the wall time, the
processor time of every process the run started (its cost), and their
ratios to the tool's; the speed-up of 2 and 4 workers over one; and from
the time a worker takes a line, the workers needed to pass the tool on
every processor of this machine, and the lines from which a cluster of
twice that many pays off for its fixed cost. Output goes to /dev/null.
"""
import math
import os
import resource
import statistics
import subprocess
import sys
import tempfile
import time

REPEATS = 3
BLOCK_SIZE = "8MiB"
# Every record, and only the refused ones: what the client gathers and
# writes is the one part of the work that does not spread over workers.
MODES = {"every record (--json)": [], "refused records only (--json --quiet)": ["--quiet"]}
REFUSED = ["fps=abc", "compression=500&videocodec=jpeg", "videocodec=mjpeg&fps=25", "resolution=x640"]


def make_log(requests_file, lines, path):
    with open(requests_file) as f:
        requests = [l.rstrip("\n") for l in f if l.strip() and not l.startswith("#")]
    with open(path, "w") as log:
        for i in range(lines):
            log.write((REFUSED[(i // 10) % len(REFUSED)] if i % 10 == 9 else requests[i % len(requests)]) + "\n")


def children_cpu():
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return usage.ru_utime + usage.ru_stime


def run(command, env):
    """Wall seconds and processor seconds of a run, its descendants
    included: each reaps its own."""
    cpu = children_cpu()
    with open(os.devnull, "wb") as devnull:
        start = time.perf_counter()
        subprocess.run(command, stdout=devnull, env=env, check=False)
        wall = time.perf_counter() - start
    return wall, children_cpu() - cpu


def main():
    tool, command, package_dir, requests_file = sys.argv[1:5]
    lines = int(sys.argv[5]) if len(sys.argv) > 5 else 1_000_000
    env = dict(os.environ, URL_OPTION_PARSE=os.path.abspath(tool), PYTHONPATH=os.path.abspath(package_dir))
    every = f"--jobs {os.cpu_count()}"
    with tempfile.TemporaryDirectory(prefix="dask-bench-") as scratch:
        log, tiny = os.path.join(scratch, "requests.log"), os.path.join(scratch, "tiny.log")
        make_log(requests_file, lines, log)
        make_log(requests_file, 1, tiny)
        dask = [sys.executable, command, "--block-size", BLOCK_SIZE, "--no-progress"]
        runs = {("fixed cost", "dask --workers 1"): dask + ["--workers", "1", tiny]}
        for mode, options in MODES.items():
            runs[(mode, "tool --jobs 1")] = [tool, "--json", *options, "--jobs", "1", "-f", log]
            runs[(mode, "tool " + every)] = [tool, "--json", *options, "-f", log]
            for workers in (1, 2, 4):
                runs[(mode, f"dask --workers {workers}")] = dask + [*options, "--workers", str(workers), log]
        times = {name: [] for name in runs}
        for _ in range(REPEATS):
            for name, argv in runs.items():
                times[name].append(run(argv, env))
        wall = {name: statistics.median(t[0] for t in ts) for name, ts in times.items()}
        cpu = {name: statistics.median(t[1] for t in ts) for name, ts in times.items()}

    fixed = wall[("fixed cost", "dask --workers 1")]
    print(f"{lines:,} lines, one in ten refused; medians of {REPEATS}; blocks of {BLOCK_SIZE}; "
          f"{os.cpu_count()} processors, load average {os.getloadavg()[0]:.1f} at the end")
    print(f"fixed cost of url-option-parse-dask (a local cluster of one worker started and stopped "
          f"around one line): {fixed:.2f} s wall, {cpu[('fixed cost', 'dask --workers 1')]:.2f} s processor")
    for mode in MODES:
        one, all_ = (mode, "tool --jobs 1"), (mode, "tool " + every)
        print(f"\n{mode}")
        print(f"  {'':18} {'wall s':>7} {'lines/s':>10} {'cpu s':>7} {'wall/tool-j1':>13} {'wall/tool-all':>14} "
              f"{'cost/line/tool-j1':>18}")
        for name in [n for n in runs if n[0] == mode]:
            print(f"  {name[1]:18} {wall[name]:7.2f} {lines / wall[name]:10,.0f} {cpu[name]:7.2f} "
                  f"{wall[name] / wall[one]:13.2f} {wall[name] / wall[all_]:14.2f} {cpu[name] / cpu[one]:18.2f}")
        for workers in (2, 4):
            print(f"  speed-up of {workers} workers over 1: "
                  f"{wall[(mode, 'dask --workers 1')] / wall[(mode, f'dask --workers {workers}')]:.2f}")
        # A worker's time a line, without the fixed cost, from the largest run.
        per_worker = (wall[(mode, "dask --workers 4")] - fixed) * 4 / lines
        tool_rate = lines / wall[all_]
        needed = math.floor(tool_rate * per_worker) + 1
        cluster = 2 * needed
        saving = 1 / tool_rate - per_worker / cluster
        print(f"  a worker checks {1 / per_worker:,.0f} lines/s, the tool on {os.cpu_count()} processors "
              f"{tool_rate:,.0f} lines/s: {needed} workers or more pass it, and a cluster of {cluster} "
              f"pays off from {fixed / saving:,.0f} lines")


if __name__ == "__main__":
    main()
