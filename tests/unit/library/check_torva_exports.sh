#!/bin/sh
# Usage: check_torva_exports.sh LIBRARY HEADER
# The shared library must define exactly the functions that the header
# declares with TORVA_API.
set -eu
expected=$(sed -n 's/^TORVA_API .*[ *]\(torva_[a-z_]*\)(.*/\1/p' "$2" | sort | tr '\n' ' ' | sed 's/ $//')
found=$(nm -D --defined-only "$1" | awk '{ print $NF }' | sort | tr '\n' ' ' | sed 's/ $//')
if [ "$found" != "$expected" ]; then
    echo "$1 exports: $found"
    echo "expected:  $expected"
    exit 1
fi
