// format/file_header.h: the .torva file's header and how the file goes on.
//
// All integers little-endian (X = extra_length):
//   0     11  magic "TORVA 0.2.7" (only "TORVA" is checked on reading)
//   11    1   mode: 0 Normal, 1 Fast
//   12    4   riff_size
//   16    28  the fields WAV and .torva headers hold alike (format_fields.h):
//             wave_fmt raw (14), channels (2), sample_rate (4), rate_align
//             raw (6), bits_per_sample (2)
//   44    4   extra_length X (0: no extra chunk)
//   48    X   extra_body
//   48+X  4   data_size
// Then one frame record per frame (frame_record.h), then the bytes that
// followed the data chunk in the WAV (the trailer), up to the end of the
// file.
#pragma once

#include <cstdint>

#include "format/format_fields.h"
#include "format/stream_info.h"
#include "torva_constants.h"

namespace torva {

// "TORVA" and the version of the encoder that wrote the file, in 11 bytes
// ("TORVA 0.2.7"): the first eleven characters of the encoder program's
// banner. Readers compare only the five letters.
constexpr char torva_magic[] = "TORVA " TORVA_VERSION_STRING;
constexpr std::uint32_t torva_magic_bytes = 11;
static_assert(sizeof torva_magic - 1 == torva_magic_bytes, "a version of the form x.y.z");
constexpr std::uint32_t torva_checked_magic_bytes = 5; // "TORVA"; the version is not compared
constexpr std::uint32_t torva_mode_at = 11;
constexpr std::uint32_t torva_riff_size_at = 12;
constexpr std::uint32_t torva_format_fields_at = 16; // format/format_fields.h
constexpr std::uint32_t torva_extra_length_at = torva_format_fields_at + format_fields_bytes;
constexpr std::uint32_t torva_extra_body_at = torva_extra_length_at + 4;
static_assert(torva_extra_body_at == 48, "the .torva header layout is fixed");
// Bytes of the header without the extra body (the data_size field included).
constexpr std::uint32_t container_header_bytes = 52;
constexpr std::uint32_t max_container_header_bytes = container_header_bytes + extra_body_capacity;

// Length of the header for info: 52 + extra_length.
inline std::uint32_t container_header_size(const StreamInfo& info) {
    return container_header_bytes + info.extra_length;
}

} // namespace torva
