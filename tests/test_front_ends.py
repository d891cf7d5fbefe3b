"""CMS's comparator (checker-cms) and the problem-package format's output validator
(output-validator), as built, each run in a fresh folder with real files.

What a judged output must give is derived from the kit's own records (examples/NAME.record):
a record 200 with score 100 is CMS's 1.0 and the validator's 42, 200 with 0 is 0.0 and 43,
a 400 is a failed evaluation (exit 1) for both; the message is the record's, in UTF-8. The
kit's list (examples/kit.tsv) says the same in its two front-end columns, and both are held
to each other and to the programs."""

import os
import resource
import shutil
import stat
import subprocess
import sys
import tempfile
import threading

import pytest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from blackbox import (REFUSED_OUTPUT_KINDS, lay_out_bad_answer, lay_out_refused_output,  # noqa: E402
                      reachable_temporary_folder, unprivileged_user, write)
from kit_records import EXAMPLES, KIT, NO_INTEGER, OK, SURPLUS, WRONG, kit_record, utf8_message  # noqa: E402

# The kit's task directories; its records alone are no team's output.
DIRECTORIES = [row for row in KIT if row[1] != "-"]
SECONDS = 60
# The code points that CMS refuses in an evaluation's text: U+0000-U+0008, U+000A-U+001F
# and U+007F-U+00BF.
CMS_REFUSED = set(range(0x00, 0x09)) | set(range(0x0A, 0x20)) | set(range(0x7F, 0xC0))


@pytest.fixture(scope="session")
def programs(request):
    """The programs as built, copied where the unprivileged user may run them too: the build
    tree may lie in a folder of root's own (/root, mode 0700)."""
    config = request.config
    found = {name: config.getoption(option) for name, option in
             (("cms", "--checker-cms"), ("validator", "--output-validator"))}
    if None in found.values():
        pytest.fail("give --checker-cms and --output-validator")
    with tempfile.TemporaryDirectory(dir=reachable_temporary_folder(unprivileged_user())) as tools:
        os.chmod(tools, 0o755)
        yield {name: shutil.copy2(path, tools) for name, path in found.items()}


@pytest.fixture
def folder():
    with tempfile.TemporaryDirectory() as made:
        os.chmod(made, 0o755)
        yield made


def kit_file(name, extension):
    path = os.path.join(EXAMPLES, name, "kt." + extension)
    if not os.path.exists(path):
        return None
    with open(path, "rb") as file:
        return file.read()


def record_of(name):
    """The kit's record of the directory: status, score (None for a 400) and message, in
    code page 775 as the checker prints it."""
    lines = kit_record(name).split(b"\n")
    status = lines[0].decode()
    score = lines[1].removeprefix(b"Score: ").decode() if status == "200" else None
    message = lines[-2].removeprefix(b"Error: ")
    return status, score, message


def run(command, folder, stdin=b"", user=None):
    """Runs the program; returns its standard output, its standard error and its status."""
    run_as = dict(user=user.pw_uid, group=user.pw_gid, extra_groups=[]) if user else {}
    completed = subprocess.run(command, cwd=folder, input=stdin, capture_output=True, timeout=SECONDS,
                               env={"PATH": "/usr/bin:/bin"}, **run_as)
    return completed.stdout, completed.stderr, completed.returncode


def lay_out_kit(folder, name):
    """The directory's files as a judging system hands them to its front end: the input as a
    FIFO that nobody writes, so that opening it would hang; the correct output, when the
    directory has a hint; the user's output, empty where the solution wrote none, as CMS makes it."""
    paths = {role: os.path.join(folder, role) for role in ("input", "correct", "user", "feedback")}
    os.mkfifo(paths["input"])
    hint = kit_file(name, "xxx")
    if hint is not None:
        write(paths["correct"], hint)
    write(paths["user"], kit_file(name, "val") or b"")
    os.mkdir(paths["feedback"])
    return paths


def assert_cms_judged(printed, errors, status, score, message):
    assert (printed, status) == ((b"1.0\n" if score == "100" else b"0.0\n"), 0)
    assert errors == message.decode("cp775").encode("utf-8") + b"\n"


def assert_cms_failed(printed, errors, status):
    assert (printed, status) == (b"", 1)
    assert errors.startswith(b"checker-cms: ") and errors.endswith(b"\n") and errors.count(b"\n") == 1
    assert errors.isascii()


@pytest.mark.parametrize("row", DIRECTORIES, ids=[row[0] for row in DIRECTORIES])
def test_kit_through_checker_cms(programs, folder, row):
    name, cms_reading = row[0], row[4]
    status, score, message = record_of(name)
    paths = lay_out_kit(folder, name)
    result = run([programs["cms"], paths["input"], paths["correct"], paths["user"]], folder)
    if name == "no-output":
        # CMS makes an empty kt.val before the run, so a solution that writes nothing is judged.
        assert cms_reading == "0.0"
        assert result == (b"0.0\n", utf8_message(NO_INTEGER).encode() + b"\n", 0)
    elif status == "400":
        assert cms_reading == "exit 1"
        assert_cms_failed(*result)
    else:
        assert cms_reading == ("1.0" if score == "100" else "0.0")
        assert_cms_judged(*result, score, message)


@pytest.mark.parametrize("row", DIRECTORIES, ids=[row[0] for row in DIRECTORIES])
def test_kit_through_output_validator(programs, folder, row):
    name, exit_reading = row[0], row[5]
    status, score, message = record_of(name)
    paths = lay_out_kit(folder, name)
    team_output = kit_file(name, "val") or b""
    result = run([programs["validator"], paths["input"], paths["correct"], paths["feedback"]], folder,
                 stdin=team_output)
    written = sorted(os.listdir(paths["feedback"]))
    if name == "no-output":
        # An empty team output is judged: no integer.
        assert exit_reading == "43"
        assert result == (b"", b"", 43)
        with open(os.path.join(paths["feedback"], "judgemessage.txt"), "rb") as file:
            assert file.read() == utf8_message(NO_INTEGER).encode() + b"\n"
    elif status == "400":
        assert exit_reading == "exit 1"
        printed, errors, code = result
        assert (printed, code, written) == (b"", 1, ["judgeerror.txt"])
        with open(os.path.join(paths["feedback"], "judgeerror.txt"), "rb") as file:
            reason = file.read()
        assert errors == b"output-validator: " + reason and reason.isascii() and reason.count(b"\n") == 1
    else:
        assert exit_reading == ("42" if score == "100" else "43")
        assert result == (b"", b"", 42 if score == "100" else 43)
        assert written == ["judgemessage.txt"]
        with open(os.path.join(paths["feedback"], "judgemessage.txt"), "rb") as file:
            assert file.read() == message.decode("cp775").encode("utf-8") + b"\n"


# Outputs that reach every judged message, with the message that each must give.
JUDGED = [
    (b"42\n", 100, utf8_message(OK)),
    (b"41\n", 0, utf8_message(WRONG)),
    (b"forty-two\n", 0, utf8_message(NO_INTEGER)),
    (b"42 43\n", 0, utf8_message(SURPLUS)),
    (b" +042\r\n\r\n", 100, utf8_message(OK)),
    (b"-42", 0, utf8_message(WRONG)),
    (b"", 0, utf8_message(NO_INTEGER)),
    (b"4294967338\n", 0, utf8_message(NO_INTEGER)),
    (b"42\x00", 0, utf8_message(SURPLUS)),
]


@pytest.mark.parametrize("output, score, message", JUDGED, ids=[repr(row[0]) for row in JUDGED])
def test_judged_text_is_what_cms_accepts(programs, folder, output, score, message):
    """The score line and the message line, valid UTF-8 without a code point that CMS refuses."""
    write(os.path.join(folder, "correct"), b"42\n")
    write(os.path.join(folder, "user"), output)
    printed, errors, status = run([programs["cms"], "missing-input", "correct", "user"], folder)
    assert (printed, errors, status) == (b"1.0\n" if score == 100 else b"0.0\n", message.encode() + b"\n", 0)
    text = errors.decode("utf-8").removesuffix("\n")
    assert not {ord(character) for character in text} & CMS_REFUSED


@pytest.mark.parametrize("output, score, message", JUDGED, ids=[repr(row[0]) for row in JUDGED])
def test_judged_output_on_a_pipe(programs, folder, output, score, message):
    """The team's output from a pipe judges as from a file, and flags are ignored."""
    write(os.path.join(folder, "correct"), b"42\n")
    os.mkdir(os.path.join(folder, "feedback"))
    command = [programs["validator"], "missing-input", "correct", "feedback", "case_sensitive", "space_change_sensitive"]
    with subprocess.Popen(command, cwd=folder, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, env={}) as process:
        printed, errors = process.communicate(output, timeout=SECONDS)
    assert (printed, errors, process.returncode) == (b"", b"", 42 if score == 100 else 43)
    with open(os.path.join(folder, "feedback", "judgemessage.txt"), "rb") as file:
        assert file.read() == message.encode() + b"\n"


def test_a_200_mb_team_output_on_a_pipe(programs, folder):
    write(os.path.join(folder, "correct"), b"42\n")
    os.mkdir(os.path.join(folder, "feedback"))
    command = [programs["validator"], "missing-input", "correct", "feedback"]
    piece = b" " * (1 << 20)
    with subprocess.Popen(command, cwd=folder, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, env={}) as process:
        def feed():
            for _ in range(200):
                process.stdin.write(piece)
            process.stdin.write(b"42\n")
            process.stdin.close()
        feeder = threading.Thread(target=feed)
        feeder.start()
        printed, errors = process.stdout.read(), process.stderr.read()
        feeder.join(SECONDS)
        status = process.wait(SECONDS)
    assert (printed, errors, status) == (b"", b"", 42)


def test_a_200_mb_user_output_file(programs, folder):
    with open(os.path.join(folder, "user"), "wb") as file:
        file.truncate(200 << 20)
        file.seek(200 << 20)
        file.write(b"42")
    # Zero bytes before the number: no white space, so no integer.
    write(os.path.join(folder, "correct"), b"42\n")
    assert run([programs["cms"], "in", "correct", "user"], folder) == \
        (b"0.0\n", utf8_message(NO_INTEGER).encode() + b"\n", 0)
    with open(os.path.join(folder, "user"), "r+b") as file:
        for _ in range(200):
            file.write(b"\n" * (1 << 20))
    assert run([programs["cms"], "in", "correct", "user"], folder) == (b"1.0\n", utf8_message(OK).encode() + b"\n", 0)


def test_arguments_beyond_the_third_are_ignored(programs, folder):
    """CMS's BatchAndOutput passes a fourth."""
    write(os.path.join(folder, "correct"), b"42\n")
    write(os.path.join(folder, "user"), b"42\n")
    assert run([programs["cms"], "in", "correct", "user", "fourth", "fifth"], folder) == \
        (b"1.0\n", utf8_message(OK).encode() + b"\n", 0)


@pytest.mark.parametrize("kind", REFUSED_OUTPUT_KINDS)
def test_checker_cms_refuses_what_the_checker_refuses(programs, folder, kind):
    write(os.path.join(folder, "correct"), b"42\n")
    lay_out_refused_output(folder, "user", "correct", kind)
    assert_cms_failed(*run([programs["cms"], "in", "correct", "user"], folder))


BAD_HINTS = ["missing", "FIFO", "folder", "without an integer", "out of range", "mode 000"]


@pytest.mark.parametrize("kind", BAD_HINTS)
def test_a_judge_answer_that_cannot_be_read(programs, folder, kind):
    user = unprivileged_user()
    if kind == "mode 000" and user is None and os.geteuid() == 0:
        pytest.skip("needs the user nobody, to whom mode 000 means something")
    lay_out_bad_answer(os.path.join(folder, "correct"), kind)
    write(os.path.join(folder, "user"), b"42\n")
    feedback = os.path.join(folder, "feedback")
    os.mkdir(feedback)
    os.chmod(feedback, 0o777)
    runner = user if kind == "mode 000" else None
    assert_cms_failed(*run([programs["cms"], "in", "correct", "user"], folder, user=runner))
    printed, errors, status = run([programs["validator"], "in", "correct", "feedback"], folder, stdin=b"42\n",
                                  user=runner)
    assert (printed, status, os.listdir(feedback)) == (b"", 1, ["judgeerror.txt"])
    with open(os.path.join(feedback, "judgeerror.txt"), "rb") as file:
        assert errors == b"output-validator: " + file.read()


def test_a_team_output_that_cannot_be_read(programs, folder):
    """Standard input closed: a read fault, never a verdict."""
    write(os.path.join(folder, "correct"), b"42\n")
    os.mkdir(os.path.join(folder, "feedback"))
    completed = subprocess.run([programs["validator"], "in", "correct", "feedback"], cwd=folder, env={},
                               stdin=os.open(folder, os.O_RDONLY | os.O_DIRECTORY), capture_output=True,
                               timeout=SECONDS)
    assert (completed.stdout, completed.returncode) == (b"", 1)
    assert os.listdir(os.path.join(folder, "feedback")) == ["judgeerror.txt"]
    assert completed.stderr == b"output-validator: could not read the output file\n"


@pytest.mark.parametrize("arguments", [[], ["in"], ["in", "correct"]], ids=["none", "one", "two"])
def test_a_missing_argument(programs, folder, arguments):
    write(os.path.join(folder, "correct"), b"42\n")
    printed, errors, status = run([programs["validator"]] + arguments, folder, stdin=b"42\n")
    assert (printed, status) == (b"", 1)
    assert errors.startswith(b"output-validator: usage: output-validator ")
    assert sorted(os.listdir(folder)) == ["correct"]
    printed, errors, status = run([programs["cms"]] + arguments, folder)
    assert (printed, status) == (b"", 2)
    assert errors == b"usage: checker-cms INPUT CORRECT_OUTPUT USER_OUTPUT\n"


def test_a_feedback_dir_that_cannot_be_written(programs, folder):
    write(os.path.join(folder, "correct"), b"42\n")
    printed, errors, status = run([programs["validator"], "in", "correct", "no-such-folder"], folder, stdin=b"42\n")
    assert (printed, errors, status) == (b"", b"output-validator: could not write judgemessage.txt\n", 1)
    user = unprivileged_user()
    if user is None:
        return
    os.mkdir(os.path.join(folder, "shut"))
    os.chmod(os.path.join(folder, "shut"), 0o555)
    printed, errors, status = run([programs["validator"], "in", "correct", "shut"], folder, stdin=b"42\n", user=user)
    assert (printed, errors, status) == (b"", b"output-validator: could not write judgemessage.txt\n", 1)
    assert os.listdir(os.path.join(folder, "shut")) == []


def test_a_score_that_cannot_be_written(programs, folder):
    """Standard output closed: CMS must not read a missing score as anything but a failure."""
    write(os.path.join(folder, "correct"), b"42\n")
    write(os.path.join(folder, "user"), b"42\n")
    completed = subprocess.run([programs["cms"], "in", "correct", "user"], cwd=folder, env={},
                               stdout=open(os.devnull, "rb"), stderr=subprocess.PIPE, timeout=SECONDS)
    assert (completed.stderr, completed.returncode) == (b"checker-cms: could not write the score\n", 1)


@pytest.mark.parametrize("program, name", [("cms", "checker-cms"), ("validator", "output-validator")])
def test_version(programs, folder, request, program, name):
    config = request.config
    expected = f"{name} {config.getoption('--build-version')}, task {config.getoption('--task')}\n".encode()
    assert run([programs[program], "--version"], folder) == (expected, b"", 0)
    mode = stat.S_IMODE(os.stat(programs[program]).st_mode)
    assert mode & 0o111 == 0o111


def run_under_file_size_limit(command, folder, limit, stdout, stdin=subprocess.DEVNULL):
    """Runs the program with RLIMIT_FSIZE at `limit` bytes and standard output to `stdout`;
    returns its standard error and its status."""
    def set_limit():
        resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))
    completed = subprocess.run(command, cwd=folder, stdin=stdin, stdout=stdout, stderr=subprocess.PIPE, env={},
                               preexec_fn=set_limit, timeout=SECONDS)
    return completed.stderr, completed.returncode


def read_file(path):
    with open(path, "rb") as file:
        return file.read()


# The user's output, the score line it gives, and the message on standard error.
SCORES = [(b"42\n", b"1.0\n", utf8_message(OK)), (b"41\n", b"0.0\n", utf8_message(WRONG))]


@pytest.mark.parametrize("limit", range(0, 6))
@pytest.mark.parametrize("output, score, message", SCORES, ids=["accepted", "wrong answer"])
def test_checker_cms_under_a_file_size_limit(programs, folder, limit, output, score, message):
    """A score line that would pass the file-size limit is not written at all: exit 1, an
    empty standard output and no SIGXFSZ; within the limit, the score as ever."""
    write(os.path.join(folder, "correct"), b"42\n")
    write(os.path.join(folder, "user"), output)
    scored = os.path.join(folder, "scored")
    with open(scored, "wb") as stdout:
        errors, status = run_under_file_size_limit([programs["cms"], "in", "correct", "user"], folder, limit, stdout)
    if limit < len(score):
        assert (read_file(scored), errors, status) == (b"", b"checker-cms: could not write the score\n", 1)
    else:
        assert (read_file(scored), errors, status) == (score, message.encode() + b"\n", 0)


EARLIER = b"0123456789"
# Standard output a file that holds ten bytes: opened at its end, appending (its offset 0,
# while the write goes to the end), or at its start; the limit, and the file afterwards
# (None: as it was, and exit 1).
AT_AN_OFFSET = [
    ("at its end, limit 13", "end", 13, None),
    ("at its end, limit 14", "end", 14, EARLIER + b"1.0\n"),
    ("appending, limit 13", "append", 13, None),
    ("appending, limit 14", "append", 14, EARLIER + b"1.0\n"),
    ("at its start, limit 4", "start", 4, b"1.0\n" + EARLIER[4:]),
    ("at its start, limit 3", "start", 3, None),
]


@pytest.mark.parametrize("opening, limit, after", [row[1:] for row in AT_AN_OFFSET],
                         ids=[row[0] for row in AT_AN_OFFSET])
def test_checker_cms_writes_at_an_offset_within_the_limit(programs, folder, opening, limit, after):
    """The limit counts from where the line would go: the offset, or the end of a file open
    for appending."""
    write(os.path.join(folder, "correct"), b"42\n")
    write(os.path.join(folder, "user"), b"42\n")
    scored = os.path.join(folder, "scored")
    write(scored, EARLIER)
    flags = os.O_WRONLY | (os.O_APPEND if opening == "append" else 0)
    descriptor = os.open(scored, flags)
    try:
        if opening == "end":
            os.lseek(descriptor, 0, os.SEEK_END)
        errors, status = run_under_file_size_limit([programs["cms"], "in", "correct", "user"], folder, limit,
                                                   descriptor)
    finally:
        os.close(descriptor)
    if after is None:
        assert (read_file(scored), errors, status) == (EARLIER, b"checker-cms: could not write the score\n", 1)
    else:
        assert (read_file(scored), errors, status) == (after, utf8_message(OK).encode() + b"\n", 0)


def test_a_file_size_limit_on_standard_error(programs, folder):
    """The limit is the files': a score on a pipe goes out under a limit of 0, and the
    message that the limit keeps out of a file on standard error ends neither program by
    SIGXFSZ."""
    write(os.path.join(folder, "correct"), b"42\n")
    write(os.path.join(folder, "user"), b"41\n")
    os.mkdir(os.path.join(folder, "feedback"))
    logged = os.path.join(folder, "logged")
    reading, writing = os.pipe()
    try:
        with open(logged, "wb") as log:
            completed = subprocess.run([programs["cms"], "in", "correct", "user"], cwd=folder, env={},
                                       stdin=subprocess.DEVNULL, stdout=writing, stderr=log, timeout=SECONDS,
                                       preexec_fn=lambda: resource.setrlimit(resource.RLIMIT_FSIZE, (0, 0)))
        os.close(writing)
        writing = None
        printed = os.read(reading, 100)
    finally:
        os.close(reading)
        if writing is not None:
            os.close(writing)
    assert (printed, read_file(logged), completed.returncode) == (b"0.0\n", b"", 0)
    with open(logged, "wb") as log:
        completed = subprocess.run([programs["validator"], "in", "missing", "feedback"], cwd=folder, env={},
                                   stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=log, timeout=SECONDS,
                                   preexec_fn=lambda: resource.setrlimit(resource.RLIMIT_FSIZE, (0, 0)))
    assert (completed.stdout, read_file(logged), completed.returncode) == (b"", b"", 1)
    assert os.listdir(os.path.join(folder, "feedback")) == []


# The team's output, the judge answer, the feedback file each gives, its text and the exit.
FEEDBACK = [
    ("accepted", b"42\n", b"42\n", "judgemessage.txt", utf8_message(OK) + "\n", 42),
    ("surplus text", b"42 43\n", b"42\n", "judgemessage.txt", utf8_message(SURPLUS) + "\n", 43),
    ("no judge answer", b"42\n", None, "judgeerror.txt", "could not open the hint file\n", 1),
]


def feedback_limits():
    cases = []
    for name, team_output, answer, feedback, text, code in FEEDBACK:
        length = len(text.encode())
        for limit in sorted({0, 1, 2, length - 1, length}):
            cases.append(pytest.param(team_output, answer, feedback, text.encode(), code, limit,
                                      id=f"{name}, limit {limit} of {length}"))
    return cases


@pytest.mark.parametrize("team_output, answer, feedback, text, code, limit", feedback_limits())
def test_output_validator_under_a_file_size_limit(programs, folder, team_output, answer, feedback, text, code, limit):
    """A feedback file that the limit cuts is removed, never left in part: exit 1, and no
    SIGXFSZ; within the limit, the file whole and the exit as ever."""
    if answer is not None:
        write(os.path.join(folder, "correct"), answer)
    feedback_dir = os.path.join(folder, "feedback")
    os.mkdir(feedback_dir)
    with open(os.path.join(folder, "team"), "wb") as file:
        file.write(team_output)
    with open(os.path.join(folder, "team"), "rb") as stdin:
        errors, status = run_under_file_size_limit([programs["validator"], "in", "correct", "feedback"], folder,
                                                   limit, subprocess.DEVNULL, stdin=stdin)
    written = {name: read_file(os.path.join(feedback_dir, name)) for name in os.listdir(feedback_dir)}
    if limit >= len(text):
        assert (written, status) == ({feedback: text}, code)
        assert errors == (b"output-validator: " + text if code == 1 else b"")
    else:
        assert (written, status) == ({}, 1)
        reason = b"could not write judgemessage.txt\n" if code != 1 else text
        assert errors == b"output-validator: " + reason
