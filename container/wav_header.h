// container/wav_header.h: the WAV header reader (encoder) and builder (decoder).
//
// The reader accepts one layout, the one a .torva file can give back byte
// for byte: "RIFF", the form "WAVE", a 16-byte "fmt " chunk of 16-bit
// 2-channel audio, then either the "data" chunk or one "LIST" chunk of 1 to
// 4,096 bytes (no pad byte after an odd size) followed by "data", whose size
// is a whole number of sample pairs. Everything after the data chunk is kept
// as the trailer. The builder writes the header back: the extra chunk is
// always called "LIST".
//
// Refusals, the first failing test deciding (the first three are made first,
// in this order):
//   cannot_open          "WAV file could not read!"
//   not_riff             "Only WAV file type is supported for input!"
//   too_small            "Minimum file size must be largen than 1kb!"  riff_size below 1,024
//   incomplete           "WAV file is incomplete!"   header or data chunk cut
//                        short, or the file shorter than its RIFF size announces
//   not_16bit_stereo     "Only 16 bit, 2 channels .wav types are supported for input!"
//   unsupported_layout   "Unsupported .wav layout!"  no "WAVE" form or "fmt " chunk
//       where they must stand; a "fmt " chunk that is not 16 bytes long; an
//       extra chunk that is not "LIST", is empty or is larger than 4,096
//       bytes; no "data" chunk where it must stand (also after an odd-sized
//       extra chunk with its pad byte); a data size that is not a multiple of 4
#pragma once

#include <cstdint>

#include "container/byte_stream.h"
#include "format/format_fields.h"
#include "format/stream_info.h"

namespace torva {

// Offsets in a WAV file.
constexpr std::uint32_t wav_riff_size_at = 4;
constexpr std::uint32_t wav_format_fields_at = 8; // format/format_fields.h
// "data", or the extra chunk
constexpr std::uint32_t wav_first_chunk_at = wav_format_fields_at + format_fields_bytes;
static_assert(wav_first_chunk_at == 36, "the WAV header layout is fixed");
// Largest header the builder writes.
constexpr std::uint32_t max_wav_header_bytes = 52 + extra_body_capacity;

enum class WavStatus {
    ok,
    cannot_open,
    not_riff,
    too_small,
    incomplete,
    not_16bit_stereo,
    unsupported_layout,
};

// The line printed for a refusal (nullptr for ok).
const char* wav_status_line(WavStatus status);

// Reads and checks the header of the WAV file at the source's start and
// fills info (mode untouched), leaving the source at the first sample byte.
WavStatus read_wav_header(ByteSource& source, StreamInfo* info);

// Writes the WAV header rebuilt from info to out (room for
// max_wav_header_bytes); returns its length, wav_header_bytes(info).
// An extra_length above extra_body_capacity is written as that capacity.
std::uint32_t build_wav_header(const StreamInfo& info, std::uint8_t* out);

// What a WAV header (header_bytes bytes from "RIFF" on, as build_wav_header
// writes it) holds that no WAV of 16-bit stereo PCM written as such does.
// No check value covers the header, so this is what damage to it can look
// like; it is a note, not a verdict: the samples may be intact.
enum WavHeaderNote : unsigned {
    note_format_tag = 1,  // the format tag is not 1 (integer PCM)
    note_byte_rate = 2,   // the byte rate is not 4 x the sample rate
    note_block_align = 4, // the block align is not 4
    note_list_body = 8,   // the LIST chunk's sub-chunks run past its end
};

// The notes of the header, or-ed together (0 when there are none).
unsigned find_wav_header_notes(const std::uint8_t* header, std::uint32_t header_bytes);

} // namespace torva
