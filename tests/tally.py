"""The one tally of the Python checks: a result line a case ("ok   NAME", "FAIL NAME: ..."),
"skip NAME: REASON" for a case not run, and the closing count. tests/run reads the skip lines
from a suite's output, which CTest keeps for every test, and lists them in its summary."""


def record_skip(name, reason):
    print(f"skip {name}: {reason}")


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
