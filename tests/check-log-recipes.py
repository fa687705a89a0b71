#!/usr/bin/env python3
"""Runs the jq recipes of the tool guide's section on access logs and
compares what each prints with the output the guide shows under it.

Usage: check-log-recipes.py GUIDE TOOL_DIR SOURCE_ROOT
Each recipe is a console block: "$ " and a command (continued on indented
lines), then its output. The commands run in SOURCE_ROOT with TOOL_DIR, where
url-option-parse is, first on PATH."""
import os
import re
import subprocess
import sys


def recipes(guide):
    text = open(guide, encoding="utf-8").read()
    section = text[text.index("\n## Access logs") + 1:]
    if "\n## " in section:
        section = section[:section.index("\n## ")]
    for block in re.findall(r"```console\n(.*?)```", section, re.S):
        lines = block.split("\n")
        if "| jq " not in lines[0] and not (len(lines) > 1 and lines[1].lstrip().startswith("jq ")):
            continue
        command = [lines[0][2:]]
        rest = lines[1:]
        while rest and rest[0].startswith("    "):
            command.append(rest.pop(0))
        yield "\n".join(command), "\n".join(rest)


def main():
    guide, tool_dir, root = sys.argv[1:4]
    env = dict(os.environ, PATH=os.path.abspath(tool_dir) + os.pathsep + os.environ["PATH"])
    failed = 0
    found = 0
    for command, shown in recipes(guide):
        found += 1
        run = subprocess.run(["bash", "-o", "pipefail", "-c", command], cwd=root, env=env,
                             capture_output=True, text=True)
        if run.stdout != shown or run.returncode not in (0, 1):
            failed += 1
            print(f"{command}\nprints (status {run.returncode}):\n{run.stdout}{run.stderr}"
                  f"the guide shows:\n{shown}")
    if found == 0:
        print("no jq recipe found in the section on access logs")
        return 1
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
