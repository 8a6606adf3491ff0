#!/usr/bin/env python3
"""Which folder includes which. Includes name bare files (the include
directories do the rest), so every #include "X.h" is mapped to the folder
that holds X.h. Prints one line per folder, then every pair of folders that
include each other.

  tools/include-graph.py            the top-level product folders
  tools/include-graph.py --rooms    the same, with the rooms of control/ and
                                    platform/ as folders of their own
  tools/include-graph.py --all      tests/ and tools/ too
  tools/include-graph.py --files    each source file with its header as a unit
  --check                           fails (status 1) when two include each other
"""
import os
import re
import subprocess
import sys

PRODUCT = ["shared", "platform", "decoder", "encoder", "maker", "installer", "control", "plugin"]
ROOMED = {"control", "platform"}

top = subprocess.run(["git", "rev-parse", "--show-toplevel"], capture_output=True, text=True,
                     check=True).stdout.strip()
files = subprocess.run(["git", "ls-files"], cwd=top, capture_output=True, text=True,
                       check=True).stdout.split()
tops = PRODUCT + (["tests", "tools"] if "--all" in sys.argv else [])
rooms = "--rooms" in sys.argv
units = "--files" in sys.argv


def folder(path):
    parts = path.split("/")
    if len(parts) < 2 or parts[0] not in PRODUCT + ["tests", "tools"]:
        return None
    if units:
        return os.path.splitext(path)[0]
    if rooms and parts[0] in ROOMED and len(parts) > 2:
        return parts[0] + "/" + parts[1]
    return parts[0]


home = {}
for path in files:
    if folder(path) and re.search(r"\.(h|hpp|inc)$", path):
        home.setdefault(os.path.basename(path), folder(path))
include = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
edges = {}
for path in files:
    source = folder(path)
    if not source or path.split("/")[0] not in tops or not re.search(r"\.(c|cc|cpp|h|hpp|inc|rc)$", path):
        continue
    edges.setdefault(source, set())
    with open(os.path.join(top, path), encoding="utf-8", errors="replace") as text:
        for line in text:
            m = include.match(line)
            to = m and home.get(os.path.basename(m.group(1)))
            if to and to != source:
                edges[source].add(to)
order = sorted(edges, key=lambda f: (tops.index(f.split("/")[0]), f))
for f in order:
    if units and not edges[f]:
        continue
    print(f"{f} -> {' '.join(sorted(edges[f])) or '(none)'}")
both = sorted({tuple(sorted((a, b))) for a in edges for b in edges[a] if a in edges.get(b, ())})
print("both ways: " + (", ".join(f"{a}<->{b}" for a, b in both) or "none"))
if "--check" in sys.argv and both:
    sys.exit(1)
