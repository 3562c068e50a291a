#!/usr/bin/env bash
# SWIG with its outputs kept for the next build of another clone.
# Usage (the bindings' build calls it in place of SWIG):
#   scripts/swig-cached.sh SWIG CHECKOUT SWIG-ARGUMENTS...
# The host bindings' wrappers take SWIG half a minute each, and a fresh
# clone of the same code would make the same files again: they are kept in
# ORV_SWIG_CACHE (default ~/.cache/orvane-swig) under a hash of SWIG's
# version and library, its arguments with the checkout's path taken out,
# and the content of every file it reads (SWIG's own list, -M). A run whose
# arguments lack -o, -outdir or the interface file runs SWIG as it is. The
# eight entries used last are kept.
set -euo pipefail
swig="$1"
top="$2"
shift 2
cache="${ORV_SWIG_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/orvane-swig}"

args=("$@")
out=""
outdir=""
depfile=""
outdir_at=0
input="${args[$((${#args[@]} - 1))]}"
# The arguments that say what SWIG makes, without the dependency file it
# writes while it makes it.
listing=()
i=0
while [ "$i" -lt "${#args[@]}" ]; do
  a="${args[$i]}"
  case "$a" in
    -o | -outdir | -MF)
      [ $((i + 1)) -lt "${#args[@]}" ] || exec "$swig" "${args[@]}"
      v="${args[$((i + 1))]}"
      case "$a" in
        -o) out="$v"; listing+=(-o "$v") ;;
        -outdir) outdir="$v"; outdir_at=$((i + 1)); listing+=(-outdir "$v") ;;
        -MF) depfile="$v" ;;
      esac
      i=$((i + 2))
      continue
      ;;
    -MD | -MMD) ;;
    *) [ "$i" -lt $((${#args[@]} - 1)) ] && listing+=("$a") ;;
  esac
  i=$((i + 1))
done
case "$input" in *.i) ;; *) exec "$swig" "${args[@]}" ;; esac
[ -n "$out" ] && [ -n "$outdir" ] || exec "$swig" "${args[@]}"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# Every file SWIG reads, as the make rule it would write with -MD.
"$swig" "${listing[@]}" -M -MF "$work/deps" "$input"
key="$(
  {
    "$swig" -version
    echo "SWIG_LIB=${SWIG_LIB:-}"
    printf '%s\n' "${args[@]//"$top"/@TOP@}"
    # Sorted once the checkout's path is out, so every clone lists alike.
    sed -e '1d' -e 's/[ \\]*$//' -e 's/^ *//' -e '/^$/d' "$work/deps" | xargs -r -d '\n' sha256sum |
      while read -r sum f; do
        printf '%s %s\n' "${f/#"$top"/@TOP@}" "$sum"
      done | LC_ALL=C sort -u
  } | sha256sum | cut -d' ' -f1
)"
entry="$cache/$key"
header="${out%.*}.h"

# A damaged or vanishing entry (another build pruning it) makes it here.
if [ -f "$entry/complete" ] && mkdir -p "$(dirname "$out")" "$outdir" && cp "$entry/wrapper" "$out" &&
  { [ ! -f "$entry/header" ] || cp "$entry/header" "$header"; } &&
  tar -C "$outdir" -m -xf "$entry/outdir.tar" && { [ -z "$depfile" ] || cp "$work/deps" "$depfile"; }; then
  touch "$entry" 2>/dev/null || true
  exit 0
fi
rm -rf "$entry" 2>/dev/null || true

# Made here: the module's files go to a folder of their own first, so only
# SWIG's are kept (the Python module's folder holds the built module too).
mkdir -p "$work/outdir"
made=("${args[@]}")
made[$outdir_at]="$work/outdir"
touch "$work/stamp"
"$swig" "${made[@]}"
mkdir -p "$outdir"
tar -C "$work/outdir" -cf "$work/outdir.tar" .
tar -C "$outdir" -m -xf "$work/outdir.tar"

# Kept whole or not at all (another build may store the same entry), and
# only if it can be: the build needs the files made, not the cache.
store() {
  mkdir -p "$cache" || return 0
  local staging
  staging="$(mktemp -d "$cache/.new.XXXXXX")" || return 0
  if cp "$out" "$staging/wrapper" && { [ ! "$header" -nt "$work/stamp" ] || cp "$header" "$staging/header"; } &&
    mv "$work/outdir.tar" "$staging/outdir.tar" && touch "$staging/complete" && mv -T "$staging" "$entry" 2>/dev/null; then
    :
  else
    rm -rf "$staging"
  fi
  # The eight entries used last stay.
  find "$cache" -mindepth 1 -maxdepth 1 -type d ! -name '.new.*' -printf '%T@ %p\n' | sort -rn | tail -n +9 |
    cut -d' ' -f2- | while IFS= read -r old; do rm -rf "$old"; done
  find "$cache" -mindepth 1 -maxdepth 1 -type d -name '.new.*' -mmin +60 -exec rm -rf {} + 2>/dev/null
  return 0
}
store || true
exit 0
