"""The one tally of the Python checks: a result line a case ("ok   NAME", "FAIL NAME: ..."),
"skip NAME: REASON" for a case not run, and the closing count. A skipped case also goes to
the file that CHECKER_SKIPPED names, where tests/run collects what each suite skipped."""

import os


def record_skip(name, reason):
    line = f"skip {name}: {reason}"
    print(line)
    if os.environ.get("CHECKER_SKIPPED"):
        with open(os.environ["CHECKER_SKIPPED"], "a", encoding="utf-8") as file:
            file.write(line + "\n")


class Tally:
    """A table's result lines and its closing count; a table that passed no case has failed."""

    def __init__(self):
        self.passed = self.failed = self.skipped = 0

    def skip(self, name, reason):
        self.skipped += 1
        record_skip(name, reason)

    def result(self, name, problems, shown=""):
        if problems:
            self.failed += 1
            print(f"FAIL {name}: " + "; ".join(problems))
        else:
            self.passed += 1
            print(f"ok   {name}{shown}")

    def close(self):
        print(f"{self.passed} passed, {self.failed} failed, {self.skipped} skipped")
        return 1 if self.failed or not self.passed else 0
