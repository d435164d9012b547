#!/usr/bin/env python3
"""Writes the bundles' date, in seconds since 1970 (UTC), to OUT when it is not the one there: the
environment's SOURCE_DATE_EPOCH, else the time of the sources' last commit (git log -1 --format=%ct).
Every date in the bundles is this one, so that the same commit packs to the same bytes whenever and
wherever it is packed.

  source_date.py --source DIR --out FILE
"""
import argparse
import os
import subprocess
import sys


def source_date(source):
    if os.environ.get("SOURCE_DATE_EPOCH"):
        value = os.environ["SOURCE_DATE_EPOCH"]
        if not value.isdigit():
            sys.exit(f"source_date.py: SOURCE_DATE_EPOCH is {value!r}, not a count of seconds")
        return int(value)
    try:
        done = subprocess.run(["git", "-C", source, "log", "-1", "--format=%ct"], capture_output=True, text=True)
    except FileNotFoundError:
        done = None
    if done is None or done.returncode != 0 or not done.stdout.strip().isdigit():
        sys.exit(f"source_date.py: {source} is not a git checkout with a commit: set SOURCE_DATE_EPOCH to the "
                 "sources' date (seconds since 1970)")
    return int(done.stdout)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--source", required=True)
    parser.add_argument("--out", required=True)
    args = parser.parse_args()
    text = f"{source_date(args.source)}\n"
    try:
        with open(args.out) as file:
            if file.read() == text:
                return  # unchanged: what depends on it is not made again
    except FileNotFoundError:
        pass
    with open(args.out, "w") as file:
        file.write(text)


if __name__ == "__main__":
    main()
