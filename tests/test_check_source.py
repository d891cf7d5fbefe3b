"""check.cpp, the judgement as one source, as built in each protocol (testlib's, ejudge's with
EJUDGE, CMS's with CMS), each build run in a fresh folder with real files.

What each kit directory must give is derived from the kit's own record (examples/NAME.record):
a 200 with score 100 is testlib's ok, a wrong value its wrong answer, any other judged 0 and an
output file that cannot be opened its presentation error ("wrong output format"), any other 400
its failure; the message is the record's, in UTF-8. The kit's list (examples/kit.tsv) gives the
same exits in its testlib and ejudge columns, held here to the builds. The CMS build is held to
checker-cms byte for byte."""

import os
import shutil
import signal
import subprocess
import sys
import tempfile

import pytest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from blackbox import (REFUSED_OUTPUT_KINDS, lay_out_bad_answer, lay_out_refused_output,  # noqa: E402
                      reachable_temporary_folder, unprivileged_user, wine_server, write)
from kit_records import (EXAMPLES, KIT, NO_INTEGER, OK, OUTPUT_OPEN, SURPLUS, WRONG, kit_record,  # noqa: E402
                         utf8_message)

SECONDS = 60
DIRECTORIES = [row for row in KIT if row[1] != "-"]
# testlib's verdicts: the prefix on standard error, the -appes outcome, and the exit status
# in testlib's protocol and in ejudge's.
VERDICTS = {
    "ok": ("accepted", 0, 0),
    "wrong answer": ("wrong-answer", 1, 5),
    "wrong output format": ("presentation-error", 2, 4),
    "FAIL": ("fail", 3, 6),
}
USAGE = "usage: check [--testset NAME] [--group NAME] INPUT OUTPUT ANSWER [RESULT [-appes]]"
RESULT_UNWRITTEN = "could not write the result file"
SEE_FILE = "See file to check exit message"


def verdict_of(record):
    if record.startswith(b"200\nScore: 100\n"):
        return "ok"
    if record == WRONG:
        return "wrong answer"
    if record.startswith(b"200\n") or record == OUTPUT_OPEN:
        return "wrong output format"
    return "FAIL"


def builds_of(config, mode):
    """The builds given as --source-build MODE=PATH for the mode (testlib, ejudge, cms)."""
    found = [given.split("=", 1) for given in config.getoption("--source-build")]
    return [path for given_mode, path in found if given_mode == mode]


def pytest_generate_tests(metafunc):
    for mode in ("testlib", "ejudge", "cms"):
        argument = f"{mode}_build"
        if argument in metafunc.fixturenames:
            paths = builds_of(metafunc.config, mode)
            ids = [os.path.basename(path) for path in paths]
            if not paths:
                # CMS judges on Linux only, so a Windows tree builds no CMS build.
                paths, ids = [pytest.param(None, marks=pytest.mark.skip(reason=f"this tree has no {mode} build"))], [mode]
            metafunc.parametrize(argument, paths, ids=ids)
    if "protocol_build" in metafunc.fixturenames:
        paths = [(mode, path) for mode in ("testlib", "ejudge") for path in builds_of(metafunc.config, mode)]
        metafunc.parametrize("protocol_build", paths, ids=[os.path.basename(path) for _, path in paths])


@pytest.fixture(scope="session")
def platform(request):
    """Runs a build: directly on Linux, under one Wine server for the session on Windows."""
    config = request.config
    if config.getoption("--platform") == "linux":
        yield {"wine": None, "line_end": b"\n"}
        return
    with wine_server(config.getoption("--wineprefix")) as env:
        yield {"wine": env, "line_end": b"\r\n"}


@pytest.fixture(scope="session")
def tools(request):
    """The programs as built, copied where the unprivileged user may run them too."""
    with tempfile.TemporaryDirectory(dir=reachable_temporary_folder(unprivileged_user())) as folder:
        os.chmod(folder, 0o755)
        copies = {}
        for given in request.config.getoption("--source-build"):
            path = given.split("=", 1)[1]
            copies[path] = shutil.copy2(path, folder)
        yield copies


@pytest.fixture
def folder():
    with tempfile.TemporaryDirectory(dir=reachable_temporary_folder(unprivileged_user())) as made:
        os.chmod(made, 0o755)
        yield made


def run(platform, tools, build, arguments, folder, user=None, launcher=None):
    """Runs the build in the folder; returns its standard output, standard error and status."""
    program = tools.get(build, build)
    if platform["wine"] is not None:
        command, env = ["wine", program] + arguments, platform["wine"]
    else:
        command, env = [program] + arguments, {"PATH": "/usr/bin:/bin"}
    if launcher:
        command = launcher + command
    run_as = dict(user=user.pw_uid, group=user.pw_gid, extra_groups=[]) if user else {}
    completed = subprocess.run(command, cwd=folder, stdin=subprocess.DEVNULL, capture_output=True,
                               timeout=SECONDS, env=env, **run_as)
    return completed.stdout, completed.stderr, completed.returncode


def expected(platform, mode, verdict, message, result=False):
    """Standard output, standard error and exit status for the verdict and its message."""
    end = platform["line_end"]
    _, testlib_exit, ejudge_exit = VERDICTS[verdict]
    errors = f"{verdict} {message}".encode() + end
    if result and mode == "testlib":
        errors += SEE_FILE.encode() + end
    return message.encode() + end, errors, testlib_exit if mode == "testlib" else ejudge_exit


def appes_document(platform, verdict, message):
    outcome = VERDICTS[verdict][0]
    return (f'<?xml version="1.0" encoding="utf-8"?><result outcome = "{outcome}">{message}</result>'.encode()
            + platform["line_end"])


def lay_out_kit(folder, name):
    """The kit directory's kt.xxx and kt.val, as they are, and the input as a FIFO that nobody
    writes, so that opening it would hang."""
    for extension in ("xxx", "val"):
        source = os.path.join(EXAMPLES, name, "kt." + extension)
        if os.path.exists(source):
            shutil.copyfile(source, os.path.join(folder, "kt." + extension))
    if hasattr(os, "mkfifo"):
        os.mkfifo(os.path.join(folder, "kt.sis"))


@pytest.mark.parametrize("row", DIRECTORIES, ids=[row[0] for row in DIRECTORIES])
def test_kit_through_each_protocol(platform, tools, protocol_build, folder, row):
    """Every kit directory: plain, with RESULT, with -appes; the exits are the kit list's."""
    mode, build = protocol_build
    name, listed = row[0], {"testlib": row[6], "ejudge": row[7]}[mode]
    record = kit_record(name)
    verdict, message = verdict_of(record), utf8_message(record)
    lay_out_kit(folder, name)
    files = ["kt.sis", "kt.val", "kt.xxx"]
    wanted = expected(platform, mode, verdict, message)
    assert str(wanted[2]) == listed
    assert run(platform, tools, build, files, folder) == wanted
    assert run(platform, tools, build, files + ["result"], folder) == expected(platform, mode, verdict, message, True)
    result = os.path.join(folder, "result")
    if mode == "testlib":
        with open(result, "rb") as file:
            assert file.read() == message.encode()
        os.remove(result)
    assert run(platform, tools, build, files + ["result", "-appes"], folder) == \
        expected(platform, mode, verdict, message, True)
    if mode == "testlib":
        with open(result, "rb") as file:
            assert file.read() == appes_document(platform, verdict, message)
    else:
        assert not os.path.exists(result)


@pytest.mark.parametrize("row", [row for row in KIT if row[1] == "-" and row[6] != "-"],
                         ids=[row[0] for row in KIT if row[1] == "-" and row[6] != "-"])
def test_fault_records_in_the_one_file(platform, request, folder, row):
    """The three records that come of a machine's fault, made by wrapping fclose, fread and
    ferror around check.cpp's one object."""
    faults = request.config.getoption("--source-faults")
    if faults is None:
        pytest.skip("the fault build of check.cpp is made on Linux only")
    name = row[0]
    record = kit_record(name)
    fault = {"hint-close-fault": ("kt.xxx", "close"), "output-read-fault": ("kt.val", "read"),
             "output-close-fault": ("kt.val", "close")}[name]
    write(os.path.join(folder, "kt.xxx"), b"42\n")
    write(os.path.join(folder, "kt.val"), b"41\n")
    env = {"CHECKER_FAULT_FILE": fault[0], "CHECKER_FAULT": fault[1]}
    completed = subprocess.run([faults, "in", "kt.val", "kt.xxx"], cwd=folder, env=env, capture_output=True,
                               stdin=subprocess.DEVNULL, timeout=SECONDS)
    message = utf8_message(record)
    assert (completed.stdout, completed.stderr, completed.returncode) == \
        expected(platform, "testlib", verdict_of(record), message)
    assert str(completed.returncode) == row[6]
    # Without a fault the same build judges.
    completed = subprocess.run([faults, "in", "kt.val", "kt.xxx"], cwd=folder, env={}, capture_output=True,
                               stdin=subprocess.DEVNULL, timeout=SECONDS)
    assert completed.returncode == 1


def test_messages_need_no_escaping():
    """testlib escapes & < > " and turns bytes 0-31 into '.' in its XML; no message needs it."""
    for name, *_ in KIT:
        record = kit_record(name)
        if b"Error: " not in record or not record.startswith((b"200\n", b"400\n")):
            continue
        message = utf8_message(record)
        assert not set(message) & set('&<>"'), name
        assert all(ord(character) > 31 for character in message), name
    assert not set(USAGE + RESULT_UNWRITTEN) & set('&<>"')


# The argument lists' edges: the arguments, and what testlib's protocol and ejudge's give:
# "usage" a failure of usage, "plain" the files judged, "result" and "appes" judged with
# RESULT written, "unwritable" testlib's failure for a RESULT that cannot be written.
ARGUMENTS = [
    ([], "usage", "usage"),
    (["in"], "usage", "usage"),
    (["in", "kt.val"], "usage", "usage"),
    (["in", "kt.val", "kt.xxx"], "plain", "plain"),
    (["--testset", "tests", "in", "kt.val", "kt.xxx"], "plain", "plain"),
    (["in", "--group", "g1", "kt.val", "kt.xxx"], "plain", "plain"),
    (["in", "kt.val", "kt.xxx", "--testset", "tests", "--group", ""], "plain", "plain"),
    (["--group", "", "in", "kt.val", "kt.xxx"], "plain", "plain"),
    (["in", "kt.val", "kt.xxx", "--testset"], "usage", "usage"),
    (["in", "kt.val", "kt.xxx", "--group"], "usage", "usage"),
    (["--testset", "", "in", "kt.val", "kt.xxx"], "usage", "usage"),
    (["--testset", "in", "kt.val", "kt.xxx"], "usage", "usage"),
    (["in", "kt.val", "kt.xxx", "result"], "result", "plain"),
    (["in", "kt.val", "kt.xxx", "result", "-appes"], "appes", "plain"),
    (["in", "kt.val", "kt.xxx", "result", "-APPES"], "appes", "plain"),
    (["in", "--testset", "t", "kt.val", "kt.xxx", "result", "--group", "g", "-appes"], "appes", "plain"),
    (["in", "kt.val", "kt.xxx", "result", "-Appes"], "usage", "plain"),
    (["in", "kt.val", "kt.xxx", "result", "appes"], "usage", "plain"),
    (["in", "kt.val", "kt.xxx", "result", "-appes", "sixth"], "usage", "usage"),
    (["in", "kt.val", "kt.xxx", "no-such-folder/result"], "unwritable", "plain"),
    (["in", "kt.val", "kt.xxx", "no-such-folder/result", "-appes"], "unwritable", "plain"),
]


@pytest.mark.parametrize("arguments, testlib, ejudge", ARGUMENTS, ids=[" ".join(row[0]) or "none" for row in ARGUMENTS])
def test_arguments(platform, tools, protocol_build, folder, arguments, testlib, ejudge):
    mode, build = protocol_build
    wanted = testlib if mode == "testlib" else ejudge
    write(os.path.join(folder, "kt.xxx"), b"42\n")
    write(os.path.join(folder, "kt.val"), b"42\n")
    given = run(platform, tools, build, arguments, folder)
    if wanted == "usage":
        assert given == expected(platform, mode, "FAIL", USAGE)
    elif wanted == "unwritable":
        assert given == expected(platform, mode, "FAIL", RESULT_UNWRITTEN)
    else:
        assert given == expected(platform, mode, "ok", "OK", result=wanted != "plain")
    result = os.path.join(folder, "result")
    if wanted in ("result", "appes"):
        with open(result, "rb") as file:
            assert file.read() == (b"OK" if wanted == "result" else appes_document(platform, "ok", "OK"))
        os.remove(result)
    assert sorted(os.listdir(folder)) == ["kt.val", "kt.xxx"]


@pytest.mark.parametrize("kind", REFUSED_OUTPUT_KINDS)
def test_a_refused_output_is_a_presentation_error(platform, tools, protocol_build, folder, kind):
    mode, build = protocol_build
    if platform["wine"] is not None and kind not in ("missing", "a folder", "a second name of the answer"):
        pytest.skip("Wine shows a Unix link as its target, and the Windows rule's other kinds are file_rule's")
    write(os.path.join(folder, "kt.xxx"), b"42\n")
    lay_out_refused_output(folder, "kt.val", "kt.xxx", kind)
    assert run(platform, tools, build, ["in", "kt.val", "kt.xxx"], folder) == \
        expected(platform, mode, "wrong output format", utf8_message(OUTPUT_OPEN))


# Answer files that cannot be read, with the record whose message each gives.
BAD_ANSWERS = [("missing", "no-hint"), ("folder", "no-hint"), ("without an integer", "hint-without-integer"),
               ("out of range", "hint-without-integer"), ("mode 000", "no-hint")]


@pytest.mark.parametrize("kind, record_name", BAD_ANSWERS, ids=[row[0] for row in BAD_ANSWERS])
def test_an_answer_file_that_cannot_be_read(platform, tools, protocol_build, folder, kind, record_name):
    mode, build = protocol_build
    user = None
    if kind == "mode 000":
        if platform["wine"] is not None:
            pytest.skip("Wine reads a file of mode 000 as its owner does not")
        user = unprivileged_user()
        if user is None and os.geteuid() == 0:
            pytest.skip("needs the user nobody, to whom mode 000 means something")
    lay_out_bad_answer(os.path.join(folder, "kt.xxx"), kind)
    write(os.path.join(folder, "kt.val"), b"42\n")
    assert run(platform, tools, build, ["in", "kt.val", "kt.xxx"], folder, user=user) == \
        expected(platform, mode, "FAIL", utf8_message(kit_record(record_name)))


def test_an_unreadable_output_as_the_unprivileged_user(platform, tools, protocol_build, folder):
    mode, build = protocol_build
    user = unprivileged_user()
    if platform["wine"] is not None:
        pytest.skip("Wine reads a file of mode 000 as its owner does not")
    if user is None and os.geteuid() == 0:
        pytest.skip("needs the user nobody, to whom mode 000 means something")
    write(os.path.join(folder, "kt.xxx"), b"42\n")
    write(os.path.join(folder, "kt.val"), b"42\n", 0o000)
    assert run(platform, tools, build, ["in", "kt.val", "kt.xxx"], folder, user=user) == \
        expected(platform, mode, "wrong output format", utf8_message(OUTPUT_OPEN))


# Outputs that reach every judged message, and Windows' text mode: CR LF and Ctrl-Z.
JUDGED = [
    (b"42\n", OK), (b"41\n", WRONG), (b"forty-two\n", NO_INTEGER), (b"42 43\n", SURPLUS),
    (b" +042\r\n\r\n", OK), (b"-0042", WRONG), (b"", NO_INTEGER), (b"4294967338\n", NO_INTEGER),
    (b"\xef\xbb\xbf42\n", NO_INTEGER), (b"42\x00", SURPLUS),
]


@pytest.mark.parametrize("output, record", JUDGED, ids=[repr(row[0]) for row in JUDGED])
def test_judged_outputs(platform, tools, protocol_build, folder, output, record):
    mode, build = protocol_build
    write(os.path.join(folder, "kt.xxx"), b"42\n")
    write(os.path.join(folder, "kt.val"), output)
    assert run(platform, tools, build, ["in", "kt.val", "kt.xxx"], folder) == \
        expected(platform, mode, verdict_of(record), utf8_message(record))


def test_ctrl_z_ends_the_output_on_windows(platform, tools, protocol_build, folder):
    mode, build = protocol_build
    if platform["wine"] is None:
        pytest.skip("text mode's Ctrl-Z is Windows' own")
    write(os.path.join(folder, "kt.xxx"), b"42\r\n")
    write(os.path.join(folder, "kt.val"), b"42\r\n\x1atrailing")
    assert run(platform, tools, build, ["in", "kt.val", "kt.xxx"], folder) == \
        expected(platform, mode, "ok", "OK")


def test_no_system_call_that_a_sandbox_may_kill(platform, tools, request, testlib_build, folder):
    """Under a filter that kills at openat2, fstatfs or statfs, check.cpp judges every kit
    directory; the checker itself, which makes those calls, is killed under it."""
    if platform["wine"] is not None:
        pytest.skip("the seccomp filter is Linux's")
    launcher = [request.config.getoption("--kill-launcher"), "KILL"]
    for name, *_ in DIRECTORIES:
        with tempfile.TemporaryDirectory() as box:
            lay_out_kit(box, name)
            record = kit_record(name)
            assert run(platform, tools, testlib_build, ["kt.sis", "kt.val", "kt.xxx"], box, launcher=launcher) == \
                expected(platform, "testlib", verdict_of(record), utf8_message(record)), name
    write(os.path.join(folder, "kt.xxx"), b"42\n")
    write(os.path.join(folder, "kt.val"), b"42\n")
    killed = run(platform, tools, request.config.getoption("--checker"), [], folder, launcher=launcher)
    assert killed[2] == -signal.SIGSYS


# The CMS build against checker-cms: the same argument lists, the same bytes.
CMS_CASES = [
    ["--version"], [], ["in"], ["in", "correct"], ["in", "correct", "user"], ["in", "correct", "user", "fourth"],
    ["in", "correct", "missing"], ["in", "missing", "user"], ["in", "user", "user"], ["in", "correct", "link"],
]


@pytest.mark.parametrize("arguments", CMS_CASES, ids=[" ".join(row) or "none" for row in CMS_CASES])
def test_cms_build_is_checker_cms(platform, tools, request, cms_build, folder, arguments):
    write(os.path.join(folder, "correct"), b"42\n")
    os.symlink("user", os.path.join(folder, "link"))
    os.mkfifo(os.path.join(folder, "in"))
    checker_cms = request.config.getoption("--checker-cms")
    for output in (b"42\n", b"41", b"+042 \n", b"x", b"42 43", b""):
        write(os.path.join(folder, "user"), output)
        assert run(platform, tools, cms_build, arguments, folder) == \
            run(platform, tools, checker_cms, arguments, folder), output


@pytest.mark.parametrize("row", DIRECTORIES, ids=[row[0] for row in DIRECTORIES])
def test_cms_build_on_the_kit(platform, tools, request, cms_build, folder, row):
    lay_out_kit(folder, row[0])
    checker_cms = request.config.getoption("--checker-cms")
    arguments = ["kt.sis", "kt.xxx", "kt.val"]
    given = run(platform, tools, cms_build, arguments, folder)
    assert given == run(platform, tools, checker_cms, arguments, folder)
    assert (given[0].decode().strip() or f"exit {given[2]}") == (row[4] if row[0] != "no-output" else "exit 1")


def test_the_source_file(request):
    """check.cpp includes only the C++ library's and the platform's headers, none of testlib's;
    holds no call that a sandbox may kill; and was made of exactly the files that the compiler
    finds the judging core and both front ends made of."""
    config = request.config
    with open(config.getoption("--source"), encoding="utf-8") as file:
        text = file.read()
    includes = [line for line in text.split("\n") if line.lstrip().startswith("#include")]
    assert includes and all(line.startswith("#include <") for line in includes), includes
    assert not [line for line in includes if "testlib" in line or "linux/" in line]
    for call in ("openat2(", "SYS_openat2", "statfs(", "syscall("):
        assert call not in text
    source_dir = config.getoption("--source-dir")
    sources = config.getoption("--core-sources").split(",") + ["checker_cms.cpp", "source_checker.cpp"]
    found = set()
    while sources:
        source = sources.pop()
        listed = subprocess.run([config.getoption("--cxx"), "-MM", "-DREADER_BLOCK_SIZE=1",
                                 os.path.join(source_dir, source)], capture_output=True, text=True, check=True)
        for path in listed.stdout.replace("\\\n", " ").split(":", 1)[1].split():
            name = os.path.relpath(os.path.realpath(path), os.path.realpath(source_dir))
            # A header's own source, which the program is linked with, is made part of it too.
            own_source = name[:-2] + ".cpp" if name.endswith(".h") else None
            if own_source and own_source not in found and os.path.isfile(os.path.join(source_dir, own_source)):
                sources.append(own_source)
            found.add(name)
    with open(config.getoption("--source") + ".inputs", encoding="utf-8") as file:
        made_of = set(file.read().split())
    assert made_of == found
