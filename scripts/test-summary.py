#!/usr/bin/env python3
"""One closing line over all passes of scripts/test.

Usage: test-summary.py FUZZ_STATUS LOG...

Reads meson's JSON test logs and scripts/fuzz's results (each fuzz target
counts as one test); FUZZ_STATUS is scripts/fuzz's exit status, or "none"
when the fuzz run was skipped. Exits 1 when a test failed, a log is
missing, or nothing passed.
"""
import json, os, sys
fuzz_status, logs = sys.argv[1], sys.argv[2:]
passed = failed = skipped = 0
for log in logs:
    failed_before = failed
    if not os.path.exists(log):
        failed += 1
        print(f"missing test log: {log}")
        continue
    with open(log) as f:
        for line in f:
            entry = json.loads(line)
            r = entry["result"]
            if r in ("OK", "EXPECTEDFAIL"): passed += 1
            elif r == "SKIP": skipped += 1
            else:
                failed += 1
                print(f"failed in {log}: {entry['name']}")
    # scripts/fuzz failing with no failed target in its results still fails.
    if log.endswith("fuzz-results.json") and fuzz_status != "0" and failed == failed_before:
        failed += 1
        print(f"scripts/fuzz failed (exit {fuzz_status})")
if fuzz_status == "none":
    skipped += 1
print(f"tests: {passed} passed, {failed} failed" + (f", {skipped} skipped" if skipped else ""))
sys.exit(1 if failed or not passed else 0)
