"""The line that names a build inside its binary, as src/checker.cpp writes it (another
program's begins with its own name: "grade-one"), and how the image checks find it in a
section's bytes."""


def version_line(version, task, name="answer checker"):
    return f"{name} {version}, task {task}"


def holds_line(data, line):
    """True when the bytes hold the line as a whole zero-terminated string of its own."""
    wanted = line.encode("ascii") + b"\0"
    at = data.find(wanted)
    while at >= 0:
        if at == 0 or data[at - 1] == 0:
            return True
        at = data.find(wanted, at + 1)
    return False
