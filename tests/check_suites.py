#!/usr/bin/env python3
"""The suites' table, tests/suites, is the one list of suites: the maintainer's guide's two
tables name the same suites in its order, the second with its packages, and its install
line needs exactly their packages; CI runs tests/run with no names, so every suite; the
workflow presets of CMakePresets.json are its workflow suites, and a script suite NAME is
tests/NAME.sh.
  usage: check_suites.py PROJECT_DIR"""

import json
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from tab_list import read_tab_list  # noqa: E402
from tally import Tally  # noqa: E402

ALWAYS = ["cmake", "make", "python3"]


def table_rows(text, header):
    """The rows of the Markdown table under the header line `header`, as lists of cells."""
    lines = text.split("\n")
    start = lines.index(header) + 2
    rows = []
    for line in lines[start:]:
        if not line.startswith("|"):
            break
        rows.append([cell.strip() for cell in line.strip("|").split("|")])
    return rows


def main():
    project = os.path.abspath(sys.argv[1])
    suites = read_tab_list(os.path.join(project, "tests", "suites"))
    names = [suite[0] for suite in suites]
    with open(os.path.join(project, "docs", "maintaining.md"), encoding="utf-8") as file:
        guide = file.read()
    with open(os.path.join(project, ".ci", "run"), encoding="utf-8") as file:
        ci = file.read()
    tally = Tally()

    proved = [row[0].strip("`") for row in table_rows(guide, "| suite | what it proves |")]
    tally.result("the guide's table of what each suite proves names the suites in order",
                 [] if proved == names else [f"it names {proved}, tests/suites {names}"])

    needed = {row[0].strip("`"): row[1] for row in table_rows(guide, "| suites | need, beyond cmake, make and python3 |")}
    wanted = {suite[0]: ", ".join(suite[2].split()) for suite in suites}
    tally.result("the guide's table of what each suite needs is tests/suites'",
                 [] if needed == wanted else [f"it gives {needed}, tests/suites {wanted}"])

    found = re.search(r"apt-get install -y --no-install-recommends (.*?)\n```", guide, re.DOTALL)
    listed = sorted(word for word in found.group(1).split() if word != "\\") if found else []
    union = sorted(set(ALWAYS) | {package for suite in suites for package in suite[2].split()})
    tally.result("the guide's install line needs every suite's packages and no others",
                 [] if listed == union else [f"it installs {listed}, the suites need {union}"])

    with open(os.path.join(project, "CMakePresets.json"), encoding="utf-8") as file:
        workflows = [preset["name"] for preset in json.load(file).get("workflowPresets", [])]
    by_workflow = [suite[0] for suite in suites if suite[1] == "workflow"]
    tally.result("the workflow presets are the workflow suites, in order",
                 [] if workflows == by_workflow else [f"CMakePresets.json has {workflows}, tests/suites {by_workflow}"])
    odd = [suite[0] for suite in suites if suite[1] not in ("workflow", "script") or
           (suite[1] == "script") != os.path.isfile(os.path.join(project, "tests", suite[0] + ".sh"))]
    tally.result("each suite is a workflow or its own script, tests/NAME.sh, and not both",
                 [] if not odd else [f"the suites {odd}"])

    runs = re.findall(r"^exec [^\n]*tests/run[^\n]*", ci, re.MULTILINE)
    tally.result(".ci/run runs tests/run with no suite named",
                 [] if runs and all(run.rstrip('"') .endswith("tests/run") for run in runs) else [f".ci/run: {runs}"])
    return tally.close()


if __name__ == "__main__":
    sys.exit(main())
