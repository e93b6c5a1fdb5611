#!/usr/bin/env python3
"""Lists what a devserver request log (one JSON line per request, devserver --log) records
as written to the platform after its first SKIP lines: scan results posted and objects put.
Exits 1 when there is any, so a walk that must write nothing can be checked by what
devserver received rather than by what it holds (it replaces results by exam number).

usage: platform-writes.py LOG [SKIP]
"""
import json
import sys


def platform_writes(lines):
    writes = []
    for line in lines:
        line = line.strip()
        if not line:
            continue
        try:
            request = json.loads(line)
        except json.JSONDecodeError:
            continue
        method, path = request.get("method", ""), request.get("path", "")
        if method == "PUT" or (method == "POST" and "scan_result" in path):
            writes.append(f"{method} {path}")
    return writes


def main(argv):
    if len(argv) not in (2, 3):
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    skip = int(argv[2]) if len(argv) == 3 else 0
    with open(argv[1], encoding="utf-8", errors="replace") as log:
        lines = log.readlines()[skip:]
    writes = platform_writes(lines)
    for write in writes:
        print(write)
    return 1 if writes else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
