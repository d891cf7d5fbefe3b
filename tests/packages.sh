#!/usr/bin/env bash
# The packages suite: every package as an organiser gets it (tests/check_packages.py), for
# both platforms and for tasks kt and sum. A working tree with uncommitted changes is
# packaged only as such, by saying so (-DCHECKER_PACKAGE_UNCOMMITTED=ON), and a scratch
# checkout with an uncommitted edit must refuse to make a binary package at all. A build
# path with glob characters either packages in full or fails, leaving no package. The source
# package is made from a scratch checkout of this commit that also holds an uncommitted
# edit, a stray file and a second build tree, none of which it may hold. Run by tests/run,
# whose sealed environment it expects.
set -uo pipefail
cd "$(dirname "$0")/.."
source tests/suite.sh

scratch=$(mktemp -d "${TMPDIR:-/tmp}/checker-packages-XXXXXX") || exit 1
remove_on_exit "$scratch"

options=() check_options=()
changes=$(uncommitted_changes) || { fail "git cannot tell whether the tracked files are committed"; closing_line; exit; }
if [ "$changes" = yes ]; then
    echo "the tracked files have uncommitted changes: the binary packages are made of them, named as uncommitted"
    options=(-DCHECKER_PACKAGE_UNCOMMITTED=ON)
    check_options=(--uncommitted)
fi

# The packages are made in a time zone where the day is another than in UTC: the archives'
# times must not follow it (check_packages.py reads them against the changelog).
folders=()
for preset in release task-sum windows-x86 windows-x86-task-sum; do
    if configure_tree "$preset" "${options[@]}" >/dev/null &&
        TZ=LINT-14 cmake --build "$trees/$preset" --target package >"$scratch/$preset.log" 2>&1; then
        pass "the $preset package is made"
        folders+=("$trees/$preset/packages")
    else
        tail -n 30 "$scratch/$preset.log"
        fail "the $preset package is not made"
    fi
done

glob_tree="$scratch/build[1]"
cmake --preset release -B "$glob_tree" "${options[@]}" >/dev/null 2>&1
if cmake --build "$glob_tree" --target package >"$scratch/glob.log" 2>&1; then
    pass "a build path with glob characters packages"
    folders+=("$glob_tree/packages")
elif grep -q "CPack cannot package under" "$scratch/glob.log" &&
    [ -z "$(find "$glob_tree/packages" -maxdepth 1 -name '*.tar.gz' 2>/dev/null)" ]; then
    pass "a build path with glob characters: packaging refused, naming the path, no package left"
else
    tail -n 30 "$scratch/glob.log"
    fail "packaging under $glob_tree"
fi

# Flags that no preset gives stop packaging, naming them: from the environment at the first
# configure, and a compiler variable at packaging time.
flagged=$scratch/flagged
if CXXFLAGS="-fno-inline" cmake --preset release -B "$flagged" "${options[@]}" >/dev/null 2>&1 &&
    ! cmake --build "$flagged" --target package >"$scratch/flagged.log" 2>&1 &&
    grep -q "CMAKE_CXX_FLAGS=-fno-inline" "$scratch/flagged.log" &&
    [ -z "$(find "$flagged/packages" -maxdepth 1 -name '*.tar.gz' 2>/dev/null)" ]; then
    pass "a tree configured with CXXFLAGS in the environment is not packaged, and says so"
else
    tail -n 30 "$scratch/flagged.log"
    fail "a tree configured with CXXFLAGS in the environment"
fi
if ! CPATH=/nonexistent cmake --build "$trees/release" --target package >"$scratch/cpath.log" 2>&1 &&
    grep -q "CPATH=/nonexistent" "$scratch/cpath.log"; then
    pass "packaging with CPATH set is refused, and says so"
else
    tail -n 30 "$scratch/cpath.log"
    fail "packaging with CPATH set"
fi

# Each flag and variable that packaging refuses is named in its refusal. The refusal
# (cmake/check_staged.cmake) is run on a tree's own CPack settings as CPack runs it before
# the archive is made, with nothing staged, so that a case costs a configure. Each cache
# variable is given to a tree of its own; CXXFLAGS, LDFLAGS and RCFLAGS are in the
# environment of one tree's first configure; the compiler's variables are set at packaging.
cat >"$scratch/refusal.cmake" <<'END'
include(${TREE}/CPackConfig.cmake)
set(CPACK_TEMPORARY_DIRECTORY ${TREE}/nothing-staged)
file(MAKE_DIRECTORY ${CPACK_TEMPORARY_DIRECTORY})
include(${CPACK_CHECKER_SOURCE_DIR}/cmake/check_staged.cmake)
END
refused=("release CMAKE_CXX_FLAGS=-fno-inline" "release CMAKE_CXX_FLAGS_RELEASE=-O2"
         "release CMAKE_EXE_LINKER_FLAGS=-Wl,-O1" "release CMAKE_EXE_LINKER_FLAGS_RELEASE=-Wl,-O1"
         "release CMAKE_STATIC_LINKER_FLAGS=-planted" "windows-x86 CMAKE_RC_FLAGS=-DPLANTED"
         "windows-x86 CMAKE_RC_FLAGS_RELEASE=-DPLANTED")
for i in "${!refused[@]}"; do
    read -r preset setting <<<"${refused[i]}"
    cmake --preset "$preset" -B "$scratch/refused-$i" "-D$setting" "${options[@]}" >"$scratch/refused-$i.log" 2>&1 &
done
CXXFLAGS=-fno-inline LDFLAGS=-Wl,-O1 RCFLAGS=-DPLANTED \
    cmake --preset windows-x86 -B "$scratch/refused-environment" "${options[@]}" >"$scratch/refused-environment.log" 2>&1 &
wait
# refused_naming WHAT TREE NAME=VALUE ...: the tree is refused, and the refusal names each.
refused_naming() {
    local what=$1 tree=$2 said named unnamed=()
    shift 2
    said=$(cmake -D "TREE=$tree" -P "$scratch/refusal.cmake" 2>&1)
    for named in "$@"; do
        grep -qF -- "  $named" <<<"$said" || unnamed+=("$named")
    done
    if grep -q "builds with flags that no preset gives, so it is not packaged" <<<"$said" &&
        [ ${#unnamed[@]} -eq 0 ]; then
        pass "$what is refused, naming $*"
    else
        fail "$what: the refusal does not name ${unnamed[*]}: $said"
    fi
}
for i in "${!refused[@]}"; do
    read -r preset setting <<<"${refused[i]}"
    refused_naming "a $preset tree configured with -D$setting" "$scratch/refused-$i" "$setting"
done
refused_naming "a windows-x86 tree first configured with CXXFLAGS, LDFLAGS and RCFLAGS in the environment" \
    "$scratch/refused-environment" CMAKE_CXX_FLAGS=-fno-inline CMAKE_EXE_LINKER_FLAGS=-Wl,-O1 CMAKE_RC_FLAGS=-DPLANTED
compiler_variables=(CPATH C_INCLUDE_PATH CPLUS_INCLUDE_PATH LIBRARY_PATH GCC_EXEC_PREFIX COMPILER_PATH) named=()
for variable in "${compiler_variables[@]}"; do
    export "$variable=/nonexistent/$variable"
    named+=("$variable=/nonexistent/$variable (environment)")
done
refused_naming "packaging $trees/release with the compiler's variables set" "$trees/release" "${named[@]}"
unset "${compiler_variables[@]}"
# With nothing staged, every program is named as missing, in one line, before any image check.
if said=$(cmake -D "TREE=$trees/release" -P "$scratch/refusal.cmake" 2>&1) ||
    grep -q "flags that no preset gives\|Traceback\|is not what ships" <<<"$said" ||
    ! grep -qF "  bin/checker, bin/grade-one, bin/checker-cms, bin/output-validator" <<<"$said"; then
    fail "the refusal run on $trees/release, a preset's tree, with nothing staged: $said"
else
    pass "a preset's tree passes the flags check, and with nothing staged names each missing program before any image check"
fi

source_options=()
if [ -e .git ]; then
    source=$scratch/source
    if git init -q "$source" && git -C "$source" fetch -q --depth 1 "$PWD" HEAD &&
        git -C "$source" checkout -q --detach FETCH_HEAD; then
        echo "an uncommitted edit" >>"$source/README.md"
        touch "$source/tests/stray.pyc"
        cmake -S "$source" -B "$source/build-stray" >/dev/null
        cmake --preset release -S "$source" -B "$source/build/release" >/dev/null
        if cmake --build "$source/build/release" --target package >"$scratch/refused.log" 2>&1; then
            fail "a binary package was made from a checkout with an uncommitted change"
        elif grep -q "uncommitted" "$scratch/refused.log" && grep -q "README.md" "$scratch/refused.log" &&
            [ -z "$(find "$source/build/release/packages" -name '*.tar.gz' 2>/dev/null)" ]; then
            pass "a binary package of uncommitted changes is refused, naming README.md"
        else
            tail -n 30 "$scratch/refused.log"
            fail "packaging a checkout with an uncommitted change failed for another reason"
        fi
        if cmake --build "$source/build/release" --target package_source >"$scratch/source.log" 2>&1; then
            pass "the source package is made"
            folders+=("$source/build/release/packages")
            source_options=(--source "$source" --stray "$source/tests/stray.pyc" --stray "$source/build-stray")
        else
            tail -n 30 "$scratch/source.log"
            fail "the source package is not made"
        fi
        # Under core.autocrlf, a clone keeps the scripts' LF line ends (.gitattributes).
        if git -c core.autocrlf=true -c advice.detachedHead=false clone -q "$source" "$scratch/crlf" &&
            ! grep -l $'\r' "$scratch/crlf/tests/run" "$scratch/crlf/tests/"*.sh "$scratch/crlf/tests/"*.py \
                "$scratch/crlf/src/"*.in "$scratch/crlf/.ci/run" >/dev/null; then
            pass "a clone under core.autocrlf=true keeps LF in the scripts"
        else
            fail "a clone under core.autocrlf=true has CR LF in a script"
        fi
        # A kit file gone stops packaging, naming it, even where uncommitted changes may be packaged.
        rm "$source/examples/no-hint/kt.sis"
        cmake --preset release -S "$source" -B "$source/build/kit" -DCHECKER_PACKAGE_UNCOMMITTED=ON >/dev/null 2>&1
        if cmake --build "$source/build/kit" --target package >"$scratch/kit.log" 2>&1; then
            fail "a package was made without examples/no-hint/kt.sis"
        elif grep -q "examples/no-hint/kt.sis is missing" "$scratch/kit.log" &&
            [ -z "$(find "$source/build/kit/packages" -maxdepth 1 -name '*.tar.gz' 2>/dev/null)" ]; then
            pass "a package without a file of the kit is refused, naming it"
        else
            tail -n 30 "$scratch/kit.log"
            fail "packaging without a kit file failed for another reason"
        fi
    else
        fail "git could not check this commit out into $source"
    fi
else
    skip "the source package: $(pwd -P) has no .git, as an unpacked source package has none"
fi

if "$python" -I -B tests/check_packages.py --version "$(project_version "$trees/release")" "${check_options[@]}" \
    --wineprefix "$wineprefix" --guide docs/maintaining.md "${source_options[@]}" "${folders[@]}"; then
    pass "every package checks out as an organiser gets it"
else
    fail "tests/check_packages.py"
fi
closing_line
