# Sourced by the suite scripts that package: the state of the git checkout.

# Whether the tracked files differ from the commit checked out; "no" where there is no
# checkout at all. A git that fails stops the suite with its own message.
uncommitted_changes() {
    local changed
    [ -e .git ] || { echo no; return 0; }
    changed=$(git status --porcelain --untracked-files=no) || exit 1
    if [ -n "$changed" ]; then echo yes; else echo no; fi
}
