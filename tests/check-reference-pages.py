#!/usr/bin/env python3
"""Checks that the built reference shows the pages of docs/.

Usage: check-reference-pages.py REFERENCE_DIR CONFIG

For each of the content_files that CONFIG (the gi-docgen configuration)
names, the reference must hold its page, NAME.html, its index.html must link
it and its search index must list it. Every relative link of such a page must lead to a file of the
reference, so that a link between guides, written to the Markdown file,
leads to the other guide's page."""
import html.parser
import json
import os
import re
import sys
import tomllib

SCHEME = re.compile(r"^[a-zA-Z][a-zA-Z0-9+.-]*:")


class Links(html.parser.HTMLParser):
    def __init__(self):
        super().__init__()
        self.targets = []

    def handle_starttag(self, tag, attrs):
        for name, value in attrs:
            if name in ("href", "src") and value:
                self.targets.append(value)


def links(path):
    parser = Links()
    with open(path, encoding="utf-8") as f:
        parser.feed(f.read())
    return parser.targets


def main():
    reference, config = sys.argv[1:3]
    with open(config, "rb") as f:
        content_files = tomllib.load(f)["extra"]["content_files"]
    problems = []
    index_links = set(links(os.path.join(reference, "index.html")))
    with open(os.path.join(reference, "index.json"), encoding="utf-8") as f:
        searched = {s["href"] for s in json.load(f)["symbols"] if s["type"] == "content"}
    for name in content_files:
        page = name[:-len(".md")] + ".html"
        path = os.path.join(reference, page)
        if page not in index_links:
            problems.append(f"index.html does not link {page}")
        if page not in searched:
            problems.append(f"the search index does not list {page}")
        if not os.path.exists(path):
            problems.append(f"{page}, the page of docs/{name}, is not in the reference")
            continue
        for target in links(path):
            if SCHEME.match(target) or target.startswith("#"):
                continue
            file_part = target.split("#", 1)[0]
            if not os.path.exists(os.path.normpath(os.path.join(reference, file_part))):
                problems.append(f"{page}: link to {target}: no such file in the reference")
    for problem in dict.fromkeys(problems):
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
