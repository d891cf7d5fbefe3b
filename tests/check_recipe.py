#!/usr/bin/env python3
"""Runs the README's grading recipe as it is written there: the Linux script with sh, or the
Windows one in Wine's cmd, against the real checker. Each case lays out in a fresh folder
what a solution could leave in its directory, and a store with the hint, runs the recipe and
compares what it prints, the score, with the score that the README's table gives. The
recipe must leave nothing behind in the temporary folder. Run as root, the Linux recipe runs
as the user nobody, as a grading system's own user who is not root, owning the folders.
  usage: check_recipe.py --platform linux|windows --checker PATH --readme README.md
                         [--wineprefix DIR]"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from blackbox import Tally, end_on_sigterm, unprivileged_user, wine_server  # noqa: E402

# The recipe's scripts, found in the README by their first lines.
SCRIPTS = {"linux": re.compile(r"```sh\n(#!/bin/sh\n# grade-one\.sh .*?)```", re.DOTALL),
           "windows": re.compile(r"```bat\n(@echo off\nrem grade-one\.bat .*?)```", re.DOTALL)}
SCRIPT_NAMES = {"linux": "grade-one.sh", "windows": "grade-one.bat"}
HINT = b"42\n"
RECIPE_SECONDS = 60
WINE_FOLLOWS_LINKS = "Wine shows a Unix symbolic link as the file it leads to, so cmd cannot see one"


def write(path, content, mode=0o644):
    with open(path, "wb") as file:
        file.write(content)
    os.chmod(path, mode)


def answer(content, mode=0o644):
    return lambda box, store: write(os.path.join(box, "kt.val"), content, mode)


def planted_hint(kind):
    """The solution writes a wrong answer and names the same file kt.xxx."""
    def lay_out(box, store):
        write(os.path.join(box, "kt.val"), b"0\n")
        if kind == "hard":
            os.link(os.path.join(box, "kt.val"), os.path.join(box, "kt.xxx"))
        else:
            os.symlink("kt.val", os.path.join(box, "kt.xxx"))
    return lay_out


def linked_to_stored_hint(kind):
    def lay_out(box, store):
        if kind == "hard":
            os.link(os.path.join(store, "07.xxx"), os.path.join(box, "kt.val"))
        else:
            os.symlink(os.path.join(store, "07.xxx"), os.path.join(box, "kt.val"))
    return lay_out


def default_acl(content):
    """A default ACL on the solution's directory that gives nobody any right to a new file."""
    def lay_out(box, store):
        write(os.path.join(box, "kt.val"), content)
        subprocess.run(["setfacl", "-d", "-m", "u::---,g::---,o::---", box], check=True)
    return lay_out


def nothing(box, store):
    pass


def fifo(box, store):
    os.mkfifo(os.path.join(box, "kt.val"))


def directory(box, store):
    os.mkdir(os.path.join(box, "kt.val"))


def no_hint(box, store):
    write(os.path.join(box, "kt.val"), HINT)
    os.remove(os.path.join(store, "07.xxx"))


# Name, what the solution (or the machine) leaves, the score the README's table gives, and
# the reason a case cannot be made under Wine.
CASES = [
    ("right answer", answer(HINT), "100", None),
    ("wrong answer", answer(b"41\n"), "0", None),
    ("surplus text", answer(b"42 x\n"), "0", None),
    ("no integer", answer(b"x\n"), "0", None),
    ("kt.xxx a hard link to kt.val", planted_hint("hard"), "0", None),
    ("kt.xxx a symbolic link to kt.val", planted_hint("symbolic"), "0", None),
    ("kt.val a symbolic link to the stored hint", linked_to_stored_hint("symbolic"), "0", WINE_FOLLOWS_LINKS),
    ("kt.val a hard link to the stored hint", linked_to_stored_hint("hard"), "0",
     "cmd cannot see a hard link; on Windows making one needs write access to its target"),
    ("kt.val of mode 000, wrong answer", answer(b"41\n", 0o000), "0", None),
    ("a default ACL that makes new files unreadable", default_acl(HINT), "100", None),
    ("kt.val a FIFO", fifo, "0", "Windows has no FIFO in a folder, and Wine shows a Unix one as a file that cannot be copied"),
    ("kt.val a directory", directory, "0", None),
    ("no kt.val", nothing, "0", None),
    ("no stored hint", no_hint, "no verdict", None),
]


def recipe_command(platform, script, checker):
    if platform == "linux":
        return ["sh", script, "box", os.path.join("store", "07.xxx"), checker]
    return ["wine", "cmd", "/c", os.path.basename(script), "box", "store\\07.xxx", os.path.basename(checker)]


def leftovers(folder):
    return sorted(os.listdir(folder)) if os.path.isdir(folder) else []


def run_case(options, script, lay_out, env, user):
    """Lays the case out in a fresh folder, runs the recipe there and returns what it printed
    and what it wrote on standard error."""
    with tempfile.TemporaryDirectory() as folder:
        os.chmod(folder, 0o755)
        box, store = os.path.join(folder, "box"), os.path.join(folder, "store")
        os.mkdir(box)
        os.mkdir(store)
        write(os.path.join(store, "07.xxx"), HINT)
        shutil.copy(script, folder)
        checker = os.path.join(folder, os.path.basename(options.checker))
        shutil.copy2(options.checker, checker)
        run_as = {}
        if user is not None:
            subprocess.run(["chown", "-R", f"{user.pw_uid}:{user.pw_gid}", folder], check=True)
            run_as = dict(user=user.pw_uid, group=user.pw_gid, extra_groups=[])
        lay_out(box, store)
        try:
            completed = subprocess.run(recipe_command(options.platform, os.path.join(folder, os.path.basename(script)),
                                                      checker),
                                       cwd=folder, env=env, stdin=subprocess.DEVNULL, capture_output=True,
                                       timeout=RECIPE_SECONDS, **run_as)
        finally:
            subprocess.run(["chmod", "-R", "u+rwx", folder], check=False)
        return completed.stdout.decode("utf-8", "replace").strip(), completed.stderr


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--platform", choices=["linux", "windows"], required=True)
    parser.add_argument("--checker", required=True)
    parser.add_argument("--readme", required=True)
    parser.add_argument("--wineprefix")
    options = parser.parse_args()
    end_on_sigterm()
    with open(options.readme, encoding="utf-8") as file:
        found = SCRIPTS[options.platform].search(file.read())
    if not found:
        print(f"FAIL {options.readme} holds no {SCRIPT_NAMES[options.platform]}")
        print("0 passed, 1 failed")
        return 1
    text = found.group(1)
    if options.platform == "windows":
        text = text.replace("\n", "\r\n")

    with tempfile.TemporaryDirectory() as scratch:
        script = os.path.join(scratch, SCRIPT_NAMES[options.platform])
        with open(script, "w", encoding="utf-8", newline="") as file:
            file.write(text)
        # The recipe's own temporary folder, to see that it leaves nothing there.
        temporary = os.path.join(scratch, "tmp")
        os.mkdir(temporary)
        if options.platform == "linux":
            user = unprivileged_user()
            if user is not None:
                os.chmod(scratch, 0o755)
                os.chown(temporary, user.pw_uid, user.pw_gid)
                print(f"the recipe runs as {user.pw_name}")
            env = {"PATH": os.environ.get("PATH", os.defpath), "TMPDIR": temporary}
            return run_table(options, script, env, temporary, user)
        with wine_server(options.wineprefix) as env:
            wine_temporary = os.path.join(env["WINEPREFIX"], "drive_c", "users", os.environ.get("USER", "root"),
                                          "Temp")
            return run_table(options, script, env, wine_temporary, None)


def run_table(options, script, env, temporary, user):
    tally = Tally()
    for name, lay_out, expected, not_on_wine in CASES:
        if options.platform == "windows" and not_on_wine:
            tally.skip(name, not_on_wine)
            continue
        before = leftovers(temporary)
        try:
            printed, errors = run_case(options, script, lay_out, env, user)
        except subprocess.TimeoutExpired:
            tally.result(name, [f"no score within {RECIPE_SECONDS} s"])
            continue
        problems = []
        score = printed.split(":")[0] if printed.startswith("no verdict:") else printed
        if score != expected:
            problems.append(f"printed {printed!r}, the README's table gives {expected!r}")
        if options.platform == "linux" and errors and expected != "no verdict":
            problems.append(f"stderr {errors[:300]!r}")
        if leftovers(temporary) != before:
            problems.append(f"left {sorted(set(leftovers(temporary)) - set(before))} in {temporary}")
        tally.result(name, problems, f": {printed}")
    return tally.close()


if __name__ == "__main__":
    sys.exit(main())
