#!/usr/bin/env bash
# Drives the completion the build writes (argument 1) as bash does on Tab:
# COMP_WORDS and COMP_CWORD set, the function called, COMPREPLY compared.
set -u
. "$1" || { echo "cannot source $1"; exit 1; }
complete -p orvane | grep -q -- '-F _orvane' || { echo "no completion registered for orvane"; exit 1; }
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
cd "$scratch" && touch stack.tif notes.txt && mkdir out
failed=0
# expect "WORDS..." "REPLIES..." (sorted, space apart): the last word is the
# one being completed.
expect() {
    read -r -a COMP_WORDS <<<"$1"
    case "$1" in *' ') COMP_WORDS+=(''); esac
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    _orvane
    local got
    got="$(printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' ')"
    got="${got% }"; got="${got# }"
    if [ "$got" != "$2" ]; then
        echo "FAILED: '$1' completed to '$got', not '$2'"
        failed=$((failed + 1))
    fi
}
expect "orvane con" "convert"
expect "orvane pa" "pack pacs"
expect "orvane --verbose ren" "render"
expect "orvane --ver" "--verbose --version"
expect "orvane convert --ou" "--output"
expect "orvane render p.orv --vi" "--view"
# An option of another command is not offered.
expect "orvane info --stit" ""
expect "orvane combine --stit" "--stitch"
# Files for arguments and for the values of options that take one.
expect "orvane convert st" "stack.tif"
expect "orvane convert stack.tif -o o" "out"
expect "orvane settings --he" "--help"
expect "orvane key" "keyframes"
expect "orvane narrations video narration/a.ovn --ou" "--output"
expect "orvane help mo" "molecules"
expect "orvane help --mark" "--markdown"
[ "$failed" -eq 0 ] && echo "bash completion: all cases passed"
exit "$failed"
