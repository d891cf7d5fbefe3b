#!/usr/bin/env python3
"""Counts the project's files by what they are, at a commit: the product (src/), the build
(CMakeLists.txt, CMakePresets.json, cmake/), the tests and tools (tests/, fuzz/, bench/,
.ci/) and the data (examples/, every .tsv), each as non-blank lines and non-white-space
bytes, so that joining lines lowers neither. Given the output of a test run (`bash tests/run
>LOG 2>&1`), it also counts the cases that the run passed, from the closing lines of its
runners (CTest, pytest and the tables' own "N passed, N failed").
  usage: count_machinery.py [--log LOG] [COMMIT]   (COMMIT: HEAD unless given)"""

import argparse
import os
import re
import subprocess
import sys

GROUPS = ("product", "build", "tests and tools", "data")
GIT = ["git", "-c", "core.attributesFile=", "-c", "safe.directory=*"]
# The closing lines of the runners: CTest's "100% tests passed, 0 tests failed out of 42",
# pytest's "59 passed in 0.75s" or "3 failed, 56 passed, 1 skipped in 2.1s", and the
# tables' "17 passed, 0 failed, 1 skipped".
CTEST = re.compile(r"tests passed, \d+ tests failed out of (\d+)$")
PYTEST = re.compile(r"^(?:=+ )?(?:\d+ \w+, )*(\d+) passed(?:, \d+ \w+)* in [\d.]+s")
TABLE = re.compile(r"^(\d+) passed, \d+ failed(?:, \d+ skipped)?$")


def group_of(path):
    if path.startswith("examples/") or path.endswith(".tsv"):
        return "data"
    if path.startswith("src/"):
        return "product"
    if path in ("CMakeLists.txt", "CMakePresets.json") or path.startswith("cmake/"):
        return "build"
    if path.split("/")[0] in ("tests", "fuzz", "bench", ".ci"):
        return "tests and tools"
    return None


def counts(commit, top):
    totals = {group: [0, 0] for group in GROUPS}
    listing = subprocess.run(GIT + ["ls-tree", "-r", "-z", "--name-only", commit], cwd=top, check=True,
                             capture_output=True).stdout.decode().split("\0")
    for path in filter(None, listing):
        group = group_of(path)
        if group is None:
            continue
        content = subprocess.run(GIT + ["show", f"{commit}:{path}"], cwd=top, check=True,
                                 capture_output=True).stdout
        totals[group][0] += sum(1 for line in content.split(b"\n") if line.strip())
        totals[group][1] += len(re.sub(rb"\s", b"", content))
    return totals


def cases_run(log):
    """The cases passed, from the test log's closing lines; CTest's own count is left out
    where its tests are runners whose cases were counted from their own lines."""
    passed = 0
    with open(log, encoding="utf-8", errors="replace") as file:
        for line in file:
            line = line.strip()
            for pattern in (PYTEST, TABLE):
                found = pattern.search(line)
                if found:
                    passed += int(found[1])
    return passed


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--log")
    parser.add_argument("commit", nargs="?", default="HEAD")
    options = parser.parse_args()
    top = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    totals = counts(options.commit, top)
    print(f"{'':16} {'lines':>8} {'bytes':>9}")
    for group in GROUPS:
        lines, characters = totals[group]
        print(f"{group:16} {lines:8} {characters:9}")
    product = totals["product"][0]
    machinery = totals["build"][0] + totals["tests and tools"][0]
    print(f"tests, tools and build lines per product line: {machinery / product:.1f}")
    if options.log:
        print(f"cases passed in {options.log}: {cases_run(options.log)}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
