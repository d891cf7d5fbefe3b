#!/usr/bin/env python3
"""Counts the project's files by what they are, at a commit: the product (src/), the build
(CMakeLists.txt, CMakePresets.json, cmake/), the tests and tools (tests/, fuzz/, bench/,
.ci/) and the data (examples/, every .tsv), each as non-blank lines and non-white-space
bytes, so that joining lines lowers neither. Given the trees of a test run (build/tests,
after `bash tests/run`), it also counts the cases that the run passed: in each suite's
record of its CTest tests (Testing/Temporary/LastTest.log), a test's cases are those its
runner's closing lines count (pytest's, and the tables' own "N passed, N failed"), or the
test itself where it prints none (a GoogleTest case, an image check of CMake's); a script
suite's record (output.log) counts by its tables' lines. A run's printed output (`bash
tests/run >LOG 2>&1`) can be given too, for the suites ("=== SUITE") that printed their
tables' lines but left no record of them in the trees.
  usage: count_machinery.py [--trees DIR] [--log LOG] [COMMIT]   (COMMIT: HEAD unless given)"""

import argparse
import glob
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


def closing_count(lines):
    """The cases that the runners' closing lines among these lines passed, or None if none."""
    counted = None
    for line in lines:
        for pattern in (PYTEST, TABLE):
            found = pattern.search(line.strip())
            if found:
                counted = (counted or 0) + int(found[1])
    return counted


def read_lines(path):
    with open(path, encoding="utf-8", errors="replace") as file:
        return file.read().split("\n")


def ctest_cases(log):
    """The cases that the CTest tests recorded in a LastTest.log passed: each test's output
    stands between "Output:" and "<end of output>", and its verdict after it. A test's
    runner counts its cases, also in a test that failed; a test without one is one case."""
    passed, output, counted = 0, None, None
    for line in read_lines(log):
        if line == "Output:":
            output = []
        elif line == "<end of output>":
            counted, output = closing_count(output or []), None
            passed += counted or 0
        elif output is not None:
            output.append(line)
        elif line in ("Test Passed.", "Test Pass Reason:") and counted is None:
            passed += 1
    return passed


def printed_cases(log, trees):
    """The cases that the closing lines in the printed sections of unrecorded suites passed."""
    sections, suite = {}, None
    for line in read_lines(log):
        if line.startswith("=== "):
            suite = line[4:]
            sections[suite] = []
        elif suite is not None:
            sections[suite].append(line)
    records = [os.path.join("Testing", "Temporary", "LastTest.log"), "output.log"]
    return sum(closing_count(lines) or 0 for suite, lines in sections.items()
               if not (trees and any(os.path.exists(os.path.join(trees, suite, record)) for record in records)))


def cases_in_trees(trees):
    """The cases passed in each suite's tree, by the suite's name."""
    cases = {}
    for log in glob.glob(os.path.join(trees, "*", "Testing", "Temporary", "LastTest.log")):
        cases[log.split(os.sep)[-4]] = ctest_cases(log)
    for log in glob.glob(os.path.join(trees, "*", "output.log")):
        cases[log.split(os.sep)[-2]] = closing_count(read_lines(log)) or 0
    return cases


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--trees")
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
    if options.trees:
        cases = cases_in_trees(options.trees)
        print(f"cases passed, as recorded in {options.trees}: {sum(cases.values())} "
              f"({', '.join(f'{suite} {count}' for suite, count in sorted(cases.items()))})")
    if options.log:
        print(f"cases passed, as printed in {options.log} by suites not recorded: "
              f"{printed_cases(options.log, options.trees)}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
