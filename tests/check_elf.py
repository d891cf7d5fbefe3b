#!/usr/bin/env python3
"""Reads a Linux release program with pyelftools and checks what the build promises: a
static-pie x86-64 executable (no loader, no shared libraries, loaded at a random address),
bound at start-up with its relocations read-only afterwards, a non-executable stack, and no
symbols or debug sections; and the version line that names the program, the version and the
task, for `strings`. The stripped binary names no functions, so when its objects are given
they are read for what they call: each --calls name must be among the functions they call,
and no --never-calls name. The checker's record must go out through glibc's checked
__printf_chk, which _FORTIFY_SOURCE makes of printf (glibc does that only for g++: its
header needs a GCC builtin that clang lacks): --calls __printf_chk --never-calls printf.
grade-one starts the checker by its path, never through a search of PATH or a shell:
--calls posix_spawn --never-calls posix_spawnp,execvp,system,... With --fortified the objects
must call some of glibc's checked functions (__NAME_chk), which only a build with
_FORTIFY_SOURCE makes of its string and read calls, whichever those are.
  usage: check_elf.py IMAGE VERSION TASK [--name NAME] [--calls NAME,...] [--never-calls NAME,...]
                      [--fortified] [OBJECT ...]
NAME is the version line's first words, "answer checker" unless given: the line is
"NAME VERSION, task TASK". Objects must be given with --calls, --never-calls or --fortified,
and those with objects."""

import argparse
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


def check(elf, line):
    problems = []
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


def check_objects(paths, calls, never_calls, fortified):
    called = set()
    for path in paths:
        with open(path, "rb") as file:
            called |= undefined_symbols(ELFFile(file))
    problems = [f"the objects do not call {name}" for name in calls if name not in called]
    problems += [f"the objects call {name}" for name in never_calls if name in called]
    checked = sorted(name for name in called if name.startswith("__") and name.endswith("_chk"))
    if fortified:
        print("glibc's checked functions called:", ", ".join(checked) or "none")
    if fortified and not checked:
        problems.append("the objects call none of glibc's checked functions (__NAME_chk): built without "
                        "_FORTIFY_SOURCE")
    return problems


def names(text):
    return [name for name in text.split(",") if name]


def main():
    parser = argparse.ArgumentParser(description="The image checks of a Linux release program (see the script).")
    parser.add_argument("image")
    parser.add_argument("version")
    parser.add_argument("task")
    parser.add_argument("objects", nargs="*")
    parser.add_argument("--name", default="answer checker")
    parser.add_argument("--calls", type=names, action="extend", default=[])
    parser.add_argument("--never-calls", type=names, action="extend", default=[])
    parser.add_argument("--fortified", action="store_true")
    arguments = parser.parse_intermixed_args()
    if bool(arguments.objects) != bool(arguments.calls or arguments.never_calls or arguments.fortified):
        sys.exit(__doc__)
    if not os.path.isfile(arguments.image):
        sys.exit(f"{arguments.image}: no such program")
    with open(arguments.image, "rb") as file:
        problems = check(ELFFile(file), version_line(arguments.version, arguments.task, arguments.name))
    if arguments.objects:
        problems += check_objects(arguments.objects, arguments.calls, arguments.never_calls, arguments.fortified)
    tally = Tally()
    tally.result(f"{arguments.image}: the image that ships", problems)
    return tally.close()


if __name__ == "__main__":
    sys.exit(main())
