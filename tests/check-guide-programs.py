#!/usr/bin/env python3
"""Builds and runs the programs of the C and C++ guides as a reader copies them.

Usage: check-guide-programs.py SOURCE_ROOT BUILD_ROOT SANITIZE CC CXX GUIDE...

Every ```c or ```cpp block of a GUIDE that defines main() is built with
warnings as errors (C99, or C++20) against the header and the library of
the build, and run. When a ```console block follows it whose first line is
`$ ./NAME`, the program must print exactly the lines after it."""
import os
import re
import shlex
import subprocess
import sys
import tempfile

BLOCK = re.compile(r"^```(\w*)\n(.*?)^```\n", re.M | re.S)
MAIN = re.compile(r"^int\s*\n?main\s*\(", re.M)


def programs(path):
    text = open(path, encoding="utf-8").read()
    blocks = [(m.group(1), m.group(2), m.end()) for m in BLOCK.finditer(text)]
    for i, (language, code, end) in enumerate(blocks):
        if language not in ("c", "cpp") or not MAIN.search(code):
            continue
        name, output = f"program{i}", None
        following = blocks[i + 1] if i + 1 < len(blocks) else None
        # The console block must follow the program directly, blank lines aside.
        if following and following[0] == "console" and text[end:text.index("```console", end)].strip() == "":
            first, *rest = following[1].splitlines()
            if first.startswith("$ ./"):
                name, output = first[len("$ ./"):].strip(), rest
        yield language, code, name, output


def main():
    source_root, build_root, sanitize, cc, cxx, *guides = sys.argv[1:]
    glib = subprocess.run(["pkg-config", "--cflags", "--libs", "gobject-2.0"], check=True,
                          capture_output=True, text=True).stdout.split()
    libdir = os.path.join(build_root, "src")
    common = ["-Wall", "-Wextra", "-Werror",
              "-I" + os.path.join(source_root, "include"), "-I" + os.path.join(build_root, "include")]
    if sanitize != "none":
        common.append("-fsanitize=" + sanitize)
    link = glib + ["-L" + libdir, "-Wl,-rpath," + libdir, "-lurl-option-parser"]
    problems, built = [], 0
    with tempfile.TemporaryDirectory() as work:
        for guide in guides:
            shown = os.path.relpath(guide, source_root)
            for language, code, name, output in programs(guide):
                compiler = shlex.split(cc) + ["-std=c99"] if language == "c" else shlex.split(cxx) + ["-std=c++20"]
                source = os.path.join(work, name + (".c" if language == "c" else ".cpp"))
                binary = os.path.join(work, name)
                with open(source, "w", encoding="utf-8") as f:
                    f.write(code)
                compiled = subprocess.run(compiler + common + [source, "-o", binary] + link,
                                          capture_output=True, text=True)
                if compiled.returncode != 0:
                    problems.append(f"{shown}: {name} does not build:\n{compiled.stderr}")
                    continue
                built += 1
                ran = subprocess.run([binary], capture_output=True, text=True, cwd=work)
                if output is not None and (ran.returncode, ran.stdout.splitlines()) != (0, output):
                    problems.append(f"{shown}: ./{name} exited {ran.returncode} printing {ran.stdout.splitlines()}"
                                    f"{' and ' + ran.stderr.strip() if ran.stderr.strip() else ''};"
                                    f" the page shows {output}")
    if built == 0 and not problems:
        problems.append("no program found in " + " ".join(guides))
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
