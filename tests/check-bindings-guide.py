#!/usr/bin/env python3
"""Runs the Python snippets of the bindings guide as a reader runs them.

Usage: check-bindings-guide.py GUIDE

Every ```python block of GUIDE runs as printed, in the order of the page,
in one interpreter and one namespace, as a reader pastes them one after
the other. A line `print(...)  # TEXT` says what it prints: the lines that
a block prints must be those TEXTs, in order; a result shown in a comment
of its own, which no print checks, is refused. Run it with the typelib on
GI_TYPELIB_PATH and G_DEBUG=fatal-criticals, as the bindings tests run."""
import contextlib
import io
import re
import sys
import traceback

BLOCK = re.compile(r"^```python\n(.*?)^```", re.M | re.S)
PRINTED = re.compile(r"^\s*print\(.*\)  # (.*)$")
# A comment of its own that reads as a value, as a REPL would show one: a
# result that the page claims without a print to show it.
SHOWN = re.compile(r"^\s*# [{\[('\"0-9]")


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        blocks = BLOCK.findall(f.read())
    if not blocks:
        print(f"{sys.argv[1]} has no python block")
        return 1
    namespace = {"__name__": "__guide__"}
    problems = []
    for number, block in enumerate(blocks, 1):
        expected = [m.group(1) for m in map(PRINTED.match, block.splitlines()) if m]
        for line in block.splitlines():
            if SHOWN.match(line):
                problems.append(f"python block {number} shows a result that it does not print: {line.strip()}")
        out = io.StringIO()
        try:
            with contextlib.redirect_stdout(out):
                exec(compile(block, f"python block {number}", "exec"), namespace)
        except Exception:
            problems.append(f"python block {number} raised:\n{traceback.format_exc()}")
            continue
        printed = out.getvalue().splitlines()
        if printed != expected:
            problems.append(f"python block {number} printed {printed}, the page says {expected}")
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
