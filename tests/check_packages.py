#!/usr/bin/env python3
"""Checks the packages as an organiser receives them, with the commands that the package's
README gives, where they can run here: the README's fenced blocks after a line
"<!-- tested: NAME -->". Each package is put beside its sums file in a folder of its own,
unpacked there with the README's commands (a zip by Python) and checked there with
`sha256sum -c`; every file in it must be listed, with the right SHA-256.
- A checker's package: its task directory holds the task's own three file names; it holds the
  changelog and the organiser's README, written for its task: the head names the task, the
  version, the package and its sums file, no file name of another task is left in it, and
  no heading of the maintainer's guide is. The README's tested commands do what it says: the smoke test from the top folder (the Windows one in Wine's `cmd`)
  prints the OK record byte for byte, `strings` and `grep` find the version line, and
  `iconv` shows a message in UTF-8. The image check passes on the binary as unpacked.
- The source package: exactly the files of the source checkout's commit, byte for byte (by
  their git blob ids), whatever else lies in or has changed in the checkout; none of the
  --stray paths, and nothing generated (bytecode, a build tree), which the commit may not hold.
- Every package: each member carries midnight UTC of the date in the changelog's newest
  heading (the source checkout's for the source package), read here from the changelog.
  usage: check_packages.py --version V --wineprefix DIR --guide FILE [--source DIR [--stray PATH ...]]
                           PACKAGES_DIR ..."""

import argparse
import calendar
import contextlib
import hashlib
import os
import re
import shutil
import subprocess
import stat
import struct
import sys
import tarfile
import tempfile
import time
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from blackbox import end_on_sigterm, file_sha256, wine_server  # noqa: E402
from grade_one_lines import line as grade_one_line  # noqa: E402
from kit_records import EXAMPLES, KIT, OK, SURPLUS, kit_record, windows_form  # noqa: E402
from tally import Tally  # noqa: E402
from version_line import version_line  # noqa: E402

NAME = re.compile(r"checker-(?:(?P<task>[A-Za-z0-9_-]+)-)?(?P<version>\d+\.\d+\.\d+(?:-uncommitted)?)"
                  r"-(?P<kind>linux-x86_64|windows-x86|source)")
TASK_FILE = re.compile(r"\b(?P<task>[A-Za-z0-9_-]+)\.(?:xxx|val|sis)\b")
# The README's commands that the tests run stand in fenced blocks, each after a line
# "<!-- tested: NAME -->"; they are read from each package's own README.
TESTED = re.compile(r"<!-- tested: (?P<name>[a-z0-9-]+) -->\n```[a-z]*\n(?P<commands>.*?)\n```", re.DOTALL)


def tested_commands(readme):
    """The README's tested commands, by name, each a list of lines."""
    return {found["name"]: found["commands"].split("\n") for found in TESTED.finditer(readme)}


def package_readme(path):
    """The README inside the package, read from the archive."""
    if path.endswith(".zip"):
        with zipfile.ZipFile(path) as archive:
            name = next(name for name in archive.namelist() if name.count("/") == 1 and name.endswith("/README.md"))
            return archive.read(name).decode("utf-8")
    with tarfile.open(path) as archive:
        member = next(member for member in archive.getmembers() if member.name.endswith("/share/doc/checker/README.md"))
        return archive.extractfile(member).read().decode("utf-8")


# The pipeline kit as its list gives it (kit_records.py): name, extensions of the files held
# ("-" for a record alone), the parser's reading, what grade-one prints, CMS's and the validator's.
KIT_LIST = os.path.join(EXAMPLES, "kit.tsv")
# Strings that `strings -el` must show in checker.exe's version resource.
RESOURCE_STRINGS = "strings -el checker.exe"
VERSION_WITH_STRINGS = "strings checker | grep 'answer checker'"
VERSION_WITH_GREP = "grep -ao 'answer checker [^[:cntrl:]]*' checker"
MESSAGES_IN_UTF8 = "checker | iconv -f CP775 -t UTF-8"


def files_under(top):
    return {os.path.relpath(os.path.join(folder, name), top)
            for folder, _, names in os.walk(top) for name in names}


def shell(command, cwd, env=None):
    return subprocess.run(["sh", "-c", command], cwd=cwd, env=env, stdin=subprocess.DEVNULL,
                          capture_output=True, timeout=120)


def unpack_and_verify(folder, sums_name, where, version):
    """Copies the package that the sums file names first, and the sums file, into `where`,
    unpacks it there and checks it with its README's commands (the zip, which the README
    unpacks with unzip or Python's zipfile, by Python); returns the package's name and what
    is wrong."""
    with open(os.path.join(folder, sums_name)) as file:
        lines = [line.rstrip("\n").split("  ", 1) for line in file if line.strip()]
    (package_sum, package), contents = lines[0], lines[1:]
    os.makedirs(where)
    for name in (package, sums_name):
        shutil.copy(os.path.join(folder, name), where)
    problems = [] if file_sha256(os.path.join(where, package)) == package_sum else [f"{package}: wrong SHA-256"]
    if package.endswith("-source.tar.gz"):
        commands = [f"tar -xzf {package}", f"sha256sum -c {sums_name}"]
    else:
        given = tested_commands(package_readme(os.path.join(where, package))).get("check-a-package", [])
        # The README gives the Linux package's names; the zip is checked with the same commands.
        commands = [command.replace("<version>", version).replace("linux-x86_64", package_platform(package))
                    for command in given]
        if len(commands) != 2:
            return package, problems + [f"the README gives no check-a-package commands: {given}"]
    if package.endswith(".zip"):
        with zipfile.ZipFile(os.path.join(where, package)) as archive:
            archive.extractall(where)
        commands = commands[1:]
    for command in commands:
        run = shell(command, where)
        if run.returncode != 0:
            problems.append(f"{command}: {(run.stdout + run.stderr)[:500]!r}")
    listed = {name for _, name in contents}
    present = files_under(where) - {package, sums_name}
    if present - listed:
        problems.append(f"not in {sums_name}: {sorted(present - listed)}")
    if listed - present:
        problems.append(f"listed in {sums_name} but not in the package: {sorted(listed - present)}")
    return package, problems


def package_platform(package):
    return "windows-x86" if package.endswith(".zip") else "linux-x86_64"


def archive_modes(path):
    """Each member's path and permission bits, read from the archive itself."""
    if path.endswith(".zip"):
        with zipfile.ZipFile(path) as archive:
            return {info.filename.rstrip("/"): (info.external_attr >> 16) for info in archive.infolist()}
    with tarfile.open(path) as archive:
        return {member.name: member.mode | (stat.S_IFDIR if member.isdir() else stat.S_IFREG)
                for member in archive.getmembers()}


def check_modes(package_path, executables):
    """Folders and the named programs 0755, every other file 0644, whatever the umask was."""
    problems = []
    for name, mode in sorted(archive_modes(package_path).items()):
        wanted = 0o755 if stat.S_ISDIR(mode) or name.split("/", 1)[-1] in executables else 0o644
        if stat.S_IMODE(mode) != wanted:
            problems.append(f"{name} has mode {stat.S_IMODE(mode):04o}, expected {wanted:04o}")
    return problems


def release_epoch(changelog):
    """Midnight UTC of the date in the changelog's newest heading, "## X.Y.Z (YYYY-MM-DD)"."""
    with open(changelog, encoding="utf-8") as file:
        newest = next(line.rstrip("\n") for line in file if line.startswith("## "))
    year, month, day = map(int, re.fullmatch(r"## \d+\.\d+\.\d+ \((\d{4})-(\d\d)-(\d\d)\)", newest).groups())
    return calendar.timegm((year, month, day, 0, 0, 0))


def zip_unix_time(extra):
    """The modification time in a zip member's extended time stamp field (0x5455), if any."""
    while len(extra) >= 4:
        kind, size = struct.unpack("<HH", extra[:4])
        if kind == 0x5455 and size >= 5 and extra[4] & 1:
            return struct.unpack("<i", extra[5:9])[0]
        extra = extra[4 + size:]
    return None


def check_times(package_path, epoch):
    """Every member carries the release's time, whatever the clock and the time zone said when
    it was made: a tar member's time, a zip member's local (DOS) time read as UTC and its
    extended time stamp."""
    if package_path.endswith(".zip"):
        with zipfile.ZipFile(package_path) as archive:
            times = {info.filename: (info.date_time, zip_unix_time(info.extra)) for info in archive.infolist()}
        wanted = (time.gmtime(epoch)[:6], epoch)
    else:
        with tarfile.open(package_path) as archive:
            times = {member.name: member.mtime for member in archive.getmembers()}
        wanted = epoch
    wrong = sorted(name for name, when in times.items() if when != wanted)
    if wrong or not times:
        return [f"{len(wrong)} of {len(times)} members do not carry {wanted}, the changelog's newest date: "
                f"{[(name, times[name]) for name in wrong[:3]]}"]
    return []


def check_build_record(record, version, kind):
    """The build record names the build, the compiler as it prints its version, and for each
    tool that makes the bytes the Debian package that owns the file used, at its version."""
    windows = kind == "windows-x86"
    problems = []
    compiler = "i686-w64-mingw32-g++" if windows else "g++"
    printed = subprocess.run([compiler, "--version"], capture_output=True, text=True).stdout.split("\n")[0]
    for text in (f"Answer checker {version} of task ", f"\ncompiler: {printed}\n", "\nCMake: ",
                 "\ntime in the archive: "):
        if text not in record:
            problems.append(f"build record does not hold {text.strip()!r}")
    roles = ["compiler driver", "compiler", "assembler", "linker", "C++ headers", "C headers", "C++ library",
             "compiler's library", "CMake", "libarchive", "libz"]
    roles += ["resource compiler", "Windows headers", "msvcrt.dll's import library"] if windows else \
        ["C library", "Linux headers"]
    listed = dict(re.findall(r"^([^:\n]+): (\S+ \S+ \(/[^)]+\))$", record, re.MULTILINE))
    for role in roles:
        if role not in listed:
            problems.append(f"build record names no Debian package for the {role}")
            continue
        package, package_version, path = re.match(r"(\S+) (\S+) \((.+)\)", listed[role]).groups()
        wanted = subprocess.run(["dpkg-query", "-W", "-f=${Version}", package], capture_output=True, text=True)
        if wanted.stdout != package_version:
            problems.append(f"build record gives {package} {package_version}; dpkg-query says {wanted.stdout!r}")
        if not os.path.exists(path):
            problems.append(f"build record's {role} {path} does not exist")
    return problems


def headings(path):
    with open(path, encoding="utf-8") as file:
        return {line.strip() for line in file if line.startswith("#")}


def check_readme(readme, task, version, own_files, guide):
    """The organiser's README, written for the package's task and free of the maintainer's guide."""
    problems = []
    head = readme.split("\n", 1)[0]
    if not head.startswith(f"# Answer checker of task {task}, version {version}, for "):
        problems.append(f"README begins {head!r}: does not name task {task} and version {version}")
    for name in own_files:
        if f"`{name}`" not in readme:
            problems.append(f"README does not name {name}")
    others = sorted({match.group(0) for match in TASK_FILE.finditer(readme) if match["task"] != task})
    if others:
        problems.append(f"README names files of another task: {others}")
    from_guide = sorted(headings(guide) & {line.strip() for line in readme.splitlines() if line.startswith("#")})
    if from_guide:
        problems.append(f"README holds the maintainer's guide's headings {from_guide}")
    return problems


def check_commands(readme, top, binary, task, kind, names, wine_env):
    """Runs the README's tested commands on the unpacked package, as the README gives them."""
    windows = kind == "windows-x86"
    given = tested_commands(readme)
    wanted = ["smoke-windows" if windows else "smoke-linux", "version-strings", "version-grep", "version-resource",
              "messages-in-utf8"]
    problems = [f"README gives no {name} command" for name in wanted if len(given.get(name, [])) != 1]
    if problems:
        return problems
    smoke, = given[wanted[0]]
    strings_line, = given["version-strings"]
    grep_line, = given["version-grep"]
    resource_line, = given["version-resource"]
    messages_line, = given["messages-in-utf8"]
    if windows:
        shown = shell(resource_line, os.path.dirname(binary)).stdout.decode("ascii", "replace").splitlines()
        pairs = dict(zip(shown, shown[1:]))
        if pairs.get("FileVersion") != names["version"].split("-")[0] or \
                pairs.get("ProductName") != f"{task} answer checker":
            problems.append(f"{resource_line!r} does not show FileVersion and ProductName: {shown[:12]}")

    expected = windows_form(OK) if windows else OK
    run = subprocess.run(["wine", "cmd", "/c", smoke], cwd=top, env=wine_env, stdin=subprocess.DEVNULL,
                         capture_output=True, timeout=120) if windows else shell(smoke, top, env={})
    if (run.stdout, run.stderr, run.returncode) != (expected, b"", 0):
        problems.append(f"{smoke!r} from the top folder: stdout {run.stdout!r}, stderr {run.stderr[:300]!r}, "
                        f"status {run.returncode}")

    # The version commands name the binary as the README does, in the binary's own folder.
    line = (version_line(names["version"], task) + "\n").encode()
    file_name = os.path.basename(binary)
    for command in (strings_line, grep_line):
        found = shell(re.sub(r" checker(?= \||$)", " " + file_name, command), os.path.dirname(binary))
        if found.stdout != line:
            problems.append(f"{command!r} printed {found.stdout!r}, expected {line!r}")

    if not windows:
        with tempfile.TemporaryDirectory() as task_directory:
            for extension, content in (("xxx", b"42\n"), ("val", b"42abc\n")):
                with open(os.path.join(task_directory, f"{task}.{extension}"), "wb") as file:
                    file.write(content)
            shown = shell(messages_line.replace("checker", f"'{binary}'", 1), task_directory, env={})
            wanted_text = SURPLUS.decode("cp775").encode("utf-8")
            if shown.stdout != wanted_text:
                problems.append(f"{messages_line!r} printed {shown.stdout!r}, expected {wanted_text!r}")
    return problems


def run_in(directory, binary, windows, wine_env):
    """The checker's standard output, run in the directory as a grading system runs it."""
    command = ["wine", binary] if windows else [binary]
    return subprocess.run(command, cwd=directory, env=wine_env if windows else {}, stdin=subprocess.DEVNULL,
                          capture_output=True, timeout=120)


def check_kit(examples, binary, task, windows, wine_env):
    """The kit is its list, which the package holds too: every task directory holds the files
    that the list names, under the task's own names, the checker prints there the record
    beside it, byte for byte, and every record is the source's (CR LF on Windows)."""
    problems = []
    present = sorted(os.listdir(examples)) if os.path.isdir(examples) else []
    wanted = sorted(["kit.tsv"] + [f"{name}.record" for name, *_ in KIT] +
                    [name for name, extensions, *_ in KIT if extensions != "-"])
    if present != wanted:
        problems.append(f"examples/ holds {present}, expected {wanted}")
        return problems
    with open(KIT_LIST, "rb") as source, open(os.path.join(examples, "kit.tsv"), "rb") as packaged:
        if packaged.read() != source.read():
            problems.append("examples/kit.tsv is not the source's")
    for name, extensions, *_ in KIT:
        source_record = kit_record(name)
        with open(os.path.join(examples, f"{name}.record"), "rb") as file:
            record = file.read()
        if record != (windows_form(source_record) if windows else source_record):
            problems.append(f"examples/{name}.record holds {record!r}, the source's {source_record!r}")
        if extensions == "-":
            continue
        files = sorted(os.listdir(os.path.join(examples, name)))
        if files != [f"{task}.{extension}" for extension in extensions.split()]:
            problems.append(f"examples/{name} holds {files}")
        run = run_in(os.path.join(examples, name), binary, windows, wine_env)
        if (run.stdout, run.stderr, run.returncode) != (record, b"", 0):
            problems.append(f"in examples/{name} the checker printed {run.stdout!r} (stderr {run.stderr[:200]!r}, "
                            f"status {run.returncode}), and {name}.record holds {record!r}")
    return problems


def check_grade_one(top, examples, task, version, windows, wine_env):
    """The package's grade-one, as unpacked: its version, and each task directory graded with
    the package's own checker, from the top folder, grade-one and the checker given by full
    paths as the README says; then the README's steps to make, in a copy of accepted, on
    both platforms (chmod 000 on Linux only: Wine, run as root, opens a file whatever its
    mode). Each line compared whole, with the platform's line end."""
    end = "\r\n" if windows else "\n"
    if windows:
        def full(path):
            return "Z:" + path.replace("/", "\\")
        command = ["wine", os.path.join(top, "grade-one.exe")]
        checker, separator, doc = full(os.path.join(top, "checker.exe")), "\\", \
            os.path.relpath(examples, top).replace("/", "\\")
    else:
        command = [os.path.join(top, "bin", "grade-one")]
        checker, separator, doc = os.path.join(top, "bin", "checker"), "/", os.path.relpath(examples, top)
    problems = []

    def grade(arguments):
        run = subprocess.run(command + arguments, cwd=top, env=wine_env if windows else {"PATH": "/usr/bin:/bin"},
                             stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
        return run.stdout.decode("utf-8", "replace"), run.stderr, run.returncode

    def for_task(line):
        # The kit's list names task kt's files; the package's grade-one names its own task's.
        return line.replace("kt.val", f"{task}.val")

    wanted = (f"grade-one {version}, task {task}{end}", b"", 0)
    if grade(["--version"]) != wanted:
        problems.append(f"grade-one --version printed {grade(['--version'])!r}, expected {wanted!r}")
    for name, extensions, _, line, *_ in KIT:
        if extensions == "-":
            continue
        box = doc + separator + name
        hint = box + separator + (f"{task}.xxx" if name != "no-hint" else "no-such-hint")
        graded = grade([box, hint, checker])
        if graded != (for_task(line) + end, b"", 0):
            problems.append(f"grade-one on examples/{name} printed {graded!r}, expected {for_task(line)!r}")

    # The README's steps to make, each in a fresh copy of examples/accepted.
    steps = [("a second name", "second-name", None, grade_one_line("second name", task)),
             ("a LIMIT of 5", None, "5", grade_one_line("too large", task)),
             ("a LIMIT of 6", None, "6", grade_one_line("accepted", task))]
    if not windows:
        steps.append(("chmod 000", "mode-000", None, grade_one_line("denied", task)))
    for name, change, limit, line in steps:
        with tempfile.TemporaryDirectory(dir=top) as folder:
            copy = shutil.copytree(os.path.join(examples, "accepted"), os.path.join(folder, "D"))
            if change == "second-name":
                os.link(os.path.join(copy, f"{task}.val"), os.path.join(copy, "other"))
            elif change == "mode-000":
                os.chmod(os.path.join(copy, f"{task}.val"), 0)
            box = os.path.relpath(copy, top).replace("/", separator)
            graded = grade([box, box + separator + f"{task}.xxx", checker] + ([limit] if limit else []))
            if graded != (line + end, b"", 0):
                problems.append(f"grade-one on a copy of accepted with {name} printed {graded!r}, expected {line!r}")
    return problems


def check_front_ends(top, examples, task, version):
    """The Linux package's CMS comparator and output validator, as unpacked: their versions,
    and each task directory judged as the kit's list says, the hint as the correct output."""
    problems = []
    programs = {name: os.path.join(top, "bin", name) for name in ("checker-cms", "output-validator")}
    for name, program in programs.items():
        run = subprocess.run([program, "--version"], env={}, capture_output=True, timeout=120)
        wanted = f"{name} {version}, task {task}\n".encode()
        if (run.stdout, run.stderr, run.returncode) != (wanted, b"", 0):
            problems.append(f"{name} --version gave {(run.stdout, run.stderr, run.returncode)!r}")
    for name, extensions, _, _, cms, validator in KIT:
        if extensions == "-":
            continue
        box = os.path.join(examples, name)
        with tempfile.TemporaryDirectory() as feedback:
            # An output that the solution never wrote: CMS judges the empty file that it makes.
            output = os.path.join(box, f"{task}.val")
            if "val" not in extensions.split():
                output = os.path.join(feedback, "empty")
                open(output, "wb").close()
            hint = os.path.join(box, f"{task}.xxx")
            run = subprocess.run([programs["checker-cms"], os.path.join(box, f"{task}.sis"), hint, output],
                                 env={}, stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
            given = "exit 1" if run.returncode == 1 and not run.stdout else run.stdout.decode("utf-8", "replace")
            if given.rstrip("\n") != cms or run.returncode not in (0, 1):
                problems.append(f"checker-cms on examples/{name} gave {run.stdout!r}, status {run.returncode}")
            with open(output, "rb") as team_output:
                run = subprocess.run([programs["output-validator"], "input", hint, feedback], env={},
                                     stdin=team_output, capture_output=True, timeout=120)
            given = "exit 1" if run.returncode == 1 else str(run.returncode)
            if given != validator:
                problems.append(f"output-validator on examples/{name} exited {run.returncode}, expected {validator}")
    return problems


def other_task_names(doc, readme):
    """A package for another task names task kt nowhere, except in the changelog's history,
    which says so at its head."""
    problems = []
    mentions = sorted(set(re.findall(r".{0,30}\bkt\b.{0,30}", readme)))
    if mentions:
        problems.append(f"README names task kt: {mentions[:5]}")
    with open(os.path.join(doc, "build-record.txt"), encoding="utf-8") as file:
        if re.search(r"\bkt\b", file.read()):
            problems.append("build-record.txt names task kt")
    with open(os.path.join(doc, "CHANGELOG.md"), encoding="utf-8") as file:
        changelog = file.read()
    head = changelog.split("\n## ", 1)[0]
    if re.search(r"\bkt\b", changelog) and "first written for the task `kt`" not in head:
        problems.append("CHANGELOG.md names task kt without saying at its head that it quotes kt's history")
    return problems


# The programs of each binary package, from its top folder.
PROGRAMS = {"windows-x86": ("checker.exe", "grade-one.exe"),
            "linux-x86_64": ("bin/checker", "bin/grade-one", "bin/checker-cms", "bin/output-validator")}


def check_checker(top, task, kind, names, guide, wine_env):
    missing = [name for name in PROGRAMS[kind] if not os.path.isfile(os.path.join(top, name))]
    if missing:
        return [f"the package lacks {', '.join(missing)}"]
    windows = kind == "windows-x86"
    doc = top if windows else os.path.join(top, "share", "doc", "checker")
    binary = os.path.join(top, "checker.exe") if windows else os.path.join(top, "bin", "checker")
    problems = check_kit(os.path.join(doc, "examples"), binary, task, windows, wine_env)
    problems += check_grade_one(top, os.path.join(doc, "examples"), task, names["version"], windows, wine_env)
    if not windows:
        problems += check_front_ends(top, os.path.join(doc, "examples"), task, names["version"])
    if not os.path.isfile(os.path.join(doc, "CHANGELOG.md")):
        problems.append("no CHANGELOG.md beside the README")
    try:
        with open(os.path.join(doc, "build-record.txt"), encoding="utf-8") as file:
            problems += check_build_record(file.read(), names["version"], kind)
    except FileNotFoundError:
        problems.append("no build-record.txt beside the README")
    with open(os.path.join(doc, "README.md"), encoding="utf-8") as file:
        readme = file.read()
    if task != "kt":
        problems += other_task_names(doc, readme)
    problems += check_readme(readme, task, names["version"], (names["package"], names["sums"]), guide)
    if names["version"].endswith("-uncommitted") and "**Not a release.**" not in readme:
        problems.append("README of a package of uncommitted changes does not say that it is not a release")
    problems += check_commands(readme, top, binary, task, kind, names, wine_env)
    image_check = os.path.join(HERE, "check_pe.py" if windows else "check_elf.py")
    check = subprocess.run([sys.executable, "-I", "-B", image_check, binary, names["version"], task],
                           capture_output=True, text=True)
    if check.returncode != 0:
        problems.append(f"image check: {(check.stdout + check.stderr).strip()}")
    return problems


def git_blob_id(path):
    with open(path, "rb") as file:
        data = file.read()
    return hashlib.sha1(b"blob %d\0" % len(data) + data).hexdigest()


def committed_files(source):
    """The source checkout's commit: each file's path, to its git mode and blob id."""
    # git takes the checkout when another user owns it, and reads no attributes of the user's.
    listed = subprocess.run(["git", "-C", source, "-c", f"safe.directory={os.path.realpath(source)}",
                             "-c", "core.attributesFile=", "ls-tree", "-r", "-z", "HEAD"],
                            capture_output=True, check=True).stdout
    committed = {}
    for entry in listed.split(b"\0"):
        if entry:
            info, name = entry.split(b"\t", 1)
            mode, _, blob = info.decode().split()
            committed[name.decode()] = (mode, blob)
    return committed


# What a build or a test run writes, which .gitignore keeps out of every commit.
GENERATED = re.compile(r"(^|/)(__pycache__|\.pytest_cache|build)/|\.py[co]$")


def check_source(top, source, strays, committed):
    packed = files_under(top)
    problems = []
    if packed - set(committed):
        problems.append(f"not in the commit: {sorted(packed - set(committed))}")
    if set(committed) - packed:
        problems.append(f"in the commit but missing: {sorted(set(committed) - packed)}")
    differing = sorted(name for name in packed & set(committed)
                       if git_blob_id(os.path.join(top, name)) != committed[name][1])
    if differing:
        problems.append(f"not as committed: {differing}")
    generated = sorted(name for name in committed if GENERATED.search(name))
    if generated:
        problems.append(f"the commit holds generated files: {generated}")
    for stray in strays:
        relative = os.path.relpath(os.path.abspath(stray), source)
        if any(name == relative or name.startswith(relative + os.sep) for name in packed):
            problems.append(f"holds the stray {relative}")
    return problems


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--source", help="the git checkout the source package was made from")
    parser.add_argument("--version", required=True)
    parser.add_argument("--uncommitted", action="store_true",
                        help="the binary packages were made from uncommitted changes, and say so")
    parser.add_argument("--wineprefix", required=True)
    parser.add_argument("--guide", required=True, help="the maintainer's guide, which no package README may hold")
    parser.add_argument("--stray", action="append", default=[], help="a path in the source checkout that no package may hold")
    parser.add_argument("folders", nargs="+")
    options = parser.parse_args()
    end_on_sigterm()

    sums_files = [(folder, name) for folder in options.folders for name in sorted(os.listdir(folder))
                  if name.endswith(".sha256")]
    windows = any("-windows-x86." in name for _, name in sums_files)
    tally = Tally()
    with tempfile.TemporaryDirectory() as scratch, \
            wine_server(options.wineprefix) if windows else contextlib.nullcontext() as wine_env:
        for number, (folder, sums_name) in enumerate(sums_files):
            where = os.path.join(scratch, str(number))
            binary_version = options.version + ("-uncommitted" if options.uncommitted else "")
            package, problems = unpack_and_verify(folder, sums_name, where, binary_version)
            match = NAME.fullmatch(sums_name[:-len(".sha256")])
            version = options.version
            if match and match["kind"] != "source" and options.uncommitted:
                version += "-uncommitted"
            names = {"package": package, "sums": sums_name, "version": version}
            if not match or match["version"] != version:
                problems.append(f"{sums_name}: not named checker-[TASK-]{version}-PLATFORM")
            elif match["kind"] == "source" and not options.source:
                problems.append(f"{package}: a source package, and no --source checkout to check it against")
            elif match["kind"] == "source":
                problems += check_times(os.path.join(where, package),
                                        release_epoch(os.path.join(options.source, "CHANGELOG.md")))
                committed = committed_files(os.path.abspath(options.source))
                problems += check_source(os.path.join(where, match.group(0)), os.path.abspath(options.source),
                                         options.stray, committed)
                problems += check_modes(os.path.join(where, package),
                                        {name for name, (mode, _) in committed.items() if mode == "100755"})
            else:
                problems += check_times(os.path.join(where, package),
                                        release_epoch(os.path.join(HERE, "..", "CHANGELOG.md")))
                problems += check_modes(os.path.join(where, package), set(PROGRAMS["windows-x86"]) | set(PROGRAMS["linux-x86_64"]))
                problems += check_checker(os.path.join(where, match.group(0)), match["task"] or "kt",
                                          match["kind"], names, options.guide, wine_env)
            tally.result(package, ["\n  " + problem for problem in problems])
    return tally.close()


if __name__ == "__main__":
    sys.exit(main())
