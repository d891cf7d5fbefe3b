#!/usr/bin/env python3
"""Checks the packages as an organiser receives them, with the commands that the package's
README gives, where they can run here: the README's fenced blocks after a line
"<!-- tested: NAME -->". Each package is put beside its sums file in a folder of its own,
unpacked there with the README's commands (a zip by Python) and checked there with
`sha256sum -c`; every file in it must be listed, with the right SHA-256.
- A checker's package: its task directory holds the task's own three file names; it holds the
  changelog and the organiser's README, written for its task and its platform: the head
  names the task, the version, the package and its sums file, no file name of another task
  is left in it, no heading of the maintainer's guide is, every file of either platform's
  package that it names is in this one, and every link to a section finds its heading.
  Every block that it marks as tested runs from the top folder as it stands (`sh`, or `bat`
  in Wine's `cmd`) and prints what the README says, and every paragraph that names a tool
  the tests cannot run says that they do not. The image check passes on the binary as
  unpacked. Another task's package names task kt in none of its files.
- The Linux package's CMS task folder and problem-package skeleton: their files and what
  CMS's importer and problemtools read there, and their front ends judging the one test.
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

import yaml

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from blackbox import end_on_sigterm, file_sha256, wine_server  # noqa: E402
from grade_one_lines import line as grade_one_line  # noqa: E402
from kit_records import EXAMPLES, KIT, OK, SURPLUS, kit_record, utf8_message, windows_form  # noqa: E402
from tally import Tally  # noqa: E402
from version_line import version_line  # noqa: E402

NAME = re.compile(r"checker-(?:(?P<task>[A-Za-z0-9_-]+)-)?(?P<version>\d+\.\d+\.\d+(?:-uncommitted)?)"
                  r"-(?P<kind>linux-x86_64|windows-x86|source)")
TASK_FILE = re.compile(r"\b(?P<task>[A-Za-z0-9_-]+)\.(?:xxx|val|sis)\b")
# The README's commands that the tests run stand in fenced blocks, each after a line
# "<!-- tested: NAME -->"; they are read from each package's own README.
TESTED = re.compile(r"<!-- tested: (?P<name>[a-z0-9-]+) -->\n```(?P<language>[a-z]*)\n(?P<commands>.*?)\n```",
                    re.DOTALL)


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
FENCED = re.compile(r"^```.*?^```$", re.DOTALL | re.MULTILINE)
CODE_SPAN = re.compile(r"`([^`\n]+)`")
# The programs of either platform's package, and the folders that its files lie in: a name in
# the README's code that is one of these, or a path into these folders, names a file of a package.
# Each platform's programs, where its package holds them; and their names.
PACKAGE_PROGRAMS = {"windows-x86": ("checker.exe", "grade-one.exe"),
                    "linux-x86_64": ("bin/checker", "bin/grade-one", "bin/checker-cms", "bin/output-validator")}
PROGRAM_NAMES = {os.path.basename(path) for paths in PACKAGE_PROGRAMS.values() for path in paths}
PACKAGE_FOLDERS = ("bin/", "share/", "examples/")


def files_under(top):
    return {os.path.relpath(os.path.join(folder, name), top)
            for folder, _, names in os.walk(top) for name in names}


def shell(command, cwd, env=None):
    return subprocess.run(["sh", "-c", command], cwd=cwd, env=env, stdin=subprocess.DEVNULL,
                          capture_output=True, timeout=120)


def unpack_and_verify(folder, sums_name, where, version):
    """Copies the package that the sums file names first, and the sums file, into `where`,
    unpacks it there and checks it with its README's commands (the source package's with tar
    and sha256sum); returns the package's name and what is wrong."""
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
        # Each package's README gives its own commands: the zip's unpack it with Python.
        given = tested_commands(package_readme(os.path.join(where, package))).get("check-a-package", [])
        commands = [command.replace("<version>", version) for command in given]
        if len(commands) != 2:
            return package, problems + [f"the README gives no check-a-package commands: {given}"]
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


def named_files(readme):
    """The names in the README's code (its code spans and fenced blocks) that name a file of a
    package: a program by name (`checker.exe`), by a path into a package's folders
    (`share/doc/checker/examples`, `..\\..\\checker.exe`, `"$PWD/bin/grade-one"`) or by
    a full path to a deployed one (`/opt/checker/bin/grade-one`). Placeholders (`<version>`,
    `NAME`) and paths in a build tree or another system's folders name none."""
    code = CODE_SPAN.findall(FENCED.sub("", readme)) + FENCED.findall(readme)
    names = set()
    for text in code:
        for token in re.split(r"[\s\"'()|&;,=>]+", text):
            path = re.sub(r"^(?:\$PWD/|%CD%\\)", "", token.rstrip(".:")).replace("\\", "/")
            path = re.sub(r"^(?:\.\./)+", "", path)
            if not path or re.search(r"[<*?]|NAME", path):
                continue
            folder, _, last = path.rpartition("/")
            deployed = re.match(r"^(/|[A-Za-z]:/)", path) and last in PROGRAM_NAMES and \
                (last.endswith(".exe") or folder.endswith("/bin"))
            if path.startswith(PACKAGE_FOLDERS) or (not folder and last.endswith(".exe") and last in PROGRAM_NAMES) \
                    or deployed:
                names.add(path)
    return names


def check_named_files(readme, top, windows):
    """Every file of a package that the README names is in this package: a program is one of
    its programs, a path is there from the top folder or from the README's folder."""
    doc = "" if windows else "share/doc/checker/"
    present = files_under(top)
    everything = set(present)
    for name in present:
        parent = os.path.dirname(name)
        while parent:
            everything.add(parent)
            parent = os.path.dirname(parent)
    programs = {os.path.basename(name) for name in present if name in ("checker.exe", "grade-one.exe")
                or name.startswith("bin/")}
    problems = []
    for name in sorted(named_files(readme)):
        if re.match(r"^(/|[A-Za-z]:/)", name):
            found = name.rsplit("/", 1)[-1] in programs
        elif "/" not in name:
            found = name in programs
        else:
            path = name.rstrip("/")
            found = path in everything or doc + path in everything
        if not found:
            problems.append(f"README names {name}, which this package does not hold")
    return problems


def slug(heading):
    """The anchor that a repository page gives a heading."""
    return re.sub(r"[^\w\- ]", "", heading.strip("# ").lower()).replace(" ", "-")


def check_links(readme):
    anchors = {slug(line) for line in FENCED.sub("", readme).splitlines() if line.startswith("#")}
    return [f"README links to #{anchor}, a section that it does not hold"
            for anchor in sorted(set(re.findall(r"\]\(#([^)]+)\)", readme)) - anchors)]


def program_lines(top, windows, version, task):
    """Each program's version line, in the order that `bin/*` or `*.exe` lists the programs,
    as `strings` prints them and as `grep -o` prints them after each file's name."""
    if windows:
        files = sorted(name for name in os.listdir(top) if name.endswith(".exe"))
    else:
        files = ["bin/" + name for name in sorted(os.listdir(os.path.join(top, "bin")))]
    lines = []
    for path in files:
        program = os.path.basename(path).removesuffix(".exe")
        lines.append((path, version_line(version, task, "answer checker" if program == "checker" else program)))
    return "".join(line + "\n" for _, line in lines).encode(), "".join(f"{path}:{line}\n" for path, line in lines).encode()


def tested_expectations(top, task, windows, version):
    """What each block that a package's README marks as tested must print from the package's
    top folder: standard output, standard error, exit status. check-a-package is run where the
    package is unpacked (unpack_and_verify), version-resource is read for its pairs."""
    accepted = (grade_one_line("accepted", task) + ("\r\n" if windows else "\n")).encode()
    with_strings, with_grep = program_lines(top, windows, version, task)
    expected = {"version-strings": (with_strings, b"", 0), "version-grep": (with_grep, b"", 0),
                "kit-grade-one": (accepted, b"", 0)}
    if windows:
        expected["smoke-windows"] = (windows_form(OK), b"", 0)
        expected["messages-in-utf8"] = (windows_form(SURPLUS).decode("cp775").encode("utf-8"), b"", 0)
        steps = (grade_one_line("second name", task), grade_one_line("too large", task))
        expected["kit-steps-to-make"] = ("".join(line + "\r\n" for line in steps).encode(), b"", 0)
    else:
        expected["smoke-linux"] = (OK, b"", 0)
        expected["messages-in-utf8"] = (SURPLUS.decode("cp775").encode("utf-8"), b"", 0)
        expected["kit-checker"] = (b"", b"", 0)
    return expected


def run_block(language, commands, top, wine_env):
    """Runs a README block from the package's top folder as it stands: sh for sh, and a bat
    through a batch file in Wine's cmd (a command line given to `cmd /c` would reach it with
    its double quotes escaped)."""
    if language == "bat":
        with tempfile.TemporaryDirectory() as scratch:
            batch = os.path.join(scratch, "block.bat")
            with open(batch, "w", newline="\r\n") as file:
                file.write("@echo off\n" + commands + "\n")
            return subprocess.run(["wine", "cmd", "/c", "Z:" + batch.replace("/", "\\")], cwd=top, env=wine_env,
                                  stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
    return shell(commands, top, env={"PATH": "/usr/bin:/bin"})


# Tools that the tests cannot run here (no Windows; Wine's are stand-ins): every paragraph that
# names one says that the tests do not run it, and no tested block holds one.
UNTRIED = re.compile(r"certutil|PowerShell|Get-FileHash|chcp 775|Explorer|\bfc /b")


def check_untried(readme):
    problems = []
    for name, _, commands in TESTED.findall(readme):
        if UNTRIED.search(commands):
            problems.append(f"the tested block {name} holds {UNTRIED.search(commands).group(0)}")
    prose = FENCED.sub("", readme)
    for paragraph in re.split(r"\n\s*\n", prose):
        found = UNTRIED.search(paragraph)
        if found and "not run by the tests" not in paragraph:
            problems.append(f"a paragraph names {found.group(0)} and does not say that the tests do not run it: "
                            f"{paragraph[:120]!r}")
    return problems


def check_commands(readme, top, task, kind, names, wine_env):
    """Runs every block that the README marks as tested, from the package's top folder, and
    compares all it prints and its exit with what the README says of it; a tested block that
    no test knows is a fault, and so is one missing."""
    windows = kind == "windows-x86"
    blocks = TESTED.findall(readme)
    expected = tested_expectations(top, task, windows, names["version"])
    known = set(expected) | {"check-a-package"} | ({"version-resource"} if windows else set())
    given = [name for name, _, _ in blocks]
    problems = [f"README marks {name} as tested {given.count(name)} times" for name in sorted(set(given))
                if given.count(name) > 1]
    problems += [f"README marks {name} as tested, and no test knows what it prints" for name in given
                 if name not in known]
    problems += [f"README gives no tested {name} block" for name in sorted(known - set(given))]
    problems += check_untried(readme)
    for name, language, commands in blocks:
        if name == "version-resource" and windows:
            shown = run_block(language, commands, top, wine_env).stdout.decode("ascii", "replace").splitlines()
            pairs = dict(zip(shown, shown[1:]))
            if pairs.get("FileVersion") != names["version"].split("-")[0] or \
                    pairs.get("ProductName") != f"{task} answer checker":
                problems.append(f"{commands!r} does not show FileVersion and ProductName: {shown[:12]}")
        if name not in expected:
            continue
        if language != ("bat" if windows and name.startswith(("smoke", "kit-")) else "sh"):
            problems.append(f"the tested block {name} is in {language!r}")
            continue
        # What a block makes in the top folder (the copy D) is removed after it.
        before = set(os.listdir(top))
        run = run_block(language, commands, top, wine_env)
        for made in (os.path.join(top, name) for name in set(os.listdir(top)) - before):
            shutil.rmtree(made) if os.path.isdir(made) else os.remove(made)
        if (run.stdout, run.stderr, run.returncode) != expected[name]:
            problems.append(f"the tested block {name}, {commands!r}, printed {run.stdout!r}, stderr "
                            f"{run.stderr[:300]!r}, status {run.returncode}; expected {expected[name]!r}")
    return problems


def own_task_names(text, task):
    """Task kt's file names in the kit's list made the task's own, as a package holds it."""
    return re.sub(rb"\bkt\.(xxx|val|sis)\b", task.encode() + rb".\1", text)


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
        if packaged.read() != own_task_names(source.read(), task):
            problems.append("examples/kit.tsv is not the source's with the task's own file names")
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
    for name, extensions, _, _, cms, validator, *_ in KIT:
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


# The Linux package's folders for CMS and for the problem-package format: each file, and the
# programs among them, which are 0755.
CMS_TASK = "share/checker/cms-task"
PROBLEM_PACKAGE = "share/checker/problem-package"
VALIDATOR_FOLDER = "output_validators/checker"
CMS_TASK_FILES = {"task.yaml", "check/checker", "input/input0.txt", "output/output0.txt"}
PROBLEM_PACKAGE_FILES = {"problem.yaml", "data/secret/1.in", "data/secret/1.ans", f"{VALIDATOR_FOLDER}/build",
                         f"{VALIDATOR_FOLDER}/output-validator"}
TASK_FOLDER_PROGRAMS = {f"{CMS_TASK}/check/checker", f"{PROBLEM_PACKAGE}/{VALIDATOR_FOLDER}/build",
                        f"{PROBLEM_PACKAGE}/{VALIDATOR_FOLDER}/output-validator"}
# The keys of task.yaml that CMS's importer (italy_yaml) is given, and the unit that each
# limit's comment must state.
CMS_KEYS = {"name", "title", "time_limit", "memory_limit", "n_input", "infile", "outfile", "total_value", "token_mode"}
CMS_UNITS = {"time_limit": "# seconds", "memory_limit": "# MiB"}


def file_bytes(path):
    with open(path, "rb") as file:
        return file.read()


def check_cms_task_yaml(text, task, tests):
    """task.yaml, read as CMS's importer reads it (yaml.safe_load)."""
    conf = yaml.safe_load(text)
    if not isinstance(conf, dict) or set(conf) != CMS_KEYS:
        return [f"task.yaml holds {sorted(conf) if isinstance(conf, dict) else conf!r}, expected {sorted(CMS_KEYS)}"]
    problems = []
    wanted = {"name": task, "infile": f"{task}.sis", "outfile": f"{task}.val", "token_mode": "disabled", "n_input": tests}
    for key, value in wanted.items():
        if conf[key] != value or type(conf[key]) is not type(value):
            problems.append(f"task.yaml's {key} is {conf[key]!r}, expected {value!r}")
    if not isinstance(conf["title"], str) or conf["title"] == conf["name"]:
        problems.append(f"task.yaml's title {conf['title']!r} is no text other than its name")
    if type(conf["memory_limit"]) is not int or conf["memory_limit"] <= 0:
        problems.append(f"task.yaml's memory_limit {conf['memory_limit']!r} is no whole number of MiB")
    for key in ("time_limit", "total_value"):
        if type(conf[key]) not in (int, float) or conf[key] <= 0:
            problems.append(f"task.yaml's {key} {conf[key]!r} is not a positive number")
    for key, unit in CMS_UNITS.items():
        if not any(line.startswith(f"{key}:") and unit in line for line in text.splitlines()):
            problems.append(f"task.yaml's {key} does not state its unit, {unit!r}")
    return problems


def check_task_folders(top, examples, task):
    """The CMS task folder and the problem-package skeleton, as unpacked: exactly their files;
    task.yaml and problem.yaml as CMS and problemtools read them; the front ends the
    package's own programs and the one test the kit's accepted example (its input and hint);
    then, run in a fresh folder as each system runs them, CMS's check/checker and the
    validator that build makes judge the kit's accepted answer 1.0 and 42 and its wrong
    answer 0.0 and 43, with the record's message. For another task no text there names kt."""
    cms, package = os.path.join(top, CMS_TASK), os.path.join(top, PROBLEM_PACKAGE)
    problems = []
    for folder, wanted in ((cms, CMS_TASK_FILES), (package, PROBLEM_PACKAGE_FILES)):
        present = files_under(folder) if os.path.isdir(folder) else set()
        if present != wanted:
            problems.append(f"{os.path.relpath(folder, top)} holds {sorted(present)}, expected {sorted(wanted)}")
    if problems:
        return problems
    accepted = os.path.join(examples, "accepted")
    validator = os.path.join(package, VALIDATOR_FOLDER)
    copies = [(os.path.join(cms, "check", "checker"), os.path.join(top, "bin", "checker-cms")),
              (os.path.join(validator, "output-validator"), os.path.join(top, "bin", "output-validator")),
              (os.path.join(cms, "input", "input0.txt"), os.path.join(accepted, f"{task}.sis")),
              (os.path.join(cms, "output", "output0.txt"), os.path.join(accepted, f"{task}.xxx")),
              (os.path.join(package, "data", "secret", "1.in"), os.path.join(accepted, f"{task}.sis")),
              (os.path.join(package, "data", "secret", "1.ans"), os.path.join(accepted, f"{task}.xxx"))]
    for shipped, source in copies:
        if file_bytes(shipped) != file_bytes(source):
            problems.append(f"{os.path.relpath(shipped, top)} is not {os.path.relpath(source, top)}")

    texts = {name: file_bytes(os.path.join(top, name)).decode("utf-8") for name in
             (f"{CMS_TASK}/task.yaml", f"{PROBLEM_PACKAGE}/problem.yaml", f"{PROBLEM_PACKAGE}/{VALIDATOR_FOLDER}/build")}
    problems += check_cms_task_yaml(texts[f"{CMS_TASK}/task.yaml"], task, len(os.listdir(os.path.join(cms, "input"))))
    # The legacy format (no problem_format_version); no license, which would want an author.
    problem = yaml.safe_load(texts[f"{PROBLEM_PACKAGE}/problem.yaml"])
    if not isinstance(problem, dict) or set(problem) != {"name", "validation"} or \
            problem["validation"] != "custom" or not isinstance(problem["name"], str) or not problem["name"]:
        problems.append(f"problem.yaml holds {problem!r}, expected a name and validation: custom alone")
    if task != "kt":
        problems += [f"{name} names task kt" for name, text in texts.items() if re.search(r"\bkt\b", text)]

    with tempfile.TemporaryDirectory() as scratch:
        built = shutil.copytree(validator, os.path.join(scratch, "validator"))
        # The judging systems run build as a program, in a copy of its folder.
        try:
            build = subprocess.run(["./build"], cwd=built, env={"PATH": "/usr/bin:/bin"}, capture_output=True,
                                   timeout=120)
        except OSError as error:
            build = error
        run_program = os.path.join(built, "run")
        if not isinstance(build, subprocess.CompletedProcess) or build.returncode != 0 or \
                not os.access(run_program, os.X_OK):
            return problems + [f"{VALIDATOR_FOLDER}/build made no executable run: {build!r}"]
        for name, _, _, _, cms_score, validator_exit, *_ in KIT:
            if name not in ("accepted", "wrong-answer"):
                continue
            answer = os.path.join(examples, name, f"{task}.val")
            message = (utf8_message(kit_record(name)) + "\n").encode()
            judged = subprocess.run([os.path.join(cms, "check", "checker"), os.path.join(cms, "input", "input0.txt"),
                                     os.path.join(cms, "output", "output0.txt"), answer],
                                    cwd=scratch, env={}, stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
            if (judged.stdout, judged.stderr, judged.returncode) != ((cms_score + "\n").encode(), message, 0):
                problems.append(f"{CMS_TASK}/check/checker on its test with examples/{name}'s answer gave {judged!r}")
            feedback = os.path.join(scratch, f"feedback-{name}")
            os.mkdir(feedback)
            with open(answer, "rb") as team_output:
                judged = subprocess.run([run_program, os.path.join(package, "data", "secret", "1.in"),
                                         os.path.join(package, "data", "secret", "1.ans"), feedback],
                                        cwd=scratch, env={}, stdin=team_output, capture_output=True, timeout=120)
            given = (judged.stdout, judged.stderr, str(judged.returncode), os.listdir(feedback))
            if given != (b"", b"", validator_exit, ["judgemessage.txt"]) or \
                    file_bytes(os.path.join(feedback, "judgemessage.txt")) != message:
                problems.append(f"the validator that {VALIDATOR_FOLDER}/build makes, on data/secret/1 with "
                                f"examples/{name}'s answer, gave {given!r}")
    return problems


# Task kt named in a binary: its file names or its code in the version line or resource.
KT_IN_BINARY = re.compile(rb"\bkt\.(?:xxx|val|sis)\b|task kt\b|\bkt answer checker|t\0a\0s\0k\0 \0k\0t\0")


def other_task_names(top):
    """A package for another task names task kt in none of its files, except in the
    changelog's history, which says so at its head. A text file may not hold the word kt; a
    program may not hold kt's file names or kt as its task."""
    problems = []
    for name in sorted(files_under(top)):
        with open(os.path.join(top, name), "rb") as file:
            data = file.read()
        if data.startswith((b"\x7fELF", b"MZ")):
            found = sorted({match.group(0) for match in KT_IN_BINARY.finditer(data)})
            if found:
                problems.append(f"{name} names task kt: {found[:5]}")
            continue
        text = data.decode("utf-8", "replace")
        if os.path.basename(name) == "CHANGELOG.md":
            if re.search(r"\bkt\b", text) and "first written for the task `kt`" not in text.split("\n## ", 1)[0]:
                problems.append(f"{name} names task kt without saying at its head that it quotes kt's history")
            continue
        mentions = sorted(set(re.findall(r".{0,30}\bkt\b.{0,30}", text)))
        if mentions:
            problems.append(f"{name} names task kt: {mentions[:5]}")
    return problems


# The programs of each binary package, from its top folder.
def check_checker(top, task, kind, names, guide, wine_env):
    missing = [name for name in PACKAGE_PROGRAMS[kind] if not os.path.isfile(os.path.join(top, name))]
    if missing:
        return [f"the package lacks {', '.join(missing)}"]
    windows = kind == "windows-x86"
    doc = top if windows else os.path.join(top, "share", "doc", "checker")
    binary = os.path.join(top, "checker.exe") if windows else os.path.join(top, "bin", "checker")
    problems = check_kit(os.path.join(doc, "examples"), binary, task, windows, wine_env)
    problems += check_grade_one(top, os.path.join(doc, "examples"), task, names["version"], windows, wine_env)
    if not windows:
        problems += check_front_ends(top, os.path.join(doc, "examples"), task, names["version"])
        problems += check_task_folders(top, os.path.join(doc, "examples"), task)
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
        problems += other_task_names(top)
    problems += check_readme(readme, task, names["version"], (names["package"], names["sums"]), guide)
    problems += check_named_files(readme, top, windows)
    problems += check_links(readme)
    if names["version"].endswith("-uncommitted") and "**Not a release.**" not in readme:
        problems.append("README of a package of uncommitted changes does not say that it is not a release")
    problems += check_commands(readme, top, task, kind, names, wine_env)
    image_check = os.path.join(HERE, "check_pe.py" if windows else "check_elf.py")
    check = subprocess.run([sys.executable, "-I", "-B", image_check, binary, names["version"], task],
                           capture_output=True, text=True)
    if check.returncode != 0:
        problems.append(f"image check: {(check.stdout + check.stderr).strip()}")
    return problems


def check_single_source(top, windows, task, version, seen):
    """check.cpp, the judgement as one source: in its place, with line feeds alone, made for
    the package's task and version, and the same bytes in every package of the task."""
    path = os.path.join(top, "check.cpp") if windows else os.path.join(top, "share", "checker", "source", "check.cpp")
    try:
        with open(path, "rb") as file:
            source = file.read()
    except FileNotFoundError:
        return [f"no {os.path.relpath(path, top)}"]
    problems = ["check.cpp holds a carriage return"] if b"\r" in source else []
    for line in (f'#define CHECKER_TASK "{task}"', f'#define CHECKER_VERSION "{version}"'):
        if line.encode() + b"\n" not in source:
            problems.append(f"check.cpp does not hold the line {line!r}")
    if seen.setdefault(task, source) != source:
        problems.append("check.cpp is not the same bytes as the other package's for the task")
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
    single_sources = {}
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
                problems += check_modes(os.path.join(where, package), set(PACKAGE_PROGRAMS["windows-x86"]) | set(PACKAGE_PROGRAMS["linux-x86_64"]) | TASK_FOLDER_PROGRAMS)
                problems += check_checker(os.path.join(where, match.group(0)), match["task"] or "kt",
                                          match["kind"], names, options.guide, wine_env)
                problems += check_single_source(os.path.join(where, match.group(0)), match["kind"] == "windows-x86",
                                                match["task"] or "kt", version, single_sources)
            tally.result(package, ["\n  " + problem for problem in problems])
    return tally.close()


if __name__ == "__main__":
    sys.exit(main())
