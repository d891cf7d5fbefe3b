# Sourced by the suite scripts, which tests/run starts sealed, with the jobs of builds set:
# their build trees, scratch paths, the state of the checkout and their tally.

# The suite's trees, build/tests/SUITE/PRESET, each configured afresh without the tests, so
# that a suite needs none of their packages; a tree with the tests builds the same product.
suite=${0##*/}
trees=build/tests/${suite%.sh}
python=/usr/bin/python3
wineprefix=$PWD/build/tests/wineprefix

# configure_tree PRESET [OPTION ...]
configure_tree() {
    rm -rf "${trees:?}/$1"
    cmake --preset "$1" -B "$trees/$1" -DCMAKE_COMPILE_WARNING_AS_ERROR=ON "${@:2}"
}

project_version() {
    sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$1/CMakeCache.txt"
}

# Scratch paths are removed however the script ends; a signal ends it as an error would.
scratch_paths=()
remove_on_exit() {
    scratch_paths+=("$@")
    trap 'rm -rf "${scratch_paths[@]}"' EXIT
    trap 'exit 130' INT TERM
}

# Whether the tracked files differ from the commit checked out; "no" where there is no
# checkout at all. A git that fails stops the suite with its own message.
uncommitted_changes() {
    local changed
    [ -e .git ] || { echo no; return 0; }
    changed=$(git status --porcelain --untracked-files=no) || exit 1
    if [ -n "$changed" ]; then echo yes; else echo no; fi
}

# The result lines and the closing count, as tests/tally.py gives them; a skipped case's line
# reaches tests/run's summary, which reads the suite's output.
passed=0 failed=0
pass() { passed=$((passed + 1)); echo "ok   $*"; }
skip() { echo "skip $*"; }
fail() { failed=$((failed + 1)); echo "FAIL $*"; }
closing_line() {
    echo "$passed passed, $failed failed"
    [ "$failed" -eq 0 ] && [ "$passed" -gt 0 ]
}
