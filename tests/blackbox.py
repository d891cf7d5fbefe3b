#!/usr/bin/env python3
"""Runs the real checker binary on every case of cases.py, each in a fresh directory, and
compares every byte of its standard output, its standard error (always empty) and its exit
status (always 0). For a checker built with another task code than "kt", every directory
also holds kt.xxx and kt.val with a wrong answer, which such a checker must never read."""

import argparse
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from cases import CASES, DIRECTORY, MISSING, ROLE_EXTENSIONS  # noqa: E402


def lay_out(directory, name, content):
    path = os.path.join(directory, name)
    if content is DIRECTORY:
        os.mkdir(path)
    elif content is not MISSING:
        with open(path, "wb") as file:
            file.write(content)


def wine_environment(prefix):
    env = dict(os.environ)
    env.setdefault("WINEPREFIX", os.path.abspath(prefix))
    env["WINEDEBUG"] = "-all"
    env["WINEDLLOVERRIDES"] = "mscoree,mshtml="
    return env


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--checker", required=True)
    parser.add_argument("--platform", choices=["linux", "windows"], required=True)
    parser.add_argument("--faults", action="store_true", help="the checker is the fault-injecting build: run the fault cases too")
    parser.add_argument("--task", default="kt", help="the task code the checker was built with")
    parser.add_argument("--wineprefix", help="the Wine prefix for a Windows checker (made on first use)")
    options = parser.parse_args()

    checker = os.path.abspath(options.checker)
    command = [checker]
    env = dict(os.environ)
    if options.platform == "windows":
        command = ["wine", checker]
        env = wine_environment(options.wineprefix or os.path.join(os.path.dirname(checker), "wineprefix"))
        # One persistent server for the whole table: a cold start per case costs seconds.
        # The first run in a new prefix sets it up and may talk on standard error.
        os.makedirs(env["WINEPREFIX"], exist_ok=True)
        subprocess.run(["wineserver", "-p"], env=env, check=True)
        subprocess.run(["wineboot", "--init"], env=env, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    try:
        return run_table(options, command, env)
    finally:
        if options.platform == "windows":
            subprocess.run(["wineserver", "-k"], env=env, check=False)


def run_checker(command, directory, env, stdout):
    """Runs one case with standard output captured, or sent where no record can be written:
    a pipe whose reading end is already closed, or /dev/full."""
    if stdout == "pipe":
        return subprocess.run(command, cwd=directory, env=env, stdin=subprocess.DEVNULL,
                              capture_output=True, timeout=120)
    if stdout == "closed-pipe":
        reading_end, writing_end = os.pipe()
        os.close(reading_end)
    else:
        writing_end = os.open("/dev/full", os.O_WRONLY)
    try:
        return subprocess.run(command, cwd=directory, env=env, stdin=subprocess.DEVNULL,
                              stdout=writing_end, stderr=subprocess.PIPE, timeout=120)
    finally:
        os.close(writing_end)


def run_table(options, command, env):
    passed = failed = 0
    for case in CASES:
        if case["only"] not in (None, options.platform):
            continue
        if case["fault"] and not options.faults:
            continue
        expect = case["windows"] if options.platform == "windows" and case["windows"] else case["expect"]
        if options.platform == "windows":
            expect = expect.replace(b"\n", b"\r\n")
        run_env = dict(env)
        if case["fault"]:
            role, fault = case["fault"]
            run_env["CHECKER_FAULT_FILE"] = f"{options.task}.{ROLE_EXTENSIONS[role]}"
            run_env["CHECKER_FAULT"] = fault
        with tempfile.TemporaryDirectory() as directory:
            if options.task != "kt":
                lay_out(directory, "kt.xxx", b"1\n")
                lay_out(directory, "kt.val", b"2\n")
            lay_out(directory, f"{options.task}.xxx", case["hint"])
            lay_out(directory, f"{options.task}.val", case["output"])
            completed = run_checker(command + case["args"], directory, run_env, case["stdout"])
        problems = []
        if case["stdout"] == "pipe" and completed.stdout != expect:
            problems.append(f"stdout {completed.stdout!r}, expected {expect!r}")
        if completed.stderr != b"":
            problems.append(f"stderr {completed.stderr[:500]!r}")
        if completed.returncode != 0:
            problems.append(f"exit status {completed.returncode}")
        if problems:
            failed += 1
            print(f"FAIL {case['name']}: " + "; ".join(problems))
        else:
            passed += 1
            print(f"ok   {case['name']}")
    print(f"{passed} passed, {failed} failed")
    return 1 if failed or not passed else 0


if __name__ == "__main__":
    sys.exit(main())
