#!/usr/bin/env bash
# The reproducible suite: the release packages of both platforms, and the binaries in them,
# are the same bytes when built again later from a copy of the sources in another directory
# (under a non-ASCII path, no locale, umask 077 and another time zone), and when built from
# the unpacked source package of this commit, which has no .git. Run by tests/run, whose
# sealed environment it expects.
set -uo pipefail
cd "$(dirname "$0")/.."
source tests/suite.sh

scratch=$(mktemp -d "${TMPDIR:-/tmp}/checker-rebuild-XXXXXX") || exit 1
remove_on_exit "$scratch"

options=()
changes=$(uncommitted_changes) || { fail "git cannot tell whether the tracked files are committed"; closing_line; exit; }
[ "$changes" = yes ] && options=(-DCHECKER_PACKAGE_UNCOMMITTED=ON)

# package_in FOLDER PRESET: builds the preset's package in FOLDER's own tree; prints its path.
package_in() (
    cd "$1" && configure_tree "$2" "${options[@]}" >/dev/null &&
        cmake --build "$trees/$2" --target package >/dev/null &&
        find "$PWD/$trees/$2/packages" -maxdepth 1 \( -name '*.tar.gz' -o -name '*.zip' \) -print
)

# Here the packages are made under the locale C.UTF-8 and umask 022. The copy lies under a
# path with a non-ASCII byte and is packaged under no locale at all, where a tool that reads
# the path by the locale garbles it, under umask 077 and in a time zone where the day is
# another than in UTC: none of it may change a byte.
package_here() (
    unset LANGUAGE "${!LC_@}"
    export LANG=C.UTF-8
    package_in "$@"
)
package_elsewhere() (
    unset LANG LANGUAGE "${!LC_@}"
    export TZ=LINT-14
    umask 077
    package_in "$@"
)

# same FIRST SECOND WHAT: compares two files by SHA-256; two archives that differ are
# reported with the members that differ (tests/archive_members.py), in the one line.
same() {
    local first second members=
    first=$(sha256sum <"$1" | cut -d' ' -f1) second=$(sha256sum <"$2" | cut -d' ' -f1)
    if [ -n "$first" ] && [ "$first" = "$second" ]; then
        pass "$3: $first"
    else
        case $1 in
            *.tar.gz | *.zip) members="; the members that differ: $("$python" -I -B tests/archive_members.py "$1" "$2" 2>&1 | tr '\n' ' ')" ;;
        esac
        fail "$3 differs: $first $1, $second $2$members"
    fi
}

copy=$scratch/copy-ü
mkdir "$copy" && tar --exclude=./build --exclude=./.git -cf - . | tar -xf - -C "$copy"
unpacked=
if [ "$changes" = yes ]; then
    skip "the rebuild from the source package: the tracked files have uncommitted changes, which it does not hold"
elif [ ! -e .git ]; then
    skip "the rebuild from the source package: $(pwd -P) has no .git to make one from"
elif cmake --preset release -B "$trees/source" >/dev/null && cmake --build "$trees/source" --target package_source >/dev/null; then
    source_package=$(find "$trees/source/packages" -maxdepth 1 -name '*-source.tar.gz' -print)
    tar -xzf "$source_package" -C "$scratch" && unpacked=$scratch/$(basename "$source_package" .tar.gz)
else
    fail "the source package is not made"
fi

for preset in release windows-x86; do
    binary=bin/checker
    [ $preset = windows-x86 ] && binary=checker.exe
    here=$(package_here . $preset) || { fail "the $preset package is not made here"; continue; }
    sleep 1
    there=$(package_elsewhere "$copy" $preset) || { fail "the $preset package is not made in $copy"; continue; }
    name=$(basename "$here")
    top=${name%.tar.gz}
    top=${top%.zip}
    same "$here" "$there" "$name, built again later in another directory, under no locale, umask 077 and UTC+14"
    # A difference is reported by its members: the package again with one byte of the
    # binary changed must be named by that member alone.
    altered=$scratch/altered-$name said=
    if "$python" -I -B tests/archive_members.py --altered "$here" "$top/$binary" "$altered" &&
        said=$("$python" -I -B tests/archive_members.py "$here" "$altered") && [ "$said" = "$top/$binary (bytes)" ]; then
        pass "$name with one byte of $binary changed: the difference names $top/$binary"
    else
        fail "$name with one byte of $binary changed: the difference is reported as ${said:-nothing}"
    fi
    # Each is unpacked by its name from its own folder, which no locale can garble.
    for side in here there; do
        mkdir -p "$scratch/$side" && cp "${!side}" "$scratch/$side/" && cmake -E chdir "$scratch/$side" cmake -E tar xf "$name"
    done
    same "$scratch/here/$top/$binary" "$scratch/there/$top/$binary" "its $binary, built again in another directory"
    rm -rf "$scratch/here" "$scratch/there"
    if [ -n "$unpacked" ]; then
        rebuilt=$(package_here "$unpacked" $preset) || { fail "the $preset package is not made from the source package"; continue; }
        same "$here" "$rebuilt" "$name, built from the unpacked source package"
    fi
done
closing_line
