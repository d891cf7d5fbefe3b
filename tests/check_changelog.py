#!/usr/bin/env python3
"""Checks that the newest entry of the changelog is the project's version: a release that
changes behaviour raises the version and says what changed, in that order.
  usage: check_changelog.py CHANGELOG VERSION"""

import re
import sys


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    path, version = sys.argv[1:3]
    with open(path, encoding="utf-8") as file:
        entries = re.findall(r"^## (\S+)", file.read(), re.MULTILINE)
    newest = entries[0] if entries else None
    if newest != version:
        print(f"FAIL the newest entry of {path} is {newest!r}, and the project's version is {version!r}")
        print("0 passed, 1 failed")
        return 1
    print(f"the newest entry of {path} is {version}")
    print("1 passed, 0 failed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
