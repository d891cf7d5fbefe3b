#!/usr/bin/env python3
"""Checks that checker.exe is a 32-bit x86 Windows console program that needs nothing at
run time beyond the system's KERNEL32.dll and msvcrt.dll."""

import struct
import subprocess
import sys

EXPECTED_DLLS = {"kernel32.dll", "msvcrt.dll"}


def main():
    objdump, exe = sys.argv[1], sys.argv[2]
    problems = []

    with open(exe, "rb") as file:
        image = file.read()
    if image[:2] != b"MZ" or len(image) < 0x40:
        print("FAIL not a PE image\n0 passed, 1 failed")
        return 1
    pe_offset = struct.unpack_from("<I", image, 0x3C)[0]
    signature, machine = struct.unpack_from("<4sH", image, pe_offset)
    optional_magic = struct.unpack_from("<H", image, pe_offset + 24)[0]
    subsystem = struct.unpack_from("<H", image, pe_offset + 24 + 68)[0]
    if signature != b"PE\0\0":
        problems.append("not a PE image")
    if machine != 0x14C:
        problems.append(f"machine {machine:#x}, expected 0x14c (Intel 80386)")
    if optional_magic != 0x10B:
        problems.append(f"optional header magic {optional_magic:#x}, expected 0x10b (PE32)")
    if subsystem != 3:
        problems.append(f"subsystem {subsystem}, expected 3 (Windows console)")

    listing = subprocess.run([objdump, "-p", exe], capture_output=True, text=True, check=True).stdout
    dlls = {line.split(":", 1)[1].strip() for line in listing.splitlines() if "DLL Name:" in line}
    print("imports:", ", ".join(sorted(dlls)))
    if {name.lower() for name in dlls} != EXPECTED_DLLS:
        problems.append(f"imports {sorted(dlls)}, expected only KERNEL32.dll and msvcrt.dll")

    for problem in problems:
        print("FAIL", problem)
    print(f"{0 if problems else 1} passed, {1 if problems else 0} failed")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
