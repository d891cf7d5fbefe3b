#!/usr/bin/env python3
"""Benchmark of the release checker against the machine's own limits, all in one run:
  start-up    batches of runs on a tiny accepted case / the same batches of a static
              C program that does nothing                       goal: at most 1.15
  throughput  the checker on a 200 MB output file / dd bs=1M reading the same warm
              file to /dev/null                                  goal: at most 1.6
  memory      peak resident set (GNU time's maximum RSS)         goal: at most 1 MiB
Each ratio is the median of several pairs measured back to back."""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
MB = 1000 * 1000


def sh(*command, **kwargs):
    return subprocess.run(command, check=True, **kwargs)


def timed(spawn, runs, command, cwd):
    out = subprocess.run([spawn, str(runs)] + command, cwd=cwd, check=True,
                         capture_output=True, text=True).stdout
    return float(out)


def peak_kib(command, cwd):
    report = subprocess.run(["/usr/bin/time", "-f", "%M"] + command, cwd=cwd, check=True,
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True).stderr
    return int(report.strip().splitlines()[-1])


def verdict(checker, cwd):
    out = subprocess.run([checker], cwd=cwd, check=True, capture_output=True).stdout
    return out.decode("ascii", "backslashreplace").replace("\n", " | ").strip(" |")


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
    options = parser.parse_args()
    if not os.path.exists("/usr/bin/time"):
        sys.exit("GNU time is needed for the memory figures: apt-get install time")

    # The release preset, built in a tree of the benchmark's own; presets are found in the
    # project's folder, wherever the benchmark is started from.
    checker = options.checker and os.path.abspath(options.checker)
    if not checker:
        tree = os.path.join(ROOT, "build", "bench")
        sh("cmake", "--preset", "release", "-B", tree, cwd=ROOT, stdout=subprocess.DEVNULL)
        sh("cmake", "--build", tree, "--target", "checker", cwd=ROOT, stdout=subprocess.DEVNULL)
        checker = os.path.join(tree, "checker")

    work = tempfile.mkdtemp(prefix="checker-bench-")
    try:
        spawn = os.path.join(work, "spawn")
        nothing = os.path.join(work, "nothing")
        sh("cc", "-O2", "-o", spawn, os.path.join(ROOT, "bench", "spawn.c"))
        sh("cc", "-O2", "-static", "-o", nothing, os.path.join(ROOT, "bench", "nothing.c"))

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
    finally:
        shutil.rmtree(work)


if __name__ == "__main__":
    main()
