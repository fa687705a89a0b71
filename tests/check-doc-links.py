#!/usr/bin/env python3
"""Checks the links of the front page and the guides.

Usage: check-doc-links.py SOURCE_ROOT

Every relative link of README.md and of docs/*.md must lead to a file of the
checkout (its #fragment aside), every page of docs/ must be one of the
reference's content_files, so that the built reference holds it, every
entry of content_files must be a page of docs/, and README.md must link
each page. Links inside code are not links, and are not read."""
import os
import re
import sys
import tomllib

FENCE = re.compile(r"^```.*?^```", re.M | re.S)
CODE_SPAN = re.compile(r"`[^`\n]*`")
INLINE_LINK = re.compile(r"!?\[[^\]]*\]\(\s*<?([^)\s>]+)>?(?:\s+\"[^\"]*\")?\s*\)")
REFERENCE_LINK = re.compile(r"^\s{0,3}\[[^\]]+\]:\s*<?(\S+?)>?(?:\s+\"[^\"]*\")?\s*$", re.M)
SCHEME = re.compile(r"^[a-zA-Z][a-zA-Z0-9+.-]*:")


def links(path):
    text = open(path, encoding="utf-8").read()
    text = CODE_SPAN.sub("", FENCE.sub("", text))
    return INLINE_LINK.findall(text) + REFERENCE_LINK.findall(text)


def main():
    root = sys.argv[1]
    docs = os.path.join(root, "docs")
    pages = sorted(name for name in os.listdir(docs) if name.endswith(".md"))
    problems = []

    linked_from_readme = set()
    for path in [os.path.join(root, "README.md")] + [os.path.join(docs, name) for name in pages]:
        shown = os.path.relpath(path, root)
        for target in links(path):
            if SCHEME.match(target) or target.startswith("#"):
                continue
            file_part = target.split("#", 1)[0]
            resolved = os.path.normpath(os.path.join(os.path.dirname(path), file_part))
            if not os.path.exists(resolved):
                problems.append(f"{shown}: link to {target}: no such file")
            if shown == "README.md":
                linked_from_readme.add(os.path.relpath(resolved, root))

    with open(os.path.join(docs, "url-option-parser.toml.in"), "rb") as f:
        content_files = tomllib.load(f)["extra"]["content_files"]
    for name in pages:
        if name not in content_files:
            problems.append(f"docs/{name} is not in the content_files of docs/url-option-parser.toml.in")
        if f"docs/{name}" not in linked_from_readme:
            problems.append(f"README.md does not link docs/{name}")
    for name in content_files:
        if name not in pages:
            problems.append(f"content_files names {name}, which is not a page of docs/")
        if content_files.count(name) > 1:
            problems.append(f"content_files names {name} more than once")

    for problem in dict.fromkeys(problems):
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
