#!/usr/bin/env python3
"""Checks the changelog's headings: each is "## X.Y.Z (YYYY-MM-DD)", a real date, newest first
with versions falling and dates never rising, and the newest is the project's version: a
release that changes behaviour raises the version and says what changed, in that order.
  usage: check_changelog.py CHANGELOG VERSION"""

import datetime
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from tally import Tally  # noqa: E402

HEADING = re.compile(r"## (\d+)\.(\d+)\.(\d+) \((\d{4}-\d{2}-\d{2})\)")


def problems_of(text, version):
    headings = [line for line in text.splitlines() if line.startswith("## ")]
    if not headings:
        return ["no release heading"]
    problems, releases = [], []
    for line in headings:
        match = HEADING.fullmatch(line)
        if not match:
            problems.append(f"heading {line!r} is not '## X.Y.Z (YYYY-MM-DD)'")
            continue
        try:
            date = datetime.date.fromisoformat(match[4])
        except ValueError:
            problems.append(f"heading {line!r} holds no real date")
            continue
        releases.append((tuple(int(part) for part in match.group(1, 2, 3)), date, line))
    for (newer, newer_date, newer_line), (older, older_date, older_line) in zip(releases, releases[1:]):
        if newer <= older:
            problems.append(f"{newer_line!r} comes before {older_line!r} but is not a later version")
        if newer_date < older_date:
            problems.append(f"{newer_line!r} is dated before {older_line!r}")
    newest = ".".join(map(str, releases[0][0])) if releases else None
    if newest != version:
        problems.append(f"the newest entry is {newest!r}, and the project's version is {version!r}")
    return problems


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    path, version = sys.argv[1:3]
    with open(path, encoding="utf-8") as file:
        problems = problems_of(file.read(), version)
    tally = Tally()
    tally.result(f"{path}: every heading is '## X.Y.Z (YYYY-MM-DD)', newest first, and the newest is {version}",
                 problems)
    return tally.close()


if __name__ == "__main__":
    sys.exit(main())
