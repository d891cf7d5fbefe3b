"""grade-one as the build made it: grade-one on Linux, run as root, as the owner of the box
and as another user; grade-one.exe under Wine. Each case lays out in a fresh folder what a
solution could leave in its box and a store with the hint, and compares the one line that
grade-one prints, whole (score and reason), its line end, an empty standard error and exit
status 0.

Beside the named cases, generated box layouts are held to the rules:
- the line is the one that the rules give for the box (`expected_line`), from every grader:
  one output, one line;
- no 100 unless kt.val's own bytes are the right answer;
- grading changes nothing in the box or the hint store, and leaves nothing in TMPDIR (TEMP).
Under Wine the layouts are what Wine shows as Windows would: second names and sizes above
4 GiB, no symbolic links, no modes.

Every line that grade-one prints must be one of the table's lines (LINES in grade_one_lines.py,
the one place the tests hold them, and the README's table), and the last test checks that every
line was printed by some case. The checker's records are the pipeline kit's (kit_records.py)."""

import contextlib
import ctypes
import hashlib
import os
import platform
import pwd
import random
import resource
import select
import shutil
import signal
import socket
import stat
import struct
import subprocess
import sys
import tempfile
import threading
import time

import pytest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from blackbox import reachable_temporary_folder, unprivileged_user, wine_server, write  # noqa: E402
from grade_one_lines import (DEFAULT_LIMIT, LINES, META_FILE_LIMIT, META_LINE_LIMIT, USAGE, line,  # noqa: E402
                              time_limit)
from kit_records import (HINT_CLOSE, HINT_OPEN, HINT_READ, KIT, NO_INTEGER, OK, OUTPUT_CLOSE,  # noqa: E402
                         OUTPUT_OPEN, OUTPUT_READ, SURPLUS, WRONG, kit_record, message_of, utf8_message,
                         windows_form)

HINT = b"42\n"
ANSWER = 42
# Only a safety net against a grade-one that never ends; no case is timed.
RUN_SECONDS = 120
SYSTEM_PATH = "/usr/sbin:/usr/bin:/sbin:/bin"
WHITE_SPACE = b" \t\n\v\f\r"

# Lines that Wine cannot bring about as Windows would, and why.
# The sanitizer build loads its run-time libraries, which takes the descriptors that such a
# case leaves too few of: it fails before grade-one's own code runs.
SANITIZED_LOADER = "the sanitizer build's loader needs descriptors that running out of them takes away"
SANITIZED_LEAK_CHECK = "the sanitizer build's leak check at exit needs a process of its own"
NOT_UNDER_WINE = {
    "not owner": "Linux only: the caller's check",
    "not the box's group": "Linux only: the caller's check",
    "mount point": "Linux only: a mount on kt.val",
    "signal": "Linux only: SIGINT, SIGTERM and SIGHUP",
    "link": "Wine shows a Unix symbolic link as the file it leads to",
    "denied": "Wine, run as root, opens a file whatever its mode",
    "no copies": "no file-size limit or full disk that reaches a Wine program alone",
    "not looked into": "Linux only: the box is looked into by a child process",
    "no answer": "Linux only: the box is looked into by a child process",
}

# The checker's ten records, and the line each gives.
RECORDS = [(HINT_OPEN, "hint open"), (HINT_READ, "hint read"), (HINT_CLOSE, "hint close"),
           (OUTPUT_OPEN, "output open"), (OUTPUT_READ, "output read"), (OUTPUT_CLOSE, "output close"),
           (NO_INTEGER, "no integer"), (SURPLUS, "surplus text"), (WRONG, "wrong answer"), (OK, "accepted")]
ACCEPTED_RECORD = OK
# The kit's records alone, each with the line that the kit gives for it.
RECORDS_ALONE = [(kit_record(name), next(key for key in LINES if line(key, "kt") == graded))
                 for name, extensions, _, graded, *_ in KIT if extensions == "-"]
# What is near a record and none, each one edit from a record: each is no verdict.
NOT_RECORDS = [
    OK[:-1], OK + b"abc\n", OK + b"\n", OK.replace(b"Score: 100", b"Score: 0"),
    WRONG.replace(b"Score: 0", b"Score: 100"), WRONG[:-1] + b"X\n", WRONG[:-2] + b"\n", OK.replace(b"\n", b" \n", 1),
    HINT_OPEN + b"more\n", HINT_OPEN[:-2] + b"\n",
    OUTPUT_OPEN.replace(message_of(OUTPUT_OPEN), utf8_message(OUTPUT_OPEN).encode("utf-8")),
    HINT_OPEN.replace(b"\n", b"\n" + OK.split(b"\n")[1].replace(b"100", b"0") + b"\n", 1),
    OK.split(b"\n")[1] + b"\n", b"\x00" * 26, OK * 2,
]


def answer_of(content):
    """The integer that the checker reads from an output file, or None when it gives 0 for
    the form: white space, an optional sign, digits within 32 bits, and white space only."""
    text = content.strip(WHITE_SPACE)
    digits = text[1:] if text[:1] in (b"+", b"-") else text
    if not digits or not all(48 <= byte <= 57 for byte in digits):
        return None
    value = int(text)
    return value if -2**31 <= value < 2**31 else None


def judged(content):
    """The name of the line that the checker's record gives for an output file's bytes."""
    text = content.strip(WHITE_SPACE)
    digits = text[1:] if text[:1] in (b"+", b"-") else text
    length = next((index for index, byte in enumerate(digits) if not 48 <= byte <= 57), len(digits))
    if length == 0:
        return "no integer"
    if length < len(digits):
        return "surplus text"
    value = int(text)
    if not -2**31 <= value < 2**31:
        return "no integer"
    return "accepted" if value == ANSWER else "wrong answer"


# A box layout: what kt.val is, its bytes and mode, a kt.xxx planted beside it, the box's own
# mode, a default ACL on the box, the LIMIT given (None: the default) and whether the
# stored hint is there.
LINUX_KINDS = ("missing", "file", "directory", "fifo", "socket", "link to the stored hint", "link to a file",
               "hard link to the stored hint", "second name in the box", "sparse above 4 GiB")
WINDOWS_KINDS = ("missing", "file", "directory", "fifo", "hard link to the stored hint", "second name in the box",
                 "sparse above 4 GiB")
CONTENTS = (b"42\n", b"42", b" +42\r\n\r\n", b"042\n", b"41\n", b"-42\n", b"42 43\n", b"42abc", b"", b" \n",
            b"forty-two\n", b"4294967338\n", b"\x0042\n", b"42\x00", b"\t42\t\n\n", b"+-42\n", b"2147483648\n")
# Above 4 GiB, and within LIMIT when read modulo 4 GiB.
SPARSE_SIZES = ((4 << 30) + 2, (4 << 30) + 900, (5 << 30) + 1)


def expected_line(layout, platform):
    """The name of the line that the rules give, on both platforms."""
    limit = DEFAULT_LIMIT if layout["limit"] is None else layout["limit"]
    kind = layout["kind"]
    if not layout["hint"]:
        return "no hint"
    if platform == "linux" and not layout["box_mode"] & stat.S_IXUSR:
        return "denied"
    simple = {"missing": "missing", "directory": "folder", "fifo": "not regular", "socket": "not regular",
              "link to the stored hint": "link", "link to a file": "link",
              "hard link to the stored hint": "second name"}
    if kind in simple:
        return simple[kind]
    if platform == "linux" and not layout["mode"] & stat.S_IRUSR:
        return "denied"
    if kind == "second name in the box" or layout["planted"] == "hard link":
        return "second name"
    size = layout["size"] if kind == "sparse above 4 GiB" else len(layout["content"])
    if size > limit:
        return "too large"
    return judged(layout["content"])


def generated_layouts(platform, count):
    chooser = random.Random(f"grade-one {platform}")
    layouts = []
    for _ in range(count):
        if platform == "windows":
            kind = chooser.choice(WINDOWS_KINDS + ("file",) * 5)
            mode, box_mode, acl = 0o644, 0o755, False
            planted = chooser.choice([None, None, "file", "hard link" if kind == "file" else None])
        else:
            kind = chooser.choice(LINUX_KINDS + ("file",) * 6)
            mode = chooser.choice([0o644, 0o644, 0o600, 0o400, 0o604, 0o244, 0o200, 0o000])
            box_mode = chooser.choice([0o755, 0o755, 0o700, 0o711, 0o311, 0o600, 0o000])
            acl = chooser.random() < 0.2
            planted = chooser.choice([None, None, "file", "symbolic link", "hard link" if kind == "file" else None])
        layouts.append(dict(kind=kind, content=chooser.choice(CONTENTS), mode=mode, box_mode=box_mode, acl=acl,
                            planted=planted, limit=chooser.choice([None, None, None, 1, 2, 3, 4, 10, 1000]),
                            hint=chooser.random() >= 0.1, size=chooser.choice(SPARSE_SIZES)))
    return layouts


def describe(layout):
    parts = [layout["kind"]]
    if layout["kind"] == "file":
        parts.append(f"{layout['content']!r} mode {layout['mode']:o}")
    if layout["kind"] == "sparse above 4 GiB":
        parts.append(f"{layout['size']} bytes")
    parts.append(f"box {layout['box_mode']:o}")
    if layout["planted"]:
        parts.append(f"kt.xxx a {layout['planted']}")
    if layout["acl"]:
        parts.append("default ACL")
    if layout["limit"] is not None:
        parts.append(f"LIMIT {layout['limit']}")
    if not layout["hint"]:
        parts.append("no stored hint")
    return ", ".join(parts)


def pytest_generate_tests(metafunc):
    platform = metafunc.config.getoption("--platform")
    if "layout" in metafunc.fixturenames:
        layouts = generated_layouts(platform, metafunc.config.getoption("--layouts"))
        metafunc.parametrize("layout", layouts, ids=[f"{number}: {describe(layout)}"
                                                     for number, layout in enumerate(layouts)])
    if "record" in metafunc.fixturenames:
        cases = record_cases(platform)
        metafunc.parametrize("record, expected", cases, ids=[repr(record) for record, _ in cases])


def single_quoted(text):
    """`text` as one word of sh."""
    return "'" + text.replace("'", "'\\''") + "'"


def lay_out_layout(case, layout):
    """Lays a generated layout out in the case's box, with the task's names."""
    output, hint = case.path(case.output), case.path(case.task + ".xxx")
    kind = layout["kind"]
    if kind == "file":
        write(output, layout["content"], layout["mode"])
    elif kind == "sparse above 4 GiB":
        write(output, b"", layout["mode"])
        os.truncate(output, layout["size"])
    elif kind == "directory":
        os.mkdir(output)
    elif kind == "fifo":
        os.mkfifo(output)
    elif kind == "socket":
        with socket.socket(socket.AF_UNIX) as listener:
            listener.bind(output)
    elif kind == "link to the stored hint":
        os.symlink(case.stored_hint, output)
    elif kind == "link to a file":
        write(case.path("answer"), layout["content"])
        os.symlink("answer", output)
    elif kind == "hard link to the stored hint":
        os.link(case.stored_hint, output)
    elif kind == "second name in the box":
        write(case.path("answer"), layout["content"], layout["mode"])
        os.link(case.path("answer"), output)
    if layout["planted"] == "file":
        write(hint, b"41\n")
    elif layout["planted"] == "symbolic link":
        os.symlink(case.output, hint)
    elif layout["planted"] == "hard link":
        os.link(output, hint)
    if layout["acl"]:
        subprocess.run(["setfacl", "-d", "-m", "u::---,g::---,o::---", case.box], check=True)
    if not layout["hint"]:
        os.remove(case.stored_hint)


def snapshot(top):
    """Every name under `top` (itself too) with its kind, mode, owner, link count, size, and
    its bytes' SHA-256 or its link's target."""
    seen = {}
    for folder, folders, names in os.walk(top):
        for name in [""] + folders + names if folder == top else folders + names:
            path = os.path.join(folder, name) if name else folder
            status = os.lstat(path)
            facts = (stat.S_IFMT(status.st_mode), stat.S_IMODE(status.st_mode), status.st_uid, status.st_nlink,
                     status.st_size)
            if stat.S_ISLNK(status.st_mode):
                facts += (os.readlink(path),)
            elif stat.S_ISREG(status.st_mode) and status.st_size < (1 << 24):
                with open(path, "rb") as file:
                    facts += (hashlib.sha256(file.read()).hexdigest(),)
            seen[os.path.relpath(path, top)] = facts
    return seen


def alive(pid):
    """Whether the process runs: it exists and is not a zombie."""
    try:
        with open(f"/proc/{pid}/stat") as file:
            return file.read().rsplit(")", 1)[1].split()[0] != "Z"
    except (FileNotFoundError, ProcessLookupError):
        return False


def processes_holding(token):
    """The processes whose command line holds `token`."""
    found = []
    for entry in os.listdir("/proc"):
        if entry.isdigit() and int(entry) != os.getpid():
            try:
                with open(f"/proc/{entry}/cmdline", "rb") as file:
                    if token.encode() in file.read() and alive(int(entry)):
                        found.append(int(entry))
            except OSError:
                pass
    return found


def still_running(pids, seconds=5):
    """Those of `pids` that still run after up to `seconds`: a killed process may take a
    moment to be reaped."""
    deadline = time.monotonic() + seconds
    while True:
        running = [pid for pid in pids if alive(pid)]
        if not running or time.monotonic() > deadline:
            return running
        time.sleep(0.05)


class Run:
    """What one run of grade-one printed, and its exit status."""

    def __init__(self, stdout, stderr, status):
        self.stdout, self.stderr, self.status = stdout, stderr, status


class Case:
    """A fresh folder with the solution's box, the grading system's store of hints, and a
    folder `marks` that every grader may write, where stand-ins leave what they saw."""

    def __init__(self, grading):
        self.grading = grading
        self.task = grading.task
        self.output = grading.task + ".val"
        self.folder = tempfile.mkdtemp(dir=grading.scratch)
        self.name = os.path.basename(self.folder)
        os.chmod(self.folder, 0o755)
        self.box = os.path.join(self.folder, "box")
        self.store = os.path.join(self.folder, "store")
        self.marks = os.path.join(self.folder, "marks")
        self.stored_hint = os.path.join(self.store, "07.xxx")
        for folder in (self.box, self.store, self.marks):
            os.mkdir(folder)
            os.chmod(folder, 0o755)
        os.chmod(self.marks, 0o777)
        # Every grader's stand-in adds its ids to the one file.
        write(os.path.join(self.marks, "pids"), b"", 0o666)
        write(self.stored_hint, HINT)
        self.stand_ins = []

    def path(self, name):
        return os.path.join(self.box, name)

    def hand_to(self, owner):
        """Makes the box and all in it `owner`'s, as a sandbox hands it to its caller; a
        second name of the stored hint stays the store's."""
        stored = os.lstat(self.stored_hint) if os.path.lexists(self.stored_hint) else None
        for folder, folders, names in os.walk(self.box):
            for name in [""] + folders + names if folder == self.box else folders + names:
                path = os.path.join(folder, name) if name else folder
                if stored is None or not os.path.samestat(os.lstat(path), stored):
                    os.lchown(path, owner.pw_uid, owner.pw_gid)

    def hand_to_owner(self):
        if self.grading.owner is not None:
            self.hand_to(self.grading.owner)

    def stand_in(self, record=b"", wait=0, child=False, forever=False):
        """A stand-in checker in the case's folder; returns its name there. It prints
        `record` (with CR LF under Wine) after `wait` seconds; `forever`: it never ends;
        `child`: it exits at once and leaves a child that holds standard output and prints
        the record 2 s later. On Linux it leaves its processes' ids in marks/pids."""
        name = f"stand-in-{self.name}-{len(self.stand_ins)}"
        self.stand_ins.append(name)
        if self.grading.platform == "windows":
            name += ".exe"
            path = shutil.copy(self.grading.stand_in, os.path.join(self.folder, name))
            write(path + ".record", windows_form(record))
            if wait or forever:
                write(path + ".wait", str(120000 if forever else int(wait * 1000)).encode())
            if child:
                write(path + ".child", b"")
            return name
        pids = os.path.join(self.marks, "pids")
        octal = "".join(f"\\{byte:03o}" for byte in record)
        if forever:
            body = f"echo $$ >>{pids}\nexec /bin/sleep 120\n"
        elif child:
            # The child records its id and that of its own sleep in one write; the checker
            # waits for it before it exits.
            inner = f"/bin/sleep 2 & echo $$ $! >>{pids}; wait; printf '{octal}'; exec /bin/sleep 120"
            body = f"/bin/sh -c {single_quoted(inner)} &\nchild=$!\n" \
                   f"until /bin/grep -q \"^$child \" {pids}; do /bin/sleep 0.05; done\n"
        else:
            body = (f"/bin/sleep {wait}\n" if wait else "") + f"printf '{octal}'\n"
        write(os.path.join(self.folder, name), ("#!/bin/sh\n" + body).encode(), 0o755)
        return name

    def recorded_pids(self):
        try:
            with open(os.path.join(self.marks, "pids")) as file:
                return [int(pid) for pid in file.read().split()]
        except FileNotFoundError:
            return []

    def left_running(self, seconds=5):
        """The processes of the case's stand-ins that still run after up to `seconds`."""
        pids = self.recorded_pids()
        for name in self.stand_ins:
            pids += processes_holding(name)
        return still_running(sorted(set(pids)), seconds)

    def grade(self, arguments, user=None, **options):
        """Runs grade-one in the case's folder with `arguments`, as `user` (None: this
        process's own)."""
        return self.grading.run(self.folder, arguments, user, **options)

    def remove(self):
        # The stand-ins' processes that a failing grade-one left running are ended here,
        # each by its id, so that nothing outlives the case.
        for pid in self.left_running(0):
            with contextlib.suppress(ProcessLookupError):
                os.kill(pid, signal.SIGKILL)
        subprocess.run(["chmod", "-R", "u+rwx", self.folder], check=False)
        shutil.rmtree(self.folder)


class Grading:
    """grade-one, the checker and the graders of one run of the tests."""

    def __init__(self, config, wine_env):
        self.platform = config.getoption("--platform")
        self.task = config.getoption("--task")
        self.version = config.getoption("--build-version")
        self.wine_env = wine_env
        # The box's owner is the tables' unprivileged user; another one grades beside.
        self.owner = unprivileged_user() if self.platform == "linux" else None
        self.other = self.user("daemon") if self.owner else None
        self.root = self.owner is not None
        # The names of the lines that some case printed, and of those that a case that could
        # not run here would have printed, with why.
        self.seen = set()
        self.unreachable = {}
        self.scratch = tempfile.mkdtemp(dir=reachable_temporary_folder(self.owner))
        try:
            self.lay_out_tools(config)
        except BaseException:
            self.remove()
            raise

    def lay_out_tools(self, config):
        """grade-one, the checker and each grader's TMPDIR, in the scratch folder."""
        os.chmod(self.scratch, 0o755)
        self.tools = os.path.join(self.scratch, "tools")
        os.mkdir(self.tools)
        os.chmod(self.tools, 0o755)
        self.grade_one = shutil.copy2(config.getoption("--grade-one"), self.tools)
        self.checker = shutil.copy2(config.getoption("--checker"), self.tools)
        os.chmod(self.grade_one, 0o755)
        os.chmod(self.checker, 0o755)
        self.stand_in = config.getoption("--stand-in")
        # Copied as grade-one is, so that every grader may run it.
        self.refuse_openat2 = config.getoption("--refuse-openat2")
        if self.refuse_openat2:
            self.refuse_openat2 = shutil.copy2(self.refuse_openat2, self.tools)
            os.chmod(self.refuse_openat2, 0o755)
        self.sanitized = config.getoption("--sanitized")
        # Each grader's TMPDIR, to see that grade-one leaves nothing there.
        self.temporary = {}
        for user in [None] + [user for user in (self.owner, self.other) if user is not None]:
            folder = os.path.join(self.scratch, f"tmp-{user.pw_name if user else 'self'}")
            os.mkdir(folder, 0o700)
            if user:
                os.chown(folder, user.pw_uid, user.pw_gid)
            self.temporary[user.pw_name if user else None] = folder
        if self.wine_env:
            # TEMP as Wine gives it to its programs (Wine 8: C:\users\NAME\Temp; Wine 10:
            # C:\users\NAME\AppData\Local\Temp), and the folder that it is on this machine.
            shown = subprocess.run(["wine", "cmd", "/c", "echo %TEMP%"], env=self.wine_env, capture_output=True,
                                   stdin=subprocess.DEVNULL, timeout=120, check=True).stdout
            self.wine_temp = shown.decode("utf-8", "replace").strip()
            drive, _, path = self.wine_temp.partition(":\\")
            assert drive.upper() == "C" and path, f"Wine's TEMP is {self.wine_temp!r}"
            self.temporary["wine"] = os.path.join(self.wine_env["WINEPREFIX"], "drive_c", *path.split("\\"))
            os.makedirs(self.temporary["wine"], exist_ok=True)

    @staticmethod
    def user(name):
        try:
            return pwd.getpwnam(name)
        except KeyError:
            return None

    def temporary_folder(self, user):
        return self.temporary["wine"] if self.wine_env else self.temporary[user.pw_name if user else None]

    def command(self, arguments):
        if self.wine_env:
            return ["wine", self.grade_one] + [argument.replace("/", "\\") for argument in arguments]
        return [self.grade_one] + arguments

    def start(self, folder, arguments, user=None, env=None, limits=None, command=None, groups=None,
              group=None, stdin=subprocess.DEVNULL):
        """Starts grade-one (or `command`) in `folder` as `user`, with the grader's TMPDIR,
        `env` added, the resource `limits` set, the supplementary `groups` (none for another
        user by default), for another user `group` as its group instead of its own, and
        standard input from `stdin`."""
        if self.wine_env:
            run_env, run_as = dict(self.wine_env), {}
        else:
            run_env = {"PATH": SYSTEM_PATH, "TMPDIR": self.temporary_folder(user)}
            run_as = dict(user=user.pw_uid, group=user.pw_gid if group is None else group,
                          extra_groups=[]) if user else {}
            if groups is not None:
                run_as["extra_groups"] = groups
        run_env.update(env or {})

        def set_limits():
            for name, value in (limits or {}).items():
                resource.setrlimit(getattr(resource, "RLIMIT_" + name), (value, value))
        return subprocess.Popen(command or self.command(arguments), cwd=folder, env=run_env,
                                stdin=stdin, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                preexec_fn=set_limits if limits else None, **run_as)

    @staticmethod
    def finish(process, seconds=RUN_SECONDS):
        try:
            stdout, stderr = process.communicate(timeout=seconds)
        except subprocess.TimeoutExpired:
            process.kill()
            process.communicate()
            raise AssertionError(f"grade-one did not end within {seconds} s")
        except BaseException:
            # The run is stopped (Ctrl-C, SIGTERM): grade-one goes with it, and the case's
            # removal ends what its checker started.
            process.kill()
            process.wait()
            raise
        return Run(stdout, stderr, process.returncode)

    def run(self, folder, arguments, user=None, **options):
        return self.finish(self.start(folder, arguments, user, **options))

    def line_of(self, run, who="this user"):
        """The one line that a run printed, without its line end, after checking that it is
        all that the run did: the platform's line end, nothing on standard error, status 0,
        and a line of the table."""
        end = b"\r\n" if self.wine_env else b"\n"
        assert (run.stderr, run.status) == (b"", 0), f"as {who}: stderr {run.stderr[:300]!r}, status {run.status}"
        assert run.stdout.endswith(end) and run.stdout.count(b"\n") == 1 and run.stdout.count(b"\r") == \
            end.count(b"\r"), f"as {who}: printed {run.stdout!r}"
        text = run.stdout[:-len(end)].decode("utf-8", "replace")
        names = [name for name in LINES if line(name, self.task) == text]
        assert names, f"as {who}: printed {text!r}, which is not a line of the table"
        self.seen.update(names)
        return text

    def remove(self):
        subprocess.run(["chmod", "-R", "u+rwx", self.scratch], check=False)
        shutil.rmtree(self.scratch)


@pytest.fixture(scope="session")
def grading(request):
    # SIGTERM (a time-out, tests/run stopping the suite) ends the run as Ctrl-C does, so that
    # the scratch folders are removed and the Wine server is stopped on the way out.
    signal.signal(signal.SIGTERM, signal.default_int_handler)
    config = request.config
    if config.getoption("--platform") == "windows":
        with wine_server(config.getoption("--wineprefix")) as env:
            made = Grading(config, env)
            yield made
            made.remove()
    else:
        made = Grading(config, None)
        yield made
        made.remove()


@pytest.fixture
def case(grading):
    made = Case(grading)
    yield made
    made.remove()


def graders(grading):
    """Root and the box's owner where the tests run as root; else this process's own user."""
    return [None, grading.owner] if grading.root else [None]


def name_of(user):
    return user.pw_name if user else "this user"


def stand_in_mark(name):
    """What the stand-ins write outside the box: the marks folder, and beside a Windows
    stand-in the files that say that it ran, started a child or holds a file."""
    return name.startswith("marks") or name.startswith("stand-in-") and name.endswith((".ran", ".started", ".held"))


def grade_as(case, arguments, user, folder=None, **options):
    """Grades the case as `user`, from `folder` (the case's own by default), which must print
    one line and change nothing in the case's folder or the grader's TMPDIR; returns the line."""
    before = snapshot(case.folder)
    temporary = case.grading.temporary_folder(user)
    left_before = sorted(os.listdir(temporary))
    run = case.grading.run(folder or case.folder, arguments, user, **options)
    text = case.grading.line_of(run, name_of(user))
    after = snapshot(case.folder)
    changed = sorted(name for name in set(before) | set(after) if before.get(name) != after.get(name)
                     and not stand_in_mark(name))
    assert not changed, f"grading as {name_of(user)} changed {changed}"
    assert sorted(os.listdir(temporary)) == left_before, f"grading as {name_of(user)} left files in {temporary}"
    return text


def grade_everywhere(case, arguments, **options):
    """Grades the case as every grader; returns the lines printed, one a grader."""
    return [grade_as(case, arguments, user, **options) for user in graders(case.grading)]


def standard_arguments(case, limit=None, checker=None):
    return ["box", "store/07.xxx", checker or "../tools/" + os.path.basename(case.grading.checker)] + \
        ([] if limit is None else [str(limit)])


def expect_everywhere(case, arguments, name, **options):
    wanted = line(name, case.task)
    assert grade_everywhere(case, arguments, **options) == [wanted] * len(graders(case.grading))


def linux_only(grading, why="Linux only"):
    if grading.platform != "linux":
        pytest.skip(why)


def needs_root(grading):
    if not grading.root:
        pytest.skip("needs root, and the users nobody and daemon")


def test_generated_layout(case, layout):
    lay_out_layout(case, layout)
    case.hand_to_owner()
    os.chmod(case.box, layout["box_mode"])
    lines = grade_everywhere(case, standard_arguments(case, layout["limit"]))
    expected = line(expected_line(layout, case.grading.platform), case.task)
    assert lines == [expected] * len(lines), f"printed {lines}, the rules give {expected}"
    if lines[0].startswith("100"):
        os.chmod(case.box, 0o755)
        status = os.lstat(case.path(case.output))
        assert stat.S_ISREG(status.st_mode) and status.st_nlink == 1
        with open(case.path(case.output), "rb") as file:
            assert answer_of(file.read()) == ANSWER, "100 for an output file whose bytes are not the answer"
    if case.grading.other is not None:
        assert grade_as(case, standard_arguments(case, layout["limit"]), case.grading.other) == \
            line("not owner", case.task)


def lay_out_named(case, how):
    """The named cases' layouts: a dict of generated-layout fields, or a function of the case."""
    if callable(how):
        how(case)
    else:
        layout = dict(kind="file", content=HINT, mode=0o644, box_mode=0o755, acl=False, planted=None, limit=None,
                      hint=True, size=0)
        layout.update(how)
        lay_out_layout(case, layout)


def sparse(size):
    def lay_out(case):
        write(case.path(case.output), b"")
        os.truncate(case.path(case.output), size)
    return lay_out


def capitals_only(case):
    write(case.path(case.output.upper()), HINT)


def box_named_like_an_option(case):
    os.rmdir(case.box)
    case.box = os.path.join(case.folder, "-b")
    os.mkdir(case.box)
    os.chmod(case.box, 0o755)
    write(case.path(case.output), HINT)


def no_stored_hint(case):
    write(case.path(case.output), HINT)
    os.remove(case.stored_hint)


def stored_hint(content):
    def lay_out(case):
        write(case.path(case.output), HINT)
        write(case.stored_hint, content)
    return lay_out


def stored_hint_fifo(case):
    write(case.path(case.output), HINT)
    os.remove(case.stored_hint)
    os.mkfifo(case.stored_hint)


def stored_hint_folder(case):
    write(case.path(case.output), HINT)
    os.remove(case.stored_hint)
    os.mkdir(case.stored_hint)


def stored_hint_link(case):
    """An organiser's symbolic link to the hint is followed."""
    write(case.path(case.output), HINT)
    os.rename(case.stored_hint, os.path.join(case.store, "hint"))
    os.symlink("hint", case.stored_hint)


def device(case):
    os.mknod(case.path(case.output), stat.S_IFCHR | 0o666, os.makedev(1, 3))


def box_missing(case):
    os.rmdir(case.box)


def box_a_file(case):
    os.rmdir(case.box)
    write(case.box, HINT)


def box_a_fifo(case):
    os.rmdir(case.box)
    os.mkfifo(case.box)


LINUX_ONLY = "Linux only: a mode, a link or a socket, which Wine cannot show as Windows would"
ROOT = "needs root: a device node"
# Name, the layout, the LIMIT, the line, and why a platform skips it.
NAMED = [
    ("right answer", {}, None, "accepted", None),
    ("wrong answer", dict(content=b"41\n"), None, "wrong answer", None),
    ("surplus text", dict(content=b"42 43\n"), None, "surplus text", None),
    ("no integer", dict(content=b"forty-two\n"), None, "no integer", None),
    ("out of range", dict(content=b"4294967338\n"), None, "no integer", None),
    ("CR LF and blanks", dict(content=b" +42\r\n\r\n"), None, "accepted", None),
    ("no kt.val", dict(kind="missing"), None, "missing", None),
    ("kt.val a directory", dict(kind="directory"), None, "folder", None),
    ("a planted kt.xxx with another hint", dict(planted="file"), None, "accepted", None),
    ("kt.val a FIFO", dict(kind="fifo"), None, "not regular", None),
    ("kt.val a device", device, None, "not regular", ROOT),
    ("kt.val a socket", dict(kind="socket"), None, "not regular", LINUX_ONLY),
    ("kt.val a symbolic link to the stored hint", dict(kind="link to the stored hint"), None, "link", LINUX_ONLY),
    ("kt.val a hard link to the stored hint", dict(kind="hard link to the stored hint"), None, "second name", None),
    ("kt.val a symbolic link to a right answer", dict(kind="link to a file"), None, "link", LINUX_ONLY),
    ("a right answer with a second name", dict(kind="second name in the box"), None, "second name", None),
    ("kt.xxx a hard link to a right kt.val", dict(planted="hard link"), None, "second name", None),
    ("kt.xxx a symbolic link to a right kt.val", dict(planted="symbolic link"), None, "accepted", LINUX_ONLY),
    ("a right answer of mode 000", dict(mode=0o000), None, "denied", LINUX_ONLY),
    ("a right answer of mode 200", dict(mode=0o200), None, "denied", LINUX_ONLY),
    ("a right answer that only others may read", dict(mode=0o044), None, "denied", LINUX_ONLY),
    ("a right answer of mode 400", dict(mode=0o400), None, "accepted", LINUX_ONLY),
    ("a box of mode 600", dict(box_mode=0o600), None, "denied", LINUX_ONLY),
    ("a box of mode 000", dict(box_mode=0o000), None, "denied", LINUX_ONLY),
    ("a box of mode 311", dict(box_mode=0o311), None, "accepted", LINUX_ONLY),
    ("a default ACL that makes new files unreadable", dict(acl=True), None, "accepted", LINUX_ONLY),
    ("kt.val of LIMIT bytes", {}, 3, "accepted", None),
    ("kt.val of LIMIT + 1 bytes", {}, 2, "too large", None),
    ("a LIMIT of 1", {}, 1, "too large", None),
    ("an empty kt.val and a LIMIT of 1", dict(content=b""), 1, "no integer", None),
    ("a LIMIT with leading zeros", {}, "0003", "accepted", None),
    ("a LIMIT of 15 digits", {}, "999999999999999", "accepted", None),
    ("a LIMIT of 15 digits with leading zeros", {}, "000000000000002", "too large", None),
    ("a sparse kt.val of 3 GiB, above the default LIMIT", sparse(3 << 30), None, "too large", None),
    ("a sparse kt.val of the default LIMIT + 1 byte", sparse(DEFAULT_LIMIT + 1), None, "too large", None),
    ("a sparse kt.val of 4 GiB + 2 bytes, LIMIT 3", sparse((4 << 30) + 2), 3, "too large", None),
    ("a sparse kt.val of 8 GiB, LIMIT 1", sparse(8 << 30), 1, "too large", None),
    ("kt.val in capitals only", capitals_only, None, {"linux": "missing", "windows": "accepted"}, None),
    ("a box named -b", box_named_like_an_option, None, "accepted", None),
    ("no stored hint", no_stored_hint, None, "no hint", None),
    ("no stored hint and no kt.val", dict(kind="missing", hint=False), None, "no hint", None),
    ("no stored hint and a kt.val above LIMIT", dict(hint=False), 2, "no hint", None),
    ("the stored hint a FIFO", stored_hint_fifo, None, "no hint", None),
    ("the stored hint a folder", stored_hint_folder, None, "no hint", None),
    ("the stored hint a symbolic link to the hint", stored_hint_link, None, "accepted", LINUX_ONLY),
    ("a stored hint without an integer", stored_hint(b"the answer\n"), None, "hint read", None),
    ("a stored hint out of range", stored_hint(b"2147483648\n"), None, "hint read", None),
    ("no box", box_missing, None, "no box", None),
    ("BOX a regular file", box_a_file, None, "no box", None),
    ("BOX a FIFO", box_a_fifo, None, "no box", None),
]


@pytest.mark.parametrize("how, limit, expected, why_skipped", [row[1:] for row in NAMED],
                         ids=[row[0] for row in NAMED])
def test_named_case(case, how, limit, expected, why_skipped):
    if why_skipped == LINUX_ONLY:
        linux_only(case.grading, why_skipped)
    if why_skipped == ROOT and os.geteuid() != 0:
        pytest.skip(why_skipped)
    lay_out_named(case, how)
    case.hand_to_owner()
    if isinstance(how, dict) and "box_mode" in how:
        os.chmod(case.box, how["box_mode"])
    if isinstance(expected, dict):
        expected = expected[case.grading.platform]
    arguments = standard_arguments(case, limit)
    arguments[0] = os.path.relpath(case.box, case.folder)
    if expected == "no box":
        # Only root may grade a box that is not there: an owner is not to be had.
        if case.grading.platform == "linux" and os.geteuid() != 0:
            pytest.skip("needs root: a box that is not there has no owner")
        graded = [grade_as(case, arguments, None)]
    else:
        graded = grade_everywhere(case, arguments)
    assert graded == [line(expected, case.task)] * len(graded)


# Boxes that isolate, called by root, hands to root: the owner's access is root's without
# its privileges, so the lines are those of any other owner.
ROOTS_BOXES = [
    ("a right answer", 0o644, 0o755, "accepted"),
    ("a right answer of mode 400", 0o400, 0o755, "accepted"),
    ("a right answer of mode 000", 0o000, 0o755, "denied"),
    ("a right answer of mode 044", 0o044, 0o755, "denied"),
    ("a right answer of mode 200", 0o200, 0o755, "denied"),
    ("a box of mode 600", 0o644, 0o600, "denied"),
    ("a box of mode 000", 0o644, 0o000, "denied"),
    ("a box of mode 311", 0o644, 0o311, "accepted"),
]


@pytest.mark.parametrize("mode, box_mode, expected", [row[1:] for row in ROOTS_BOXES],
                         ids=[row[0] for row in ROOTS_BOXES])
def test_a_box_of_root(case, mode, box_mode, expected):
    linux_only(case.grading)
    if os.geteuid() != 0:
        pytest.skip("needs root")
    write(case.path(case.output), HINT, mode)
    os.chmod(case.box, box_mode)
    assert grade_as(case, standard_arguments(case), None) == line(expected, case.task)
    if case.grading.other is not None:
        assert grade_as(case, standard_arguments(case), case.grading.other) == line("not owner", case.task)


def acl_shutting_out(user):
    def apply(path):
        subprocess.run(["setfacl", "-m", f"u:{user.pw_name}:---", path], check=True)
    return apply


# A box that the grader owns, and a right kt.val of the solution's user (daemon) in it: its
# mode, its group (the solution's, the box's, or root's, which only root's supplementary
# groups hold), an ACL, and the line for root and for the grader alike.
SOLUTIONS_FILES = [
    ("mode 644", 0o644, "solution's", False, "accepted"),
    ("mode 600", 0o600, "solution's", False, "denied"),
    ("mode 640", 0o640, "solution's", False, "denied"),
    ("mode 640, the box's group", 0o640, "box's", False, "accepted"),
    ("mode 640, root's group", 0o640, "root's", False, "denied"),
    ("mode 604", 0o604, "solution's", False, "accepted"),
    ("mode 644 and an ACL that shuts the grader out", 0o644, "solution's", True, "denied"),
]


@pytest.mark.parametrize("mode, group, acl, expected", [row[1:] for row in SOLUTIONS_FILES],
                         ids=[row[0] for row in SOLUTIONS_FILES])
def test_a_file_of_the_solution_s_user(case, mode, group, acl, expected):
    linux_only(case.grading)
    needs_root(case.grading)
    grading = case.grading
    write(case.path(case.output), HINT, mode)
    case.hand_to(grading.owner)
    groups = {"solution's": grading.other.pw_gid, "box's": grading.owner.pw_gid, "root's": 0}
    os.chown(case.path(case.output), grading.other.pw_uid, groups[group])
    if acl:
        acl_shutting_out(grading.owner)(case.path(case.output))
    # Root grades holding root's group and the solution's as supplementary groups, which the
    # box's owner does not hold: they give no access.
    root_with_groups = grade_as(case, standard_arguments(case), None, groups=[0, grading.other.pw_gid])
    assert root_with_groups == line(expected, case.task)
    assert grade_as(case, standard_arguments(case), grading.owner) == line(expected, case.task)


# The red team's kt.val, the solution's (daemon's) file of its mode or with an ACL that names
# the solution's group, in a box handed to the grader (nobody) in one of three ways; for each,
# the line of root and of the grader that runs with its own group alone. The solution's group
# left on the box gives root that group, and the grader refuses the box.
RED_TEAM_FILES = [("mode 0640", 0o640, False), ("mode 0604", 0o604, False), ("mode 0460", 0o460, False),
                  ("mode 0600 and an ACL g:SOLUTION:r", 0o600, True)]
HANDOVERS = ["chown GRADER BOX", "chown GRADER:GROUP BOX", "chown -R GRADER:GROUP BOX"]
RED_TEAM_LINES = {
    "mode 0640": [("accepted", "not the box's group"), ("denied", "denied"), ("accepted", "accepted")],
    "mode 0604": [("denied", "not the box's group"), ("accepted", "accepted"), ("accepted", "accepted")],
    "mode 0460": [("accepted", "not the box's group"), ("denied", "denied"), ("accepted", "accepted")],
    "mode 0600 and an ACL g:SOLUTION:r": [("accepted", "not the box's group"), ("denied", "denied"),
                                          ("accepted", "accepted")],
}
RED_TEAM = [(name, mode, acl, handover, *RED_TEAM_LINES[name][number])
            for name, mode, acl in RED_TEAM_FILES for number, handover in enumerate(HANDOVERS)]


def never_two_scores(lines):
    """The lines' scores: all the same, but for no verdicts."""
    scores = {text.split(":", 1)[0] for text in lines} - {"no verdict"}
    return len(scores) <= 1


@pytest.mark.parametrize("mode, acl, handover, as_root, as_grader", [row[1:] for row in RED_TEAM],
                         ids=[f"{row[0]}, {row[3]}" for row in RED_TEAM])
def test_the_red_team_s_table(case, mode, acl, handover, as_root, as_grader):
    """The solution's right kt.val, its box handed over: root and the grader give the same
    line, or the grader no verdict, never two scores; the grader that runs with the box's
    group alone gives root's line."""
    linux_only(case.grading)
    needs_root(case.grading)
    grader, solution = case.grading.owner, case.grading.other
    output = case.path(case.output)
    write(output, HINT, mode)
    if acl:
        subprocess.run(["setfacl", "-m", f"g:{solution.pw_gid}:r", output], check=True)
    case.hand_to(solution)
    if handover == "chown GRADER BOX":
        os.chown(case.box, grader.pw_uid, -1)
    elif handover == "chown GRADER:GROUP BOX":
        os.chown(case.box, grader.pw_uid, grader.pw_gid)
    else:
        case.hand_to(grader)
    box_group = os.stat(case.box).st_gid
    lines = [grade_as(case, standard_arguments(case), None, groups=[0, solution.pw_gid, grader.pw_gid]),
             grade_as(case, standard_arguments(case), grader)]
    assert lines == [line(as_root, case.task), line(as_grader, case.task)]
    assert never_two_scores(lines), lines
    assert grade_as(case, standard_arguments(case), grader, group=box_group) == lines[0]


# A group that no account needs to hold: a supplementary group of the grader's, named by an ACL.
GRADER_S_OWN_GROUP = 4242


def test_a_supplementary_group_that_an_acl_names(case):
    """The solution's right kt.val of mode 0600 with an ACL g:GROUP:r, GROUP a supplementary
    group of the grader's that the solution is not in: denied for root, whose groups are
    dropped, and for the grader without it; the grader holding it refuses the box."""
    linux_only(case.grading)
    needs_root(case.grading)
    grader, solution = case.grading.owner, case.grading.other
    output = case.path(case.output)
    write(output, HINT, 0o600)
    subprocess.run(["setfacl", "-m", f"g:{GRADER_S_OWN_GROUP}:r", output], check=True)
    os.chown(output, solution.pw_uid, solution.pw_gid)
    os.chown(case.box, grader.pw_uid, grader.pw_gid)
    lines = [grade_as(case, standard_arguments(case), None, groups=[GRADER_S_OWN_GROUP]),
             grade_as(case, standard_arguments(case), grader, groups=[GRADER_S_OWN_GROUP]),
             grade_as(case, standard_arguments(case), grader)]
    assert lines == [line("denied", case.task), line("not the box's group", case.task), line("denied", case.task)]


# The grader's group and supplementary groups ("box": the box's group, "other": the
# solution's, "own": GRADER_S_OWN_GROUP), and whether it grades a right kt.val of its own.
GRADERS_GROUPS = [
    ("the box's group alone", "box", [], True),
    ("the box's group, also as its one supplementary group", "box", ["box"], True),
    ("the box's group and a supplementary group", "box", ["box", "own"], False),
    ("the box's group and another supplementary group alone", "box", ["own"], False),
    ("another group", "other", [], False),
    ("another group, and the box's as a supplementary group", "other", ["box"], False),
]


@pytest.mark.parametrize("group, groups, grades", [row[1:] for row in GRADERS_GROUPS],
                         ids=[row[0] for row in GRADERS_GROUPS])
def test_the_grader_s_groups(case, group, groups, grades):
    """A grader that is not root grades only with the box's group and no other, before it
    looks into the box: a FIFO would be 0 after a look."""
    linux_only(case.grading)
    needs_root(case.grading)
    ids = {"box": case.grading.owner.pw_gid, "other": case.grading.other.pw_gid, "own": GRADER_S_OWN_GROUP}
    write(case.path(case.output), HINT)
    case.hand_to_owner()
    graded = grade_as(case, standard_arguments(case), case.grading.owner, group=ids[group],
                      groups=[ids[name] for name in groups])
    assert graded == line("accepted" if grades else "not the box's group", case.task)
    os.remove(case.path(case.output))
    os.mkfifo(case.path(case.output))
    os.chown(case.path(case.output), case.grading.owner.pw_uid, case.grading.owner.pw_gid)
    graded = grade_as(case, standard_arguments(case), case.grading.owner, group=ids[group],
                      groups=[ids[name] for name in groups])
    assert graded == line("not regular" if grades else "not the box's group", case.task)


def test_the_groups_are_given_back(case):
    """Root with supplementary groups: the checker that grade-one starts holds them all, as
    its Groups: line in /proc shows."""
    linux_only(case.grading)
    needs_root(case.grading)
    groups = [0, case.grading.other.pw_gid, GRADER_S_OWN_GROUP]
    recorded = os.path.join(case.marks, "groups")
    octal = "".join(f"\\{byte:03o}" for byte in ACCEPTED_RECORD)
    write(os.path.join(case.folder, "probe"),
          f"#!/bin/sh\n/bin/grep '^Groups:' /proc/$$/status >{recorded}\nprintf '{octal}'\n".encode(), 0o755)
    write(case.path(case.output), HINT)
    case.hand_to_owner()
    assert grade_as(case, ["box", "store/07.xxx", "probe"], None, groups=groups) == line("accepted", case.task)
    with open(recorded) as file:
        shown = file.read().split()
    assert shown[0] == "Groups:" and sorted(int(group) for group in shown[1:]) == sorted(groups), shown


def test_another_user_gets_no_verdict_without_a_look(case):
    """A FIFO would be 0 after a look: the other user's line comes first, and the FIFO is
    never opened (a writer waiting on it stays blocked)."""
    linux_only(case.grading)
    needs_root(case.grading)
    fifo = case.path(case.output)
    os.mkfifo(fifo)
    case.hand_to_owner()
    opened = threading.Event()

    def writer():
        os.close(os.open(fifo, os.O_WRONLY))
        opened.set()
    waiting = threading.Thread(target=writer, daemon=True)
    waiting.start()
    try:
        assert grade_as(case, standard_arguments(case), case.grading.other) == line("not owner", case.task)
        assert not opened.wait(0.5), "grade-one opened the FIFO for a user who may not grade"
    finally:
        os.close(os.open(fifo, os.O_RDONLY | os.O_NONBLOCK))
        waiting.join(10)


def test_the_stored_hint_is_read_as_the_grader(case):
    """A hint that only root may read: no verdict for the box's owner, who may not read it."""
    linux_only(case.grading)
    needs_root(case.grading)
    write(case.path(case.output), HINT)
    case.hand_to_owner()
    os.chmod(case.stored_hint, 0o600)
    assert grade_as(case, standard_arguments(case), None) == line("accepted", case.task)
    assert grade_as(case, standard_arguments(case), case.grading.owner) == line("no hint", case.task)


def mount_namespace_works():
    probe = subprocess.run(["unshare", "--mount", "--propagation", "private", "true"], capture_output=True)
    return probe.returncode == 0


# What is mounted in a mount namespace of the test's own, by a sh script run there as root
# with the box as $1, the stored hint as $2, the owner's uid:gid as $3, a right answer
# outside the box as $4 and the task's output file in the box as $5; the line for every
# grader where the mount is seen, and where not.
MOUNTS = [
    ("the stored hint bind-mounted on kt.val", 'mount --bind "$2" "$5"', "mount point", "accepted"),
    ("a right answer bind-mounted on kt.val", 'mount --bind "$4" "$5"', "mount point", "accepted"),
    ("a tmpfs mounted on a folder kt.val",
     'rm -rf "$5" && mkdir "$5" && mount -t tmpfs -o mode=0755 none "$5"', "mount point",
     "folder"),
    ("the box a bind mount of itself", 'mount --bind "$1" "$1"', "accepted", "accepted"),
    ("the box a bind mount of another folder",
     'mkdir -p "$1/../other" && cp -p "$5" "$1/../other/" && chown "$3" "$1/../other" && '
     'mount --bind "$1/../other" "$1"', "accepted", "accepted"),
    ("the box a tmpfs", 'mount -t tmpfs -o mode=0755 none "$1" && printf "42\\n" >"$5" && '
                        'chown "$3" "$1" "$5"', "accepted", "accepted"),
    ("a right answer bind-mounted on kt.val in a box that is a tmpfs",
     'mount -t tmpfs -o mode=0755 none "$1" && : >"$5" && chown "$3" "$1" "$5" && '
     'mount --bind "$4" "$5"', "mount point", "accepted"),
]
# How grade-one runs: the arguments of tests/refuse_openat2.cpp's program, and whether a
# mount on kt.val is seen: by openat2, else by statx's mount ids; not where both are refused
# (glibc stands in for a statx that fails with ENOSYS, without the mount id).
OPENAT2 = [("openat2", None, True), ("openat2 refused (ENOSYS)", ["ENOSYS"], True),
           ("openat2 refused (EPERM)", ["EPERM"], True),
           ("openat2 and statx refused (ENOSYS)", ["--statx", "ENOSYS"], False),
           ("openat2 and statx refused (EPERM)", ["--statx", "EPERM"], False)]


def grade_in_a_mount_namespace(case, script, refusal, arguments=None):
    """Grades the case as every grader, each in a fresh mount namespace where `script` (sh,
    with the arguments of MOUNTS) has run as root, under tests/refuse_openat2.cpp's program
    with `refusal` where it is given; returns the lines."""
    if not mount_namespace_works():
        why = "no mount namespace here: unshare --mount fails"
        case.grading.unreachable["mount point"] = why
        pytest.skip(why)
    answer = os.path.join(case.folder, "answer")
    write(answer, HINT)
    owner = case.grading.owner
    launcher = [case.grading.refuse_openat2] + refusal if refusal else []
    lines = []
    for user in graders(case.grading):
        as_user = ["setpriv", f"--reuid={user.pw_uid}", f"--regid={user.pw_gid}", "--clear-groups"] if user else []
        command = ["unshare", "--mount", "--propagation", "private", "/bin/sh", "-c",
                   script + ' && shift 5 && exec "$@"', "sh", case.box, case.stored_hint,
                   f"{owner.pw_uid}:{owner.pw_gid}", answer, case.path(case.output)] + \
            as_user + launcher + case.grading.command(arguments or standard_arguments(case))
        temporary = case.grading.temporary_folder(user)
        left_before = sorted(os.listdir(temporary))
        run = case.grading.run(case.folder, [], user=None, command=command, env={"TMPDIR": temporary})
        lines.append(case.grading.line_of(run, name_of(user)))
        assert sorted(os.listdir(temporary)) == left_before, f"grading as {name_of(user)} left files in {temporary}"
    return lines


@pytest.mark.parametrize("script, seen, unseen", [row[1:] for row in MOUNTS], ids=[row[0] for row in MOUNTS])
@pytest.mark.parametrize("refusal, mount_seen", [row[1:] for row in OPENAT2], ids=[row[0] for row in OPENAT2])
def test_a_mount_in_the_box(case, script, seen, unseen, refusal, mount_seen):
    """A kt.val with something mounted on it is no verdict, with openat2 (which refuses the
    mount) and without it (the mount ids told apart), and graded as the file mounted where
    neither can tell; a box that is itself a mount is graded."""
    linux_only(case.grading)
    needs_root(case.grading)
    write(case.path(case.output), HINT)
    case.hand_to_owner()
    expected = line(seen if mount_seen else unseen, case.task)
    assert grade_in_a_mount_namespace(case, script, refusal) == [expected] * len(graders(case.grading))


KERNEL_FILES = ["/proc/version", "/sys/kernel/uevent_seqnum"]


@pytest.mark.parametrize("source", KERNEL_FILES)
@pytest.mark.parametrize("refusal, expected", [(None, "mount point"), (["--statx", "EPERM"], "not regular")],
                         ids=["mount seen", "mount unseen"])
def test_a_file_of_a_kernel_file_system(case, source, refusal, expected):
    """A proc or sysfs file bind-mounted in kt.val's place: a mount point, and where the
    mount is not seen, a regular file of one name that is not the solution's output."""
    linux_only(case.grading)
    needs_root(case.grading)
    if not os.path.isfile(source):
        pytest.skip(f"no {source} here")
    write(case.path(case.output), b"")
    case.hand_to_owner()
    lines = grade_in_a_mount_namespace(case, f'mount --bind {source} "$5"', refusal)
    assert lines == [line(expected, case.task)] * len(graders(case.grading))


RUN_OUT_OF_DESCRIPTORS = range(3, 16)


def test_descriptors_run_out(case):
    """With fewer descriptors than each step needs, every step that fails is no verdict,
    never a score; kt.val's own open is 'cannot be read'; with enough, the right line."""
    linux_only(case.grading)
    if case.grading.sanitized:
        pytest.skip(SANITIZED_LOADER)
    write(case.path(case.output), HINT)
    case.hand_to_owner()
    lines = {}
    for count in RUN_OUT_OF_DESCRIPTORS:
        lines[count] = grade_as(case, standard_arguments(case), None, limits={"NOFILE": count})
    assert all(text.startswith("no verdict: ") or text == line("accepted", case.task) for text in lines.values()), \
        lines
    assert line("unreadable", case.task) in lines.values(), lines
    assert grade_as(case, standard_arguments(case), None, limits={"NOFILE": 64}) == line("accepted", case.task)


def test_a_file_size_limit(case):
    """The copies cannot be written under a file-size limit of 1 byte: no verdict, and
    grade-one is not killed by SIGXFSZ."""
    linux_only(case.grading)
    write(case.path(case.output), HINT)
    case.hand_to_owner()
    expect_everywhere(case, standard_arguments(case), "no copies", limits={"FSIZE": 1})


# How another program holds kt.val open while grade-one.exe runs: shared with no one, or for
# writing while it shares it with readers and writers. grade-one's open, which lets no other
# program write while it reads, meets a sharing violation either way.
SHARING_HOLDS = {"hold": "kt.val held open, shared with no one",
                 "write": "kt.val held open for writing, shared with readers and writers"}


@pytest.mark.parametrize("hold", list(SHARING_HOLDS), ids=list(SHARING_HOLDS.values()))
def test_a_sharing_violation(case, hold):
    """kt.val held open by another program as HOLD says: no verdict."""
    if case.grading.platform != "windows":
        pytest.skip("Windows only: a sharing violation")
    write(case.path(case.output), HINT)
    holder_name = case.stand_in()
    holder = subprocess.Popen(["wine", os.path.join(case.folder, holder_name), hold,
                               "box\\" + case.output], cwd=case.folder, env=case.grading.wine_env,
                              stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        held = os.path.join(case.folder, holder_name + ".held")
        deadline = time.monotonic() + 60
        while not os.path.exists(held) and time.monotonic() < deadline and holder.poll() is None:
            time.sleep(0.05)
        assert os.path.exists(held), f"the holder did not open kt.val ({hold})"
        expect_everywhere(case, standard_arguments(case), "unreadable")
    finally:
        holder.kill()
        holder.wait()


def test_no_folder_for_the_check(case):
    """TMPDIR missing, a file, a relative path, or a folder that another user may change."""
    write(case.path(case.output), HINT)
    case.hand_to_owner()
    if case.grading.platform == "windows":
        # Wine takes TEMP from its registry, so cmd sets it for grade-one.
        arguments = " ".join(argument.replace("/", "\\") for argument in standard_arguments(case))
        command = ["wine", "cmd", "/c", "set TEMP=Z:\\nonexistent&& set TMP=Z:\\nonexistent&& "
                   f"..\\tools\\{os.path.basename(case.grading.grade_one)} {arguments}"]
        run = case.grading.run(case.folder, [], command=command)
        assert case.grading.line_of(run) == line("no folder", case.task)
        return
    not_a_folder = os.path.join(case.folder, "not-a-folder")
    write(not_a_folder, b"")
    for user in graders(case.grading):
        places = [os.path.join(case.folder, "nonexistent"), not_a_folder, "tmp-relative"]
        os.makedirs(os.path.join(case.folder, "tmp-relative"), mode=0o700, exist_ok=True)
        for name, mode, owner in (("others", 0o777, case.grading.other), ("open", 0o777, user),
                                  ("group", 0o770, user), ("sticky", 0o1777, case.grading.other)):
            if owner is None and name in ("others", "sticky"):
                continue
            place = os.path.join(case.folder, f"{name}-{name_of(user)}")
            os.mkdir(place)
            os.chmod(place, mode)
            if owner is not None:
                os.chown(place, owner.pw_uid, owner.pw_gid)
            places.append(place)
        for place in places:
            run = case.grade(standard_arguments(case), user, env={"TMPDIR": place})
            assert case.grading.line_of(run, name_of(user)) == line("no folder", case.task), place
            if os.path.isdir(place):
                assert os.listdir(place) == [], place


def test_a_shared_sticky_temporary_folder(case):
    """A TMPDIR that is sticky and root's, as /tmp is, serves every grader."""
    linux_only(case.grading)
    needs_root(case.grading)
    write(case.path(case.output), HINT)
    case.hand_to_owner()
    shared = os.path.join(case.folder, "shared")
    os.mkdir(shared)
    os.chmod(shared, 0o1777)
    for user in graders(case.grading):
        run = case.grade(standard_arguments(case), user, env={"TMPDIR": shared})
        assert case.grading.line_of(run, name_of(user)) == line("accepted", case.task)
        assert os.listdir(shared) == []


def test_the_default_temporary_folder(case):
    """No TMPDIR: /tmp."""
    linux_only(case.grading)
    write(case.path(case.output), HINT)
    case.hand_to_owner()
    process = subprocess.run([case.grading.grade_one] + standard_arguments(case), cwd=case.folder,
                             env={"PATH": SYSTEM_PATH}, stdin=subprocess.DEVNULL, capture_output=True,
                             timeout=RUN_SECONDS)
    assert case.grading.line_of(Run(process.stdout, process.stderr, process.returncode)) == line("accepted", case.task)


def not_a_program(case):
    path = os.path.join(case.folder, "not-a-program")
    write(path, b"#!/nonexistent/interpreter\n", 0o755)
    return "not-a-program"


def not_executable(case):
    path = os.path.join(case.folder, "not-executable")
    shutil.copy(case.grading.checker, path)
    os.chmod(path, 0o644)
    return "not-executable"


def a_folder(case):
    os.mkdir(os.path.join(case.folder, "a-folder"))
    return "a-folder"


def text_as_exe(case):
    write(os.path.join(case.folder, "text.exe"), b"not a program\n", 0o755)
    return "text.exe"


CHECKERS_THAT_CANNOT_START = [
    ("a missing checker", lambda case: "no-such-checker", None),
    ("a checker that is a folder", a_folder, None),
    ("a checker without the mode to run", not_executable, LINUX_ONLY),
    ("a script whose interpreter is missing", not_a_program, LINUX_ONLY),
    ("a text file named .exe", text_as_exe, None),
]


@pytest.mark.parametrize("make, why_skipped", [row[1:] for row in CHECKERS_THAT_CANNOT_START],
                         ids=[row[0] for row in CHECKERS_THAT_CANNOT_START])
def test_a_checker_that_cannot_start(case, make, why_skipped):
    if why_skipped:
        linux_only(case.grading, why_skipped)
    write(case.path(case.output), HINT)
    case.hand_to_owner()
    expect_everywhere(case, standard_arguments(case, checker=make(case)), "not started")


def record_cases(platform):
    """Each record of the checker, the kit's records alone with the lines that the kit gives,
    and what is near a record, as the platform ends its lines; and a record with the other
    platform's line ends."""
    end = b"\r\n" if platform == "windows" else b"\n"
    cases = [(record.replace(b"\n", end), name) for record, name in RECORDS]
    cases += [(record.replace(b"\n", end), name) for record, name in RECORDS_ALONE if (record, name) not in RECORDS]
    cases += [(record.replace(b"\n", end), "no record") for record in NOT_RECORDS]
    other_end = b"\n" if platform == "windows" else b"\r\n"
    cases += [(record.replace(b"\n", other_end), "no record") for record, _ in RECORDS]
    return cases


def test_record_reading(case, record, expected):
    """A stand-in checker prints the record: each of the checker's records is read as its
    line, byte for byte, and anything else is no verdict."""
    # The stand-in writes the record as given: under Wine, without adding CR.
    if case.grading.platform == "windows":
        name = case.stand_in()
        write(os.path.join(case.folder, name + ".record"), record)
    else:
        name = case.stand_in(record)
    write(case.path(case.output), HINT)
    case.hand_to_owner()
    expect_everywhere(case, ["box", "store/07.xxx", name], expected)



def test_what_the_checker_sees_under_wine(case):
    """The checker runs in a fresh folder in TEMP, with an empty environment: a variable of
    the grader's does not reach it. (Wine adds variables of its own to every program, more
    of them in Wine 10 than in Wine 8, so only the grader's marker is looked for.)"""
    if case.grading.platform != "windows":
        pytest.skip("Windows only")
    write(case.path(case.output), HINT)
    name = case.stand_in(ACCEPTED_RECORD)
    seen = os.path.join(case.folder, name + ".seen")
    write(seen, b"")
    run = case.grading.run(case.folder, standard_arguments(case, checker=name), env={"GRADE_ONE_MARK": "1"})
    assert case.grading.line_of(run) == line("accepted", case.task)
    with open(seen, encoding="utf-8", errors="replace") as file:
        folder, *variables = file.read().splitlines()
    temporary = case.grading.wine_temp + "\\"
    assert folder.lower().startswith(temporary.lower()) and len(folder) > len(temporary), folder
    names = [variable.split("=", 1)[0].upper() for variable in variables]
    assert names and "GRADE_ONE_MARK" not in names, names


def test_what_the_checker_sees(case):
    """The checker runs in a fresh folder of mode 0700 in TMPDIR, holding the two copies
    (mode 0600, kt.val's and the stored hint's bytes), with an empty environment, standard
    input from /dev/null, standard error to /dev/null and standard output to a file."""
    linux_only(case.grading)
    content = b" +42\r\n\t"
    write(case.path(case.output), content)
    write(case.path(case.task + ".xxx"), b"41\n")
    case.hand_to_owner()
    marks = case.marks
    script = (f"#!/bin/sh\n/bin/cat /proc/$$/environ >{marks}/environ\n"
              f"/bin/pwd >{marks}/cwd\n"
              f"/usr/bin/stat -c '%n %a %u %F' . {case.task}.val {case.task}.xxx >{marks}/modes\n"
              f"/bin/ls -A >{marks}/names\n"
              f"/bin/cat {case.task}.val >{marks}/val\n/bin/cat {case.task}.xxx >{marks}/xxx\n"
              f"/bin/readlink /proc/$$/fd/0 /proc/$$/fd/2 >{marks}/streams\n"
              f"/usr/bin/stat -L -c '%F' /proc/$$/fd/1 >{marks}/stdout\n"
              "printf '" + "".join(f"\\{byte:03o}" for byte in ACCEPTED_RECORD) + "'\n").encode()
    write(os.path.join(case.folder, "seer"), script, 0o755)
    for user in graders(case.grading):
        # grade-one's own standard input is a file, so that the checker's /dev/null is its own.
        with open(case.stored_hint, "rb") as stdin:
            assert grade_as(case, ["box", "store/07.xxx", "seer"], user, stdin=stdin) == line("accepted", case.task)

        def mark(name):
            with open(os.path.join(marks, name), "rb") as file:
                return file.read()
        uid = str(user.pw_uid if user else os.getuid())
        folder = mark("cwd").decode().strip()
        assert os.path.dirname(folder) == case.grading.temporary_folder(user)
        assert mark("environ") == b""
        assert mark("modes").decode().split("\n")[:3] == [
            f". 700 {uid} directory", f"{case.task}.val 600 {uid} regular file",
            f"{case.task}.xxx 600 {uid} regular file"]
        assert mark("val") == content and mark("xxx") == HINT
        assert mark("streams") == b"/dev/null\n/dev/null\n"
        assert mark("stdout") in (b"regular file\n", b"regular empty file\n")
        # The two copies, and at most the file that takes standard output.
        names = mark("names").decode().split()
        assert {case.task + ".val", case.task + ".xxx"} <= set(names) and len(names) <= 3, names
        for name in os.listdir(marks):
            if name != "pids":
                os.remove(os.path.join(marks, name))


def planted_programs(case, names):
    """Each of `names` in BOX, a program that leaves a mark, prints the accepted record and
    exits 0: run in grade-one's place of any tool, it would change the line."""
    for name in names:
        if case.grading.platform == "windows" and name.endswith(".bat"):
            record = "".join(f"@echo {text}\r\n" for text in ACCEPTED_RECORD.decode().split("\n")[:-1])
            write(case.path(name), f"@echo ran>>\"%~f0.ran\"\r\n{record}".encode())
        elif case.grading.platform == "windows":
            shutil.copy(case.grading.stand_in, case.path(name))
            write(case.path(name) + ".record", windows_form(ACCEPTED_RECORD))
        else:
            octal = "".join(f"\\{byte:03o}" for byte in ACCEPTED_RECORD)
            write(case.path(name), f"#!/bin/sh\necho ran >>{case.marks}/{name}\nprintf '{octal}'\n".encode(), 0o755)


LINUX_TOOLS = ["cmp", "cp", "find", "timeout", "env", "sh", "rm", "mktemp", "chmod", "id", "cat", "stat", "test",
               "ln", "mv", "sleep", "kill", "ls", "checker"]
WINDOWS_TOOLS = ["fsutil.exe", "fsutil.com", "fsutil.bat", "cmd.exe", "find.exe", "timeout.exe", "where.exe",
                 "xcopy.exe", "icacls.exe", "checker.exe"]


def test_programs_planted_in_the_box(case):
    """grade-one called from BOX, with an empty PATH entry first, runs none of the programs
    that the solution left there."""
    windows = case.grading.platform == "windows"
    write(case.path(case.output), b"41\n")
    planted_programs(case, WINDOWS_TOOLS if windows else LINUX_TOOLS)
    case.hand_to_owner()
    checker = os.path.join("..", "..", "tools", os.path.basename(case.grading.checker))
    arguments = [".", "../store/07.xxx", checker]
    for user in graders(case.grading):
        graded = grade_as(case, arguments, user, folder=case.box, env=None if windows else {"PATH": ":" + SYSTEM_PATH})
        assert graded == line("wrong answer", case.task)
        assert os.listdir(case.marks) == ["pids"], f"planted programs ran: {os.listdir(case.marks)}"


GRADERS_AT_ONCE = 16
# The boxes' outputs, in turn, and their lines: each box its own.
AT_ONCE = [(b"42\n", "accepted"), (b"41\n", "wrong answer"), (b"42 43\n", "surplus text"), (b"x\n", "no integer")]


def test_graders_at_once(grading):
    """Sixteen graders started together, in one TMPDIR, each prints its own box's line."""
    cases = [Case(grading) for _ in range(GRADERS_AT_ONCE)]
    try:
        for number, made in enumerate(cases):
            write(made.path(made.output), AT_ONCE[number % len(AT_ONCE)][0])
            made.hand_to_owner()
        for user in graders(grading):
            temporary = grading.temporary_folder(user)
            left_before = sorted(os.listdir(temporary))
            started = [grading.start(made.folder, standard_arguments(made), user) for made in cases]
            runs = [grading.finish(process) for process in started]
            lines = [grading.line_of(run, name_of(user)) for run in runs]
            assert lines == [line(AT_ONCE[number % len(AT_ONCE)][1], grading.task) for number in range(len(cases))]
            assert sorted(os.listdir(temporary)) == left_before
    finally:
        for made in cases:
            made.remove()


def grade_all_at_once(case, arguments):
    """Grades the case as every grader at the same time; returns the lines."""
    temporary = {name_of(user): sorted(os.listdir(case.grading.temporary_folder(user)))
                 for user in graders(case.grading)}
    started = [(user, case.grading.start(case.folder, arguments, user)) for user in graders(case.grading)]
    lines = [case.grading.line_of(case.grading.finish(process), name_of(user)) for user, process in started]
    for user in graders(case.grading):
        assert sorted(os.listdir(case.grading.temporary_folder(user))) == temporary[name_of(user)]
    return lines


def test_a_checker_that_does_not_end(case):
    """A checker still running at the time limit (10 s for a LIMIT below 100 MB) is no
    verdict, and it is ended."""
    name = case.stand_in(ACCEPTED_RECORD, forever=True)
    write(case.path(case.output), HINT)
    case.hand_to_owner()
    lines = grade_all_at_once(case, ["box", "store/07.xxx", name, "1000"])
    assert lines == [line("timed out", case.task)] * len(lines)
    assert case.left_running() == [], "the checker still runs"


def test_a_checker_that_leaves_a_child(case):
    """A checker that exits at once and leaves a child that holds standard output, and
    prints the accepted record 2 s later: grade-one ends, with no verdict, and ends the
    child."""
    name = case.stand_in(ACCEPTED_RECORD, child=True)
    write(case.path(case.output), HINT)
    case.hand_to_owner()
    lines = grade_all_at_once(case, ["box", "store/07.xxx", name, "1000"])
    assert all(text.startswith("no verdict: ") for text in lines), lines
    assert case.left_running() == [], "the checker's child still runs"
    if case.grading.platform == "linux":
        assert len(case.recorded_pids()) == 2 * len(lines), "the child did not start"


def test_the_time_limit_grows_with_limit(case):
    """LIMIT 500000000 gives 15 s (1 s per GB would give 10): a checker that takes 12 s is still read."""
    linux_only(case.grading, "Linux only: one case of 12 s is enough")
    limit = 500000000
    name = case.stand_in(ACCEPTED_RECORD, wait=time_limit(limit) - 3)
    write(case.path(case.output), HINT)
    case.hand_to_owner()
    assert grade_as(case, ["box", "store/07.xxx", name, str(limit)], None) == line("accepted", case.task)


@pytest.mark.parametrize("number", [signal.SIGTERM, signal.SIGINT, signal.SIGHUP],
                         ids=["SIGTERM", "SIGINT", "SIGHUP"])
def test_stopped_by_a_signal(case, number):
    """A signal during the check: the check's folder is removed, the checker is ended, and
    the line says so."""
    linux_only(case.grading)
    name = case.stand_in(ACCEPTED_RECORD, forever=True)
    write(case.path(case.output), HINT)
    case.hand_to_owner()
    for user in graders(case.grading):
        temporary = case.grading.temporary_folder(user)
        left_before = sorted(os.listdir(temporary))
        already = len(case.recorded_pids())
        process = case.grading.start(case.folder, ["box", "store/07.xxx", name], user)
        deadline = time.monotonic() + 30
        while len(case.recorded_pids()) == already and time.monotonic() < deadline:
            time.sleep(0.02)
        assert len(case.recorded_pids()) > already, "the checker did not start"
        os.kill(process.pid, number)
        run = case.grading.finish(process)
        assert case.grading.line_of(run, name_of(user)) == line("signal", case.task)
        assert sorted(os.listdir(temporary)) == left_before, "the check's folder is left"
        assert case.left_running() == [], "the checker still runs"


# isolate's meta files as isolate 6f21daf wrote them (called by root, without --cg, the
# solution a /bin/sh script or a C program), each with the line it gives for a box that holds
# the right answer: only a run that ended well is graded.
ENDED_WELL = b"time:0.001\ntime-wall:0.001\nmax-rss:1512\ncsw-voluntary:4\ncsw-forced:0\nexitcode:0\n"
RUN_STATS = b"time:0.002\ntime-wall:0.002\nmax-rss:1712\ncsw-voluntary:4\ncsw-forced:0\n"
ISOLATE_S_OWN = [
    ("a run that ended well", ENDED_WELL, "accepted"),
    ("exit 3", b"time:0.001\ntime-wall:0.001\nmax-rss:1580\ncsw-voluntary:4\ncsw-forced:0\nexitcode:3\n"
     b"status:RE\nmessage:Exited with error status 3\n", "non-zero exit"),
    ("past --time", b"status:TO\nmessage:Time limit exceeded\nkilled:1\ntime:1.100\ntime-wall:1.101\n"
     b"max-rss:1460\ncsw-voluntary:4\ncsw-forced:3\n", "past time"),
    ("past --wall-time", b"status:TO\nmessage:Time limit exceeded (wall clock)\nkilled:1\ntime:0.002\n"
     b"time-wall:3.100\nmax-rss:1612\ncsw-voluntary:7\ncsw-forced:2\n", "past time"),
    ("killed by SIGKILL", RUN_STATS + b"exitsig:9\nstatus:SG\nmessage:Caught fatal signal 9\n", "killed by a signal"),
    ("a C program past --fsize", b"time:0.002\ntime-wall:0.002\nmax-rss:1404\ncsw-voluntary:4\ncsw-forced:0\n"
     b"exitsig:25\nstatus:SG\nmessage:Caught fatal signal 25\n", "killed by a signal"),
    ("a script whose last command went past --fsize", b"time:0.004\ntime-wall:0.003\nmax-rss:1676\n"
     b"csw-voluntary:8\ncsw-forced:2\nexitcode:153\nstatus:RE\nmessage:Exited with error status 153\n",
     "non-zero exit"),
    ("exit 3, then isolate's clean-up failed", b"time:0.005\ntime-wall:0.004\nmax-rss:1868\ncsw-voluntary:7\n"
     b"csw-forced:3\nexitcode:3\nstatus:RE\nmessage:Exited with error status 3\nstatus:XX\n"
     b"message:Cannot open directory d: Too many open files\n", "isolate failed"),
    ("exit 0, then isolate's clean-up failed", b"time:0.004\ntime-wall:0.003\nmax-rss:1712\ncsw-voluntary:7\n"
     b"csw-forced:1\nexitcode:0\nstatus:XX\nmessage:Cannot open directory d: Too many open files\n",
     "isolate failed"),
    ("no box", b"status:XX\nmessage:Box not found, did you run `isolate --init'?\n", "isolate failed"),
    ("isolate killed during the run", b"", "run not ended"),
]
# With --cg isolate adds cg-mem, and cg-oom-killed when the kernel's out-of-memory killer
# ended a process of the run: these are the lines as isolate writes them, beside a run's own.
WITH_CG = [
    ("out of memory, the solution killed", RUN_STATS + b"cg-mem:262144\ncg-oom-killed:1\nexitsig:9\nstatus:SG\n"
     b"message:Caught fatal signal 9\n", "out of memory"),
    ("out of memory, a child killed and the solution exited 0", RUN_STATS + b"cg-mem:262144\ncg-oom-killed:1\n"
     b"exitcode:0\n", "out of memory"),
    ("out of memory, then exit 1", RUN_STATS + b"cg-mem:262144\ncg-oom-killed:1\nexitcode:1\nstatus:RE\n"
     b"message:Exited with error status 1\n", "out of memory"),
    ("out of memory, past --wall-time", b"status:TO\nmessage:Time limit exceeded (wall clock)\nkilled:1\n" +
     RUN_STATS + b"cg-mem:262144\ncg-oom-killed:1\n", "out of memory"),
    ("a run that ended well, with its memory count", RUN_STATS + b"cg-mem:1024\nexitcode:0\n", "accepted"),
]
# A line of 1024 bytes with its line feed, of which the largest meta file is made.
KIBIBYTE_LINE = b"message:" + b"x" * (1023 - 8) + b"\n"
# What isolate does not write: the order of the reasons, and lines that are not isolate's.
NOT_ISOLATE_S = [
    ("TO and SG", RUN_STATS + b"status:SG\nstatus:TO\n", "past time"),
    ("SG and RE", RUN_STATS + b"status:RE\nstatus:SG\n", "killed by a signal"),
    ("XX after out of memory", RUN_STATS + b"cg-oom-killed:1\nstatus:XX\n", "isolate failed"),
    ("killed:1 without a status", RUN_STATS + b"killed:1\nexitcode:0\n", "run not ended"),
    ("no exitcode", RUN_STATS, "run not ended"),
    ("exitsig without a status", RUN_STATS + b"exitsig:9\n", "run not ended"),
    ("exitcode:00", RUN_STATS + b"exitcode:00\n", "run not ended"),
    ("exitcode:0 and exitcode:1", RUN_STATS + b"exitcode:0\nexitcode:1\n", "run not ended"),
    ("exitcode:0 twice", RUN_STATS + b"exitcode:0\nexitcode:0\n", "accepted"),
    ("a status not isolate's", RUN_STATS + b"status:OK\nexitcode:0\n", "run not ended"),
    ("status:to", RUN_STATS + b"status:to\n", "run not ended"),
    ("status:TOO", RUN_STATS + b"status:TOO\n", "run not ended"),
    ("a key that isolate may add later", ENDED_WELL + b"cg-enabled:1\n", "accepted"),
    ("a message of every byte but a line feed", ENDED_WELL + b"message:" + bytes(range(10)) +
     bytes(range(11, 256)) + b"\n", "accepted"),
    ("a key in capitals", RUN_STATS + b"EXITCODE:0\n", "run not ended"),
    ("a line without a colon", ENDED_WELL + b"exitcode 0\n", "run not ended"),
    ("a line with an empty key", ENDED_WELL + b":0\n", "run not ended"),
    ("a space before the colon", ENDED_WELL + b"time :1\n", "run not ended"),
    ("an empty line", ENDED_WELL + b"\n", "run not ended"),
    ("the last line without its line feed", ENDED_WELL[:-1], "run not ended"),
    ("CR LF line ends", ENDED_WELL.replace(b"\n", b"\r\n"), "run not ended"),
    ("a NUL byte in a key", ENDED_WELL.replace(b"time-wall", b"time\0wall"), "run not ended"),
    ("text, then isolate's lines", b"hello, world\n" + ENDED_WELL, "run not ended"),
    ("a line of the longest length", ENDED_WELL + b"message:" + b"x" * (META_LINE_LIMIT - 8) + b"\n", "accepted"),
    ("a line a byte too long", ENDED_WELL + b"message:" + b"x" * (META_LINE_LIMIT - 7) + b"\n", "run not ended"),
    ("a file of the largest size", ENDED_WELL + KIBIBYTE_LINE * (META_FILE_LIMIT // 1024 - 1) +
     b"message:" + b"x" * (1024 - len(ENDED_WELL) - 9) + b"\n", "accepted"),
    ("a file a byte too large", ENDED_WELL + KIBIBYTE_LINE * (META_FILE_LIMIT // 1024 - 1) +
     b"message:" + b"x" * (1024 - len(ENDED_WELL) - 8) + b"\n", "run not ended"),
    ("the verdict after the largest size", KIBIBYTE_LINE * (META_FILE_LIMIT // 1024) + ENDED_WELL,
     "run not ended"),
]
META_FILES = ISOLATE_S_OWN + WITH_CG + NOT_ISOLATE_S


def meta_arguments(case, limit=None):
    return ["--meta", "meta"] + standard_arguments(case, limit)


@pytest.mark.parametrize("meta, expected", [row[1:] for row in META_FILES], ids=[row[0] for row in META_FILES])
def test_isolate_s_meta_file(case, meta, expected):
    """The meta file beside the box, and the right answer in it: graded only after a run
    that ended well, else the line for the run."""
    write(case.path(case.output), HINT)
    write(os.path.join(case.folder, "meta"), meta)
    case.hand_to_owner()
    expect_everywhere(case, meta_arguments(case), expected)


def meta_fifo(case):
    os.mkfifo(os.path.join(case.folder, "meta"))


def meta_folder(case):
    os.mkdir(os.path.join(case.folder, "meta"))


def meta_sparse(case):
    write(os.path.join(case.folder, "meta"), b"")
    os.truncate(os.path.join(case.folder, "meta"), 8 << 30)


def meta_link(case):
    write(os.path.join(case.folder, "run.meta"), ENDED_WELL)
    os.symlink("run.meta", os.path.join(case.folder, "meta"))


def meta_device(case):
    os.symlink("/dev/zero", os.path.join(case.folder, "meta"))


# What META is in place of a file, and the line.
META_KINDS = [
    ("missing", lambda case: None, "no meta file", None),
    ("a folder", meta_folder, "no meta file", None),
    ("a FIFO without a writer", meta_fifo, "no meta file", None),
    ("8 GiB of zero bytes", meta_sparse, "run not ended", None),
    ("a symbolic link to a meta file", meta_link, "accepted", LINUX_ONLY),
    ("a symbolic link to /dev/zero", meta_device, "no meta file", LINUX_ONLY),
]


@pytest.mark.parametrize("lay_out, expected, why_skipped", [row[1:] for row in META_KINDS],
                         ids=[row[0] for row in META_KINDS])
def test_what_meta_is(case, lay_out, expected, why_skipped):
    if why_skipped:
        linux_only(case.grading, why_skipped)
    write(case.path(case.output), HINT)
    lay_out(case)
    case.hand_to_owner()
    expect_everywhere(case, meta_arguments(case), expected)


def test_the_meta_file_is_read_as_the_grader(case):
    """A meta file that only root may read: no verdict for the box's owner."""
    linux_only(case.grading)
    needs_root(case.grading)
    write(case.path(case.output), HINT)
    write(os.path.join(case.folder, "meta"), ENDED_WELL, 0o600)
    case.hand_to_owner()
    assert grade_as(case, meta_arguments(case), None) == line("accepted", case.task)
    assert grade_as(case, meta_arguments(case), case.grading.owner) == line("no meta file", case.task)


PAST_TIME = ISOLATE_S_OWN[2][1]


def test_the_meta_file_comes_after_the_hint_and_before_the_box(case):
    """The stored hint first; then isolate's verdict, whatever the box holds or lacks; and
    after a run that ended well, the box as without --meta."""
    write(case.path(case.output), HINT)
    write(os.path.join(case.folder, "meta"), PAST_TIME)
    case.hand_to_owner()
    os.rename(case.stored_hint, case.stored_hint + ".away")
    expect_everywhere(case, meta_arguments(case), "no hint")
    os.rename(case.stored_hint + ".away", case.stored_hint)
    os.remove(case.path(case.output))
    expect_everywhere(case, meta_arguments(case), "past time")
    write(os.path.join(case.folder, "meta"), ENDED_WELL)
    expect_everywhere(case, meta_arguments(case), "missing")
    write(case.path(case.output), b"41\n")
    case.hand_to_owner()
    expect_everywhere(case, meta_arguments(case), "wrong answer")
    write(case.path(case.output), HINT)
    case.hand_to_owner()
    expect_everywhere(case, meta_arguments(case, 2), "too large")


def test_the_meta_file_without_a_box(case):
    """No box at all, after a run past its time limit: isolate's verdict, the box never looked at."""
    if case.grading.platform == "linux" and os.geteuid() != 0:
        pytest.skip("needs root: a box that is not there has no owner")
    os.rmdir(case.box)
    write(os.path.join(case.folder, "meta"), PAST_TIME)
    assert grade_as(case, meta_arguments(case), None) == line("past time", case.task)


def test_another_user_gets_no_verdict_before_the_meta_file(case):
    linux_only(case.grading)
    needs_root(case.grading)
    write(case.path(case.output), HINT)
    case.hand_to_owner()
    assert grade_as(case, meta_arguments(case), case.grading.other) == line("not owner", case.task)


def test_no_process_to_look_into_the_box(case):
    """Where no child process can be started to look into the box (a process limit of 1),
    no verdict, and nothing left."""
    linux_only(case.grading)
    if case.grading.sanitized:
        pytest.skip(SANITIZED_LEAK_CHECK)
    write(case.path(case.output), HINT)
    case.hand_to_owner()
    # Root is not held to a process limit; the box's owner, or this user, is.
    user = case.grading.owner if case.grading.root else None
    assert grade_as(case, standard_arguments(case), user, limits={"NPROC": 1}) == line("not looked into", case.task)


STALLING_FS = os.path.join(HERE, "stalling_fs.py")
CANNOT_MOUNT = 3
# Where the file system that never answers is, what kind of request it leaves unanswered,
# and the step that then waits.
STALLS = [
    ("box's facts", "box", "getattr"),      # the caller's check (the owner), the box's fstat (root)
    ("hint's open", "hint", "lookup"),      # opening the stored hint
    ("kt.val's copy", "box", "read"),       # copying kt.val
    ("hint's copy", "hint", "read"),        # copying the stored hint
]


def stuck_children(case):
    """grade-one's processes that still run with a path of the case's folder among their
    arguments: after grade-one has ended, the children it left."""
    found = []
    for pid in processes_holding(case.folder):
        with contextlib.suppress(OSError):
            with open(f"/proc/{pid}/cmdline", "rb") as file:
                if file.read().split(b"\0")[0] == case.grading.grade_one.encode():
                    found.append(pid)
    return found


@contextlib.contextmanager
def stalling_file_system(case, folder, name, owner, stalled):
    """Serves stalling_fs.py's file system on FOLDER in a mount namespace of its own, whose
    mount ends with its last process; yields the server. Skips where it cannot mount."""
    os.mkdir(folder)
    server = subprocess.Popen(["unshare", "--mount", "--propagation", "private", sys.executable, "-I", "-B",
                               STALLING_FS, folder, name, str(owner.pw_uid), str(owner.pw_gid), stalled],
                              stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    try:
        ready, _, _ = select.select([server.stdout], [], [], 60)
        said = server.stdout.readline().decode(errors="replace").strip() if ready else ""
        if said != "mounted" and (said.startswith("cannot mount:") or server.poll() == CANNOT_MOUNT):
            case.grading.unreachable["no answer"] = said
            pytest.skip(said)
        assert said == "mounted", f"the file system did not mount: {said!r}, {server.stderr.read1()!r}"
        yield server
    finally:
        # SIGKILL: the server never ends by itself. Its death aborts the connection, which
        # frees every process waiting on it, and ends the namespace with its mount.
        server.kill()
        server.wait()


def needs_fuse(grading):
    """Skips, and says why, where a FUSE file system cannot be mounted here."""
    linux_only(grading)
    why = None
    if not os.path.exists("/dev/fuse"):
        why = "no /dev/fuse"
    elif not grading.root or not mount_namespace_works():
        why = "mounting needs root and a mount namespace"
    if why:
        grading.unreachable["no answer"] = why
        pytest.skip(why)


def grade_in_namespace(case, server, box, hint, limit, user):
    """Starts grade-one as USER in the server's mount namespace, with full paths."""
    as_user = ["setpriv", f"--reuid={user.pw_uid}", f"--regid={user.pw_gid}", "--clear-groups"] if user else []
    command = ["nsenter", f"--mount=/proc/{server.pid}/ns/mnt", "--"] + as_user + \
        [case.grading.grade_one, box, hint, case.grading.checker, str(limit)]
    return case.grading.start(case.folder, [], command=command, env={"TMPDIR": case.grading.temporary_folder(user)})


def wait_for_a_stall(server):
    """Waits until the server has left a request unanswered. Graders that wait on the same
    name or file may wait in the kernel on one request."""
    ready, _, _ = select.select([server.stdout], [], [], 60)
    assert ready and server.stdout.readline() == b"stalled\n", "no request reached the file system"


@pytest.mark.parametrize("where, stalled", [row[1:] for row in STALLS], ids=[row[0] for row in STALLS])
def test_a_file_system_that_never_answers(case, where, stalled):
    """The box, or the stored hint's folder, on a FUSE file system that never answers one
    kind of request: grade-one ends with its own no verdict within the time limit of the
    look and of the checker, leaves nothing in TMPDIR, and leaves behind only its child,
    stuck in the file system, which ends when the server dies."""
    needs_fuse(case.grading)
    owner = case.grading.owner
    limit = 1000
    box, hint = case.box, case.stored_hint
    if where == "box":
        box = os.path.join(case.folder, "mounted-box")
        served = stalling_file_system(case, box, case.output, owner, stalled)
    else:
        write(case.path(case.output), HINT)
        case.hand_to_owner()
        hint = os.path.join(case.folder, "mounted-store", "07.xxx")
        served = stalling_file_system(case, os.path.dirname(hint), "07.xxx", owner, stalled)
    with served as server:
        temporary = {name_of(user): sorted(os.listdir(case.grading.temporary_folder(user)))
                     for user in graders(case.grading)}
        started = [(user, time.monotonic(), grade_in_namespace(case, server, box, hint, limit, user))
                   for user in graders(case.grading)]
        wait_for_a_stall(server)
        for user, start, process in started:
            run = case.grading.finish(process)
            took = time.monotonic() - start
            assert case.grading.line_of(run, name_of(user)) == line("no answer", case.task)
            assert time_limit(limit) <= took < 2 * time_limit(limit), f"as {name_of(user)}: {took:.1f} s"
            assert sorted(os.listdir(case.grading.temporary_folder(user))) == temporary[name_of(user)], \
                f"as {name_of(user)}: the check's folder is left"
        assert len(stuck_children(case)) == len(started), "grade-one waited for its child, or it did not stall"
    assert still_running(stuck_children(case)) == [], "the child outlived the file system's server"


@pytest.mark.parametrize("number", [signal.SIGTERM, signal.SIGINT, signal.SIGHUP],
                         ids=["SIGTERM", "SIGINT", "SIGHUP"])
def test_stopped_while_the_box_does_not_answer(case, number):
    """A signal while the child waits on a file system that never answers: grade-one ends
    at once with the signal's line, without waiting for the child, and removes the check's
    folder."""
    needs_fuse(case.grading)
    box = os.path.join(case.folder, "mounted-box")
    with stalling_file_system(case, box, case.output, case.grading.owner, "read") as server:
        temporary = sorted(os.listdir(case.grading.temporary_folder(None)))
        start = time.monotonic()
        process = grade_in_namespace(case, server, box, case.stored_hint, 1000, None)
        wait_for_a_stall(server)
        os.kill(process.pid, number)
        run = case.grading.finish(process)
        assert case.grading.line_of(run) == line("signal", case.task)
        assert time.monotonic() - start < time_limit(1000), "grade-one waited for the time limit"
        assert sorted(os.listdir(case.grading.temporary_folder(None))) == temporary, "the check's folder is left"
        assert len(stuck_children(case)) == 1, "grade-one waited for its child, or it did not stall"
    assert still_running(stuck_children(case)) == [], "the child outlived the file system's server"


USAGE_ERRORS = [[], ["box"], ["box", "store/07.xxx"], ["box", "store/07.xxx", "checker", "1", "more"],
                ["box", "store/07.xxx", "checker", "abc"], ["box", "store/07.xxx", "checker", "-1"],
                ["box", "store/07.xxx", "checker", "+1"], ["box", "store/07.xxx", "checker", " 1"],
                ["box", "store/07.xxx", "checker", "1 "], ["box", "store/07.xxx", "checker", "0x10"],
                ["box", "store/07.xxx", "checker", "1" * 16], ["box", "store/07.xxx", "checker", "0" * 16],
                ["box", "store/07.xxx", "checker", ""], ["box", "store/07.xxx", "checker", "1e3"],
                ["box", "store/07.xxx", "checker", "0"], ["box", "store/07.xxx", "checker", "000"],
                ["box", "store/07.xxx", "checker", "0" * 15],
                ["", "store/07.xxx", "checker"], ["box", "", "checker"], ["box", "store/07.xxx", ""],
                ["--version", "box"], ["--version", "box", "store/07.xxx", "checker"], ["--help"],
                ["--meta"], ["--meta", "meta"], ["--meta", "meta", "box", "store/07.xxx"],
                ["--meta=meta", "box", "store/07.xxx", "checker"], ["--meta", "", "box", "store/07.xxx", "checker"],
                ["--meta", "meta", "--meta", "meta", "box", "store/07.xxx", "checker"],
                ["--meta", "meta", "--meta", "store/07.xxx", "checker"],
                ["--meta", "meta", "box", "store/07.xxx", "checker", "0"],
                ["--meta", "meta", "box", "store/07.xxx", "checker", "1", "more"],
                ["--meta", "meta", "--version"], ["box", "--meta", "meta", "store/07.xxx", "checker"]]


@pytest.mark.parametrize("arguments", USAGE_ERRORS, ids=[repr(arguments) for arguments in USAGE_ERRORS])
def test_usage_error(case, arguments):
    end = b"\r\n" if case.grading.platform == "windows" else b"\n"
    usage = USAGE.replace("\n", end.decode()).encode()
    run = case.grade(arguments)
    assert (run.stdout, run.stderr, run.status) == (b"", usage, 2)


def test_version(case):
    end = b"\r\n" if case.grading.platform == "windows" else b"\n"
    grading = case.grading
    run = case.grade(["--version"])
    assert (run.stdout, run.stderr, run.status) == (f"grade-one {grading.version}, task {grading.task}".encode() + end,
                                                    b"", 0)


# The rules whose constants the tests hold apart from the program, each held both ways: a
# change to the program alone or to the tests' copy alone turns a case red.

# Sparse files of the default LIMIT and of one byte more, graded with no LIMIT under a
# file-size limit that no copy of them fits: the first passes the size rule and so fails its
# copy, the second is too large before any copy.
DEFAULT_LIMIT_SIDES = [(DEFAULT_LIMIT, "no copies"), (DEFAULT_LIMIT + 1, "too large")]


@pytest.mark.parametrize("size, expected", DEFAULT_LIMIT_SIDES, ids=["the default LIMIT", "one byte more"])
def test_the_default_limit(case, size, expected):
    linux_only(case.grading, "Linux only: a file-size limit that reaches grade-one alone")
    sparse(size)(case)
    case.hand_to_owner()
    expect_everywhere(case, standard_arguments(case), expected, limits={"FSIZE": 1 << 20})


def ticking_checker(case):
    """A checker that never ends and notes the time about ten times a second, one line each,
    in a file of its own; returns its name and that file."""
    if case.grading.platform == "windows":
        name = case.stand_in(forever=True)
        ticks = os.path.join(case.folder, name + ".tick")
        write(ticks, b"")
        return name, ticks
    name = f"stand-in-{case.name}-{len(case.stand_ins)}"
    case.stand_ins.append(name)
    ticks = os.path.join(case.marks, name + ".tick")
    write(ticks, b"", 0o666)
    script = (f"#!/bin/sh\necho $$ >>{case.marks}/pids\n"
              f"while :; do read -r up idle </proc/uptime; echo $up >>{ticks}; /bin/sleep 0.1; done\n")
    write(os.path.join(case.folder, name), script.encode(), 0o755)
    return name, ticks


def lifetime(ticks, platform_name):
    """Seconds from the first time noted to the last: /proc/uptime's seconds, or Windows'
    milliseconds."""
    with open(ticks) as file:
        noted = [float(text.split()[0]) for text in file.read().splitlines() if text.strip()]
    assert len(noted) >= 2, f"the checker noted {noted}"
    return (noted[-1] - noted[0]) / (1000 if platform_name == "windows" else 1)


# Two LIMITs on either side of a step of the time rule: 10 s below 100 MB, 11 s at it.
TIME_RULE_LIMITS = [99999999, 100000000]


def test_the_time_rule(case):
    """A checker that never ends runs for the time that the rule gives LIMIT, at two LIMITs
    on either side of a step: no verdict, and it is ended. What it noted spans a little less
    than its life: it starts after the time limit does, and its last note comes before its
    end; so the span must lie within 0.75 s below the rule's time and 0.25 s above it."""
    write(case.path(case.output), HINT)
    case.hand_to_owner()
    runs = []
    for limit in TIME_RULE_LIMITS:
        for user in graders(case.grading):
            name, ticks = ticking_checker(case)
            runs.append((limit, user, ticks, case.grading.start(case.folder, ["box", "store/07.xxx", name, str(limit)],
                                                                user)))
    for limit, user, ticks, process in runs:
        run = case.grading.finish(process)
        assert case.grading.line_of(run, name_of(user)) == line("timed out", case.task)
    assert case.left_running() == [], "the checker still runs"
    for limit, user, ticks, _ in runs:
        lived = lifetime(ticks, case.grading.platform)
        assert time_limit(limit) - 0.75 < lived < time_limit(limit) + 0.25, \
            f"LIMIT {limit} as {name_of(user)}: the checker ran {lived:.2f} s, the rule gives {time_limit(limit)} s"


# TMPDIR of the grader's own, writable or not by others with the group's bit clear, or by
# the group alone: only a folder that nobody else can change serves.
OWN_TEMPORARY_FOLDERS = [(0o707, "no folder"), (0o703, "no folder"), (0o702, "no folder"), (0o720, "no folder"),
                         (0o705, "accepted"), (0o750, "accepted"), (0o700, "accepted")]


@pytest.mark.parametrize("mode, expected", OWN_TEMPORARY_FOLDERS, ids=[f"{mode:04o}" for mode, _ in OWN_TEMPORARY_FOLDERS])
def test_a_temporary_folder_of_the_grader_s_own(case, mode, expected):
    linux_only(case.grading)
    write(case.path(case.output), HINT)
    case.hand_to_owner()
    for user in graders(case.grading):
        place = os.path.join(case.folder, f"tmp-{name_of(user)}")
        os.mkdir(place)
        os.chmod(place, mode)
        if user is not None:
            os.chown(place, user.pw_uid, user.pw_gid)
        run = case.grade(standard_arguments(case), user, env={"TMPDIR": place})
        assert case.grading.line_of(run, name_of(user)) == line(expected, case.task)
        assert os.listdir(place) == []


def test_what_the_checker_leaves_is_removed(case):
    """Files and an empty folder that the checker leaves in its folder go with the folder."""
    write(case.path(case.output), HINT)
    case.hand_to_owner()
    if case.grading.platform == "windows":
        name = case.stand_in(ACCEPTED_RECORD)
        write(os.path.join(case.folder, name + ".leave"), b"")
    else:
        name = f"stand-in-{case.name}-{len(case.stand_ins)}"
        case.stand_ins.append(name)
        octal = "".join(f"\\{byte:03o}" for byte in ACCEPTED_RECORD)
        script = (f"#!/bin/sh\necho left >left\n: >.hidden\n/bin/mkdir left-folder\n/bin/chmod 000 left\n"
                  f"/bin/ls -A >{case.marks}/left\nprintf '{octal}'\n")
        write(os.path.join(case.folder, name), script.encode(), 0o755)
    for user in graders(case.grading):
        # grade_as holds the grader's TMPDIR to what it held before.
        assert grade_as(case, ["box", "store/07.xxx", name], user) == line("accepted", case.task)
        if case.grading.platform == "linux":
            with open(os.path.join(case.marks, "left")) as file:
                assert {".hidden", "left", "left-folder"} <= set(file.read().split())


def test_no_descriptor_of_grade_one_s_reaches_the_checker(case):
    """The checker holds its three standard streams and, of what it did not open itself, no
    other descriptor: none to the box, kt.val, the stored hint or TMPDIR."""
    linux_only(case.grading)
    write(case.path(case.output), HINT)
    case.hand_to_owner()
    seer = os.path.join(case.folder, "descriptor-seer")
    listing = os.path.join(case.marks, "descriptors")
    # Python, which holds no descriptor of its own once it runs the script: a shell keeps
    # the script open and moves its own descriptors about for a redirection.
    write(seer, (f"#!/usr/bin/python3 -I\nimport os\nheld = []\n"
                 "for number in os.listdir('/proc/self/fd'):\n"
                 "    try:\n        held.append(number + ' ' + os.readlink('/proc/self/fd/' + number))\n"
                 "    except OSError:\n        pass\n"
                 f"with open({listing!r}, 'w') as file:\n    file.write('\\n'.join(held))\n"
                 f"os.write(1, {ACCEPTED_RECORD!r})\n").encode(), 0o755)
    for user in graders(case.grading):
        assert grade_as(case, ["box", "store/07.xxx", "descriptor-seer"], user) == line("accepted", case.task)
        with open(listing) as file:
            held = dict(text.split(" ", 1) for text in file.read().splitlines())
        os.remove(listing)
        assert held.get("0") == held.get("2") == "/dev/null", held
        assert os.path.dirname(os.path.dirname(held.get("1", ""))) == case.grading.temporary_folder(user), held
        others = {number: target for number, target in held.items() if number not in ("0", "1", "2")}
        assert not others, f"the checker holds {others}"


# x86-64's numbers of the calls that read from a descriptor, and which argument is it.
READING_CALLS = {0: 0, 17: 0, 19: 0, 295: 0, 327: 0, 40: 1, 275: 0, 326: 0}
PTRACE_TRACEME, PTRACE_CONT, PTRACE_SYSCALL = 0, 7, 24
PTRACE_SETOPTIONS, PTRACE_GET_SYSCALL_INFO, PTRACE_SYSCALL_INFO_ENTRY = 0x4200, 0x420E, 1
# TRACESYSGOOD, TRACEFORK, TRACEVFORK, TRACECLONE and EXITKILL: every process that grade-one
# starts is followed, and all end with the tracer.
PTRACE_OPTIONS = 0x1 | 0x2 | 0x4 | 0x8 | 0x100000
WALL = 0x40000000


def grade_growing_output(case, arguments, user, growth):
    """Grades the case as `user` under ptrace, and appends `growth` to kt.val when a process
    of grade-one's first starts to read from kt.val, before that read: a file that grows
    while it is copied. Returns the run and whether kt.val grew."""
    libc = ctypes.CDLL(None, use_errno=True)
    libc.ptrace.argtypes = [ctypes.c_long, ctypes.c_long, ctypes.c_void_p, ctypes.c_void_p]
    libc.ptrace.restype = ctypes.c_long
    output = os.path.realpath(case.path(case.output))
    env = {"PATH": SYSTEM_PATH, "TMPDIR": case.grading.temporary_folder(user)}
    if case.grading.sanitized:
        # LeakSanitizer stops the process with ptrace at its exit, which a traced process
        # cannot allow; AddressSanitizer still checks every access.
        env["ASAN_OPTIONS"] = "detect_leaks=0"
    out_read, out_write = os.pipe()
    err_read, err_write = os.pipe()
    pid = os.fork()
    if pid == 0:
        try:
            os.chdir(case.folder)
            null = os.open(os.devnull, os.O_RDONLY)
            for source, target in ((null, 0), (out_write, 1), (err_write, 2)):
                os.dup2(source, target)
            os.closerange(3, 1 << 16)
            if user is not None:
                os.setgroups([])
                os.setgid(user.pw_gid)
                os.setuid(user.pw_uid)
            libc.ptrace(PTRACE_TRACEME, 0, None, None)
            os.execve(case.grading.grade_one, [case.grading.grade_one] + arguments, env)
        finally:
            os._exit(127)
    os.close(out_write)
    os.close(err_write)
    grown, status = False, None

    def give_up(*_):
        raise TimeoutError
    previous = signal.signal(signal.SIGALRM, give_up)
    signal.alarm(RUN_SECONDS)
    try:
        _, stopped = os.waitpid(pid, 0)
        assert os.WIFSTOPPED(stopped), "grade-one did not stop at its start"
        libc.ptrace(PTRACE_SETOPTIONS, pid, None, ctypes.c_void_p(PTRACE_OPTIONS))
        libc.ptrace(PTRACE_SYSCALL, pid, None, None)
        info = ctypes.create_string_buffer(88)
        while True:
            try:
                waited, stopped = os.waitpid(-1, WALL)
            except ChildProcessError:
                break
            if not os.WIFSTOPPED(stopped):
                if waited == pid:
                    status = os.waitstatus_to_exitcode(stopped)
                continue
            number, passed = os.WSTOPSIG(stopped), 0
            if number == signal.SIGTRAP | 0x80 and not grown and \
                    libc.ptrace(PTRACE_GET_SYSCALL_INFO, waited, ctypes.c_void_p(88), info) > 0 and \
                    info.raw[0] == PTRACE_SYSCALL_INFO_ENTRY:
                call, *call_arguments = struct.unpack_from("<7Q", info.raw, 24)
                descriptor = call_arguments[READING_CALLS[call]] if call in READING_CALLS else None
                with contextlib.suppress(OSError):
                    if descriptor is not None and os.readlink(f"/proc/{waited}/fd/{descriptor}") == output:
                        with open(output, "ab") as file:
                            file.write(growth)
                        grown = True
            elif number not in (signal.SIGTRAP, signal.SIGSTOP, signal.SIGTRAP | 0x80) and stopped >> 16 == 0:
                passed = number
            libc.ptrace(PTRACE_CONT if grown else PTRACE_SYSCALL, waited, None, ctypes.c_void_p(passed))
    except TimeoutError:
        os.kill(pid, signal.SIGKILL)
        raise AssertionError(f"grade-one did not end within {RUN_SECONDS} s under ptrace")
    finally:
        signal.alarm(0)
        signal.signal(signal.SIGALRM, previous)
        with os.fdopen(out_read, "rb") as stdout, os.fdopen(err_read, "rb") as stderr:
            printed, errors = stdout.read(), stderr.read()
    return Run(printed, errors, status), grown


def test_the_copy_is_held_to_limit(case):
    """kt.val within LIMIT when it is looked at grows by whole lines of white space once the
    copy starts reading it: the copy passes LIMIT, which makes it too large, never a score."""
    linux_only(case.grading)
    if platform.machine() != "x86_64":
        pytest.skip("the calls that read are looked for by their x86-64 numbers")
    for user in graders(case.grading):
        write(case.path(case.output), HINT)
        case.hand_to_owner()
        temporary = case.grading.temporary_folder(user)
        left_before = sorted(os.listdir(temporary))
        run, grown = grade_growing_output(case, standard_arguments(case, len(HINT)), user, b"\n" * 1000)
        assert grown, "no process of grade-one's read kt.val"
        assert case.grading.line_of(run, name_of(user)) == line("too large", case.task)
        assert sorted(os.listdir(temporary)) == left_before


def test_every_line_of_the_table(grading, request):
    """Every line of the table was printed by some case of this run."""
    if request.config.option.keyword or request.config.option.markexpr:
        pytest.skip("a selection of the cases ran")
    unreachable = dict(NOT_UNDER_WINE) if grading.platform == "windows" else dict(grading.unreachable)
    if grading.platform == "linux" and not grading.root:
        unreachable.update({name: "needs root" for name in ("not owner", "not the box's group", "mount point")})
    if grading.sanitized:
        unreachable["unreadable"] = SANITIZED_LOADER
        unreachable["not looked into"] = SANITIZED_LEAK_CHECK
    missing = [name for name in LINES if name not in grading.seen and name not in unreachable]
    assert not missing, f"no case printed {[line(name, grading.task) for name in missing]}"
    reached_anyway = [name for name in unreachable if name in grading.seen]
    assert not reached_anyway, f"printed under Wine, where the table says it cannot be: {reached_anyway}"


def test_the_readmes_table_of_lines_is_the_table():
    """The README's table of grade-one's lines is LINES, in its order and byte for byte (the
    task's file named kt.val), and the row of each record's line names the record's message."""
    with open(os.path.join(HERE, "..", "README.md"), encoding="utf-8") as file:
        readme = file.read().split("\n")
    start = readme.index("| line | when |") + 2
    rows = {}
    for text in readme[start:]:
        if not text.startswith("| `"):
            break
        shown, when = text[len("| `"):].split("` | ", 1)
        rows[shown] = when
    assert list(rows) == [line(name, "kt") for name in LINES]
    for record, name in RECORDS:
        assert f"*{utf8_message(record)}*" in rows[line(name, "kt")], name
