#!/usr/bin/env python3
"""Runs a Windows test program under Wine in a scratch folder of its own, with the tests'
Wine prefix, and passes on what it prints and its exit status.
  usage: run_under_wine.py --wineprefix DIR PROGRAM"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from blackbox import end_on_sigterm, wine_server  # noqa: E402


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--wineprefix", required=True)
    parser.add_argument("program")
    options = parser.parse_args()
    end_on_sigterm()
    with tempfile.TemporaryDirectory() as folder, wine_server(options.wineprefix) as env:
        program = shutil.copy(options.program, folder)
        completed = subprocess.run(["wine", program], cwd=folder, env=env, stdin=subprocess.DEVNULL,
                                   capture_output=True, timeout=120)
    sys.stdout.write(completed.stdout.decode("ascii", "replace").replace("\r\n", "\n"))
    sys.stdout.write(completed.stderr.decode("ascii", "replace"))
    return completed.returncode


if __name__ == "__main__":
    sys.exit(main())
