#!/usr/bin/env bash
# Usage: check_reference_files.sh FORMAT.md REFERENCE_FOLDER DECODER TORVA
#                                 LIBTORVA_WAV LIBTORVA_WAV_STATIC WAV_HOST WAVEXPORT_DIR
#
# The reference files of tests/format/reference/ against the table of
# FORMAT.md ("Reference files"), read from the document itself so that the
# two cannot drift apart. Every row names a file and the SHA-256 of the WAV
# file it decodes to; every file must be listed, and each one must give
# exactly that WAV, whichever way it is decoded: by the decoder program
# (one thread and several), checked by `torva test`, through libtorva
# (shared and static: libtorva_wav) and through the wavexport library
# (wav_host).
#
# These files and hashes are fixed for ever: the format is frozen, and every
# later version must decode the files any version wrote. Never change a hash
# or a file to make this test pass; a failure here is a decoder that broke
# the format.
set -u
document=$1
folder=$2
decoder=$3
torva=$4
libtorva_wav=$5
libtorva_wav_static=$6
wav_host=$7
export WAVEXPORT_DIR=$8

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
    echo "FAIL $*"
    failures=$((failures + 1))
}

# Rows of the table: | `NAME.torva` | ... | `SHA-256` |
rows=$(sed -n 's/^| `\([a-z0-9-]*\.torva\)` |.*| `\([0-9a-f]\{64\}\)` |$/\1 \2/p' "$document")
if [ -z "$rows" ]; then
    echo "FAIL no reference files listed in $document"
    exit 1
fi

# Every file of the folder is in the table.
for path in "$folder"/*.torva; do
    name=$(basename "$path")
    grep -q "^$name " <<<"$rows" || fail "$name is not listed in $document"
done

# check_wav NAME HOW WAV: the WAV written by HOW has the listed hash.
check_wav() {
    local got
    got=$(sha256sum "$3" | cut -d' ' -f1)
    [ "$got" = "$want" ] || fail "$1 ($2): SHA-256 $got, listed $want"
}

count=0
while read -r name want; do
    count=$((count + 1))
    input=$folder/$name
    if [ ! -f "$input" ]; then
        fail "$name is listed but missing from $folder"
        continue
    fi
    for threads in 1 3; do
        out=$work/decoder.wav
        rm -f "$out"
        if "$decoder" "$input" "$out" -y "-mt=$threads" >"$work/log" 2>&1; then
            check_wav "$name" "decoder -mt=$threads" "$out"
        else
            fail "$name: the decoder failed (-mt=$threads): $(cat "$work/log")"
        fi
    done
    if ! "$torva" test "$input" >"$work/log" 2>&1 || [ "$(cat "$work/log")" != "$input: ok" ]; then
        fail "$name: torva test says: $(cat "$work/log")"
    fi
    for tool in "$libtorva_wav" "$libtorva_wav_static"; do
        out=$work/libtorva.wav
        rm -f "$out"
        if "$tool" "$input" "$out" 2>"$work/log"; then
            check_wav "$name" "$(basename "$tool")" "$out"
        else
            fail "$name ($(basename "$tool")): $(cat "$work/log")"
        fi
    done
    out=$work/wavexport.wav
    rm -f "$out"
    if "$wav_host" "$input" "$out" 2 >"$work/log" 2>&1; then
        check_wav "$name" "wavexport" "$out"
    else
        fail "$name: wavexport failed: $(cat "$work/log")"
    fi
done <<<"$rows"

echo "$count reference files, $failures failures"
[ "$failures" -eq 0 ]
