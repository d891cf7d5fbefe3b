#!/usr/bin/env python3
"""Checks the packages as an organiser receives them. Each package in the given folders is
checked against its sums file and unpacked; every file in it must be listed there, with the
right SHA-256.
- A checker's package: its task directory holds the task's own three file names, its README
  names the task and the version, and its checker, run there as the README says (the Windows
  one under Wine), prints the OK record byte for byte; the image check passes on the binary
  as unpacked, version line and task code included.
- The source package: exactly the files that git tracks, none of the --stray paths; skipped,
  with the reason, where the source folder is not a git checkout.
  usage: check_packages.py --source DIR --version V --wineprefix DIR [--stray PATH ...] PACKAGES_DIR ..."""

import argparse
import contextlib
import os
import re
import subprocess
import sys
import tarfile
import tempfile
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from blackbox import file_sha256, wine_server  # noqa: E402

NAME = re.compile(r"checker-(?:(?P<task>[A-Za-z0-9_-]+)-)?(?P<version>\d+\.\d+\.\d+)-(?P<kind>linux-x86_64|windows-x86|source)")
OK_RECORD = b"200\nScore: 100\nError: OK\n"


def files_under(top):
    return {os.path.relpath(os.path.join(folder, name), top)
            for folder, _, names in os.walk(top) for name in names}


def unpack_and_verify(folder, sums_name, into):
    """Unpacks the package the sums file names first; returns its name and what is wrong."""
    with open(os.path.join(folder, sums_name)) as file:
        lines = [line.rstrip("\n").split("  ", 1) for line in file if line.strip()]
    (package_sum, package), contents = lines[0], lines[1:]
    path = os.path.join(folder, package)
    problems = [] if file_sha256(path) == package_sum else [f"{package}: wrong SHA-256"]
    if package.endswith(".zip"):
        with zipfile.ZipFile(path) as archive:
            archive.extractall(into)
    else:
        with tarfile.open(path) as archive:
            # The "data" filter where this Python has it: what a careful unpacker does.
            safe = {"filter": "data"} if hasattr(tarfile, "data_filter") else {}
            archive.extractall(into, **safe)
    listed = {name for _, name in contents}
    for expected_sum, name in contents:
        if not os.path.isfile(os.path.join(into, name)):
            problems.append(f"{name}: listed in {sums_name} but not in the package")
        elif file_sha256(os.path.join(into, name)) != expected_sum:
            problems.append(f"{name}: wrong SHA-256")
    unlisted = files_under(into) - listed
    if unlisted:
        problems.append(f"not in {sums_name}: {sorted(unlisted)}")
    return package, problems


def check_checker(top, task, version, kind, wine_env):
    windows = kind == "windows-x86"
    doc = top if windows else os.path.join(top, "share", "doc", "checker")
    binary = os.path.join(top, "checker.exe") if windows else os.path.join(top, "bin", "checker")
    example = os.path.join(doc, "example")
    problems = []
    names = sorted(os.listdir(example)) if os.path.isdir(example) else []
    if names != [f"{task}.sis", f"{task}.val", f"{task}.xxx"]:
        problems.append(f"task directory holds {names}, expected {task}.sis, {task}.val and {task}.xxx")
    with open(os.path.join(doc, "README.md"), encoding="utf-8") as file:
        head = file.readline().rstrip("\n")
    if head != f"# Checker of task {task}, version {version}":
        problems.append(f"README begins {head!r}: does not name task {task} and version {version}")
    command, env, expected = [binary], {}, OK_RECORD
    if windows:
        command, env, expected = ["wine", binary], wine_env, OK_RECORD.replace(b"\n", b"\r\n")
    run = subprocess.run(command, cwd=example, env=env, stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
    if (run.stdout, run.stderr, run.returncode) != (expected, b"", 0):
        problems.append(f"in its task directory: stdout {run.stdout!r}, stderr {run.stderr[:300]!r}, "
                        f"status {run.returncode}")
    image_check = os.path.join(HERE, "check_pe.py" if windows else "check_elf.py")
    check = subprocess.run([sys.executable, "-B", image_check, binary, version, task], capture_output=True, text=True)
    if check.returncode != 0:
        problems.append(f"image check: {(check.stdout + check.stderr).strip()}")
    return problems


def check_source(top, source, strays):
    listed = subprocess.run(["git", "-C", source, "ls-files", "-z"], capture_output=True, check=True).stdout
    tracked = {name.decode() for name in listed.split(b"\0") if name}
    packed = files_under(top)
    problems = []
    if packed - tracked:
        problems.append(f"not tracked by git: {sorted(packed - tracked)}")
    if tracked - packed:
        problems.append(f"tracked but missing: {sorted(tracked - packed)}")
    for stray in strays:
        relative = os.path.relpath(os.path.abspath(stray), source)
        if any(name == relative or name.startswith(relative + os.sep) for name in packed):
            problems.append(f"holds the stray {relative}")
    return problems


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--source", required=True)
    parser.add_argument("--version", required=True)
    parser.add_argument("--wineprefix", required=True)
    parser.add_argument("--stray", action="append", default=[])
    parser.add_argument("folders", nargs="+")
    options = parser.parse_args()
    source = os.path.abspath(options.source)

    sums_files = [(folder, name) for folder in options.folders for name in sorted(os.listdir(folder))
                  if name.endswith(".sha256")]
    windows = any("-windows-x86." in name for _, name in sums_files)
    failed = 0
    with tempfile.TemporaryDirectory() as scratch, \
            wine_server(options.wineprefix) if windows else contextlib.nullcontext() as wine_env:
        for number, (folder, sums_name) in enumerate(sums_files):
            into = os.path.join(scratch, str(number))
            package, problems = unpack_and_verify(folder, sums_name, into)
            match = NAME.fullmatch(sums_name[:-len(".sha256")])
            if not match or match["version"] != options.version:
                problems.append(f"{sums_name}: not named checker-[TASK-]{options.version}-PLATFORM")
            elif match["kind"] == "source":
                problems += check_source(os.path.join(into, match.group(0)), source, options.stray)
            else:
                problems += check_checker(os.path.join(into, match.group(0)), match["task"] or "kt",
                                          options.version, match["kind"], wine_env)
            failed += bool(problems)
            print(("FAIL " if problems else "ok   ") + package + "".join("\n  " + p for p in problems))
    print(f"{len(sums_files) - failed} passed, {failed} failed")
    return 1 if failed or not sums_files else 0


if __name__ == "__main__":
    sys.exit(main())
