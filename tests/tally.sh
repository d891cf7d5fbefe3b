# Sourced by the suite scripts: their result lines and closing count, the shell's side of
# tests/tally.py.

passed=0 failed=0
pass() { passed=$((passed + 1)); echo "ok   $*"; }
# A case not run, with the reason, also to the file where tests/run collects the skips.
skip() {
    echo "skip $*"
    [ -z "${CHECKER_SKIPPED:-}" ] || echo "skip $*" >>"$CHECKER_SKIPPED"
}
fail() { failed=$((failed + 1)); echo "FAIL $*"; }
closing_line() {
    echo "$passed passed, $failed failed"
    [ "$failed" -eq 0 ] && [ "$passed" -gt 0 ]
}
