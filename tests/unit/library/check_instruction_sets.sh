#!/bin/sh
# Usage: check_instruction_sets.sh BASELINE_LIBRARY AVX_LIBRARY [ymm-required|ymm-optional]
# The baseline build must run on any x86-64 processor: no %ymm register, no
# VEX-coded (v-prefixed) instruction and no BMI1/BMI2 instruction (tzcnt is
# left out: compilers write "rep bsf", which older processors run as bsf and
# objdump shows as tzcnt). Neither
# build may hold an IFUNC symbol (code chosen, and so run, when the library
# is loaded). With ymm-required (the default) the AVX build's predictor
# kernels, named restore_lanes, must use 256-bit registers.
set -eu
baseline=$1
avx=$2
ymm=${3:-ymm-required}

# Mnemonics of every instruction, one a line.
mnemonics() {
    objdump -d --no-show-raw-insn "$1" | awk -F'\t' 'NF >= 2 && $1 ~ /:$/ { split($2, w, " "); print w[1] }'
}

# The instructions of the functions whose (mangled) names contain $2.
function_body() {
    objdump -d --no-show-raw-insn "$1" |
        awk -v want="$2" '/^[0-9a-f]+ <.*>:$/ { inside = index($2, want) > 0; next } inside'
}

status=0
if objdump -d "$baseline" | grep -q '%ymm'; then
    echo "$baseline uses %ymm registers:"
    objdump -d "$baseline" | grep '%ymm' | head -5
    status=1
fi
vex=$(mnemonics "$baseline" | grep '^v' | sort -u | tr '\n' ' ')
if [ -n "$vex" ]; then
    echo "$baseline uses VEX instructions: $vex"
    status=1
fi
bmi=$(mnemonics "$baseline" | grep -E '^(andn|bextr|blsi|blsmsk|blsr|bzhi|mulx|pdep|pext|rorx|sarx|shlx|shrx)$' |
      sort -u | tr '\n' ' ')
if [ -n "$bmi" ]; then
    echo "$baseline uses BMI instructions: $bmi"
    status=1
fi
for library in "$baseline" "$avx"; do
    if readelf -sW "$library" | grep -q IFUNC; then
        echo "$library holds IFUNC symbols, resolved when it is loaded"
        status=1
    fi
done
if [ "$ymm" = ymm-required ]; then
    kernels=$(function_body "$avx" restore_lanes)
    if [ -z "$kernels" ]; then
        echo "$avx holds no restore_lanes kernel"
        status=1
    elif ! printf '%s\n' "$kernels" | grep -q '%ymm'; then
        echo "$avx: the restore_lanes kernels use no %ymm register"
        status=1
    fi
fi
exit $status
