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
    parser.addoption("--stand-in", help="a Windows stand-in checker, steered by files named as itself")
    parser.addoption("--layouts", type=int, default=0, help="how many generated box layouts to grade")
    parser.addoption("--sanitized", action="store_true", help="the programs are the sanitizer build, linked dynamically")


def pytest_terminal_summary(terminalreporter):
    """Each skipped case and its reason, as the other tables give them."""
    for report in terminalreporter.stats.get("skipped", []):
        reason = report.longrepr[2] if isinstance(report.longrepr, tuple) else str(report.longrepr)
        record_skip(report.nodeid.split("::", 1)[-1], reason.removeprefix("Skipped: "))
