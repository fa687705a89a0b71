#!/usr/bin/env python3
"""The untyped peer of `url-option-parse --json -`: every line of standard
input split and unescaped by urllib.parse.parse_qsl, printed as one JSON
object a line. It checks and types nothing."""
import json
import sys
from urllib.parse import parse_qsl

out = sys.stdout
for line in sys.stdin:
    line = line.rstrip("\n")
    if not line or line.startswith("#"):
        continue
    out.write(json.dumps({"request": line, "values": dict(parse_qsl(line.lstrip("?")))}) + "\n")
