"""The tests' one copy of what grade-one says and the rules it says it by: the usage, the
default LIMIT, the time limit that LIMIT gives the checker, and the closed table of lines.
The README's table of lines is this table (test_grade_one.py holds it to it)."""

USAGE = "usage: grade-one [--meta META] BOX HINT CHECKER [LIMIT]\n       grade-one --version\n"
# LIMIT when none is given: 1 GiB.
DEFAULT_LIMIT = 1073741824
# The most that grade-one reads of isolate's meta file, and of one of its lines before the
# line feed, in bytes: more is no verdict.
META_FILE_LIMIT = 65536
META_LINE_LIMIT = 4096


def time_limit(limit):
    """The time limit in seconds of the steps that look into the box, and then of the checker:
    10 s, and 1 s more for each whole 100 MB of LIMIT."""
    return 10 + limit // 100000000


# The closed table of lines, by a short name; {task} stands for the build's task code.
LINES = {
    "accepted": "100: accepted",
    "wrong answer": "0: wrong answer",
    "no integer": "0: no integer",
    "surplus text": "0: surplus text",
    "out of memory": "0: the run went past its memory limit",
    "past time": "0: the run went past its time limit",
    "killed by a signal": "0: the run was killed by a signal",
    "non-zero exit": "0: the run exited with a non-zero status",
    "missing": "0: {task}.val is missing",
    "denied": "0: {task}.val cannot be opened by the box's owner",
    "link": "0: {task}.val is a symbolic link",
    "folder": "0: {task}.val is a folder",
    "not regular": "0: {task}.val is not a regular file",
    "second name": "0: {task}.val has a second name",
    "too large": "0: {task}.val is larger than LIMIT",
    "not owner": "no verdict: run as root or as the owner of BOX",
    "not the box's group": "no verdict: run as root or with the group of BOX alone",
    "no box": "no verdict: BOX is not a folder",
    "no hint": "no verdict: the stored hint cannot be read",
    "no meta file": "no verdict: no meta file",
    "isolate failed": "no verdict: isolate failed",
    "run not ended": "no verdict: the run did not end",
    "mount point": "no verdict: {task}.val is a mount point",
    "unreadable": "no verdict: {task}.val cannot be read",
    "no folder": "no verdict: no folder for the check",
    "no copies": "no verdict: the copies could not be made",
    "not looked into": "no verdict: the box could not be looked into",
    "no answer": "no verdict: the box or the hint did not answer in time",
    "not started": "no verdict: the checker could not be started",
    "timed out": "no verdict: the checker did not end in time",
    "hint open": "no verdict: the checker could not open the hint file",
    "hint read": "no verdict: the checker could not read the hint file",
    "hint close": "no verdict: the checker could not close the hint file",
    "output open": "no verdict: the checker could not open the output file",
    "output read": "no verdict: the checker could not read the output file",
    "output close": "no verdict: the checker could not close the output file",
    "no record": "no verdict: the checker wrote no record of its own",
    "signal": "no verdict: grading stopped by a signal",
}


def line(name, task):
    return LINES[name].format(task=task)
