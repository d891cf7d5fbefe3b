#!/usr/bin/env python3
"""tests/run's seal holds from its first line, and what the caller's machine holds cannot turn
a broken product green:
- started in a scratch copy of the checkout by an absolute bash, with fakes of the tools it
  uses first in PATH, and every bash builtin and those tools exported as bash functions
  (each kills the shell that calls it), `tests/run --list` prints the suites' table and
  reaches none of them; and `tests/run release`, the copy's CMakeLists.txt then stopping at
  once, ends red, with the product's own error;
- a TMPDIR mounted noexec is refused in one line naming it, before any suite (root only);
- a conftest.py and a pyproject.toml (addopts = --collect-only) one folder above a scratch
  copy reach no pytest of the tests: grade_one, its test file replaced by a failing one,
  still collects it and fails; configuring the tests in the environment that tests/run
  gives (PYTHONNOUSERSITE) runs no usercustomize of HOME's in CMake's probes of Python;
- the source package of a scratch checkout of this commit (its files as they are now, so
  that packaging's scripts are the ones being changed), made under a HOME whose
  ~/.config/git/attributes export-ignores src/**, and, as root, with the checkout owned by
  another user, holds all of the commit's src/.
  usage: check_seal.py PROJECT_DIR"""

import contextlib
import os
import pwd
import re
import shutil
import signal
import subprocess
import sys
import tarfile
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from blackbox import end_on_sigterm  # noqa: E402
from tab_list import read_tab_list  # noqa: E402
from tally import Tally  # noqa: E402

FAKED = ["env", "dirname", "bash", "cmake", "ctest", "python3", "grep", "cut", "sed", "cat", "mktemp", "id"]
SYSTEM_PATH = "/usr/sbin:/usr/bin:/sbin:/bin"
BROKEN = "planted: this copy of the product does not configure"


def run(command, timeout=300, **options):
    """The command's result, run in a process group of its own: one that outlives the timeout
    is killed with its group and reads as status "timed out", and so is one running when this
    script is stopped."""
    with subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          text=True, start_new_session=True, **options) as process:
        try:
            stdout, stderr = process.communicate(timeout=timeout)
            status = process.returncode
        except subprocess.TimeoutExpired:
            kill_group(process)
            stdout, stderr = process.communicate()
            status = "timed out"
        except BaseException:
            kill_group(process)
            raise
    return subprocess.CompletedProcess(command, status, stdout, stderr)


def kill_group(process):
    with contextlib.suppress(ProcessLookupError):
        os.killpg(process.pid, signal.SIGKILL)


def output(command, **options):
    """What a command that must succeed prints."""
    return subprocess.run(command, stdin=subprocess.DEVNULL, capture_output=True, text=True, check=True,
                          **options).stdout


def reached(markers):
    """The fakes and functions that ran, forgotten once told."""
    names = sorted(os.listdir(markers))
    for name in names:
        os.remove(os.path.join(markers, name))
    return [f"reached {names}"] if names else []


def copy_of(project, destination):
    """The checkout's files, without its build trees, .git or bytecode."""
    shutil.copytree(project, destination, symlinks=True,
                    ignore=shutil.ignore_patterns("build", ".git", "__pycache__", ".pytest_cache"))
    return destination


def planted_functions(markers):
    """Every bash builtin, and the fakes' names, as exported functions that leave a marker,
    print nothing (a compgen that prints nothing says the environment is empty) and kill the
    shell that called them, so that a script they reach goes no further."""
    builtins = output(["/bin/bash", "-c", "compgen -b"], env={}).split()
    return {f"BASH_FUNC_{name}%%": f"() {{ /usr/bin/touch '{markers}/function-{name}'; /bin/kill -KILL $$; }}"
            for name in builtins + FAKED}


def check_seal(tally, project, scratch, copy, fakes, markers, home):
    rows = read_tab_list(os.path.join(project, "tests", "suites"))
    listing = "".join(f"{row[0]}  {row[3]}\n" for row in rows)
    functions = planted_functions(markers)
    plain = {"PATH": f"{fakes}:{SYSTEM_PATH}", "HOME": home, "TMPDIR": scratch}
    # With a variable that the seal leaves behind, and with the functions alone.
    for how, cwd, command, env in (
            ("by path, CXXFLAGS set", copy, ["/bin/bash", "tests/run", "--list"],
             plain | functions | {"CXXFLAGS": "-O0"}),
            ("from its folder, CXXFLAGS set", os.path.join(copy, "tests"), ["/bin/bash", "./run", "--list"],
             plain | functions | {"CXXFLAGS": "-O0"}),
            ("by path, only functions exported", copy, ["/bin/bash", "tests/run", "--list"],
             plain | functions)):
        listed = run(command, cwd=cwd, env=env, timeout=30)
        problems = []
        if (listed.stdout, listed.stderr, listed.returncode) != (listing, "", 0):
            problems.append(f"printed {listed.stdout[:300]!r}, stderr {listed.stderr[:300]!r}, "
                            f"status {listed.returncode}")
        tally.result(f"tests/run --list started {how}, with fakes of {', '.join(FAKED)} and functions of "
                     "those and of every builtin", problems + reached(markers))

    # The same fakes and functions around a product that cannot be configured: the run is red.
    needed = [name for name in rows[0][2].split() + ["cmake", "make", "python3"]
              if not run(["dpkg-query", "-W", "-f=${db:Status-Abbrev}", name]).stdout.startswith("ii")]
    if rows[0][0] != "release" or needed:
        tally.skip("tests/run release on a broken copy", f"the release suite's packages {needed} are not "
                   "installed, and tests/run would install them")
    else:
        result = run(["/bin/bash", "tests/run", "release"], cwd=copy, env=plain | functions, timeout=300)
        problems = []
        if result.returncode != 1 or not re.search(r"^release +FAILED", result.stdout, re.MULTILINE) or \
                "suites: 0 passed, 1 failed" not in result.stdout or BROKEN not in result.stdout + result.stderr:
            problems.append(f"status {result.returncode}, printed ...{result.stdout[-1500:]!r}")
        tally.result("tests/run release on a copy that does not configure, with the same fakes and functions, "
                     "is red with the product's error", problems + reached(markers))


def check_noexec_tmpdir(tally, scratch, copy, home):
    name = "a TMPDIR mounted noexec is refused in one line, before any suite"
    if os.geteuid() != 0 or not shutil.which("unshare"):
        tally.skip(name, "needs root and unshare, to mount a tmpfs in a mount namespace of its own")
        return
    # In a chroot whose root is no mount point, unshare cannot make the namespace private.
    probe = run(["unshare", "-m", "/bin/true"], timeout=60)
    if probe.returncode != 0:
        tally.skip(name, f"no mount namespace of its own can be made here: {probe.stderr.strip()}")
        return
    folder = os.path.join(scratch, "noexec")
    os.mkdir(folder)
    script = ('mount -t tmpfs -o noexec,size=4m tmpfs "$1" || exit 99; '
              f'exec /usr/bin/env -i PATH={SYSTEM_PATH} HOME="$2" TMPDIR="$1" /bin/bash "$3/tests/run" release')
    result = run(["unshare", "-m", "/bin/sh", "-c", script, "sh", folder, home, copy], timeout=300)
    if result.returncode == 99:
        tally.skip(name, f"no tmpfs could be mounted here: {result.stderr.strip()}")
        return
    lines = result.stderr.splitlines()
    problems = []
    if result.returncode != 2 or result.stdout or len(lines) != 1 or f"TMPDIR={folder} " not in lines[0]:
        problems.append(f"status {result.returncode}, printed {result.stdout[-600:]!r}, stderr {result.stderr!r}")
    tally.result(name, problems, f": {result.stderr.strip()}")


def check_pytest_configuration(tally, scratch, copy, markers, home):
    above = os.path.dirname(copy)
    with open(os.path.join(above, "conftest.py"), "w") as file:
        file.write(f"open({os.path.join(markers, 'conftest-above')!r}, 'w').close()\n")
    with open(os.path.join(above, "pyproject.toml"), "w") as file:
        file.write('[tool.pytest.ini_options]\naddopts = "--collect-only"\n')
    # CMake's probes of the interpreter, in the environment that tests/run gives its suites,
    # with HOME's usercustomize planted.
    tree = os.path.join(scratch, "tests-tree")
    configured = run(["cmake", "-S", copy, "-B", tree, "-DBUILD_TESTING=ON", "-DPython3_EXECUTABLE=/usr/bin/python3"],
                     env=os.environ | {"HOME": home}, timeout=300)
    problems = [] if configured.returncode == 0 else [f"configure failed: {configured.stderr[-500:]!r}"]
    tally.result("configuring the tests runs no usercustomize of HOME's", problems + reached(markers))
    if problems:
        return
    with open(os.path.join(copy, "tests", "test_grade_one.py"), "w") as file:
        file.write("def test_planted_failure():\n    assert False, 'planted'\n")
    graded = run(["ctest", "--test-dir", tree, "-R", "^grade_one$", "--output-on-failure"],
                 env=os.environ | {"HOME": home}, timeout=300)
    problems = []
    if graded.returncode == 0 or "1 failed" not in graded.stdout or "test_planted_failure" not in graded.stdout:
        problems.append(f"status {graded.returncode}, printed ...{graded.stdout[-800:]!r}")
    tally.result("grade_one under a conftest.py and a pyproject.toml (addopts = --collect-only) above the "
                 "checkout collects a failing test and fails", problems + reached(markers))


def check_source_package(tally, project, scratch, markers, home):
    name = "the source package, under a HOME whose git attributes export-ignore src/**, holds all of src/"
    if not os.path.exists(os.path.join(project, ".git")):
        tally.skip(name, f"{project} has no .git, as an unpacked source package has none")
        return
    attributes = os.path.join(home, ".config", "git", "attributes")
    os.makedirs(os.path.dirname(attributes))
    with open(attributes, "w") as file:
        file.write("src/** export-ignore\n")
    # The checkout's files as they are now, packaging's own scripts among them, on this commit.
    checkout = copy_of(project, os.path.join(scratch, "checkout"))
    for command in (["git", "init", "-q", checkout], ["git", "-C", checkout, "fetch", "-q", "--depth", "1", project, "HEAD"],
                    ["git", "-C", checkout, "update-ref", "HEAD", "FETCH_HEAD"], ["git", "-C", checkout, "read-tree", "HEAD"]):
        made = run(command, timeout=120)
        if made.returncode != 0:
            tally.result(name, [f"{' '.join(command)}: {made.stderr.strip()}"])
            return
    listed = output(["git", "-C", checkout, "ls-tree", "-r", "--name-only", "HEAD", "src/"]).split()
    if os.geteuid() == 0:
        owner = pwd.getpwnam("nobody")
        for folder, _, names in os.walk(checkout):
            for path in [folder] + [os.path.join(folder, name) for name in names]:
                os.lchown(path, owner.pw_uid, owner.pw_gid)
        name += ", from a checkout that another user owns"
    else:
        tally.skip("the source package of a checkout that another user owns", "needs root, to give it away")
    tree = os.path.join(scratch, "source-tree")
    env = os.environ | {"HOME": home}
    problems = []
    for command in (["cmake", "-S", checkout, "-B", tree], ["cmake", "--build", tree, "--target", "package_source"]):
        made = run(command, env=env, timeout=300)
        if made.returncode != 0:
            said = made.stdout + made.stderr
            problems.append(f"{' '.join(command)}: {said[max(said.find('CMake Error'), 0):][:800]!r}")
            break
    else:
        packages = [entry for entry in os.listdir(os.path.join(tree, "packages")) if entry.endswith("-source.tar.gz")]
        with tarfile.open(os.path.join(tree, "packages", packages[0])) as archive:
            packed = sorted(member.name.split("/", 1)[1] for member in archive.getmembers()
                            if member.isfile() and member.name.split("/")[1:2] == ["src"])
        if not listed or packed != sorted(listed):
            problems.append(f"holds src/ {packed}, the commit {sorted(listed)}")
    tally.result(name, problems + reached(markers))


def main():
    end_on_sigterm()
    project = os.path.abspath(sys.argv[1])
    tally = Tally()
    with tempfile.TemporaryDirectory() as scratch:
        fakes, markers, home, above = (os.path.join(scratch, name) for name in ("fakes", "markers", "home", "above"))
        for folder in (fakes, markers, home, above):
            os.mkdir(folder)
        for name in FAKED:
            path = os.path.join(fakes, name)
            with open(path, "w") as file:
                file.write(f"#!/bin/sh\n: >{markers}/{name}\necho fake {name}\n")
            os.chmod(path, 0o755)
        user_site = output(["/usr/bin/python3", "-c", "import site; print(site.getusersitepackages())"],
                           env={"HOME": home}).strip()
        os.makedirs(user_site)
        with open(os.path.join(user_site, "usercustomize.py"), "w") as file:
            file.write(f"open({os.path.join(markers, 'usercustomize')!r}, 'w').close()\n")
        copy = copy_of(project, os.path.join(above, "copy"))
        check_pytest_configuration(tally, scratch, copy, markers, home)
        with open(os.path.join(copy, "CMakeLists.txt"), "w") as file:
            file.write(f'cmake_minimum_required(VERSION 3.25)\nproject(checker NONE)\nmessage(FATAL_ERROR "{BROKEN}")\n')
        check_seal(tally, project, scratch, copy, fakes, markers, home)
        check_noexec_tmpdir(tally, scratch, copy, home)
        check_source_package(tally, project, scratch, markers, home)
    return tally.close()


if __name__ == "__main__":
    sys.exit(main())
