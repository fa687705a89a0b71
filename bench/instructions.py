#!/usr/bin/env python3
"""Instructions per request of every benchmark kind, counted by callgrind.

Usage: instructions.py BENCH_PARSE [ITERATIONS]

Runs BENCH_PARSE --instructions=ITERATIONS (default 200) under valgrind
--tool=callgrind, which counts the instructions of ITERATIONS runs of each
kind on each request of the requests file and dumps them, one dump each.
Prints, for each kind, the instructions per run on each request and their
mean over the requests, then the ratios of the means. A count of
instructions does not move with the machine's load, as a time does.

The keyed hashes take a new random key in every process, and with it
other collisions in the tables: a process's count is the same in every
run of it, but differs from another process's by up to 1 %. The counts
are summed over PROCESSES processes."""
import collections
import os
import re
import subprocess
import sys
import tempfile

PROCESSES = 8

KINDS = ["request", "reparse", "floor", "safe_floor", "g_uri_parse_params", "soup_form_decode"]
RATIOS = [("request", "safe_floor"), ("request", "floor"), ("safe_floor", "floor"),
          ("request", "g_uri_parse_params"), ("reparse", "soup_form_decode"),
          ("reparse", "safe_floor")]


TRIGGER = "desc: Trigger: Client Request: "


def read_dumps(directory):
    """{(kind, request index): instructions} from the dumps in `directory`."""
    counts = {}
    for name in os.listdir(directory):
        trigger = total = None
        with open(os.path.join(directory, name)) as dump:
            for line in dump:
                if line.startswith(TRIGGER):
                    trigger = line[len(TRIGGER):].strip()
                elif line.startswith("totals: "):
                    total = int(line.split()[1])
        if trigger and total is not None:
            kind, index = trigger.rsplit("/", 1)
            counts[(kind, int(index))] = total
    return counts


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__)
    program = sys.argv[1]
    iterations = int(sys.argv[2]) if len(sys.argv) == 3 else 200
    counts = collections.Counter()
    for _ in range(PROCESSES):
        with tempfile.TemporaryDirectory() as directory:
            subprocess.run(["valgrind", "--tool=callgrind", "--collect-atstart=no",
                            "--callgrind-out-file=" + os.path.join(directory, "callgrind.out"),
                            program, "--instructions=%d" % iterations],
                           check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            dumped = read_dumps(directory)
        if not dumped:
            sys.exit("callgrind dumped no counts")
        counts.update(dumped)
    iterations *= PROCESSES

    per_run = collections.defaultdict(dict)
    for (kind, index), total in counts.items():
        per_run[kind][index] = total / iterations
    n_requests = max(index for _, index in counts) + 1
    means = {kind: sum(runs.values()) / len(runs) for kind, runs in per_run.items()}

    print("instructions per run, %d runs of each in %d processes, %d requests"
          % (iterations, PROCESSES, n_requests))
    print("%-20s %9s  %s" % ("kind", "mean", "each request"))
    for kind in KINDS:
        runs = per_run[kind]
        print("%-20s %9.0f  %s" % (kind, means[kind],
                                   " ".join("%7.0f" % runs[i] for i in sorted(runs))))
    for a, b in RATIOS:
        print("%s/%s: %.3f" % (a, b, means[a] / means[b]))


if __name__ == "__main__":
    main()
