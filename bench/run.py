#!/usr/bin/env python3
"""Benchmark of the release checker against the machine's own limits, all in one run:
  start-up    batches of runs on a tiny accepted case / the same batches of a static
              C program that does nothing                       goal: at most 1.15
  throughput  the checker on a 200 MB output file / dd bs=1M reading the same warm
              file to /dev/null                                  goal: at most 1.6
  memory      peak resident set (GNU time's maximum RSS)         goal: at most 1 MiB
  grade-one   batches of grade-one on an accepted box / the same batches of the checker
              alone in a prepared folder                         goal: at most 3
              (and of a static launcher that only starts the checker: the floor), and
              what a child process like the one grade-one looks into the box with costs
  under Wine  the same pair with grade-one.exe and checker.exe, each run started by wine
Each ratio is the median of several pairs measured back to back."""

import argparse
import contextlib
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
MB = 1000 * 1000
sys.path.insert(0, os.path.join(ROOT, "tests"))
from blackbox import wine_server  # noqa: E402


def sh(*command, **kwargs):
    return subprocess.run(command, check=True, **kwargs)


def timed(spawn, runs, command, cwd, env=None):
    out = subprocess.run([spawn, str(runs)] + command, cwd=cwd, env=env, check=True,
                         capture_output=True, text=True).stdout
    return float(out)


def peak_kib(command, cwd):
    report = subprocess.run(["/usr/bin/time", "-f", "%M"] + command, cwd=cwd, check=True,
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True).stderr
    return int(report.strip().splitlines()[-1])


def verdict(checker, cwd, env=None):
    out = subprocess.run(checker if isinstance(checker, list) else [checker], cwd=cwd, env=env, check=True,
                         capture_output=True).stdout
    return out.decode("ascii", "backslashreplace").replace("\r", "").replace("\n", " | ").strip(" |")


def prepared(work, name):
    """A folder holding kt.xxx and kt.val, both 42: the checker's folder, or grade-one's box
    and its stored hint."""
    folder = os.path.join(work, name)
    os.mkdir(folder)
    for file_name in ("kt.xxx", "kt.val"):
        with open(os.path.join(folder, file_name), "wb") as file:
            file.write(b"42\n")
    return folder


def grade_one_pairs(spawn, pairs, batch, grade_one, checker, folder, env, label, launcher=None):
    """Batches of grade-one on the box `folder` and of the checker alone in the same folder,
    back to back, and of `launcher` where given; prints each a run and returns the median
    ratios of grade-one and of the launcher to the checker."""
    timed(spawn, max(2, batch // 10), grade_one, folder, env)
    ratios, launcher_ratios, grade_one_us, checker_us, launcher_us = [], [], [], [], []
    for _ in range(pairs):
        t_grade_one = timed(spawn, batch, grade_one, folder, env)
        t_checker = timed(spawn, batch, checker, folder, env)
        ratios.append(t_grade_one / t_checker)
        grade_one_us.append(t_grade_one / batch * 1e6)
        checker_us.append(t_checker / batch * 1e6)
        if launcher:
            t_launcher = timed(spawn, batch, launcher, folder, env)
            launcher_ratios.append(t_launcher / t_checker)
            launcher_us.append(t_launcher / batch * 1e6)
    print(f"{label} ({verdict(grade_one, folder, env)}), {pairs} pairs of {batch} runs:")
    print(f"  grade-one {statistics.median(grade_one_us):9.1f} us a run, checker alone "
          f"{statistics.median(checker_us):9.1f} us a run")
    if launcher:
        print(f"  a static launcher that only starts the checker {statistics.median(launcher_us):9.1f} us a run, "
              f"ratio {statistics.median(launcher_ratios):.3f}")
    return statistics.median(ratios)


def write_file(path, head, filler, size, tail):
    with open(path, "wb") as file:
        file.write(head)
        chunk = filler * (MB // len(filler))
        left = size - len(head) - len(tail)
        while left > 0:
            piece = chunk[:left]
            file.write(piece)
            left -= len(piece)
        file.write(tail)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--pairs", type=int, default=7, help="pairs measured for each ratio")
    parser.add_argument("--batch", type=int, default=300, help="runs in one start-up batch")
    parser.add_argument("--size-mb", type=int, default=200, help="size of the large output files")
    parser.add_argument("--checker", help="measure this binary instead of building the release preset's")
    parser.add_argument("--grade-one", help="measure this grade-one instead of building the release preset's")
    parser.add_argument("--windows", metavar="DIR",
                        help="the folder of checker.exe and grade-one.exe to measure under Wine, instead of "
                             "building the windows-x86 preset's")
    parser.add_argument("--no-wine", action="store_true", help="leave out the figures under Wine")
    parser.add_argument("--wine-batch", type=int, default=20, help="runs in one batch under Wine")
    parser.add_argument("--wineprefix", default=os.path.join(ROOT, "build", "bench-wineprefix"),
                        help="the Wine prefix, kept from run to run (made on first use)")
    options = parser.parse_args()
    if not os.path.exists("/usr/bin/time"):
        sys.exit("GNU time is needed for the memory figures: apt-get install time")

    # The release preset, built in a tree of the benchmark's own; presets are found in the
    # project's folder, wherever the benchmark is started from.
    checker = options.checker and os.path.abspath(options.checker)
    grade_one = options.grade_one and os.path.abspath(options.grade_one)
    if not checker or not grade_one:
        tree = os.path.join(ROOT, "build", "bench")
        sh("cmake", "--preset", "release", "-B", tree, cwd=ROOT, stdout=subprocess.DEVNULL)
        sh("cmake", "--build", tree, "--target", "checker", "grade-one", cwd=ROOT, stdout=subprocess.DEVNULL)
        checker = checker or os.path.join(tree, "checker")
        grade_one = grade_one or os.path.join(tree, "grade-one")
    windows = None
    if not options.no_wine:
        windows = options.windows and os.path.abspath(options.windows)
        if not windows:
            windows = os.path.join(ROOT, "build", "bench-windows")
            sh("cmake", "--preset", "windows-x86", "-B", windows, cwd=ROOT, stdout=subprocess.DEVNULL)
            sh("cmake", "--build", windows, "--target", "checker", "grade-one", cwd=ROOT, stdout=subprocess.DEVNULL)

    work = tempfile.mkdtemp(prefix="checker-bench-")
    try:
        spawn = os.path.join(work, "spawn")
        nothing = os.path.join(work, "nothing")
        sh("cc", "-O2", "-o", spawn, os.path.join(ROOT, "bench", "spawn.c"))
        sh("cc", "-O2", "-static", "-o", nothing, os.path.join(ROOT, "bench", "nothing.c"))
        launcher = os.path.join(work, "launcher")
        sh("cc", "-O2", "-static", "-o", launcher, os.path.join(ROOT, "bench", "spawn.c"))
        child = os.path.join(work, "child")
        sh("cc", "-O2", "-static-pie", "-o", child, os.path.join(ROOT, "bench", "child.c"))

        print(f"machine: {os.cpu_count()} cores; {subprocess.run(['uname', '-sr'], capture_output=True, text=True).stdout.strip()}")
        print(f"checker: {checker} ({os.path.getsize(checker)} bytes)")
        print()

        tiny = os.path.join(work, "tiny")
        os.mkdir(tiny)
        for name, text in (("kt.xxx", b"42\n"), ("kt.val", b"42\n")):
            with open(os.path.join(tiny, name), "wb") as file:
                file.write(text)
        timed(spawn, 20, [checker], tiny)
        ratios, checker_us, nothing_us = [], [], []
        for _ in range(options.pairs):
            t_checker = timed(spawn, options.batch, [checker], tiny)
            t_nothing = timed(spawn, options.batch, [nothing], tiny)
            ratios.append(t_checker / t_nothing)
            checker_us.append(t_checker / options.batch * 1e6)
            nothing_us.append(t_nothing / options.batch * 1e6)
        print(f"start-up ({verdict(checker, tiny)}), {options.pairs} pairs of {options.batch} runs:")
        print(f"  checker {statistics.median(checker_us):7.1f} us a run, do-nothing {statistics.median(nothing_us):7.1f} us a run")
        print(f"  ratio {statistics.median(ratios):.3f} (goal <= 1.15)")
        print(f"  peak RSS: checker {peak_kib([checker], tiny)} KiB, do-nothing {peak_kib([nothing], tiny)} KiB")
        print()

        size = options.size_mb * MB
        large = [
            ("\"5\" then blank lines", b"5", b"\n", b""),
            ("leading zeros before \"5\"", b"", b"0", b"5\n"),
            ("a run of nines", b"", b"9", b""),
        ]
        for title, head, filler, tail in large:
            directory = os.path.join(work, "large")
            os.makedirs(directory, exist_ok=True)
            with open(os.path.join(directory, "kt.xxx"), "wb") as file:
                file.write(b"5\n")
            write_file(os.path.join(directory, "kt.val"), head, filler, size, tail)
            dd = ["/bin/dd", "if=kt.val", "of=/dev/null", "bs=1M", "status=none"]
            timed(spawn, 1, dd, directory)  # warm the page cache
            ratios, t_checkers, t_dds = [], [], []
            for _ in range(options.pairs):
                t_checker = timed(spawn, 1, [checker], directory)
                t_dd = timed(spawn, 1, dd, directory)
                ratios.append(t_checker / t_dd)
                t_checkers.append(t_checker)
                t_dds.append(t_dd)
            t_checker, t_dd = statistics.median(t_checkers), statistics.median(t_dds)
            print(f"{options.size_mb} MB, {title} ({verdict(checker, directory)}):")
            print(f"  checker {t_checker * 1000:7.1f} ms ({size / t_checker / 1e9:.2f} GB/s), "
                  f"dd {t_dd * 1000:7.1f} ms ({size / t_dd / 1e9:.2f} GB/s)")
            print(f"  ratio {statistics.median(ratios):.3f} (goal <= 1.6 of dd; an early verdict is far below)")
            print(f"  peak RSS: checker {peak_kib([checker], directory)} KiB (goal <= 1024)")
            print()

        # grade-one: its own TMPDIR, so that what it leaves would show; the box holds the
        # accepted answer, and its stored hint is the box's kt.xxx.
        box = prepared(work, "box")
        temporary = os.path.join(work, "tmp")
        os.mkdir(temporary, 0o700)
        env = {"PATH": "/usr/bin:/bin", "TMPDIR": temporary}
        command = [grade_one, box, os.path.join(box, "kt.xxx"), checker]
        ratio = grade_one_pairs(spawn, options.pairs, options.batch, command, [checker], box, env, "grade-one",
                                [launcher, "1", checker])
        print(f"  ratio {ratio:.3f} (goal <= 3)")
        print(f"  peak RSS: grade-one and its checker {peak_kib(command, box)} KiB")
        costs = [subprocess.run([child, "2000"], check=True, capture_output=True, text=True).stdout.split()
                 for _ in range(options.pairs)]
        print(f"  a child that tells one byte through a pipe: {statistics.median(float(c[0]) for c in costs):.1f} us "
              f"sharing the memory (as grade-one's), {statistics.median(float(c[1]) for c in costs):.1f} us forked")
        if os.listdir(temporary):
            sys.exit(f"grade-one left {os.listdir(temporary)} in its TMPDIR")
        print()

        if windows:
            with wine_server(options.wineprefix) as wine_env:
                wine = shutil.which("wine", path=wine_env["PATH"])
                box_name = "Z:" + box.replace("/", "\\")
                command = [wine, os.path.join(windows, "grade-one.exe"), box_name, box_name + "\\kt.xxx",
                           "Z:" + os.path.join(windows, "checker.exe").replace("/", "\\")]
                ratio = grade_one_pairs(spawn, options.pairs, options.wine_batch, command,
                                        [wine, os.path.join(windows, "checker.exe")], box, wine_env,
                                        "under Wine: grade-one.exe")
                print(f"  ratio {ratio:.3f} (no goal: Wine's start of each program dominates)")
                print()
    finally:
        with contextlib.suppress(OSError):
            shutil.rmtree(work)


if __name__ == "__main__":
    main()
