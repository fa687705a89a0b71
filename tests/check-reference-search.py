#!/usr/bin/env python3
"""Checks that the API reference's search finds each function of the
library by its C name: every exported function, and the macros named on
the command line. The reference's search page matches what is typed
against an entry's C identifier (a function, method, constructor or macro)
or against its name (a page), so each name must be one of them.

Usage: check-reference-search.py INDEX.JSON EXPORTED-SYMBOLS [NAME...]
"""
import json
import sys

index_file, symbols_file, extra = sys.argv[1], sys.argv[2], sys.argv[3:]
with open(index_file, encoding="utf-8") as f:
    entries = json.load(f)["symbols"]
searchable = {entry.get("ident", entry["name"]) for entry in entries}
searchable |= {entry["name"] for entry in entries if entry["type"] == "content"}

with open(symbols_file, encoding="utf-8") as f:
    # The exported variables behind the check macros are not looked up.
    names = [line.strip() for line in f if line.strip() and not line.startswith("_")]
missing = [name for name in names + extra if name not in searchable]
if missing:
    sys.exit(f"the search of {index_file} finds none of: {' '.join(missing)}")
print(f"the search finds all {len(names) + len(extra)} names")
