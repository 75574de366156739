#!/bin/sh
# Usage: check_exports.sh LIBRARY...
# Each shared library must define exactly the dynamic symbols EXPORT_DELETE,
# EXPORT_SIZE and EXPORT_WAV, and hold no code of the encoding side (it is
# built from the decoding sources alone): no compressor of the kit, no block
# encoder, no WAV reader, no .torva header builder, no encode driver.
set -eu
expected='EXPORT_DELETE EXPORT_SIZE EXPORT_WAV'
encoder_symbols='FSE_compress|FSE_compressBound|HUF_compress|HUF_compressBound|fse_compress_bmi2|huf_compress_bmi2|fse_compress_weights|encode_block|encode_channel|encode_frame|encode_file|pack_fse|pack_huf|lpc_analyse|read_wav_header|build_container_header|write_container_header'
status=0
for library in "$@"; do
    found=$(nm -D --defined-only "$library" | awk '{ print $NF }' | sort | tr '\n' ' ' | sed 's/ $//')
    if [ "$found" != "$expected" ]; then
        echo "$library exports: $found (expected: $expected)"
        status=1
    fi
    # The full symbol table (the libraries are not stripped), names demangled.
    encoding=$(nm -C "$library" | grep -E "[ :](${encoder_symbols})\(" || true)
    if [ -n "$encoding" ]; then
        echo "$library holds encoder code:"
        echo "$encoding"
        status=1
    fi
done
exit $status
