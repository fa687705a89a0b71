#!/usr/bin/env python3
"""Runs gi-docgen, then drops the rows of the index page's table that the
project has nothing for, and adds the type getters to the search index.

Usage: generate-reference.py GI-DOCGEN ARGUMENT...

gi-docgen's basic theme writes a "Website" and a "Source" row whether or
not the configuration names a URL for them; without one they are empty
links. The check after the edit fails the build when the index still holds
an empty row, as it would when a later gi-docgen writes them otherwise.

A guide links another as its Markdown file (`tool.md`), which is what a
forge shows; in the reference each such link leads to the page that
gi-docgen made of that file (`tool.html`).

gi-docgen's search index lists what the introspection data holds, but not
a class's type getter, and the data leaves out the getters of the value
types, whose types the scanner cannot describe. Each is added as an entry
that leads to the page on its type, so that the search finds every
function of the library by its C name.
"""
import json
import os
import re
import subprocess
import sys
import tomllib

TYPE_GETTERS = [
    ("url_option_parser_context_get_type", "class.Context.html",
     "Registers the context type on the first call, from any thread."),
    ("g_fraction_get_type", "value-types.html#gfraction",
     "Registers the fundamental type GFraction on the first call, from any thread."),
    ("g_unsigned_pair_get_type", "value-types.html#gunsignedpair",
     "Registers the fundamental type GUnsignedPair on the first call, from any thread."),
]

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

config = next(a.split("=", 1)[1] for a in arguments if a.startswith("--config="))
with open(config, "rb") as f:
    pages = tomllib.load(f)["extra"]["content_files"]
page_link = re.compile(r'href="(%s)\.md(#[^"]*)?"' % "|".join(re.escape(p[:-len(".md")]) for p in pages))
for name in pages:
    path = os.path.join(output_dir, name[:-len(".md")] + ".html")
    with open(path, encoding="utf-8") as f:
        html = f.read()
    with open(path, "w", encoding="utf-8") as f:
        f.write(page_link.sub(lambda m: f'href="{m.group(1)}.html{m.group(2) or ""}"', html))

search_index = os.path.join(output_dir, "index.json")
with open(search_index, encoding="utf-8") as f:
    search = json.load(f)
for name, href, summary in TYPE_GETTERS:
    search["symbols"].append({"type": "content", "name": name, "href": href, "summary": summary})
# In gi-docgen's order, by type and name, so that the file is the same in every build.
search["symbols"].sort(key=lambda symbol: (symbol["type"], symbol["name"]))
with open(search_index, "w", encoding="utf-8") as f:
    json.dump(search, f, separators=(",", ":"))
