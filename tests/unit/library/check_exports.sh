#!/bin/sh
# Usage: check_exports.sh LIBRARY...
# Each shared library must define exactly the dynamic symbols EXPORT_DELETE,
# EXPORT_SIZE and EXPORT_WAV.
set -eu
expected='EXPORT_DELETE EXPORT_SIZE EXPORT_WAV'
status=0
for library in "$@"; do
    found=$(nm -D --defined-only "$library" | awk '{ print $NF }' | sort | tr '\n' ' ' | sed 's/ $//')
    if [ "$found" != "$expected" ]; then
        echo "$library exports: $found (expected: $expected)"
        status=1
    fi
done
exit $status
