#!/usr/bin/env python3
"""Reads the Linux release checker with readelf and checks what the build promises: a
static-pie x86-64 executable (no loader, no shared libraries, loaded at a random address),
bound at start-up with its relocations read-only afterwards, a non-executable stack, and no
symbols or debug sections. The stripped binary names no functions, so when its objects are
given they are read with nm for what they call: the record must go out through glibc's
checked __printf_chk, which _FORTIFY_SOURCE makes of printf. (glibc does that only for g++:
its header needs a GCC builtin that clang lacks.)
  usage: check_elf.py READELF CHECKER [NM 'OBJECT;OBJECT;...']"""

import re
import subprocess
import sys


def readelf(tool, flag, binary):
    return subprocess.run([tool, "-W", flag, binary], capture_output=True, text=True, check=True).stdout


def check(header, segments, dynamic, sections):
    problems = []
    if not re.search(r"Machine:\s+Advanced Micro Devices X86-64", header):
        problems.append("not an x86-64 executable")
    if not re.search(r"Type:\s+DYN ", header):
        problems.append("ELF type is not DYN: not position-independent, so no ASLR")
    if re.search(r"^\s*INTERP\s", segments, re.M):
        problems.append("has a program interpreter: not static")
    if "(NEEDED)" in dynamic:
        problems.append("needs shared libraries")
    if not re.search(r"\(FLAGS\)\s+.*BIND_NOW|\(FLAGS_1\)\s+Flags:.*\bNOW\b", dynamic):
        problems.append("no BIND_NOW: relocations not all resolved at start-up")
    if not re.search(r"^\s*GNU_RELRO\s", segments, re.M):
        problems.append("no GNU_RELRO segment")
    stack = re.search(r"^\s*GNU_STACK\s.*\s(R?W?E?)\s+0x[0-9a-f]+$", segments, re.M)
    if stack is None:
        problems.append("no GNU_STACK segment: the stack may be executable")
    elif "E" in stack.group(1):
        problems.append("the stack is executable")
    names = re.findall(r"^\s*\[\s*\d+\]\s+(\S+)", sections, re.M)
    unstripped = [name for name in names if name in (".symtab", ".strtab") or name.startswith(".debug")]
    if unstripped:
        problems.append(f"not stripped: {unstripped}")
    return problems


def check_objects(nm, objects):
    undefined = set()
    for path in objects:
        listing = subprocess.run([nm, "-u", path], capture_output=True, text=True, check=True).stdout
        undefined |= {line.split()[-1] for line in listing.splitlines() if line.strip()}
    if "printf" in undefined:
        return ["calls printf unchecked: _FORTIFY_SOURCE is not in effect"]
    if "__printf_chk" not in undefined:
        return ["does not call __printf_chk: _FORTIFY_SOURCE is not in effect"]
    return []


def main():
    tool, binary = sys.argv[1:3]
    problems = check(readelf(tool, "-h", binary), readelf(tool, "-l", binary),
                     readelf(tool, "-d", binary), readelf(tool, "-S", binary))
    if len(sys.argv) > 4:
        problems += check_objects(sys.argv[3], sys.argv[4].split(";"))
    for problem in problems:
        print("FAIL", problem)
    print(f"{0 if problems else 1} passed, {1 if problems else 0} failed")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
