#!/bin/sh
# Usage: check_torva_exports.sh HEADER LIBRARY...
# Each library, shared (libtorva.so: its dynamic symbols) or static
# (libtorva.a: the global symbols of its members), must define exactly the
# functions that the header declares with TORVA_API: a host sees the same
# names whichever it links, and none of our internal ones.
set -eu
header=$1
shift
expected=$(sed -n 's/^TORVA_API .*[ *]\(torva_[a-z_]*\)(.*/\1/p' "$header" | sort | tr '\n' ' ' | sed 's/ $//')
status=0
for library in "$@"; do
    case $library in
    *.a) symbols=$(nm -g --defined-only "$library" | awk 'NF == 3 { print $3 }') ;;
    *) symbols=$(nm -D --defined-only "$library" | awk '{ print $NF }') ;;
    esac
    found=$(echo "$symbols" | sort | tr '\n' ' ' | sed 's/ $//')
    if [ "$found" != "$expected" ]; then
        echo "$library defines: $found"
        echo "expected:  $expected"
        status=1
    fi
done
exit $status
