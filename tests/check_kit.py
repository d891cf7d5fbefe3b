#!/usr/bin/env python3
"""The pipeline kit's list, examples/kit.tsv, is the one description of the kit: the README's
table names its task directories in its order, says what each lacks, gives each record as
its NAME.record holds it, the parser's reading, the contest's score and what CMS, a problem
package, testlib's protocol and ejudge's give as the list does (the last four as the record
gives them),
and names every record that is one alone; a record alone is no verdict to a parser, and its
front-end columns, where the list gives them, are what its record gives.
  usage: check_kit.py PROJECT_DIR"""

import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from kit_records import KIT, kit_record  # noqa: E402
from tally import Tally  # noqa: E402

HEADER = ("| task directory | what it holds | the record (`examples/NAME.record`) | the parser's reading "
          "| the contest's score | CMS (`checker-cms`) | a problem package (`output-validator`) "
          "| testlib (`check.cpp`) | ejudge (`check.cpp`, `-DEJUDGE`) |")
RECORD = re.compile(r"(?P<status>\d{3}), (?:`Score: (?P<score>\d+)`, )?\*(?P<message>[^*]+)\*$")


def record_of(cell):
    """The record bytes that a table cell such as '200, `Score: 0`, *Vale vastus*' describes."""
    found = RECORD.match(cell)
    if not found:
        return None
    record = found["status"] + "\n" + (f"Score: {found['score']}\n" if found["score"] else "")
    return (record + f"Error: {found['message']}\n").encode("cp775")


def front_end_readings(record):
    """What CMS reads from checker-cms and the output validator's exit, for a record."""
    if record.startswith(b"200\nScore: 100\n"):
        return "1.0", "42"
    if record.startswith(b"200\n"):
        return "0.0", "43"
    return "exit 1", "exit 1"


def source_readings(record):
    """check.cpp's exit status in testlib's protocol and in ejudge's, for a record: a wrong
    value is a wrong answer, any other judged 0 and an output file that cannot be opened a
    presentation error, any other 400 a failure."""
    if record.startswith(b"200\nScore: 100\n"):
        return "0", "0"
    if record == kit_record("wrong-answer"):
        return "1", "5"
    if record.startswith(b"200\n") or record == kit_record("no-output"):
        return "2", "4"
    return "3", "6"


def main():
    project = os.path.abspath(sys.argv[1])
    kit = KIT
    with open(os.path.join(project, "README.md"), encoding="utf-8") as file:
        readme = file.read()
    lines = readme.split("\n")
    start = lines.index(HEADER) + 2
    rows = {}
    for line in lines[start:]:
        if not line.startswith("|"):
            break
        cells = [cell.strip() for cell in line.strip("|").split("|")]
        rows[cells[0].strip("`")] = cells
    tally = Tally()
    directories = [entry for entry in kit if entry[1] != "-"]
    tally.result("the README's kit table names the list's task directories in its order",
                 [] if list(rows) == [entry[0] for entry in directories] else [f"it names {list(rows)}"])
    for name, extensions, reading, graded, cms, validator, testlib, ejudge in directories:
        cells = rows.get(name)
        if cells is None:
            continue
        problems = []
        for extension in ("val", "xxx"):
            lacks = f"no `kt.{extension}`" in cells[1]
            if lacks != (extension not in extensions.split()):
                problems.append(f"'what it holds' is {cells[1]!r}, the list holds {extensions!r}")
        held = kit_record(name)
        if record_of(cells[2]) != held:
            problems.append(f"the record is given as {cells[2]!r}, and {name}.record holds {held!r}")
        if cells[3] != reading:
            problems.append(f"the parser's reading is {cells[3]!r}, the list's {reading!r}")
        if not cells[4].startswith(graded.split(":")[0]):
            problems.append(f"the contest's score is {cells[4]!r}, and grade-one prints {graded!r}")
        for cell, listed, system in ((cells[5], cms, "CMS"), (cells[6], validator, "a problem package"),
                                     (cells[7], testlib, "testlib"), (cells[8], ejudge, "ejudge")):
            if cell.split(":")[0] != listed:
                problems.append(f"{system} is given {cell!r}, the list {listed!r}")
        # The front ends' columns follow from the record, but for the output that the
        # solution never wrote, which each system judges in its own way.
        if name != "no-output" and (cms, validator) != front_end_readings(held):
            problems.append(f"the list gives {cms!r} and {validator!r} for the record {held!r}")
        if (testlib, ejudge) != source_readings(held):
            problems.append(f"the list gives {testlib!r} and {ejudge!r} for the record {held!r}")
        tally.result(f"the README's row for {name} is the list's", problems)
    for name, _, reading, _, cms, validator, testlib, ejudge in (entry for entry in kit if entry[1] == "-"):
        problems = [] if f"`{name}.record`" in readme else ["the README does not name it"]
        if reading != "no verdict":
            problems.append(f"the list gives the parser's reading {reading!r}")
        held = kit_record(name)
        if (cms, validator) != ("-", "-") and (cms, validator) != front_end_readings(held):
            problems.append(f"the list gives {cms!r} and {validator!r} for the record {held!r}")
        if (testlib, ejudge) != ("-", "-") and (testlib, ejudge) != source_readings(held):
            problems.append(f"the list gives {testlib!r} and {ejudge!r} for the record {held!r}")
        tally.result(f"the record alone {name}.record", problems)
    return tally.close()


if __name__ == "__main__":
    sys.exit(main())
