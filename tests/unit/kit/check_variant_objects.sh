#!/bin/sh
# Usage: check_variant_objects.sh OBJECT... (a ;-separated list counts as several)
# Objects compiled for particular processors (BMI2, AVX2, ...) may define
# functions of their own only, with internal linkage or under names of their
# own. A weak definition (an inline function or template instance that other
# objects define too) would let the linker keep this object's copy for every
# caller, so code built for a newer processor could run where that processor
# is absent. nm shows such definitions as W, V or u.
set -eu
status=0
for object in $(echo "$@" | tr ';' ' '); do
    shared=$(nm -C --defined-only "$object" | awk '$2 ~ /^[WVu]$/' || true)
    if [ -n "$shared" ]; then
        echo "$object defines weak symbols that other objects may share:"
        echo "$shared"
        status=1
    fi
done
exit $status
