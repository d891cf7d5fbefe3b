# Sourced by the suite scripts and tests/trees.sh: scratch paths that go however a script ends.

# Scratch paths are removed however the script ends; a signal ends it as an error would.
scratch_paths=()
remove_on_exit() {
    scratch_paths+=("$@")
    trap 'rm -rf "${scratch_paths[@]}"' EXIT
    trap 'exit 130' INT TERM
}
