#!/usr/bin/env python3
"""Runs gi-docgen, then drops the rows of the index page's table that the
project has nothing for.

Usage: generate-reference.py GI-DOCGEN ARGUMENT...

gi-docgen's basic theme writes a "Website" and a "Source" row whether or
not the configuration names a URL for them; without one they are empty
links. The check after the edit fails the build when the index still holds
an empty row, as it would when a later gi-docgen writes them otherwise.
"""
import os
import re
import subprocess
import sys

gidocgen, arguments = sys.argv[1], sys.argv[2:]
subprocess.run([gidocgen] + arguments, check=True)
output_dir = next(a.split("=", 1)[1] for a in arguments if a.startswith("--output-dir="))
index = os.path.join(output_dir, "index.html")

with open(index, encoding="utf-8") as f:
    page = f.read()
empty_link_row = re.compile(r'[ \t]*<tr><td><em>[^<]*</em></td><td><a href="" class="external"></a></td></tr>\n')
page = empty_link_row.sub("", page)
with open(index, "w", encoding="utf-8") as f:
    f.write(page)

empty_row = re.compile(r'<tr><td>(?:<em>[^<]*</em>)?</td><td>(?:<a [^>]*></a>)?\s*</td></tr>|href=""')
if empty_row.search(page):
    sys.exit(f"{index} still holds an empty row: {empty_row.search(page).group(0)}")
