#!/usr/bin/env python3
"""Reads checker.exe as a grading machine would get it and checks what the build promises:
a 32-bit x86 Windows console program that imports only KERNEL32.dll and msvcrt.dll, whose
record is formatted by msvcrt.dll's own printf (MinGW's formatter not linked), with ASLR and
a non-executable stack, no symbols, no debug sections, no link time stamp, and a version
resource naming the build.
  usage: check_pe.py OBJDUMP CHECKER_EXE VERSION"""

import struct
import subprocess
import sys

EXPECTED_DLLS = {"kernel32.dll", "msvcrt.dll"}
# What the check itself calls, all of it the system run-time's.
FROM_MSVCRT = {"printf", "fopen", "fread", "ferror", "feof", "fclose", "exit"}
# Imported only by MinGW's own printf: its presence means the record is not msvcrt's work.
MINGW_FORMATTER = {"localeconv", "setlocale"}
IMAGE_DLLCHARACTERISTICS_DYNAMIC_BASE = 0x0040
IMAGE_DLLCHARACTERISTICS_NX_COMPAT = 0x0100


def imports_by_dll(listing):
    """Maps each DLL named in objdump -p's import tables to the set of names taken from it."""
    imports, current = {}, None
    for line in listing.splitlines():
        if "DLL Name:" in line:
            current = imports.setdefault(line.split(":", 1)[1].strip().lower(), set())
        elif current is not None and not line.strip():
            current = None
        elif current is not None and "Member-Name" not in line:
            fields = line.split()
            if len(fields) >= 3:
                current.add(fields[2])
    return imports


def utf16(text):
    return text.encode("utf-16-le")


def check(image, listing, headers, version):
    problems = []
    if image[:2] != b"MZ" or len(image) < 0x40:
        return ["not a PE image"]
    pe = struct.unpack_from("<I", image, 0x3C)[0]
    signature, machine, _, timestamp, _, symbol_count = struct.unpack_from("<4sHHIII", image, pe)
    optional = pe + 24
    magic = struct.unpack_from("<H", image, optional)[0]
    subsystem, dll_characteristics = struct.unpack_from("<HH", image, optional + 68)
    if signature != b"PE\0\0":
        problems.append("not a PE image")
    if machine != 0x14C:
        problems.append(f"machine {machine:#x}, expected 0x14c (Intel 80386)")
    if magic != 0x10B:
        problems.append(f"optional header magic {magic:#x}, expected 0x10b (PE32)")
    if subsystem != 3:
        problems.append(f"subsystem {subsystem}, expected 3 (Windows console)")
    for flag, name in ((IMAGE_DLLCHARACTERISTICS_DYNAMIC_BASE, "DYNAMIC_BASE"),
                       (IMAGE_DLLCHARACTERISTICS_NX_COMPAT, "NX_COMPAT")):
        if not dll_characteristics & flag:
            problems.append(f"DllCharacteristics {dll_characteristics:#06x} lacks {name}")
    if timestamp != 0:
        problems.append(f"link time stamp {timestamp:#x}: two builds of one commit would differ")
    if symbol_count != 0:
        problems.append(f"{symbol_count} COFF symbols: the release image is not stripped")
    debug_sections = [line.split()[1] for line in headers.splitlines()
                      if len(line.split()) > 1 and line.split()[1].startswith(".debug")]
    if debug_sections:
        problems.append(f"debug sections {debug_sections}")

    imports = imports_by_dll(listing)
    print("imports:", ", ".join(sorted(imports)))
    if set(imports) != EXPECTED_DLLS:
        problems.append(f"imports {sorted(imports)}, expected only KERNEL32.dll and msvcrt.dll")
    msvcrt = imports.get("msvcrt.dll", set())
    if not FROM_MSVCRT <= msvcrt:
        problems.append(f"not taken from msvcrt.dll: {sorted(FROM_MSVCRT - msvcrt)}")
    formatter = MINGW_FORMATTER & set().union(*imports.values())
    if formatter:
        problems.append(f"imports {sorted(formatter)}: MinGW's own printf is linked in")

    for key in ("ProductName", "FileDescription", "FileVersion", "ProductVersion"):
        if utf16(key) not in image:
            problems.append(f"version resource lacks {key}")
    if utf16(version) not in image:
        problems.append(f"version resource does not carry version {version}")
    return problems


def main():
    objdump, exe, version = sys.argv[1:4]
    with open(exe, "rb") as file:
        image = file.read()
    listing = subprocess.run([objdump, "-p", exe], capture_output=True, text=True, check=True).stdout
    headers = subprocess.run([objdump, "-h", exe], capture_output=True, text=True, check=True).stdout
    problems = check(image, listing, headers, version)
    for problem in problems:
        print("FAIL", problem)
    print(f"{0 if problems else 1} passed, {1 if problems else 0} failed")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
