#!/bin/sh
# Usage: check_instruction_sets.sh BASELINE_LIBRARY AVX_LIBRARY [ymm-required|ymm-optional]
# The baseline build must run on any x86-64 processor: no %ymm register and no
# VEX-coded (v-prefixed) instruction. With ymm-required (the default) the AVX
# build must use 256-bit registers somewhere.
set -eu
baseline=$1
avx=$2
ymm=${3:-ymm-required}

# Mnemonics of every instruction, one a line.
mnemonics() {
    objdump -d --no-show-raw-insn "$1" | awk -F'\t' 'NF >= 2 && $1 ~ /:$/ { split($2, w, " "); print w[1] }'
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
if [ "$ymm" = ymm-required ] && ! objdump -d "$avx" | grep -q '%ymm'; then
    echo "$avx uses no %ymm register"
    status=1
fi
exit $status
