# Sourced by tests/run and by the suite scripts: the tests' build trees. Each preset gets a
# tree of the tests' own, build/tests/PRESET, configured afresh once a run: nothing cached by
# an earlier configure survives, and the organiser's build/PRESET is never touched. A suite
# that needs only the product (the checker, its packages) configures it without the tests,
# so that it needs none of their packages; a tree with the tests builds the same product.
# CHECKER_TESTS_CONFIGURED names the file where a run keeps the trees it has configured, by
# their full path; a suite run on its own starts a record of its own.

trees=build/tests
python=/usr/bin/python3
build_jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
test_jobs=${CTEST_PARALLEL_LEVEL:-$(nproc)}
test_options=(-DBUILD_TESTING=ON -DCMAKE_COMPILE_WARNING_AS_ERROR=ON "-DPython3_EXECUTABLE=$python"
              "-DCHECKER_TEST_WINEPREFIX=$PWD/$trees/wineprefix")

source tests/scratch.sh
if [ -z "${CHECKER_TESTS_CONFIGURED:-}" ]; then
    CHECKER_TESTS_CONFIGURED=$(mktemp "${TMPDIR:-/tmp}/checker-trees-XXXXXX") || exit 1
    remove_on_exit "$CHECKER_TESTS_CONFIGURED"
fi

# configure_tree PRESET tests|product [OPTION ...]: the options go to a product tree only. A
# tree already configured this run is kept when it was configured the same way; a tree with
# the tests also serves a product without options.
configure_tree() {
    local preset=$1 kind=$2 tree=$trees/$1 options=(-DCMAKE_COMPILE_WARNING_AS_ERROR=ON) way before
    shift 2
    if [ "$kind" = tests ]; then options=("${test_options[@]}"); else options+=("$@"); fi
    way="$kind ${options[*]}"
    before=$(sed -n "s|^$PWD/$tree ||p" "$CHECKER_TESTS_CONFIGURED" | tail -n 1)
    if [ "$before" = "$way" ] || { [[ $before == tests* ]] && [ "$kind" = product ] && [ $# -eq 0 ]; }; then
        return 0
    fi
    rm -rf "$tree"
    cmake --preset "$preset" -B "$tree" "${options[@]}" || return 1
    echo "$PWD/$tree $way" >>"$CHECKER_TESTS_CONFIGURED"
}

# Builds a preset's checker when an earlier suite of this run has not: some suites compare
# against it.
build_checker() {
    configure_tree "$1" product >/dev/null && cmake --build "$trees/$1" -j "$build_jobs" --target checker >/dev/null
}

project_version() {
    sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$1/CMakeCache.txt"
}
