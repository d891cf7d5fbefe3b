#!/usr/bin/env bash
# The plain suite: a build configured with nothing at all must give the binary that ships,
# the release preset's, byte for byte, whose objects the release suite's image check has
# read. So must one under a multi-config generator, which builds Release unless told
# otherwise; the tests refuse such a generator in one line. Run by tests/run, whose sealed
# environment it expects.
set -uo pipefail
cd "$(dirname "$0")/.."
source tests/trees.sh
source tests/tally.sh

single=$trees/plain multi=$trees/plain-multi-config
rm -rf "$single" "$multi" "$multi-tests"
if ! { cmake -S . -B "$single" >/dev/null && cmake --build "$single" -j "$build_jobs" >/dev/null &&
       build_checker release; }; then
    fail "a plain configure and build, and the release preset's checker"
    closing_line
    exit
fi
if report=$("$python" -I -B tests/check_elf.py "$single/checker" "$(project_version "$single")" kt 2>&1); then
    pass "the plain build's image is the release image"
else
    fail "the plain build's image: $report"
fi
if record=$(cd examples/accepted && "../../$single/checker") && [ "$record" = $'200\nScore: 100\nError: OK' ]; then
    pass "the plain build accepts examples/accepted"
else
    fail "the plain build on examples/accepted printed: $record"
fi
if cmp -s "$single/checker" "$trees/release/checker"; then
    pass "$single/checker is $trees/release/checker, byte for byte"
else
    fail "$single/checker differs from $trees/release/checker"
fi
if cmake -G "Ninja Multi-Config" -S . -B "$multi" >/dev/null && cmake --build "$multi" -j "$build_jobs" >/dev/null &&
    cmp -s "$multi/Release/checker" "$trees/release/checker"; then
    pass "Ninja Multi-Config builds $trees/release/checker, byte for byte, without --config"
else
    fail "Ninja Multi-Config's build without --config is not $trees/release/checker"
fi
if refusal=$(cmake -G "Ninja Multi-Config" -S . -B "$multi-tests" -DBUILD_TESTING=ON 2>&1); then
    fail "the tests were configured under Ninja Multi-Config"
elif grep -q "The tests need a single-configuration generator" <<<"$refusal"; then
    pass "the tests refuse Ninja Multi-Config: $(grep -o 'The tests need.*' <<<"$refusal")"
else
    fail "configuring the tests under Ninja Multi-Config failed for another reason: $refusal"
fi
closing_line
