"""The tests' one copy of the checker's records: the pipeline kit's record files,
examples/NAME.record, as examples/kit.tsv lists them. Every test that expects a record's
bytes or a message takes them from here; the Windows form (CR LF) is derived."""

import os

from tab_list import read_tab_list

EXAMPLES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "examples")
# Each row: name, extensions ("-" for a record alone), the parser's reading, grade-one's line,
# CMS's reading and the validator's exit.
KIT = read_tab_list(os.path.join(EXAMPLES, "kit.tsv"))


def kit_record(name):
    """The bytes of examples/NAME.record, with line feeds."""
    with open(os.path.join(EXAMPLES, name + ".record"), "rb") as file:
        return file.read()


def windows_form(record):
    """A record as the Windows checker prints it: text mode ends each line with CR LF."""
    return record.replace(b"\n", b"\r\n")


def message_of(record):
    """A record's message as code page 775 bytes, without its line end."""
    return record.split(b"Error: ", 1)[1].rstrip(b"\r\n")


def utf8_message(record):
    """A record's message as UTF-8 text, as checker-cms and output-validator give it."""
    return message_of(record).decode("cp775")


# The checker's ten records, each by the kit's record that holds it.
HINT_OPEN = kit_record("no-hint")
HINT_READ = kit_record("hint-without-integer")
HINT_CLOSE = kit_record("hint-close-fault")
OUTPUT_OPEN = kit_record("no-output")
OUTPUT_READ = kit_record("output-read-fault")
OUTPUT_CLOSE = kit_record("output-close-fault")
NO_INTEGER = kit_record("no-integer")
SURPLUS = kit_record("surplus-text")
WRONG = kit_record("wrong-answer")
OK = kit_record("accepted")
# What a checker may print that is no record: each a parser reads as no verdict.
NO_VERDICT = [kit_record(name) for name in ("no-verdict-empty", "no-verdict-score-10", "no-verdict-no-error-line")]
