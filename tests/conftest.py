"""Options of the pytest suites: what the build made and where it runs."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from tally import record_skip  # noqa: E402


def pytest_addoption(parser):
    parser.addoption("--platform", choices=["linux", "windows"], required=True)
    parser.addoption("--grade-one", help="grade-one as the build made it")
    parser.addoption("--checker")
    parser.addoption("--task", required=True, help="the task code the build was made for")
    parser.addoption("--build-version", required=True, help="the version the build names")
    parser.addoption("--checker-cms", help="CMS's comparator as built")
    parser.addoption("--output-validator", help="the problem-package format's output validator as built")
    parser.addoption("--wineprefix", help="the Wine prefix for grade-one.exe")
    parser.addoption("--refuse-openat2", help="tests/refuse_openat2.cpp's program (Linux)")
    parser.addoption("--stand-in", help="a Windows stand-in checker, steered by files named as itself")
    parser.addoption("--layouts", type=int, default=0, help="how many generated box layouts to grade")
    parser.addoption("--sanitized", action="store_true", help="the programs are the sanitizer build, linked dynamically")
    parser.addoption("--source-build", action="append", default=[], help="a build of check.cpp: MODE=PATH, "
                     "MODE testlib, ejudge or cms")
    parser.addoption("--source-faults", help="check.cpp built with fclose, fread and ferror wrapped")
    parser.addoption("--kill-launcher", help="refuse_openat2, whose KILL ends a program at openat2 or statfs")
    parser.addoption("--source", help="check.cpp as the build made it, beside its .inputs list")
    parser.addoption("--source-dir", help="the folder of the checker's sources")
    parser.addoption("--core-sources", help="the judging core's sources, separated by ','")
    parser.addoption("--cxx", help="the tree's C++ compiler")


def pytest_terminal_summary(terminalreporter):
    """Each skipped case and its reason, as the other tables give them."""
    for report in terminalreporter.stats.get("skipped", []):
        reason = report.longrepr[2] if isinstance(report.longrepr, tuple) else str(report.longrepr)
        record_skip(report.nodeid.split("::", 1)[-1], reason.removeprefix("Skipped: "))
