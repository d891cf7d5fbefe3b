"""The grading script as the build wrote it for its task: grade-one (sh) on Linux, run as
root, as the owner of the box and as another user; grade-one.bat in Wine's cmd. Each case
lays out in a fresh folder what a solution could leave in its box and a store with the hint,
and compares the one line the script prints, an empty standard error and exit status 0.

Beside the named cases, generated box layouts are held to the rules:
- the score is the one that the rules give for the box (`expected_score`), from every grader:
  one output, one score;
- no 100 unless kt.val's own bytes are the right answer;
- grading changes nothing in the box or the hint store, and leaves nothing in TMPDIR.
Under Wine the layouts are what Wine shows as Windows would: no second names, no modes."""

import hashlib
import os
import pwd
import random
import shutil
import socket
import stat
import subprocess
import sys
import tempfile

import pytest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from blackbox import reachable_temporary_folder, unprivileged_user, wine_server  # noqa: E402

HINT = b"42\n"
ANSWER = 42
DEFAULT_LIMIT = 1 << 30
SCRIPT_SECONDS = 120
SYSTEM_PATH = "/usr/sbin:/usr/bin:/sbin:/bin"
WHITE_SPACE = b" \t\n\v\f\r"
NOT_OWNER = "no verdict: run as root or as the owner of BOX"
NO_RECORD = "no verdict: the checker wrote no record of its own"
NO_HINT = "no verdict: the stored hint cannot be read"


def answer_of(content):
    """The integer that the checker reads from an output file, or None when it gives 0 for
    the form: white space, an optional sign, digits within 32 bits, and white space only."""
    text = content.strip(WHITE_SPACE)
    digits = text[1:] if text[:1] in (b"+", b"-") else text
    if not digits or not all(48 <= byte <= 57 for byte in digits):
        return None
    value = int(text)
    return value if -2**31 <= value < 2**31 else None


# A box layout: what kt.val is, its bytes and mode, a kt.xxx planted beside it, the box's own
# mode, a default ACL on the box, and the LIMIT given (None: the default).
KINDS = ("missing", "file", "directory", "fifo", "socket", "link to the stored hint", "link to a file",
         "hard link to the stored hint", "second name in the box")
CONTENTS = (b"42\n", b"42", b" +42\r\n\r\n", b"042\n", b"41\n", b"-42\n", b"42 43\n", b"42abc", b"", b" \n",
            b"forty-two\n", b"4294967338\n", b"\x0042\n", b"42\x00", b"\t42\t\n\n")


def expected_score(layout):
    """The score that the rules give, on both platforms."""
    limit = DEFAULT_LIMIT if layout["limit"] is None else layout["limit"]
    if not layout["hint"]:
        return NO_HINT
    if not layout["box_mode"] & stat.S_IXUSR:
        return "0"
    if layout["kind"] != "file" or layout["planted"] == "hard link":
        return "0"
    if not layout["mode"] & stat.S_IRUSR or len(layout["content"]) > limit:
        return "0"
    return "100" if answer_of(layout["content"]) == ANSWER else "0"


def generated_layouts(platform, count):
    chooser = random.Random(f"grade-one {platform}")
    layouts = []
    for _ in range(count):
        if platform == "windows":
            kind = chooser.choice(["missing", "file", "file", "file", "file", "directory"])
            mode, box_mode, acl = 0o644, 0o755, False
            planted = chooser.choice([None, None, "file"])
        else:
            kind = chooser.choice(KINDS + ("file",) * 6)
            mode = chooser.choice([0o644, 0o644, 0o600, 0o400, 0o604, 0o244, 0o200, 0o000])
            box_mode = chooser.choice([0o755, 0o755, 0o700, 0o711, 0o311, 0o600, 0o000])
            acl = chooser.random() < 0.2
            planted = chooser.choice([None, None, "file", "symbolic link", "hard link" if kind == "file" else None])
        layouts.append(dict(kind=kind, content=chooser.choice(CONTENTS), mode=mode, box_mode=box_mode, acl=acl,
                            planted=planted, limit=chooser.choice([None, None, None, 0, 1, 2, 3, 4, 10, 1000]),
                            hint=chooser.random() >= 0.1))
    return layouts


def describe(layout):
    parts = [layout["kind"]]
    if layout["kind"] == "file":
        parts.append(f"{layout['content']!r} mode {layout['mode']:o}")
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
    if "layout" in metafunc.fixturenames:
        layouts = generated_layouts(metafunc.config.getoption("--platform"), metafunc.config.getoption("--layouts"))
        metafunc.parametrize("layout", layouts, ids=[f"{number}: {describe(layout)}"
                                                     for number, layout in enumerate(layouts)])


def write(path, content, mode=0o644):
    with open(path, "wb") as file:
        file.write(content)
    os.chmod(path, mode)


def lay_out_layout(case, layout):
    """Lays a generated layout out in the case's box, with the task's names."""
    output, hint = case.path(case.output), case.path(case.task + ".xxx")
    kind = layout["kind"]
    if kind == "file":
        write(output, layout["content"], layout["mode"])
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


class Case:
    """A fresh folder with the solution's box and the grading system's store of hints."""

    def __init__(self, grading):
        self.grading = grading
        self.task = grading.task
        self.output = grading.task + ".val"
        self.folder = tempfile.mkdtemp(dir=grading.scratch)
        os.chmod(self.folder, 0o755)
        self.box = os.path.join(self.folder, "box")
        self.store = os.path.join(self.folder, "store")
        self.stored_hint = os.path.join(self.store, "07.xxx")
        os.mkdir(self.box)
        os.mkdir(self.store)
        os.chmod(self.box, 0o755)
        os.chmod(self.store, 0o755)
        write(self.stored_hint, HINT)

    def path(self, name):
        return os.path.join(self.box, name)

    def hand_to_owner(self):
        """Makes the box and all in it the owner's, as a sandbox hands it to its caller; a
        second name of the stored hint stays the store's."""
        owner = self.grading.owner
        if owner is None:
            return
        stored = os.lstat(self.stored_hint) if os.path.lexists(self.stored_hint) else None
        for folder, folders, names in os.walk(self.box):
            for name in [""] + folders + names if folder == self.box else folders + names:
                path = os.path.join(folder, name) if name else folder
                if stored is None or not os.path.samestat(os.lstat(path), stored):
                    os.lchown(path, owner.pw_uid, owner.pw_gid)

    def grade(self, arguments, user=None):
        """Runs the script in the case's folder with `arguments`, as `user` (None: this
        process's own); returns what it printed, on standard output and error, and its status."""
        return self.grading.run(self.folder, arguments, user)

    def remove(self):
        subprocess.run(["chmod", "-R", "u+rwx", self.folder], check=False)
        shutil.rmtree(self.folder)


class Grading:
    """The script, the checker and the graders of one run of the tests."""

    def __init__(self, config, wine_env):
        self.platform = config.getoption("--platform")
        self.task = config.getoption("--task")
        self.version = config.getoption("--build-version")
        self.wine_env = wine_env
        # The box's owner is the tables' unprivileged user; another one grades beside.
        self.owner = unprivileged_user() if self.platform == "linux" else None
        self.other = self.user("daemon") if self.owner else None
        self.root = self.owner is not None
        self.scratch = tempfile.mkdtemp(dir=reachable_temporary_folder(self.owner))
        try:
            self.lay_out_tools(config)
        except BaseException:
            self.remove()
            raise

    def lay_out_tools(self, config):
        """The script, the checker and each grader's TMPDIR, in the scratch folder."""
        os.chmod(self.scratch, 0o755)
        tools = os.path.join(self.scratch, "tools")
        os.mkdir(tools)
        os.chmod(tools, 0o755)
        self.script_as_built = config.getoption("--script")
        self.script = shutil.copy2(self.script_as_built, tools)
        self.checker = shutil.copy2(config.getoption("--checker"), tools)
        self.stand_in = config.getoption("--stand-in")
        os.chmod(self.checker, 0o755)
        # Each grader's TMPDIR, to see that the script leaves nothing there.
        self.temporary = {}
        for user in [None] + [user for user in (self.owner, self.other) if user is not None]:
            folder = os.path.join(self.scratch, f"tmp-{user.pw_name if user else 'self'}")
            os.mkdir(folder, 0o700)
            if user:
                os.chown(folder, user.pw_uid, user.pw_gid)
            self.temporary[user.pw_name if user else None] = folder
        if self.wine_env:
            self.temporary["wine"] = os.path.join(self.wine_env["WINEPREFIX"], "drive_c", "users",
                                                  os.environ.get("USER", "root"), "Temp")
            os.makedirs(self.temporary["wine"], exist_ok=True)

    @staticmethod
    def user(name):
        try:
            return pwd.getpwnam(name)
        except KeyError:
            return None

    def temporary_folder(self, user):
        return self.temporary["wine"] if self.wine_env else self.temporary[user.pw_name if user else None]

    def run(self, folder, arguments, user):
        if self.wine_env:
            command = ["wine", "cmd", "/c", os.path.join("..", "tools", os.path.basename(self.script))]
            command += [argument.replace("/", "\\") for argument in arguments]
            run_as, env = {}, self.wine_env
        else:
            command = [self.script] + arguments
            env = {"PATH": SYSTEM_PATH, "TMPDIR": self.temporary_folder(user)}
            run_as = dict(user=user.pw_uid, group=user.pw_gid, extra_groups=[]) if user else {}
        completed = subprocess.run(command, cwd=folder, env=env, stdin=subprocess.DEVNULL, capture_output=True,
                                   timeout=SCRIPT_SECONDS, **run_as)
        stdout = completed.stdout.replace(b"\r\n", b"\n") if self.wine_env else completed.stdout
        return stdout.decode("utf-8", "replace"), completed.stderr, completed.returncode

    def remove(self):
        subprocess.run(["chmod", "-R", "u+rwx", self.scratch], check=False)
        shutil.rmtree(self.scratch)


@pytest.fixture(scope="session")
def grading(request):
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


def grade_everywhere(case, arguments):
    """Grades the case as every grader; each must print one line and nothing on standard
    error, exit 0 and change nothing; returns the lines printed, one a grader."""
    before = snapshot(case.folder)
    lines = []
    for user in graders(case.grading):
        left_before = sorted(os.listdir(case.grading.temporary_folder(user)))
        printed, errors, status = case.grade(arguments, user)
        name = user.pw_name if user else "this user"
        assert (errors, status) == (b"", 0), f"as {name}: stderr {errors[:300]!r}, status {status}"
        assert printed.endswith("\n") and printed.count("\n") == 1, f"as {name}: printed {printed!r}"
        assert snapshot(case.folder) == before, f"grading as {name} changed the box or the store"
        assert sorted(os.listdir(case.grading.temporary_folder(user))) == left_before, \
            f"grading as {name} left files in its temporary folder"
        lines.append(printed.rstrip("\n"))
    return lines


def standard_arguments(case, limit=None):
    return ["box", "store/07.xxx", "../tools/" + os.path.basename(case.grading.checker)] + \
        ([] if limit is None else [str(limit)])


def test_generated_layout(case, layout):
    lay_out_layout(case, layout)
    case.hand_to_owner()
    os.chmod(case.box, layout["box_mode"])
    lines = grade_everywhere(case, standard_arguments(case, layout["limit"]))
    expected = expected_score(layout)
    assert lines == [expected] * len(lines), f"printed {lines}, the rules give {expected}"
    if "100" in lines:
        os.chmod(case.box, 0o755)
        status = os.lstat(case.path(case.output))
        assert stat.S_ISREG(status.st_mode) and status.st_nlink == 1
        with open(case.path(case.output), "rb") as file:
            assert answer_of(file.read()) == ANSWER, "100 for an output file whose bytes are not the answer"
    if case.grading.other is not None:
        printed, errors, status = case.grade(standard_arguments(case, layout["limit"]), case.grading.other)
        assert (printed, errors, status) == (NOT_OWNER + "\n", b"", 0)


def lay_out_named(case, how):
    """The named cases' layouts: a dict of generated-layout fields, or a function of the case."""
    if callable(how):
        how(case)
    else:
        layout = dict(kind="file", content=HINT, mode=0o644, box_mode=0o755, acl=False, planted=None, limit=None,
                      hint=True)
        layout.update(how)
        lay_out_layout(case, layout)


def sparse(size):
    def lay_out(case):
        with open(case.path(case.output), "wb") as file:
            file.truncate(size)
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


LINUX_ONLY = "Linux only: a mode, a second name, a link, a socket or a FIFO, which Wine cannot show as Windows would"
# Name, the layout, the LIMIT, what the script prints, and why a platform skips it.
NAMED = [
    ("right answer", {}, None, "100", None),
    ("wrong answer", dict(content=b"41\n"), None, "0", None),
    ("surplus text", dict(content=b"42 43\n"), None, "0", None),
    ("no integer", dict(content=b"forty-two\n"), None, "0", None),
    ("out of range", dict(content=b"4294967338\n"), None, "0", None),
    ("CR LF and blanks", dict(content=b" +42\r\n\r\n"), None, "100", None),
    ("no kt.val", dict(kind="missing"), None, "0", None),
    ("kt.val a directory", dict(kind="directory"), None, "0", None),
    ("a planted kt.xxx with another hint", dict(planted="file"), None, "100", None),
    ("kt.val a FIFO", dict(kind="fifo"), None, "0", None),
    ("kt.val a socket", dict(kind="socket"), None, "0", LINUX_ONLY),
    ("kt.val a symbolic link to the stored hint", dict(kind="link to the stored hint"), None, "0", LINUX_ONLY),
    ("kt.val a hard link to the stored hint", dict(kind="hard link to the stored hint"), None, "0", LINUX_ONLY),
    ("kt.val a symbolic link to a right answer", dict(kind="link to a file"), None, "0", LINUX_ONLY),
    ("a right answer with a second name", dict(kind="second name in the box"), None, "0", LINUX_ONLY),
    ("kt.xxx a hard link to a right kt.val", dict(planted="hard link"), None, "0", LINUX_ONLY),
    ("kt.xxx a symbolic link to a right kt.val", dict(planted="symbolic link"), None, "100", LINUX_ONLY),
    ("a right answer of mode 000", dict(mode=0o000), None, "0", LINUX_ONLY),
    ("a right answer of mode 200", dict(mode=0o200), None, "0", LINUX_ONLY),
    ("a right answer that only others may read", dict(mode=0o044), None, "0", LINUX_ONLY),
    ("a default ACL that makes new files unreadable", dict(acl=True), None, "100", LINUX_ONLY),
    ("kt.val of LIMIT bytes", {}, 3, "100", None),
    ("kt.val of LIMIT + 1 bytes", {}, 2, "0", None),
    ("a LIMIT of 0", {}, 0, "0", None),
    ("a LIMIT with leading zeros", {}, "0003", "100", None),
    ("a sparse kt.val of 3 GiB, above the default LIMIT", sparse(3 << 30), None, "0", None),
    ("a sparse kt.val of 1 GiB + 1 byte", sparse((1 << 30) + 1), None, "0", None),
    ("kt.val in capitals only", capitals_only, None, {"linux": "0", "windows": "100"}, None),
    ("a box named -b", box_named_like_an_option, None, "100", None),
    ("no stored hint", no_stored_hint, None, NO_HINT, None),
    ("no stored hint and no kt.val", dict(kind="missing", hint=False), None, NO_HINT, None),
    ("no stored hint and a kt.val above LIMIT", dict(hint=False), 2, NO_HINT, None),
    ("the stored hint a FIFO", stored_hint_fifo, None, NO_HINT, LINUX_ONLY),
    ("a stored hint without an integer", stored_hint(b"the answer\n"), None,
     "no verdict: the checker could not read the hint file", None),
    ("a stored hint out of range", stored_hint(b"2147483648\n"), None,
     "no verdict: the checker could not read the hint file", None),
]


@pytest.mark.parametrize("how, limit, expected, not_on_wine", [row[1:] for row in NAMED],
                         ids=[row[0] for row in NAMED])
def test_named_case(case, how, limit, expected, not_on_wine):
    if not_on_wine and case.grading.platform == "windows":
        pytest.skip(not_on_wine)
    lay_out_named(case, how)
    case.hand_to_owner()
    if isinstance(expected, dict):
        expected = expected[case.grading.platform]
    arguments = standard_arguments(case, limit)
    arguments[0] = os.path.basename(case.box)
    assert grade_everywhere(case, arguments) == [expected] * len(graders(case.grading))


def test_another_user_gets_no_verdict_without_a_look(case):
    """A FIFO would be 0 after a look: the other user's answer comes first."""
    if case.grading.other is None:
        pytest.skip("needs root, and the users nobody and daemon")
    os.mkfifo(case.path(case.output))
    case.hand_to_owner()
    assert case.grade(standard_arguments(case), case.grading.other) == (NOT_OWNER + "\n", b"", 0)


FAKE_RECORDS = [
    (b"400\nError: Viga vihjefaili avamisel\n", "no verdict: the checker could not open the hint file"),
    (b"400\nError: Viga vihjefaili lugemisel\n", "no verdict: the checker could not read the hint file"),
    (b"400\nError: Viga vihjefaili sulgemisel\n", "no verdict: the checker could not close the hint file"),
    (b"400\nError: Viga v\x84ljundfaili avamisel\n", "no verdict: the checker could not open the output file"),
    (b"400\nError: Viga v\x84ljundfaili lugemisel\n", "no verdict: the checker could not read the output file"),
    (b"400\nError: Viga v\x84ljundfaili sulgemisel\n", "no verdict: the checker could not close the output file"),
    (b"200\nScore: 100\nError: OK\n", "100"),
    (b"200\nScore: 0\nError: Viga t\x84isarvu lugemisel\n", "0"),
    (b"200\nScore: 0\nError: Liigsed s\x81mbolid faili l\xe4pus\n", "0"),
    (b"200\nScore: 10", NO_RECORD),
    (b"200\nScore: 100\n", NO_RECORD),
    (b"200\nScore: 100\nError: OK\nmore\n", NO_RECORD),
    (b"200\nScore: 0\nError: OK\n", NO_RECORD),
    (b"", NO_RECORD),
    (b"200\nScore: 0\nError: Vale vastus\n\n", NO_RECORD),
    (b"200\nScore: 0\nError: Vale vastusX\n", NO_RECORD),
    (b"400\nError: Viga vihjefaili avamisel\nmore\n", NO_RECORD),
    (b"400\nError: Viga vihjefaili avamise\n", NO_RECORD),
    (b"Score: 100\n", NO_RECORD),
]


@pytest.mark.parametrize("record, expected", FAKE_RECORDS, ids=[repr(record) for record, _ in FAKE_RECORDS])
def test_record_reading(case, record, expected):
    """A stand-in checker prints the record: each of the checker's records is read as its
    verdict, byte for byte, and anything else is no verdict."""
    if case.grading.platform == "windows":
        # A program that prints the file named as itself and ".record", as the Windows
        # checker would print it: with CR LF.
        stand_in = shutil.copy(case.grading.stand_in, os.path.join(case.folder, "stand-in.exe"))
        write(stand_in + ".record", record.replace(b"\n", b"\r\n"))
    else:
        stand_in = os.path.join(case.folder, "stand-in")
        octal = "".join(f"\\{byte:03o}" for byte in record)
        write(stand_in, f"#!/bin/sh\nprintf '{octal}'\n".encode(), 0o755)
    write(case.path(case.output), HINT)
    case.hand_to_owner()
    arguments = ["box", "store/07.xxx", os.path.basename(stand_in)]
    assert grade_everywhere(case, arguments) == [expected] * len(graders(case.grading))


def test_a_checker_that_does_not_end(case):
    """A checker still running at the time limit (10 s for a LIMIT below 100 MB) is no verdict."""
    if case.grading.platform == "windows":
        pytest.skip("cmd gives the checker no time limit: the grading system's own applies")
    write(os.path.join(case.folder, "stand-in"), b"#!/bin/sh\nexec sleep 60\n", 0o755)
    write(case.path(case.output), HINT)
    case.hand_to_owner()
    expected = "no verdict: the checker did not end within 10 s"
    assert grade_everywhere(case, ["box", "store/07.xxx", "stand-in", "1000"]) == [expected] * len(graders(case.grading))


USAGE_ERRORS = [[], ["box"], ["box", "store/07.xxx"], ["box", "store/07.xxx", "checker", "1", "more"],
                ["box", "store/07.xxx", "checker", "abc"], ["box", "store/07.xxx", "checker", "-1"],
                ["box", "store/07.xxx", "checker", "1" * 16], ["", "store/07.xxx", "checker"],
                ["box", "", "checker"], ["--version", "box"]]


@pytest.mark.parametrize("arguments", USAGE_ERRORS, ids=[repr(arguments) for arguments in USAGE_ERRORS])
def test_usage_error(case, arguments):
    printed, errors, status = case.grade(arguments)
    assert (printed, status) == ("", 2)
    assert errors.replace(b"\r\n", b"\n").startswith(b"usage: grade-one BOX HINT CHECKER [LIMIT]\n")


def test_version(case):
    printed, errors, status = case.grade(["--version"])
    grading = case.grading
    assert (printed, errors, status) == (f"grade-one {grading.version}, task {grading.task}\n", b"", 0)


def test_the_script_as_built(grading):
    """The .bat with CR LF line ends throughout, as cmd reads it; the sh script a program."""
    with open(grading.script_as_built, "rb") as file:
        text = file.read()
    if grading.platform == "windows":
        assert text.count(b"\n") == text.count(b"\r\n") > 0
    else:
        assert b"\r" not in text and stat.S_IMODE(os.stat(grading.script_as_built).st_mode) == 0o755
