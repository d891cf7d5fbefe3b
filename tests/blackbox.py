#!/usr/bin/env python3
"""Runs the real checker binary on every case of cases.py, each in a fresh directory, and
compares every byte of its standard output, its standard error (always empty), its exit
status (always 0) and the answer files, which it must leave as they were. For a checker
built with another task code than "kt", every directory also holds kt.xxx and kt.val with a
wrong answer, which such a checker must never read.

Each case's environment holds only what the case sets (and, under Wine, what Wine needs),
so nothing exported by hand reaches the checker.

Sandbox cases run the checker as a grading sandbox would: under resource limits, as an
unprivileged user, with standard output closed or a regular file. They are made with Linux's
own process controls, so they run on Linux only: under Wine they would act on Wine itself."""

import argparse
import contextlib
import fcntl
import functools
import glob
import hashlib
import os
import pwd
import resource
import shutil
import signal
import socket
import stat
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from tally import Tally  # noqa: E402
from kit_records import windows_form  # noqa: E402
from cases import (DIRECTORY, EARLIER_RECORD, FIFO, MISSING, ROLE_EXTENSIONS, SOCKET, Filled, HardLink, Link,  # noqa: E402
                   Planted, table)

# How long the tables' Wine server outlives its last client: the runner stops it when it
# ends, and a runner killed from outside leaves it running no longer than this.
WINE_SERVER_SECONDS = 60
# A record takes milliseconds; a checker that waits on a file gets this long to show it.
CASE_SECONDS = {"linux": 20, "windows": 60}


# A tmpfs that most Linux machines mount, for the cases on tmpfs.
TMPFS = "/dev/shm"


def is_tmpfs(folder):
    """Whether `folder` is a mount point of tmpfs, by the kernel's own table of mounts."""
    with contextlib.suppress(OSError), open("/proc/self/mountinfo") as mounts:
        for line in mounts:
            fields = line.split()
            if fields[4] == folder and fields[fields.index("-") + 1] == "tmpfs":
                return True
    return False


# Where the grading system keeps a Planted case's hint, relative to the case's directory.
STORED_HINT = ("store", "07.xxx")


def write_through(directory, name, planted, env):
    """Writes a Planted hint from the store through the name `name`, as the grading system
    would with the planted tool."""
    os.mkdir(os.path.join(directory, STORED_HINT[0]))
    with open(os.path.join(directory, *STORED_HINT), "wb") as file:
        file.write(planted.hint)
    commands = {"cp": ["cp", "/".join(STORED_HINT), name],
                "sh": ["sh", "-c", f"cat {'/'.join(STORED_HINT)} >{name}"],
                "copy": ["wine", "cmd", "/c", f"copy /y {chr(92).join(STORED_HINT)} {name}"]}
    if planted.tool == "shutil":
        shutil.copy(os.path.join(directory, *STORED_HINT), os.path.join(directory, name))
    else:
        subprocess.run(commands[planted.tool], cwd=directory, env=env, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True, timeout=60)


def end_on_sigterm():
    """SIGTERM (a time-out, tests/run stopping a suite) ends the script as SIGINT does, by an
    exception: the scratch folders are removed and the Wine server is stopped on the way out."""
    signal.signal(signal.SIGTERM, lambda number, frame: sys.exit(128 + number))


def lay_out(directory, name, content, mode=0o644, output_name=None, env=None):
    path = os.path.join(directory, name)
    if isinstance(content, Planted):
        planted = os.path.join(directory, name.upper() if content.upper else name)
        if content.kind == "hard":
            os.link(os.path.join(directory, output_name), planted)
        else:
            os.symlink(output_name, planted)
        write_through(directory, name, content, env)
    elif content is DIRECTORY:
        os.mkdir(path)
        os.chmod(path, 0o755)
    elif content is FIFO:
        os.mkfifo(path, 0o644)
    elif content is SOCKET:
        with socket.socket(socket.AF_UNIX) as listener:
            listener.bind(path)
    elif isinstance(content, Link):
        os.symlink(content.target, path)
    elif isinstance(content, HardLink):
        os.link(os.path.join(directory, content.name), path)
    elif content is not MISSING:
        with open(path, "wb") as file:
            for piece in content.pieces() if isinstance(content, Filled) else [content]:
                file.write(piece)
        os.chmod(path, mode)


def file_sha256(path):
    """A file's SHA-256, read piece by piece: the files compared can be hundreds of MB."""
    digest = hashlib.sha256()
    with open(path, "rb") as file:
        for piece in iter(lambda: file.read(1 << 20), b""):
            digest.update(piece)
    return digest.hexdigest()


def unchanged(directory, name, content):
    """Whether the file is as laid out: a Filled file by its size and SHA-256, a link by its
    target, a hard link by still being its side file."""
    path = os.path.join(directory, name)
    if isinstance(content, Planted):
        path = os.path.join(directory, name.upper() if content.upper else name)
    try:
        mode = os.lstat(path).st_mode
    except FileNotFoundError:
        return content is MISSING
    if isinstance(content, Planted):
        linked = stat.S_ISREG(mode) if content.kind == "hard" else stat.S_ISLNK(mode)
        with open(path, "rb") as file:
            return linked and file.read() == content.hint
    if isinstance(content, Link):
        return stat.S_ISLNK(mode) and os.readlink(path) == content.target
    kinds = {DIRECTORY: stat.S_ISDIR, FIFO: stat.S_ISFIFO, SOCKET: stat.S_ISSOCK}
    if content in kinds:
        return kinds[content](mode)
    if not stat.S_ISREG(mode):
        return False
    if isinstance(content, HardLink):
        return os.path.samefile(path, os.path.join(directory, content.name))
    if isinstance(content, Filled):
        return os.path.getsize(path) == content.size and file_sha256(path) == content.sha256()
    with open(path, "rb") as file:
        return file.read() == content


def remove_server_directory(prefix):
    """Wine leaves its server's socket folder behind in /tmp, named for the
    prefix's device and inode: under wine-XXXXXX/ as Debian builds Wine, .wine-UID/ upstream.
    Only this prefix's folder is removed, and its parent when nothing else is left in it."""
    status = os.stat(prefix)
    name = f"server-{status.st_dev:x}-{status.st_ino:x}"
    temporary = "/tmp"
    for folder in glob.glob(os.path.join(temporary, "wine-*", name)) + glob.glob(
            os.path.join(temporary, f".wine-{os.getuid()}", name)):
        shutil.rmtree(folder)
        with contextlib.suppress(OSError):
            os.rmdir(os.path.dirname(folder))


@contextlib.contextmanager
def wine_server(prefix):
    """Yields the environment for Wine programs in the prefix, with one Wine server for the
    whole run: a cold start for each program costs seconds. The environment holds all that
    Wine needs, and the prefix named here wins over a user's own WINEPREFIX. The server is
    stopped and its socket folder removed when the run ends, however it ends. The first run
    in a new prefix sets it up and may talk on standard error; a server already running in
    the prefix (a run by hand moments ago) serves as well."""
    # Wine maps Unix paths to Windows names through the locale: under the C locale a prefix
    # or a folder whose path holds a non-ASCII byte cannot be used, so Wine gets UTF-8.
    env = {"PATH": os.environ.get("PATH", os.defpath), "HOME": os.environ.get("HOME", "/"), "LC_ALL": "C.UTF-8",
           "WINEPREFIX": os.path.abspath(prefix), "WINEDEBUG": "-all", "WINEDLLOVERRIDES": "mscoree,mshtml="}
    # No TMPDIR reaches Wine: Wine 10 aborts in wineboot ("free(): invalid pointer") when one
    # is set, even TMPDIR=/tmp, so its server's folder is always under /tmp.
    try:
        os.makedirs(env["WINEPREFIX"], exist_ok=True)
        subprocess.run(["wineserver", f"-p{WINE_SERVER_SECONDS}"], env=env, stderr=subprocess.DEVNULL, check=False)
        # Its message goes to a file, not a pipe: the programs that wineboot starts keep their
        # standard error open as long as the server runs.
        with tempfile.TemporaryFile() as message:
            booted = subprocess.run(["wineboot", "--init"], env=env, stdin=subprocess.DEVNULL,
                                    stdout=subprocess.DEVNULL, stderr=message)
            if booted.returncode != 0:
                message.seek(0)
                sys.exit(f"wineboot --init failed in the prefix {env['WINEPREFIX']} with status "
                         f"{booted.returncode}: " + message.read().decode("utf-8", "replace").strip())
        yield env
    finally:
        subprocess.run(["wineserver", "-k"], env=env, stderr=subprocess.DEVNULL, check=False)
        subprocess.run(["wineserver", "-w"], env=env, stderr=subprocess.DEVNULL, check=False)
        remove_server_directory(env["WINEPREFIX"])


def is_sandbox(case):
    return (bool(case["limits"]) or case["unreadable"] is not None
            or case["stdout"] in ("file", "log", "closed", "packets") or case["stdin"] == "closed")


# Mounts FUSE's control files and one FUSE connection, whose daemon never answers (nothing
# looks inside its mount), in the case's directory, then runs the checker. The control files
# show every connection of the machine; this one's folder is named by its device's minor
# number. The checker holds the connection's descriptor as its daemon would: closing it aborts
# the connection, whose files then read 4294967295. A mount namespace of the checker's own
# keeps all from the runner.
FUSE_CONTROL = ["unshare", "--mount", "--propagation", "private", "sh", "-c",
                "mount -t fusectl none fusectl && exec 3<>/dev/fuse"
                " && mount -i -t fuse -o fd=3,rootmode=40000,user_id=0,group_id=0 none fuse"
                " && device=$(awk -v point=\"$(pwd -P)/fuse\" '$5 == point {print $3}' /proc/self/mountinfo)"
                " && [ -d \"fusectl/${device#*:}\" ] && ln -s \"fusectl/${device#*:}\" connection"
                " && exec \"$@\"", "sh"]


@functools.cache
def fuse_control_unavailable():
    """Why FUSE's control files cannot be mounted here, or None when they can."""
    if os.geteuid() != 0:
        return "mounting FUSE's control files needs root"
    with tempfile.TemporaryDirectory() as directory:
        os.mkdir(os.path.join(directory, "fusectl"))
        os.mkdir(os.path.join(directory, "fuse"))
        try:
            tried = subprocess.run(FUSE_CONTROL + ["test", "-f", "connection/max_background"], cwd=directory,
                                   stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
        except subprocess.TimeoutExpired:
            return "FUSE's control files did not mount within 60 s"
    if tried.returncode != 0:
        said = tried.stderr.decode("utf-8", "replace").strip()
        return f"FUSE's control files cannot be mounted here (status {tried.returncode}: {said or 'no message'})"
    return None


def write(path, content, mode=0o644):
    """Writes a file of the tests' own, CONTENT with MODE."""
    with open(path, "wb") as file:
        file.write(content)
    os.chmod(path, mode)


# The kinds of output file that every front end refuses, as the checker refuses them: OTHER
# is the reference answer's file in the same folder.
REFUSED_OUTPUT_KINDS = ["missing", "a link to the answer", "a link to a right answer", "a second name of the answer",
                        "a FIFO", "a folder"]


def lay_out_refused_output(folder, name, other, kind):
    """Makes NAME in FOLDER an output file of KIND (one of REFUSED_OUTPUT_KINDS)."""
    output = os.path.join(folder, name)
    if kind == "a link to the answer":
        os.symlink(other, output)
    elif kind == "a link to a right answer":
        write(os.path.join(folder, "right"), b"42\n")
        os.symlink("right", output)
    elif kind == "a second name of the answer":
        os.link(os.path.join(folder, other), output)
    elif kind == "a FIFO":
        os.mkfifo(output)
    elif kind == "a folder":
        os.mkdir(output)


def lay_out_bad_answer(path, kind):
    """Makes PATH a reference answer that cannot be read as one, of KIND: "missing", "FIFO",
    "folder", "without an integer", "out of range" or "mode 000"."""
    if kind == "FIFO":
        os.mkfifo(path)
    elif kind == "folder":
        os.mkdir(path)
    elif kind == "without an integer":
        write(path, b"the answer\n")
    elif kind == "out of range":
        write(path, b"2147483648\n")
    elif kind == "mode 000":
        write(path, b"42\n", 0o000)


def unprivileged_user():
    """The user a root runner drops to for an unreadable file; None when not root, since then
    the runner's own user cannot read a file of mode 000 either, and None when there is no
    such user."""
    if os.geteuid() != 0:
        return None
    try:
        return pwd.getpwnam("nobody")
    except KeyError:
        return None


def reachable_temporary_folder(user):
    """A temporary folder that `user` can pass through, for what that user must reach: TMPDIR
    when it can (a TMPDIR of mode 0700, as libpam-tmpdir makes it, it cannot), else the
    system's shared /var/tmp or /tmp. TMPDIR itself when there is no other user."""
    for folder in (tempfile.gettempdir(), "/var/tmp", "/tmp"):
        if user is None or subprocess.run(["test", "-x", folder], user=user.pw_uid, group=user.pw_gid,
                                          extra_groups=[]).returncode == 0:
            return folder
    return tempfile.gettempdir()


def child_setup(case):
    """What the child does between fork and exec: the case's limits and closed descriptors."""
    def setup():
        for name, value in case["limits"].items():
            resource.setrlimit(getattr(resource, "RLIMIT_" + name), (value, value))
        if case["stdin"] == "closed":
            os.close(0)
        if case["stdout"] == "closed":
            os.close(1)
    return setup


@contextlib.contextmanager
def standard_input(case):
    """/dev/null, or a pipe that the runner holds open and empty until the checker has ended;
    for standard input closed, /dev/null too, which the child closes before the checker runs."""
    if case["stdin"] != "pipe":
        yield subprocess.DEVNULL
        return
    reading_end, writing_end = os.pipe()
    try:
        yield reading_end
    finally:
        os.close(reading_end)
        os.close(writing_end)


def run_checker(command, directory, env, case, user, stdin, seconds):
    """Runs one case with standard output captured, or sent where the case says: a pipe whose
    reading end is already closed, /dev/full, a regular file, a socket that keeps each write
    apart, or nowhere (descriptor 1 closed). Returns the completed process and, for a regular
    file, what the file holds afterwards, or for the socket, the list of writes."""
    run = dict(cwd=directory, env=env, stdin=stdin, stderr=subprocess.PIPE, timeout=seconds,
               preexec_fn=child_setup(case))
    if case["unreadable"] is not None and user is not None:
        run.update(user=user.pw_uid, group=user.pw_gid, extra_groups=[])
    target = case["stdout"]
    if target in ("pipe", "closed"):
        stdout = subprocess.PIPE if target == "pipe" else None
        return subprocess.run(command, stdout=stdout, **run), None
    if target in ("file", "log"):
        with tempfile.TemporaryFile() as file:
            if target == "log":
                file.write(EARLIER_RECORD)
                file.flush()
                fcntl.fcntl(file.fileno(), fcntl.F_SETFL, os.O_APPEND)
            completed = subprocess.run(command, stdout=file, **run)
            file.seek(0)
            return completed, file.read()
    if target == "packets":
        # Each write on a SOCK_SEQPACKET socket arrives as a message of its own: the messages
        # are the checker's writes to standard output, one by one.
        reading, writing = socket.socketpair(socket.AF_UNIX, socket.SOCK_SEQPACKET)
        with reading, writing:
            completed = subprocess.run(command, stdout=writing.fileno(), **run)
            writing.close()
            messages = []
            while message := reading.recv(1 << 16):
                messages.append(message)
            return completed, messages
    if target == "closed-pipe":
        reading_end, writing_end = os.pipe()
        os.close(reading_end)
    else:
        writing_end = os.open("/dev/full", os.O_WRONLY)
    try:
        return subprocess.run(command, stdout=writing_end, **run), None
    finally:
        os.close(writing_end)


def expected_record(case, platform, refuse_openat2):
    expect = case["windows"] if platform == "windows" and case["windows"] else case["expect"]
    if refuse_openat2 and case["fallback"]:
        expect = case["fallback"]
    return windows_form(expect) if platform == "windows" else expect


def run_case(options, case, command, env, user):
    """Lays the case out, runs it and returns what is wrong with the outcome."""
    names = {role: f"{options.task}.{extension}" for role, extension in ROLE_EXTENSIONS.items()}
    run_env = dict(env)
    if case["fault"]:
        role, fault = case["fault"]
        run_env["CHECKER_FAULT_FILE"] = names[role]
        run_env["CHECKER_FAULT"] = fault
    seconds = CASE_SECONDS[options.platform]
    if case["fuse_control"]:
        command = FUSE_CONTROL + command
        case = dict(case, side={"fusectl": DIRECTORY, "fuse": DIRECTORY} | case["side"])
    where = TMPFS if case["tmpfs"] else reachable_temporary_folder(user) if case["unreadable"] else None
    with tempfile.TemporaryDirectory(dir=where) as directory:
        os.chmod(directory, 0o755)
        if options.task != "kt":
            lay_out(directory, "kt.xxx", b"1\n")
            lay_out(directory, "kt.val", b"2\n")
        side = {name.format(TASK=options.task.upper()): content for name, content in case["side"].items()}
        for name, content in side.items():
            lay_out(directory, name, content)
        output_first = getattr(case["output"], "first", False) or isinstance(case["hint"], Planted)
        for role in ("output", "hint") if output_first else ("hint", "output"):
            lay_out(directory, names[role], case[role], 0o000 if case["unreadable"] == role else 0o644,
                    output_name=names["output"], env=env)
        try:
            with standard_input(case) as stdin:
                completed, written = run_checker(command + case["args"], directory, run_env, case, user, stdin,
                                                 seconds)
        except subprocess.TimeoutExpired:
            return [f"no record within {seconds} s: the checker waits"]
        if case["unreadable"] is not None:
            os.chmod(os.path.join(directory, names[case["unreadable"]]), 0o644)
        files = {names[role]: case[role] for role in ("hint", "output")} | side
        if isinstance(case["hint"], Planted):
            files[names["output"]] = case["hint"].hint
        changed = [name for name, content in files.items() if not unchanged(directory, name, content)]

    expect = expected_record(case, options.platform, options.refuse_openat2)
    if "FSIZE" in case["limits"]:
        expect = expect[:case["limits"]["FSIZE"]]
    problems = []
    if case["stdout"] == "pipe" and completed.stdout != expect:
        problems.append(f"stdout {completed.stdout!r}, expected {expect!r}")
    if case["stdout"] == "packets" and written != [expect]:
        problems.append(f"standard output got the writes {written!r}, expected the one write {expect!r}")
    if case["stdout"] == "file" and written != expect:
        problems.append(f"standard output's file holds {written!r}, expected {expect!r}")
    if case["stdout"] == "log" and written != EARLIER_RECORD + expect:
        problems.append(f"standard output's log holds {written!r}, expected {EARLIER_RECORD + expect!r}")
    if completed.stderr != b"":
        problems.append(f"stderr {completed.stderr[:500]!r}")
    if completed.returncode != 0:
        problems.append(f"exit status {completed.returncode}")
    if changed:
        problems.append(f"changed {', '.join(changed)}")
    return problems


def skip_reason(options, case, user):
    if case["fault"] and not options.faults:
        return "not the fault-injecting build"
    if is_sandbox(case) and options.platform != "linux":
        return "a sandbox case: made with Linux's process controls"
    if case["not_on_wine"] and options.platform == "windows":
        return case["not_on_wine"]
    if case["only_on_wine"] and options.platform != "windows":
        return case["only_on_wine"]
    if case["unreadable"] is not None and os.geteuid() == 0 and user is None:
        return "run as root, and there is no user 'nobody' for whom a file of mode 000 is unreadable"
    if case["tmpfs"] and not is_tmpfs(TMPFS):
        return f"{TMPFS} is not a tmpfs here"
    if case["fuse_control"] and fuse_control_unavailable():
        return fuse_control_unavailable()
    if options.sanitized and "AS" in case["limits"]:
        return "the sanitizers reserve more address space than the limit"
    if options.sanitized and "NOFILE" in case["limits"]:
        return "the dynamic loader of a sanitized build needs descriptors before the checker runs"
    return None


def run_table(options, command, env):
    user = unprivileged_user()
    tally = Tally()
    for case in table(options.block_size):
        reason = skip_reason(options, case, user)
        if reason:
            # Fault cases are only for the fault build: nothing to report elsewhere.
            if not case["fault"] or options.faults:
                tally.skip(case["name"], reason)
            continue
        tally.result(case["name"], run_case(options, case, command, env, user))
    return tally.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--checker", required=True)
    parser.add_argument("--platform", choices=["linux", "windows"], required=True)
    parser.add_argument("--faults", action="store_true", help="the checker is the fault-injecting build: run the fault cases too")
    parser.add_argument("--sanitized", action="store_true", help="the checker is built with the sanitizers, and so linked dynamically")
    parser.add_argument("--task", default="kt", help="the task code the checker was built with")
    parser.add_argument("--block-size", type=int, required=True, help="the checker's read block, in bytes")
    parser.add_argument("--wineprefix", help="the Wine prefix for a Windows checker (made on first use)")
    parser.add_argument("--refuse-openat2", choices=["ENOSYS", "EPERM"],
                        help="run the checker with openat2 failing so (Linux): cases expect their fallback record")
    parser.add_argument("--launcher", help="tests/refuse_openat2.cpp's program, for --refuse-openat2")
    options = parser.parse_args()
    if bool(options.refuse_openat2) != bool(options.launcher) or (options.launcher and options.platform != "linux"):
        parser.error("--refuse-openat2 and --launcher go together, on Linux")
    end_on_sigterm()

    with tempfile.TemporaryDirectory(dir=reachable_temporary_folder(unprivileged_user())) as bin_directory:
        # A copy that an unprivileged user can run: the build tree may lie under /root.
        os.chmod(bin_directory, 0o755)
        checker = os.path.join(bin_directory, os.path.basename(options.checker))
        shutil.copy2(options.checker, checker)
        os.chmod(checker, 0o755)
        if options.launcher:
            launcher = os.path.join(bin_directory, os.path.basename(options.launcher))
            shutil.copy2(options.launcher, launcher)
            os.chmod(launcher, 0o755)
            return run_table(options, [launcher, options.refuse_openat2, checker], {})
        if options.platform == "linux":
            return run_table(options, [checker], {})
        prefix = options.wineprefix or os.path.join(os.path.dirname(os.path.abspath(options.checker)), "wineprefix")
        with wine_server(prefix) as env:
            return run_table(options, ["wine", checker], env)


if __name__ == "__main__":
    sys.exit(main())
