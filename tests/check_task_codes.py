#!/usr/bin/env python3
"""Configures the project with task codes that cannot name a plain file in the working
directory and checks that each is refused, with the reason, before anything is built; and
that a good code is taken.
  usage: check_task_codes.py CMAKE SOURCE_DIR"""

import os
import signal
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from tally import Tally  # noqa: E402

REFUSED = ["", "a/b", "a\\b", "a.b", "..", "a b", "a:b", "con", "NUL", "Com1", "lpt9"]
TAKEN = ["sum", "Task_2-b"]


def configure(cmake, source, code):
    with tempfile.TemporaryDirectory() as build:
        return subprocess.run([cmake, "-S", source, "-B", build, f"-DCHECKER_TASK={code}"],
                              capture_output=True, text=True)


def main():
    # SIGTERM ends the run by an exception, so that the scratch build trees are removed.
    signal.signal(signal.SIGTERM, lambda number, frame: sys.exit(128 + number))
    cmake, source = sys.argv[1:3]
    tally = Tally()
    for code in REFUSED:
        completed = configure(cmake, source, code)
        refused = completed.returncode != 0 and "cannot name a plain file" in completed.stderr
        tally.result(f"{code!r} is refused", [] if refused else [completed.stderr.strip()[:300]])
    for code in TAKEN:
        completed = configure(cmake, source, code)
        tally.result(f"{code!r} is taken", [] if completed.returncode == 0 else [completed.stderr.strip()[:300]])
    return tally.close()


if __name__ == "__main__":
    sys.exit(main())
