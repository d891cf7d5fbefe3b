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
source tests/trees.sh
source tests/checkout.sh
source tests/tally.sh

scratch=$(mktemp -d "${TMPDIR:-/tmp}/checker-packages-XXXXXX") || exit 1
remove_on_exit "$scratch"

options=() check_options=()
changes=$(uncommitted_changes) || { fail "git cannot tell whether the tracked files are committed"; closing_line; exit; }
if [ "$changes" = yes ]; then
    echo "the tracked files have uncommitted changes: the binary packages are made of them, named as uncommitted"
    options=(-DCHECKER_PACKAGE_UNCOMMITTED=ON)
    check_options=(--uncommitted)
fi

folders=()
for preset in release task-sum windows-x86 windows-x86-task-sum; do
    if configure_tree "$preset" product "${options[@]}" >/dev/null && rm -rf "$trees/$preset/packages" &&
        cmake --build "$trees/$preset" -j "$build_jobs" --target package >"$scratch/$preset.log" 2>&1; then
        pass "the $preset package is made"
        folders+=("$trees/$preset/packages")
    else
        tail -n 30 "$scratch/$preset.log"
        fail "the $preset package is not made"
    fi
done

glob_tree="$scratch/build[1]"
cmake --preset release -B "$glob_tree" "${options[@]}" >/dev/null 2>&1
if cmake --build "$glob_tree" -j "$build_jobs" --target package >"$scratch/glob.log" 2>&1; then
    pass "a build path with glob characters packages"
    folders+=("$glob_tree/packages")
elif grep -q "does not hold" "$scratch/glob.log" && [ -z "$(find "$glob_tree/packages" -name '*.tar.gz')" ]; then
    pass "a build path with glob characters: packaging refused, no package left"
else
    tail -n 30 "$scratch/glob.log"
    fail "packaging under $glob_tree"
fi

# Flags that no preset gives stop packaging, naming them: from the environment at the first
# configure, and a compiler variable at packaging time.
flagged=$scratch/flagged
if CXXFLAGS="-fno-inline" cmake --preset release -B "$flagged" "${options[@]}" >/dev/null 2>&1 &&
    ! cmake --build "$flagged" -j "$build_jobs" --target package >"$scratch/flagged.log" 2>&1 &&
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
        if cmake --build "$source/build/kit" -j "$build_jobs" --target package >"$scratch/kit.log" 2>&1; then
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
    --wineprefix "$trees/wineprefix" --guide docs/maintaining.md "${source_options[@]}" "${folders[@]}"; then
    pass "every package checks out as an organiser gets it"
else
    fail "tests/check_packages.py"
fi
closing_line
