"""The project's lists, tests/suites and examples/kit.tsv: one row a line, its fields
separated by tabs, and lines beginning with "#" that say what the fields are."""


def read_tab_list(path):
    """The rows of the list at `path`, each a list of its fields."""
    with open(path, encoding="utf-8") as file:
        return [line.rstrip("\n").split("\t") for line in file if line.strip() and not line.startswith("#")]
