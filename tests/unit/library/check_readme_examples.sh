#!/bin/sh
# Usage: check_readme_examples.sh DOCUMENT SOURCE_DIR
# Every code block that follows a line "<!-- examples/NAME -->" in DOCUMENT
# must be exactly the file examples/NAME under SOURCE_DIR, so the examples
# that the tests build and run are the ones the reader sees.
set -eu
document=$1
root=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Writes each marked block to $work/<name> (the marker's file name).
awk -v out="$work" '
    /^<!-- examples\/.* -->$/ { name = $2; sub("examples/", "", name); wanted = 1; next }
    wanted && /^```/ { if (inside) { inside = 0; wanted = 0 } else { inside = 1; printf "" > (out "/" name) } next }
    inside { print >> (out "/" name) }
' "$document"
status=0
count=0
for block in "$work"/*; do
    [ -e "$block" ] || break
    count=$((count + 1))
    name=$(basename "$block")
    if ! cmp -s "$block" "$root/examples/$name"; then
        echo "examples/$name differs from its block in $document:"
        diff "$root/examples/$name" "$block" | head -20
        status=1
    fi
done
if [ "$count" -eq 0 ]; then
    echo "no example blocks found in $document"
    status=1
fi
exit $status
