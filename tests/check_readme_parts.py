#!/usr/bin/env python3
"""The platform parts of README.md, as packaging takes them (tests/readme_parts.cmake): each
case's text, with CMake's own special characters in it, gives each platform's README byte
for byte, and each fault in the markers stops with its own message and writes nothing.
  usage: check_readme_parts.py CMAKE PROJECT_DIR"""

import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from tally import Tally  # noqa: E402

SHARED = "Shared; a [list] with \\\\ and ${NOT_A_VARIABLE} and @x@.\n"
LINUX = "<!-- linux -->\nOn Linux: `bin/checker`;\n\n```sh\ncd a && ../bin/checker\n```\n<!-- end -->\n"
WINDOWS = "<!-- windows -->\nOn Windows: `checker.exe`.\n<!-- end -->\n"

# name, text, the Linux README's text, the Windows README's text
CASES = [
    ("parts between shared text", SHARED + "\n" + LINUX + WINDOWS + "\n" + SHARED,
     SHARED + "\nOn Linux: `bin/checker`;\n\n```sh\ncd a && ../bin/checker\n```\n\n" + SHARED,
     SHARED + "\nOn Windows: `checker.exe`.\n\n" + SHARED),
    ("a part first and a part last", WINDOWS + SHARED + LINUX,
     SHARED + "On Linux: `bin/checker`;\n\n```sh\ncd a && ../bin/checker\n```\n",
     "On Windows: `checker.exe`.\n" + SHARED),
    ("an empty part, and a text without parts", "<!-- linux -->\n<!-- end -->\n" + SHARED,
     SHARED, SHARED),
    ("a comment that is no marker stays", "<!-- tested: smoke -->\n" + LINUX,
     "<!-- tested: smoke -->\nOn Linux: `bin/checker`;\n\n```sh\ncd a && ../bin/checker\n```\n",
     "<!-- tested: smoke -->\n"),
]

# name, text, the message's words
FAULTS = [
    ("an end without a start", SHARED + "<!-- end -->\n" + LINUX, "a line <!-- end --> that ends no platform's part"),
    ("a start without an end", SHARED + "<!-- windows -->\n" + SHARED, "the part <!-- windows --> has no line"),
    ("a part inside a part", "<!-- linux -->\n" + WINDOWS + "<!-- end -->\n", "a part inside the part <!-- linux -->"),
    ("a marker inside a line", SHARED + "text <!-- linux --> text\n", "the marker <!-- linux --> is not on a line"),
]


def parts(cmake, project, text, platform, scratch):
    source, output = os.path.join(scratch, "README.md"), os.path.join(scratch, f"README.{platform}")
    with open(source, "w", encoding="utf-8", newline="") as file:
        file.write(text)
    if os.path.exists(output):
        os.remove(output)
    run = subprocess.run([cmake, f"-DTEXT={source}", f"-DPLATFORM={platform}", f"-DOUTPUT={output}", "-P",
                          os.path.join(project, "tests", "readme_parts.cmake")], capture_output=True, text=True)
    written = None
    if os.path.exists(output):
        with open(output, encoding="utf-8", newline="") as file:
            written = file.read()
    return run.returncode, " ".join(run.stderr.split()), written


def main():
    cmake, project = sys.argv[1], os.path.abspath(sys.argv[2])
    tally = Tally()
    with tempfile.TemporaryDirectory() as scratch:
        for name, text, linux, windows in CASES:
            problems = []
            for platform, wanted in (("linux", linux), ("windows", windows)):
                status, message, written = parts(cmake, project, text, platform, scratch)
                if (status, written) != (0, wanted):
                    problems.append(f"{platform}: status {status}, wrote {written!r}, expected {wanted!r} {message}")
            tally.result(name, problems)
        for name, text, words in FAULTS:
            status, message, written = parts(cmake, project, text, "linux", scratch)
            problems = [] if status != 0 and words in message and written is None else \
                [f"status {status}, wrote {written!r}, said {message[:300]!r}"]
            tally.result(f"{name} stops configuring", problems)
    return tally.close()


if __name__ == "__main__":
    sys.exit(main())
