#!/usr/bin/env python3
"""tests/run's seal holds from its first line: started by an absolute bash with fakes of the
tools it uses first in PATH, the same names exported as bash functions, and a HOME with a
usercustomize, `tests/run --list` must print the suites' table and reach none of them; and
configuring the tests in the environment that tests/run gives (PYTHONNOUSERSITE) must not
run that usercustomize in CMake's probes of Python.
  usage: check_seal.py PROJECT_DIR"""

import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from blackbox import end_on_sigterm  # noqa: E402
from tab_list import read_tab_list  # noqa: E402
from tally import Tally  # noqa: E402

FAKED = ["env", "dirname", "bash", "cmake", "ctest", "python3", "grep", "cut", "sed", "cat", "mktemp", "id"]


def main():
    end_on_sigterm()
    project = os.path.abspath(sys.argv[1])
    rows = read_tab_list(os.path.join(project, "tests", "suites"))
    listing = "".join(f"{row[0]}  {row[3]}\n" for row in rows)
    tally = Tally()
    with tempfile.TemporaryDirectory() as scratch:
        fakes, markers, home = (os.path.join(scratch, name) for name in ("fakes", "markers", "home"))
        for folder in (fakes, markers, home):
            os.mkdir(folder)
        for name in FAKED:
            path = os.path.join(fakes, name)
            with open(path, "w") as file:
                file.write(f"#!/bin/sh\n: >{markers}/{name}\necho fake {name}\n")
            os.chmod(path, 0o755)
        user_site = subprocess.run(["/usr/bin/python3", "-c", "import site; print(site.getusersitepackages())"],
                                   env={"HOME": home}, capture_output=True, text=True, check=True).stdout.strip()
        os.makedirs(user_site)
        with open(os.path.join(user_site, "usercustomize.py"), "w") as file:
            file.write(f"open({os.path.join(markers, 'usercustomize')!r}, 'w').close()\n")
        functions = {f"BASH_FUNC_{name}%%": f"() {{ : >{markers}/function-{name}; echo fake function {name}; }}"
                     for name in FAKED}
        plain = {"PATH": f"{fakes}:/usr/sbin:/usr/bin:/sbin:/bin", "HOME": home, "TMPDIR": scratch}
        # With a variable that the seal leaves behind, and with the functions alone.
        for how, cwd, command, env in (
                ("by path, CXXFLAGS set", project, ["/bin/bash", "tests/run", "--list"],
                 plain | functions | {"CXXFLAGS": "-O0"}),
                ("from its folder, CXXFLAGS set", os.path.join(project, "tests"), ["/bin/bash", "./run", "--list"],
                 plain | functions | {"CXXFLAGS": "-O0"}),
                ("by path, only functions exported", project, ["/bin/bash", "tests/run", "--list"],
                 plain | functions)):
            run = subprocess.run(command, cwd=cwd, env=env, stdin=subprocess.DEVNULL, capture_output=True,
                                 text=True, timeout=60)
            problems = []
            if (run.stdout, run.stderr, run.returncode) != (listing, "", 0):
                problems.append(f"printed {run.stdout[:300]!r}, stderr {run.stderr[:300]!r}, status {run.returncode}")
            reached = sorted(os.listdir(markers))
            if reached:
                problems.append(f"reached {reached}")
            for name in reached:
                os.remove(os.path.join(markers, name))
            tally.result(f"tests/run --list started {how}, with fakes and functions of {', '.join(FAKED)}",
                         problems)
        # CMake's probes of the interpreter, in the environment that tests/run gives its suites,
        # with HOME's usercustomize planted.
        tree = os.path.join(scratch, "tree")
        configured = subprocess.run(["cmake", "-S", project, "-B", tree, "-DBUILD_TESTING=ON",
                                     "-DPython3_EXECUTABLE=/usr/bin/python3"],
                                    env=os.environ | {"HOME": home}, stdin=subprocess.DEVNULL, capture_output=True,
                                    text=True, timeout=300)
        problems = [] if configured.returncode == 0 else [f"configure failed: {configured.stderr[-500:]!r}"]
        if os.listdir(markers):
            problems.append(f"reached {sorted(os.listdir(markers))}")
        tally.result("configuring the tests runs no usercustomize of HOME's", problems)
    return tally.close()


if __name__ == "__main__":
    sys.exit(main())
