/* Prints the layout of torva.h's records and its numeric macros, one line
 * each, for check_native.py to hold the Python package's ctypes copy
 * against:
 *   record NAME SIZE
 *   field NAME MEMBER OFFSET SIZE
 *   macro NAME VALUE */
#include <stddef.h>
#include <stdio.h>

#include "torva.h"

/* Prints sizes, offsets and values as this compiler sees them, so the lines hold only for the ABI
   the program is built for. The three macros turn each argument into both its printed name and the
   measured expression, so the two can't drift apart; main just lists what to print. */
#define RECORD(type) printf("record %s %zu\n", #type, sizeof(type))
/* The null pointer is never followed: sizeof does not evaluate its operand, it only takes the
   member's type. Neither offsetof nor sizeof accepts a bit-field. */
#define FIELD(type, member)                                                                        \
    printf("field %s %s %zu %zu\n", #type, #member, offsetof(type, member),                        \
           sizeof(((type*)0)->member))
/* #name keeps the macro's own name because an operand of # is not expanded, while (name) becomes
   its value. The cast gives every value the type %llu expects, whatever the constant's own type. */
#define MACRO(name) printf("macro %s %llu\n", #name, (unsigned long long)(name))

/* A member added to torva.h needs its own FIELD line here: if it fits in existing padding, the
   record's size stays the same and doesn't reveal it. */
int main(void) {
    RECORD(torva_info);
    FIELD(torva_info, sample_rate);
    FIELD(torva_info, channels);
    FIELD(torva_info, bits_per_sample);
    FIELD(torva_info, sample_frames);
    FIELD(torva_info, mode);
    FIELD(torva_info, frame_count);
    FIELD(torva_info, readable_frames);
    FIELD(torva_info, wav_header_bytes);
    FIELD(torva_info, trailer_bytes);
    FIELD(torva_info, data_bytes);
    FIELD(torva_info, wav_bytes);
    FIELD(torva_info, file_bytes);

    RECORD(torva_damage);
    FIELD(torva_damage, kind);
    FIELD(torva_damage, frame);
    FIELD(torva_damage, frame_bytes);
    FIELD(torva_damage, data_offset);
    FIELD(torva_damage, file_offset);
    FIELD(torva_damage, count);

    RECORD(torva_encode_options);
    FIELD(torva_encode_options, struct_size);
    FIELD(torva_encode_options, level);
    FIELD(torva_encode_options, threads);
    FIELD(torva_encode_options, replace);
    FIELD(torva_encode_options, progress);
    FIELD(torva_encode_options, progress_context);
    FIELD(torva_encode_options, context);

    RECORD(torva_io);
    FIELD(torva_io, struct_size);
    FIELD(torva_io, read);
    FIELD(torva_io, seek);
    FIELD(torva_io, tell);
    FIELD(torva_io, size);

    RECORD(torva_output);
    FIELD(torva_output, struct_size);
    FIELD(torva_output, write);
    FIELD(torva_output, seek);

    MACRO(TORVA_MAX_THREADS);
    MACRO(TORVA_UNKNOWN_LENGTH);
    return 0;
}
