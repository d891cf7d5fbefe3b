"""The black-box case table: files in a fresh directory, and the record the checker must print.

A file is given as its bytes, as a Filled file (contents too large to hold: described, and
written and compared piece by piece), as MISSING, DIRECTORY, FIFO (no writer) or SOCKET (a
Unix socket's file), as a Link (a symbolic link to a path), as a HardLink to one of the
case's `side=` files, which are laid out first (name to bytes; "{TASK}" in a name is the task
code in capitals), or, for the hint, as a Planted
name through which the hint is written. The expected record is one of the pipeline kit's
record files (kit_records.py), with line feeds; on Windows the runner expects CR LF, as
text mode writes them. Where a
platform differs by design, `windows=` gives its record; `fault=` (file's role, fault) runs
the case only against the fault-injecting build (tests/fault_shim.cpp says what each fault
does).

A case can also set what a grading sandbox sets:
- `stdout=`: "pipe" (captured and compared), "packets" (a socket that keeps each write apart:
  the record must come in one write), "closed-pipe" or "full" (where the record cannot
  be written: only the exit status and standard error are compared), "file" (a regular file,
  compared with the record as far as a file-size limit lets it be written), "log" (a regular
  file opened for appending that already holds EARLIER_RECORD, as a log of records does,
  compared with it and the record after it), or "closed" (descriptor 1 not open at all);
- `limits=`: resource limits by name, as in setrlimit: {"FSIZE": 5} allows files of 5 bytes;
- `unreadable=`: the role of a file laid out with mode 000, and the checker run by a user
  other than root, who could read it anyway;
- `stdin=`: "null" (/dev/null), "pipe" (a pipe that the runner holds open and never writes),
  or "closed" (descriptor 0 not open at all).

`tmpfs=True` lays the case out in a directory on tmpfs (/dev/shm) instead of under TMPDIR.
`fuse_control=True` (Linux, as root) runs the checker in a mount namespace of its own where
the case's directory holds FUSE's control files (fusectl) in `fusectl/`, a FUSE connection
mounted on `fuse/`, and `connection`, a link to that connection's control folder.

The runner can also run the checker with openat2 refused (tests/refuse_openat2.cpp); a case
then expects its `fallback=` record, where it gives one: what the checker did before openat2.

`not_on_wine=` gives the reason a case cannot be made under Wine, which then skips it, and
`only_on_wine=` the reason a case means something only there.
"""

import errno
import hashlib
import re

# The checker's ten records, as the pipeline kit's record files hold them.
from kit_records import (HINT_CLOSE, HINT_OPEN, HINT_READ, NO_INTEGER, OK, OUTPUT_CLOSE, OUTPUT_OPEN,
                         OUTPUT_READ, SURPLUS, WRONG)

MISSING = "missing"
DIRECTORY = "directory"
FIFO = "fifo"
SOCKET = "socket"
ROLE_EXTENSIONS = {"input": "sis", "output": "val", "hint": "xxx"}
PIECE = 1 << 20


class Filled:
    """A file of `count` copies of the byte `filler` and then `tail`, never held whole."""

    def __init__(self, filler, count, tail=b""):
        self.filler, self.count, self.tail = filler, count, tail
        self.size = count + len(tail)

    def pieces(self):
        left = self.count
        while left > 0:
            yield self.filler * min(left, PIECE)
            left -= PIECE
        yield self.tail

    def sha256(self):
        digest = hashlib.sha256()
        for piece in self.pieces():
            digest.update(piece)
        return digest.hexdigest()


class Link:
    """A symbolic link to `target`. With `first`, it is made before the hint file exists, as a
    solution makes it before the grading system puts the hint in place."""

    def __init__(self, target, first=False):
        self.target, self.first = target, first


class HardLink:
    """A second name of the case's side file `name`."""

    def __init__(self, name):
        self.name = name


class Planted:
    """The hint file's name, made by the solution before the grading system writes the hint:
    a second name of the solution's own output file, as a hard link or a symbolic one
    (`kind`), in capitals with `upper`. The grading system then writes `hint` through that
    name from its store with `tool`: "cp", "sh" (cat and a redirection), "shutil" (Python's
    shutil.copy) or "copy" (copy /y in Wine's cmd). Both names then hold the hint."""

    def __init__(self, kind, hint, tool, upper=False):
        self.kind, self.hint, self.tool, self.upper = kind, hint, tool, upper

# What a log of records holds before the checker appends its own: its first integer is 200.
EARLIER_RECORD = OK
OPEN_FAULT = {"hint": HINT_OPEN, "output": OUTPUT_OPEN}

# The f_type of each of the kernel's own file systems, and of two ordinary ones, as the kernel
# defines them (statfs(2), <linux/magic.h>; fusectl in fs/fuse/control.c), written here apart
# from the checker's own list.
KERNEL_FILE_SYSTEM_TYPES = {
    "proc": 0x9FA0, "sysfs": 0x62656572, "cgroup": 0x27E0EB, "cgroup2": 0x63677270,
    "debugfs": 0x64626720, "tracefs": 0x74726163, "securityfs": 0x73636673, "configfs": 0x62656570,
    "efivarfs": 0xDE5E81E4, "bpf": 0xCAFE4A11, "pstore": 0x6165676C, "fusectl": 0x65735543,
}
ORDINARY_FILE_SYSTEM_TYPES = {"tmpfs": 0x01021994, "ext4": 0xEF53}
# Debian's linux-libc-dev: g++ brings it, and the Windows suite, whose table is the same list, names it.
MAGIC_HEADER = "/usr/include/linux/magic.h"


def other_file_system_types():
    """Every other f_type that the system's <linux/magic.h> names, by its first name there:
    the checker must judge a file on each, so that a type added to its table and not to the
    list above turns a case red."""
    with open(MAGIC_HEADER) as file:
        defined = re.findall(r"^#define\s+(\w+)\s+(0x[0-9a-fA-F]+|[0-9]+)\b", file.read(), re.MULTILINE)
    listed = set(KERNEL_FILE_SYSTEM_TYPES.values()) | set(ORDINARY_FILE_SYSTEM_TYPES.values())
    others = {}
    for name, value in defined:
        number = int(value, 0)
        if number not in listed and 0 < number < 1 << 32:
            others.setdefault(number, name)
    return sorted((name, number) for number, name in others.items())


def case(name, hint, output, expect, windows=None, fault=None, stdout="pipe", limits=None,
         unreadable=None, args=(), side=None, stdin="null", not_on_wine=None, only_on_wine=None,
         tmpfs=False, fuse_control=False, fallback=None):
    return dict(name=name, hint=hint, output=output, expect=expect, windows=windows, fault=fault,
                stdout=stdout, limits=limits or {}, unreadable=unreadable, args=list(args),
                side=side or {}, stdin=stdin, not_on_wine=not_on_wine, only_on_wine=only_on_wine,
                tmpfs=tmpfs, fuse_control=fuse_control, fallback=fallback)


# Wine 8 and 10 show a Unix link as the file it points to, and cannot make a Windows link.
WINE_FOLLOWS_LINKS = "Wine shows a Unix symbolic link as its target and cannot make a Windows one"
# Windows has no /proc or /sys; under Wine a link there reads as the file it leads to.
KERNEL_FILES = "Windows has no kernel file systems, and Wine shows a Unix link as its target"
NO_FSTATFS = "Windows has no fstatfs"


def table(block):
    """Every case; `block` is the checker's read block, so that cases can put a byte at its edge."""
    return [
        # Accepted answers and the white space around them.
        case("equal", b"42\n", b"42\n", OK),
        case("no line break", b"42\n", b"42", OK),
        case("blanks, plus sign, empty lines", b"42\n", b"  \t +42  \n\n \n\n", OK),
        case("all six white-space bytes", b"\v\f42\r\n", b"\t\n\v\f\r 42\t\n\v\f\r ", OK),
        case("leading zero", b"42\n", b"042\n", OK),
        case("minus zero", b"0\n", b"-0\n", OK),
        case("CR LF line ends", b"42\r\n", b"\r\n42\r\n\r\n", OK),
        case("hint text after its integer is ignored", b"42 and 17 more words\nabc\n", b"42\n", OK),
        case("hint integer ends at a non-digit", b"42abc\n", b"42\n", OK),
        case("arguments are ignored", b"42\n", b"42\n", OK, args=["kt.sis", "--help"]),

        # Judged and rejected.
        case("wrong answer", b"42\n", b"41\n", WRONG),
        case("wrong sign", b"42\n", b"-42\n", WRONG),
        case("zero is no wildcard", b"42\n", b"0\n", WRONG),
        case("differs only in the top bit", b"1\n", b"-2147483647\n", WRONG),
        case("second number", b"42\n", b"42 43\n", SURPLUS),
        case("letters after the number", b"42\n", b"42abc\n", SURPLUS),
        case("decimal point", b"42\n", b"4.2\n", SURPLUS),
        case("hexadecimal", b"42\n", b"0x2A\n", SURPLUS),
        case("surplus beats a wrong value", b"42\n", b"41 x\n", SURPLUS),
        case("surplus of more than ten bytes", b"42\n", b"42\nabcdefghijklmnopqrstuvwxyz\n", SURPLUS),
        case("zero byte after the number", b"42\n", b"42\x00", SURPLUS),
        case("zero byte after white space", b"42\n", b"42\n\x00\n", SURPLUS),
        case("zero byte inside the number", b"42\n", b"4\x002", SURPLUS),
        case("empty output file", b"42\n", b"", NO_INTEGER),
        case("white space only", b"42\n", b" \n\t\r\n", NO_INTEGER),
        case("letter first", b"42\n", b"abc\n", NO_INTEGER),
        case("sign alone", b"42\n", b"-\n", NO_INTEGER),
        case("sign at end of file", b"42\n", b"+", NO_INTEGER),
        case("blank after sign", b"42\n", b"+ 42\n", NO_INTEGER),
        case("two signs", b"42\n", b"--42\n", NO_INTEGER),
        case("zero byte first", b"42\n", b"\x0042\n", NO_INTEGER),

        # The 32-bit range, exact at both ends; nothing outside it wraps.
        case("largest value", b"2147483647\n", b"2147483647\n", OK),
        case("smallest value", b"-2147483648\n", b"-2147483648\n", OK),
        case("one above the range", b"2147483647\n", b"2147483648\n", NO_INTEGER),
        case("one below the range", b"-2147483648\n", b"-2147483649\n", NO_INTEGER),
        case("2^32 + 42 does not wrap to 42", b"42\n", b"4294967338\n", NO_INTEGER),
        case("2^64 + 42 does not wrap to 42", b"42\n", b"18446744073709551658\n", NO_INTEGER),
        case("out of range before surplus", b"42\n", b"99999999999x\n", NO_INTEGER),
        case("many leading zeros", b"42\n", b"0" * 5000 + b"42\n", OK),
        case("leading zeros before the smallest value", b"-2147483648\n", b"-" + b"0" * 3000 + b"2147483648\n", OK),
        case("hint above the range", b"2147483648\n", b"2147483648\n", HINT_READ),
        case("hint below the range", b"-2147483649\n", b"42\n", HINT_READ),

        # Files larger than a read block.
        case("answer followed by a million blank lines", b"5\n", b"5" + b"\n" * 1000000, OK),
        case("a million leading zeros", b"5\n", b"0" * 1000000 + b"5\n", OK),
        case("surplus after 300 000 blanks", b"5\n", b"5" + b" " * 300000 + b"x", SURPLUS),
        case("a million nines", b"5\n", b"9" * 1000000, NO_INTEGER),

        # Ctrl-Z: text mode on Windows ends the file there; elsewhere it is a byte like any.
        case("Ctrl-Z after the answer", b"5\n", b"5\x1ajunk", SURPLUS, windows=OK),
        case("Ctrl-Z before the answer", b"5\n", b"\x1a5\n", NO_INTEGER),
        case("Ctrl-Z in the hint", b"5\x1a7\n", b"5\n", OK),

        # The checker cannot do its work: status 400, never a score.
        case("neither file", MISSING, MISSING, HINT_OPEN),
        case("hint missing, output present", MISSING, b"42\n", HINT_OPEN),
        case("output missing", b"42\n", MISSING, OUTPUT_OPEN),
        case("hint without an integer", b"abc\n", b"42\n", HINT_READ),
        case("hint empty", b"", b"42\n", HINT_READ),
        case("hint fault before output fault", b"abc\n", MISSING, HINT_READ),
        case("output a directory", b"42\n", DIRECTORY, OUTPUT_OPEN),

        # Windows finds a file whatever the case of its name; Linux only by its exact name.
        case("output file named in capitals", b"42\n", MISSING, OUTPUT_OPEN, windows=OK, side={"{TASK}.VAL": b"42\n"}),
        case("hint file named in capitals", MISSING, b"42\n", HINT_OPEN, windows=OK, side={"{TASK}.XXX": b"42\n"}),

        # The hint file's name may have been made by the solution: it is read only when it
        # leads to a regular file, and opening it never waits. Anything else is an open fault.
        case("hint a directory", DIRECTORY, b"42\n", HINT_OPEN),
        case("hint a FIFO with no writer", FIFO, b"42\n", HINT_OPEN),
        case("hint a socket", SOCKET, b"42\n", HINT_OPEN),
        case("hint a link to a FIFO", Link("fifo"), b"42\n", HINT_OPEN, side={"fifo": FIFO}),
        case("hint a link to /dev/zero", Link("/dev/zero"), b"42\n", HINT_OPEN),
        case("hint a link to /dev/null", Link("/dev/null"), b"42\n", HINT_OPEN),
        case("hint a link to standard input, a pipe held open", Link("/dev/stdin"), b"42\n", HINT_OPEN,
             stdin="pipe"),
        case("hint a dangling link", Link("nothing-here"), MISSING, HINT_OPEN),

        # The kernel's own files are "regular" too, and a solution can know what they hold for
        # the checker: a hint linked into /proc or /sys is refused. tmpfs is an ordinary one.
        case("hint a link to /proc/self/oom_score_adj", Link("/proc/self/oom_score_adj"), b"0\n", HINT_OPEN,
             not_on_wine=KERNEL_FILES),
        case("hint a link to /proc/self/coredump_filter", Link("/proc/self/coredump_filter"), b"33\n", HINT_OPEN,
             not_on_wine=KERNEL_FILES),
        case("hint a link to /sys/kernel/mm/transparent_hugepage/hpage_pmd_size",
             Link("/sys/kernel/mm/transparent_hugepage/hpage_pmd_size"), b"2097152\n", HINT_OPEN,
             not_on_wine=KERNEL_FILES),
        case("both files on tmpfs", b"42\n", b"42\n", OK, tmpfs=True),
        case("both files on tmpfs, wrong answer", b"42\n", b"41\n", WRONG, tmpfs=True),
        case("hint on tmpfs, a link", Link("reference"), b"42\n", OK, side={"reference": b"42\n"}, tmpfs=True),
        case("hint a link to FUSE's control file max_background (12)", Link("connection/max_background"), b"12\n",
             HINT_OPEN, fuse_control=True, not_on_wine=KERNEL_FILES),

        # The kernel's "magic" links lead to the files that the checker holds open, not to a
        # file that anybody named: through /proc/self/fd/1 the hint would be the checker's own
        # standard output, here a log whose first integer is 200. Refused; where openat2 is
        # refused, they open as before.
        *[case(f"hint a link to {target}, standard output a log of records", Link(target), b"200\n", HINT_OPEN,
               stdout="log", fallback=OK, not_on_wine=KERNEL_FILES)
          for target in ("/proc/self/fd/1", "/dev/stdout", "/dev/fd/1")],
        case("hint a link to /proc/self/cwd/answer, a file of the solution's", Link("/proc/self/cwd/answer"),
             b"42\n", HINT_OPEN, side={"answer": b"42\n"}, fallback=OK, not_on_wine=KERNEL_FILES),
        # An organiser's links are ordinary ones, and lead on: a folder linked into place too.
        case("hint a link through a linked folder", Link("tests/07.xxx"), b"42\n", OK,
             side={"store": DIRECTORY, "store/07.xxx": b"42\n", "tests": Link("store")}),

        # A solution that names its own output file as the hint file too gets the reference
        # answer written into it by whatever writes the hint through that name. Refused.
        *[case(f"hint a {kind} link to the output file, written with {tool}", Planted(kind, b"42\n", tool),
               b"0\n", OUTPUT_OPEN)
          for kind in ("hard", "symbolic") for tool in ("cp", "sh", "shutil")],
        case("hint a hard link to the output file, written with copy /y", Planted("hard", b"42\n", "copy"),
             b"0\n", OUTPUT_OPEN, only_on_wine="the hint is written with Wine's cmd"),
        case("hint a hard link in capitals to the output file, written with copy /y",
             Planted("hard", b"42\n", "copy", upper=True), b"0\n", OUTPUT_OPEN,
             only_on_wine="the hint is written with Wine's cmd, which finds names whatever their case"),

        # The output file is the solution's: only a regular file, reached without a link, is
        # read, and opening it never waits. Anything else is an open fault, at once.
        case("output a link to the hint file", b"42\n", Link("kt.xxx"), OUTPUT_OPEN, not_on_wine=WINE_FOLLOWS_LINKS),
        case("output a link made before the hint file existed", b"42\n", Link("kt.xxx", first=True), OUTPUT_OPEN,
             not_on_wine=WINE_FOLLOWS_LINKS),
        case("output a link to a regular file of the right answer", b"42\n", Link("answer"), OUTPUT_OPEN,
             side={"answer": b"42\n"}, not_on_wine=WINE_FOLLOWS_LINKS),
        case("output a dangling link", b"42\n", Link("nothing-here"), OUTPUT_OPEN),
        case("output a link to /dev/zero", b"42\n", Link("/dev/zero"), OUTPUT_OPEN),
        case("output a link to standard output, a pipe", b"42\n", Link("/proc/self/fd/1"), OUTPUT_OPEN),
        case("output a link to standard input, a pipe held open", b"42\n", Link("/dev/stdin"), OUTPUT_OPEN,
             stdin="pipe"),
        case("output a FIFO with no writer", b"42\n", FIFO, OUTPUT_OPEN),
        case("output a socket", b"42\n", SOCKET, OUTPUT_OPEN),
        case("output a hard link to a regular file", b"42\n", HardLink("answer"), OK, side={"answer": b"42\n"}),
        case("output a hard link, wrong answer", b"42\n", HardLink("answer"), WRONG, side={"answer": b"41\n"}),
        case("hint a link to a regular file", Link("reference"), b"42\n", OK, side={"reference": b"42\n"}),
        case("hint a link, wrong answer", Link("reference"), b"41\n", WRONG, side={"reference": b"42\n"}),

        # Faults made by the fault-injecting build.
        case("input file is never opened", b"42\n", b"42\n", OK, fault=("input", "never")),
        case("output not opened after a hint fault", MISSING, b"42\n", HINT_OPEN, fault=("output", "never")),
        case("output not opened after a hint that is a directory", DIRECTORY, b"42\n", HINT_OPEN,
             fault=("output", "never")),
        case("output not opened after a hint without an integer", b"abc\n", b"42\n", HINT_READ,
             fault=("output", "never")),
        case("hint fails to close", b"42\n", b"42\n", HINT_CLOSE, fault=("hint", "close")),
        case("output fails to close", b"42\n", b"42\n", OUTPUT_CLOSE, fault=("output", "close")),
        case("close fault of a wrong answer", b"42\n", b"41\n", OUTPUT_CLOSE, fault=("output", "close")),
        case("no close fault on the surplus path", b"42\n", b"42 x\n", SURPLUS, fault=("output", "close")),
        case("no close fault on the no-integer path", b"42\n", b"abc\n", NO_INTEGER, fault=("output", "close")),
        case("hint close fault comes before the output file's absence", b"42\n", MISSING, HINT_CLOSE,
             fault=("hint", "close")),
        case("hint closed before the output file is opened", b"42\n", b"42\n", OK, fault=("output", "alone")),
        case("hint read fails", b"42\n", b"42\n", HINT_READ, fault=("hint", "read:0")),
        case("hint read fails after its integer", b"42 43\n", b"42\n", OK, fault=("hint", "read:3")),
        case("output read fails at once", b"42\n", b"42\n", OUTPUT_READ, fault=("output", "read:0")),
        case("output read fails inside the number", b"42\n", b"42\n", OUTPUT_READ, fault=("output", "read:1")),
        case("output read fails in white space", b"5\n", b"5" + b"\n" * 200000, OUTPUT_READ,
             fault=("output", "read:150000")),
        case("output read fails after surplus", b"42\n", b"42 x\n\n", SURPLUS, fault=("output", "read:4")),
        case("output read fails after leading zeros", b"5\n", b"0" * 100000 + b"5\n", OUTPUT_READ,
             fault=("output", "read:70000")),
        case("output read fails right after a sign that ends a block", b"-42\n", b" " * (block - 1) + b"-42\n",
             OUTPUT_READ, fault=("output", f"read:{block}")),
        case("a read fault that goes away is still a fault", b"42\n", b"42 x\n", OUTPUT_READ,
             fault=("output", "once:1")),
        case("hint read fails inside leading zeros", b"0" * (block + 100) + b"42\n", b"0\n", HINT_READ,
             fault=("hint", f"read:{block}")),
        case("hint read fails inside its digits", b" " * (block - 2) + b"1234\n", b"12\n", HINT_READ,
             fault=("hint", f"read:{block}")),
        # Two files on two volumes may have the same index: the output is the hint only when both agree.
        case("output of the hint's index on another volume is judged", b"42\n", b"42\n", OK,
             fault=("output", "same-index")),
        # The file system of each file, as fstatfs tells it.
        *[case(f"{role} on {name} (f_type {number:#x}) is refused", b"42\n", b"42\n", OPEN_FAULT[role],
               fault=(role, f"fstype:{number:#x}"), not_on_wine=NO_FSTATFS)
          for role in ("hint", "output") for name, number in KERNEL_FILE_SYSTEM_TYPES.items()],
        *[case(f"{role} on {name} (f_type {number:#x}) is judged", b"42\n", b"41\n", WRONG,
               fault=(role, f"fstype:{number:#x}"), not_on_wine=NO_FSTATFS)
          for role in ("hint", "output") for name, number in ORDINARY_FILE_SYSTEM_TYPES.items()],
        *[case(f"{role} on {name} (f_type {number:#x}), none of the kernel's own, is judged", b"42\n", b"41\n",
               WRONG, fault=(role, f"fstype:{number:#x}"), not_on_wine=NO_FSTATFS)
          for role in ("hint", "output") for name, number in other_file_system_types()],
        *[case(f"{role} whose file system cannot be told (fstatfs fails, EIO)", b"42\n", b"42\n", OPEN_FAULT[role],
               fault=(role, f"fstatfs:{errno.EIO}"), not_on_wine=NO_FSTATFS)
          for role in ("hint", "output")],

        # The record goes out in one write, so that a reader never sees half of it.
        case("accepted record in one write", b"42\n", b"42\n", OK, stdout="packets"),
        case("error record in one write", MISSING, b"42\n", HINT_OPEN, stdout="packets"),
        case("record in one write with the output file still open", b"42\n", b"42 x\n", SURPLUS, stdout="packets"),

        # Nowhere to write the record: nothing changes, the exit status stays 0.
        case("record to a closed pipe", b"42\n", b"42\n", OK, stdout="closed-pipe"),
        case("error record to a closed pipe", MISSING, b"42\n", HINT_OPEN, stdout="closed-pipe"),
        case("record to a full disk", b"42\n", b"42\n", OK, stdout="full"),

        # A grading sandbox's limits, real rather than injected.
        case("record past a file-size limit of 0", b"42\n", b"42\n", OK, stdout="file", limits={"FSIZE": 0}),
        case("record past a file-size limit of 5 bytes", b"42\n", b"42\n", OK, stdout="file", limits={"FSIZE": 5}),
        case("error record past a file-size limit of 0", MISSING, b"42\n", HINT_OPEN, stdout="file",
             limits={"FSIZE": 0}),
        case("error record past a file-size limit of 5 bytes", MISSING, b"42\n", HINT_OPEN, stdout="file",
             limits={"FSIZE": 5}),
        # Records cut where a line-by-line reader could take them for a score: 10, then 100.
        case("record cut after 13 bytes", b"42\n", b"42\n", OK, stdout="file", limits={"FSIZE": 13}),
        case("record cut after 15 bytes", b"42\n", b"42\n", OK, stdout="file", limits={"FSIZE": 15}),
        case("record within a file-size limit", b"42\n", b"41\n", WRONG, stdout="file", limits={"FSIZE": 4096}),
        case("hint unreadable", b"42\n", b"42\n", HINT_OPEN, unreadable="hint"),
        case("output unreadable", b"42\n", b"42\n", OUTPUT_OPEN, unreadable="output"),
        case("no file descriptor left", b"42\n", b"42\n", HINT_OPEN, limits={"NOFILE": 3}),
        case("standard output closed", b"42\n", b"42\n", OK, stdout="closed"),
        # Each file then opens as descriptor 0, and is judged as any other.
        case("standard input closed", b"42\n", b"42\n", OK, stdin="closed"),
        case("standard input closed, wrong answer", b"42\n", b"41\n", WRONG, stdin="closed"),
        case("standard input closed, output file missing", b"42\n", MISSING, OUTPUT_OPEN, stdin="closed"),
        case("standard input closed, output a second name of the hint", Planted("hard", b"42\n", "cp"), b"0\n",
             OUTPUT_OPEN, stdin="closed"),
        case("standard output closed, output file open at the record", b"42\n", b"42 x\n", SURPLUS, stdout="closed"),
        case("200 MB output file in 4 MiB of address space", b"5\n", Filled(b"0", 200 * 1000 * 1000 - 2, b"5\n"),
             OK, limits={"AS": 4 * 1024 * 1024}),
    ]
