#!/usr/bin/env python3
"""Reads the Linux release checker with pyelftools and checks what the build promises: a
static-pie x86-64 executable (no loader, no shared libraries, loaded at a random address),
bound at start-up with its relocations read-only afterwards, a non-executable stack, and no
symbols or debug sections; and the version line that names the version and the task, for
`strings`. The stripped binary names no functions, so when its objects are
given they are read for what they call: the record must go out through glibc's checked
__printf_chk, which _FORTIFY_SOURCE makes of printf. (glibc does that only for g++: its
header needs a GCC builtin that clang lacks.)
  usage: check_elf.py CHECKER VERSION TASK [OBJECT ...]"""

import os
import sys

from elftools.elf.constants import P_FLAGS
from elftools.elf.dynamic import DynamicSection
from elftools.elf.elffile import ELFFile
from elftools.elf.sections import SymbolTableSection

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from version_line import holds_line, version_line  # noqa: E402
from tally import Tally  # noqa: E402

DF_BIND_NOW = 0x8
DF_1_NOW = 0x1


def dynamic_tags(elf):
    tags = []
    for section in elf.iter_sections():
        if isinstance(section, DynamicSection):
            tags += [(tag.entry.d_tag, tag.entry.d_val) for tag in section.iter_tags()]
    return tags


def check(elf, version, task):
    problems = []
    line = version_line(version, task)
    rodata = elf.get_section_by_name(".rodata")
    if rodata is None or not holds_line(rodata.data(), line):
        problems.append(f"no version line {line!r} in .rodata")
    if elf["e_machine"] != "EM_X86_64":
        problems.append(f"machine {elf['e_machine']}, expected EM_X86_64")
    if elf["e_type"] != "ET_DYN":
        problems.append(f"ELF type {elf['e_type']}, expected ET_DYN: not position-independent, so no ASLR")
    segments = {segment["p_type"]: segment for segment in elf.iter_segments()}
    if "PT_INTERP" in segments:
        problems.append("has a program interpreter: not static")
    tags = dynamic_tags(elf)
    needed = [value for tag, value in tags if tag == "DT_NEEDED"]
    if needed:
        problems.append(f"needs {len(needed)} shared libraries")
    bind_now = any(tag == "DT_FLAGS" and value & DF_BIND_NOW or tag == "DT_FLAGS_1" and value & DF_1_NOW
                   for tag, value in tags)
    if not bind_now:
        problems.append("no BIND_NOW: relocations not all resolved at start-up")
    if "PT_GNU_RELRO" not in segments:
        problems.append("no GNU_RELRO segment")
    if "PT_GNU_STACK" not in segments:
        problems.append("no GNU_STACK segment: the stack may be executable")
    elif segments["PT_GNU_STACK"]["p_flags"] & P_FLAGS.PF_X:
        problems.append("the stack is executable")
    unstripped = [section.name for section in elf.iter_sections()
                  if section.name in (".symtab", ".strtab") or section.name.startswith(".debug")]
    if unstripped:
        problems.append(f"not stripped: {unstripped}")
    return problems


def undefined_symbols(elf):
    names = set()
    for section in elf.iter_sections():
        if isinstance(section, SymbolTableSection):
            names |= {symbol.name for symbol in section.iter_symbols()
                      if symbol["st_shndx"] == "SHN_UNDEF" and symbol.name}
    return names


def check_objects(paths):
    called = set()
    for path in paths:
        with open(path, "rb") as file:
            called |= undefined_symbols(ELFFile(file))
    if "printf" in called:
        return ["calls printf unchecked: _FORTIFY_SOURCE is not in effect"]
    if "__printf_chk" not in called:
        return ["does not call __printf_chk: _FORTIFY_SOURCE is not in effect"]
    return []


def main():
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    checker, version, task, objects = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4:]
    with open(checker, "rb") as file:
        problems = check(ELFFile(file), version, task)
    problems += check_objects(objects) if objects else []
    tally = Tally()
    tally.result(f"{checker}: the image that ships", problems)
    return tally.close()


if __name__ == "__main__":
    sys.exit(main())
