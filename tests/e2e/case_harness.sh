# tests/e2e/case_harness.sh: what every end-to-end case script shares.
# Sourced by a script that has set `group` and the paths of the programs it
# runs (make_wav among them); it then defines its group_* functions and
# calls run_group at the end.
#
# Each case runs commands in a fresh scratch folder and checks standard
# output byte for byte (the time line by pattern), that standard error is
# empty, the exit status, and the files left behind.
export LC_ALL=C # byte order for ls

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
log=$root/log
mkdir "$log"
failures=0
cases=0

# Expected standard output is written as text; a last line "@TIME@" stands
# for the time line, "Total Time: <seconds in %g notation> seconds".
T='@TIME@
'
time_pattern=$'^Total Time: (0|[1-9][0-9]*)(\\.[0-9]*[1-9])?(e[-+][0-9]+)? seconds\n$'

fail() {
    echo "FAIL [$label] $*"
    failures=$((failures + 1))
}

# Starts a case: a fresh, empty scratch folder becomes the current folder.
start() {
    label=$1
    cases=$((cases + 1))
    cd "$root" || exit 2
    rm -rf "$root/w"
    mkdir "$root/w"
    cd "$root/w" || exit 2
}

# Names the next checks of the same case; the folder stays as it is.
step() {
    label=$1
    cases=$((cases + 1))
}

# expect STATUS STDOUT COMMAND [ARGUMENTS...]
expect() {
    local want_status=$1 want_out=$2
    shift 2
    "$@" >"$log/out" 2>"$log/err"
    local status=$?
    local out
    out=$(
        cat "$log/out"
        printf x
    )
    out=${out%x}
    local matched=1
    if [[ $want_out == *"$T" ]]; then
        local head=${want_out%"$T"}
        if [[ $out != "$head"* ]] || ! [[ ${out#"$head"} =~ $time_pattern ]]; then
            matched=0
        fi
    elif [[ $out != "$want_out" ]]; then
        matched=0
    fi
    if ((!matched)); then
        fail "standard output of: $*"
        diff <(printf '%s' "$want_out") "$log/out" | head -20
    fi
    if [[ -s $log/err ]]; then
        fail "standard error of: $*"
        head -20 "$log/err"
    fi
    if ((status != want_status)); then
        fail "exit status $status, expected $want_status: $*"
    fi
}

# expect_lines STATUS STDOUT STDERR COMMAND [ARGUMENTS...]: both streams
# byte for byte (for programs that write their messages on standard error).
expect_lines() {
    local want_status=$1 want_out=$2 want_err=$3
    shift 3
    "$@" >"$log/out" 2>"$log/err"
    local status=$?
    if ! cmp -s <(printf '%s' "$want_out") "$log/out"; then
        fail "standard output of: $*"
        diff <(printf '%s' "$want_out") "$log/out" | head -20
    fi
    if ! cmp -s <(printf '%s' "$want_err") "$log/err"; then
        fail "standard error of: $*"
        diff <(printf '%s' "$want_err") "$log/err" | head -20
    fi
    if ((status != want_status)); then
        fail "exit status $status, expected $want_status: $*"
    fi
}

# The entries of a folder on one line, in byte order.
names() { ls -A "$1" | tr '\n' ' '; }
present() { for f; do [[ -e $f ]] || fail "missing: $f"; done; }
absent() { for f; do [[ ! -e $f && ! -L $f ]] || fail "should not exist: $f"; done; }
same() { cmp -s "$1" "$2" || fail "differ: $1 $2"; }
wav() { "$make_wav" "$@" || fail "make_wav $*"; }
byte_at() { od -An -tu1 -j "$2" -N1 "$1" | tr -d ' '; }
u32_at() { od -An -tu4 -j "$2" -N4 "$1" | tr -d ' '; }
flip_byte() {
    local value
    value=$(byte_at "$1" "$2")
    printf '%b' "\\$(printf %03o $((value ^ 0xff)))" | dd of="$1" bs=1 seek="$2" conv=notrunc status=none
}
not_riff() { printf 'RIFX this is no wave file at all' >"$1"; }

# Runs the group the script was asked for and reports its failures.
run_group() {
    if ! declare -F "group_$group" >/dev/null; then
        echo "unknown group: $group"
        exit 2
    fi
    "group_$group"
    echo "$group: $cases cases, $failures failures"
    ((failures == 0))
}
