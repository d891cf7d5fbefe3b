#!/usr/bin/env python3
"""Reads a program of the Windows build (checker.exe, grade-one.exe) with pefile, as a grading
machine would get it, and checks what the build promises: a 32-bit x86 Windows console
program that imports only KERNEL32.dll and msvcrt.dll, from them only functions that Windows
XP's have and that the program is known to need, and the functions its work is done with
(the checker's two files opened by CreateFileA, checked on their handles and read through
msvcrt.dll's streams; grade-one's checker started by CreateProcessA in a job object), with
msvcrt.dll's own printf (MinGW's formatter not linked), with ASLR that really moves the
image (the flag, and the relocations without which the loader keeps the fixed base), a
non-executable stack, no symbols, no debug sections, no link time stamp, and both the
version line and a version resource of its own that name the version and the task. So that
the ASLR check is known to bite, it is also run on copies of the image that have the flag but
cannot be moved, and must fail on each.
  usage: check_pe.py IMAGE VERSION TASK [--program checker|grade-one]
The program is the checker unless given."""

import argparse
import os
import sys
from collections import namedtuple

import pefile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from version_line import holds_line, version_line  # noqa: E402
from tally import Tally  # noqa: E402

# Names that Windows XP's own KERNEL32.dll and msvcrt.dll export, each looked up by hand:
# KERNEL32's are functions that Windows 2000 or an earlier Windows already had (the job
# objects among them), msvcrt's are C run-time functions of msvcrt.dll since Visual C++ 6.
# MinGW's import libraries also offer later ones, such as Vista's GetTickCount64 or
# GetFileInformationByHandleEx, which are not here: a name is added only once looked up.
WINDOWS_XP_EXPORTS = {
    "kernel32.dll": {
        "AssignProcessToJobObject", "CloseHandle", "CreateDirectoryA", "CreateFileA", "CreateJobObjectA",
        "CreateProcessA", "DeleteCriticalSection", "DeleteFileA", "EnterCriticalSection", "FindClose",
        "FindFirstFileA", "FindNextFileA", "FreeLibrary", "GetCurrentProcessId", "GetFileAttributesA",
        "GetFileInformationByHandle", "GetFileType", "GetFullPathNameA", "GetLastError", "GetModuleHandleA",
        "GetProcAddress", "GetStartupInfoA", "GetStdHandle", "GetTempPathA", "GetTickCount",
        "InitializeCriticalSection", "LeaveCriticalSection", "LoadLibraryA", "QueryInformationJobObject",
        "ReadFile", "RemoveDirectoryA", "ResumeThread", "SetFilePointer", "SetHandleInformation",
        "SetInformationJobObject", "SetUnhandledExceptionFilter", "Sleep", "TerminateJobObject",
        "TerminateProcess", "TlsGetValue", "VirtualProtect", "VirtualQuery", "WaitForSingleObject", "WriteFile"},
    "msvcrt.dll": {
        "__getmainargs", "__initenv", "__p__acmdln", "__p__commode", "__p__fmode", "__set_app_type",
        "__setusermatherr", "_amsg_exit", "_cexit", "_close", "_fdopen", "_initterm", "_iob", "_onexit",
        "_open_osfhandle", "abort", "calloc", "exit", "fclose", "feof", "ferror", "fopen", "fprintf", "fputc",
        "fputs", "fread", "free", "fwrite", "malloc", "memcmp", "memcpy", "printf", "signal", "strcat", "strchr",
        "strcmp", "strcpy", "strlen", "strncmp", "strspn", "vfprintf"},
}

# Each program's own: what it may import (MinGW's start-up code's and its own), what it must
# import, the first words of its version line, and its version resource's names: the
# FileDescription names each of the task's files listed.
Program = namedtuple("Program", "allowed called line_name file_name internal_name described_files")
PROGRAMS = {
    "checker": Program(
        allowed={
            "kernel32.dll": {
                "CloseHandle", "CreateFileA", "DeleteCriticalSection", "EnterCriticalSection", "FreeLibrary",
                "GetFileInformationByHandle", "GetFileType", "GetLastError", "GetModuleHandleA", "GetProcAddress",
                "GetStartupInfoA", "InitializeCriticalSection", "LeaveCriticalSection", "LoadLibraryA",
                "SetUnhandledExceptionFilter", "Sleep", "TlsGetValue", "VirtualProtect", "VirtualQuery"},
            "msvcrt.dll": {
                "__getmainargs", "__initenv", "__p__acmdln", "__p__commode", "__p__fmode", "__set_app_type",
                "__setusermatherr", "_amsg_exit", "_cexit", "_close", "_fdopen", "_initterm", "_iob", "_onexit",
                "_open_osfhandle", "abort", "calloc", "exit", "fclose", "feof", "ferror", "fopen", "fprintf",
                "fread", "free", "fwrite", "malloc", "memcpy", "printf", "signal", "strlen", "strncmp", "strspn",
                "vfprintf"}},
        # Each file opened as a handle and checked on it, then read through the system
        # run-time's streams.
        called={
            "kernel32.dll": {"CreateFileA", "GetFileType", "GetFileInformationByHandle"},
            "msvcrt.dll": {"printf", "_open_osfhandle", "_fdopen", "fread", "ferror", "feof", "fclose", "exit"}},
        line_name="answer checker", file_name="checker.exe", internal_name="checker",
        described_files=(".val", ".xxx")),
    "grade-one": Program(
        allowed={
            "kernel32.dll": {
                "AssignProcessToJobObject", "CloseHandle", "CreateDirectoryA", "CreateFileA", "CreateJobObjectA",
                "CreateProcessA", "DeleteCriticalSection", "DeleteFileA", "EnterCriticalSection", "FindClose",
                "FindFirstFileA", "FindNextFileA", "FreeLibrary", "GetCurrentProcessId", "GetFileAttributesA",
                "GetFileInformationByHandle", "GetFileType", "GetFullPathNameA", "GetLastError",
                "GetModuleHandleA", "GetProcAddress", "GetStartupInfoA", "GetStdHandle", "GetTempPathA",
                "GetTickCount", "InitializeCriticalSection", "LeaveCriticalSection", "LoadLibraryA",
                "QueryInformationJobObject", "ReadFile", "RemoveDirectoryA", "ResumeThread", "SetFilePointer",
                "SetHandleInformation", "SetInformationJobObject", "SetUnhandledExceptionFilter", "Sleep",
                "TerminateJobObject", "TerminateProcess", "TlsGetValue", "VirtualProtect", "VirtualQuery",
                "WaitForSingleObject", "WriteFile"},
            "msvcrt.dll": {
                "__getmainargs", "__initenv", "__p__acmdln", "__p__commode", "__p__fmode", "__set_app_type",
                "__setusermatherr", "_amsg_exit", "_cexit", "_fdopen", "_initterm", "_iob", "_onexit",
                "_open_osfhandle", "abort", "calloc", "exit", "fclose", "ferror", "fprintf", "fputc", "fputs",
                "fread", "free", "fwrite", "malloc", "memcmp", "memcpy", "signal", "strcat", "strchr", "strcmp",
                "strcpy", "strlen", "strncmp", "strspn", "vfprintf"}},
        # The output file opened as a handle and checked on it, read and copied by handle;
        # the checker started by its full path, held in a job, waited for with a time limit;
        # isolate's meta file opened as a handle, read through the system run-time's streams.
        called={
            "kernel32.dll": {"CreateFileA", "GetFileType", "GetFileInformationByHandle", "ReadFile", "WriteFile",
                             "GetTempPathA", "CreateDirectoryA", "RemoveDirectoryA", "GetFullPathNameA",
                             "CreateProcessA", "CreateJobObjectA", "AssignProcessToJobObject",
                             "TerminateJobObject", "TerminateProcess", "WaitForSingleObject"},
            "msvcrt.dll": {"fputs", "exit", "_open_osfhandle", "_fdopen", "fread"}},
        line_name="grade-one", file_name="grade-one.exe", internal_name="grade-one",
        described_files=(".val",)),
}
for program in PROGRAMS.values():
    for dll, names in program.allowed.items():
        assert names <= WINDOWS_XP_EXPORTS[dll], f"not looked up in XP's {dll}: {sorted(names - WINDOWS_XP_EXPORTS[dll])}"
        assert program.called[dll] <= names
# Imported only by MinGW's own printf: its presence means the record is not msvcrt's work.
MINGW_FORMATTER = {"localeconv", "setlocale"}
COFF_SYMBOL_SIZE = 18


def imports_by_dll(pe):
    """Maps each imported DLL, in lower case, to the set of names taken from it."""
    imports = {}
    for entry in getattr(pe, "DIRECTORY_ENTRY_IMPORT", []):
        names = imports.setdefault(entry.dll.decode("ascii").lower(), set())
        names |= {symbol.name.decode("ascii") for symbol in entry.imports if symbol.name}
    return imports


def section_names(pe):
    """Section names, the long ones ("/N") looked up in the COFF string table where there is one."""
    header = pe.FILE_HEADER
    strings = header.PointerToSymbolTable + header.NumberOfSymbols * COFF_SYMBOL_SIZE
    names = []
    for section in pe.sections:
        name = section.Name.rstrip(b"\0").decode("ascii", "replace")
        if name.startswith("/") and name[1:].isdigit() and header.PointerToSymbolTable:
            start = strings + int(name[1:])
            name = pe.__data__[start:pe.__data__.find(b"\0", start)].decode("ascii", "replace")
        names.append(name)
    return names


def version_strings(pe):
    values = {}
    for info in getattr(pe, "FileInfo", []):
        for block in info:
            for table in getattr(block, "StringTable", []):
                values.update({key.decode(): value.decode() for key, value in table.entries.items()})
    return values


def fixed_version(pe, kind):
    """The fixed part's FileVersion or ProductVersion (`kind`), as its four numbers."""
    fixed = pe.VS_FIXEDFILEINFO[0]
    high, low = getattr(fixed, kind + "MS"), getattr(fixed, kind + "LS")
    return ".".join(str(number) for number in (high >> 16, high & 0xFFFF, low >> 16, low & 0xFFFF))


def relocation_directory(pe):
    return pe.OPTIONAL_HEADER.DATA_DIRECTORY[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_BASERELOC"]]


def fixed_base_problems(pe):
    """An image with DYNAMIC_BASE still loads at its preferred base when it has no relocations."""
    problems = []
    if pe.FILE_HEADER.Characteristics & pefile.IMAGE_CHARACTERISTICS["IMAGE_FILE_RELOCS_STRIPPED"]:
        problems.append("IMAGE_FILE_RELOCS_STRIPPED is set: the image loads only at its fixed base")
    relocations = relocation_directory(pe)
    if relocations.VirtualAddress == 0 or relocations.Size == 0:
        problems.append("no base-relocation directory: the image loads only at its fixed base")
    return problems


def moved_copies(path):
    """Copies of the image that keep DYNAMIC_BASE but cannot be moved, each with the problem
    the check must report for it."""
    stripped = pefile.PE(path)
    stripped.FILE_HEADER.Characteristics |= pefile.IMAGE_CHARACTERISTICS["IMAGE_FILE_RELOCS_STRIPPED"]
    unrelocated = pefile.PE(path)
    directory = relocation_directory(unrelocated)
    directory.VirtualAddress = directory.Size = 0
    return [("relocations marked stripped", pefile.PE(data=stripped.write()), "IMAGE_FILE_RELOCS_STRIPPED"),
            ("no base-relocation directory", pefile.PE(data=unrelocated.write()), "no base-relocation directory")]


def check(pe, version, task, program):
    problems = []
    header, optional = pe.FILE_HEADER, pe.OPTIONAL_HEADER
    if header.Machine != pefile.MACHINE_TYPE["IMAGE_FILE_MACHINE_I386"]:
        problems.append(f"machine {header.Machine:#x}, expected 0x14c (Intel 80386)")
    if optional.Magic != pefile.OPTIONAL_HEADER_MAGIC_PE:
        problems.append(f"optional header magic {optional.Magic:#x}, expected 0x10b (PE32)")
    if optional.Subsystem != pefile.SUBSYSTEM_TYPE["IMAGE_SUBSYSTEM_WINDOWS_CUI"]:
        problems.append(f"subsystem {optional.Subsystem}, expected 3 (Windows console)")
    for name in ("IMAGE_DLLCHARACTERISTICS_DYNAMIC_BASE", "IMAGE_DLLCHARACTERISTICS_NX_COMPAT"):
        if not optional.DllCharacteristics & pefile.DLL_CHARACTERISTICS[name]:
            problems.append(f"DllCharacteristics {optional.DllCharacteristics:#06x} lacks {name}")
    problems += fixed_base_problems(pe)
    if header.TimeDateStamp != 0:
        problems.append(f"link time stamp {header.TimeDateStamp:#x}: two builds of one commit would differ")
    if header.NumberOfSymbols != 0 or header.PointerToSymbolTable != 0:
        problems.append(f"{header.NumberOfSymbols} COFF symbols: the release image is not stripped")
    debug_sections = [name for name in section_names(pe) if name.startswith((".debug", "/"))]
    if debug_sections:
        problems.append(f"debug sections {debug_sections}")

    imports = imports_by_dll(pe)
    print("imports:", ", ".join(sorted(imports)))
    if set(imports) != set(WINDOWS_XP_EXPORTS):
        problems.append(f"imports {sorted(imports)}, expected only KERNEL32.dll and msvcrt.dll")
    for dll, allowed in program.allowed.items():
        taken = imports.get(dll, set())
        unknown = taken - WINDOWS_XP_EXPORTS[dll]
        if unknown:
            problems.append(f"imports from {dll} what is not known to be in Windows XP's: {sorted(unknown)}")
        if taken - allowed - unknown:
            problems.append(f"imports from {dll} what it is not known to need: {sorted(taken - allowed - unknown)}")
        if program.called[dll] - taken:
            problems.append(f"not taken from {dll}: {sorted(program.called[dll] - taken)}")
    formatter = MINGW_FORMATTER & set().union(*imports.values())
    if formatter:
        problems.append(f"imports {sorted(formatter)}: MinGW's own printf is linked in")

    line = version_line(version, task, program.line_name)
    if not any(holds_line(section.get_data(), line) for section in pe.sections):
        problems.append(f"no version line {line!r} in the image")
    # The resource names the release's number, also in a build marked as uncommitted.
    version = version.split("-")[0]
    strings = version_strings(pe)
    expected = {"ProductName": f"{task} answer checker", "OriginalFilename": program.file_name,
                "InternalName": program.internal_name}
    for key, value in expected.items():
        if strings.get(key) != value:
            problems.append(f"version resource's {key} is {strings.get(key)!r}, expected {value!r}")
    description = strings.get("FileDescription", "")
    files = [task + extension for extension in program.described_files]
    if not all(name in description for name in files):
        problems.append(f"version resource's FileDescription {description!r} does not name {' and '.join(files)}")
    for key in ("FileVersion", "ProductVersion"):
        if strings.get(key) != version:
            problems.append(f"version resource's {key} is {strings.get(key)!r}, expected {version!r}")
    if not hasattr(pe, "VS_FIXEDFILEINFO"):
        problems.append("no fixed file version in the version resource")
    else:
        for kind in ("FileVersion", "ProductVersion"):
            if fixed_version(pe, kind) != f"{version}.0":
                problems.append(f"fixed {kind} {fixed_version(pe, kind)}, expected {version}.0")
    return problems


def main():
    parser = argparse.ArgumentParser(description="The image checks of a Windows program (see the script).")
    parser.add_argument("image")
    parser.add_argument("version")
    parser.add_argument("task")
    parser.add_argument("--program", choices=sorted(PROGRAMS), default="checker")
    arguments = parser.parse_args()
    exe = arguments.image
    if not os.path.isfile(exe):
        sys.exit(f"{exe}: no such program")
    problems = check(pefile.PE(exe), arguments.version, arguments.task, PROGRAMS[arguments.program])
    for name, copy, expected in moved_copies(exe):
        found = [problem for problem in fixed_base_problems(copy) if expected in problem]
        print(f"copy with {name}: {'caught' if found else 'NOT caught'}")
        if not found:
            problems.append(f"the ASLR check passes a copy with {name}")
    tally = Tally()
    tally.result(f"{exe}: the image that ships", problems)
    return tally.close()


if __name__ == "__main__":
    sys.exit(main())
