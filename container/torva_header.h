// container/torva_header.h: the .torva header builder (encoder) and reader
// (decoder and libraries), and the bound on frame records.
//
// Header, all integers little-endian (X = extra_length):
//   0     11  magic "TORVA 0.2.7" (only "TORVA" is checked on reading)
//   11    1   mode: 0 Normal, 1 Fast
//   12    4   riff_size
//   16    14  wave_fmt, raw
//   30    2   channels
//   32    4   sample_rate
//   36    6   rate_align, raw
//   42    2   bits_per_sample
//   44    4   extra_length X (0: no extra chunk)
//   48    X   extra_body
//   48+X  4   data_size
// Then one frame record per frame (u32 record length counting the whole
// record, u32 check value, payload), then the bytes that followed the data
// chunk in the WAV (the trailer), up to the end of the file.
//
// Refusals of the reader, first failing test first:
//   cannot_open   "TORVA file could not read!"
//   not_torva     "Only TORVA file type is supported for input!"  no "TORVA" at 0
//   incomplete    "TORVA file is incomplete!"                     header cut short
//   damaged       "TORVA header is damaged!"   channels or bits other than 2
//                 and 16, or extra_length above 4,096: values the encoder
//                 never writes
#pragma once

#include <cstdint>

#include "container/byte_stream.h"
#include "container/format_fields.h"
#include "container/stream_info.h"

constexpr char torva_magic[] = "TORVA 0.2.7";
constexpr std::uint32_t torva_magic_bytes = 11;
constexpr std::uint32_t torva_checked_magic_bytes = 5; // "TORVA"; the version is not compared
constexpr std::uint32_t torva_mode_at = 11;
constexpr std::uint32_t torva_riff_size_at = 12;
constexpr std::uint32_t torva_format_fields_at = 16; // container/format_fields.h
constexpr std::uint32_t torva_extra_length_at = torva_format_fields_at + format_fields_bytes;
constexpr std::uint32_t torva_extra_body_at = torva_extra_length_at + 4;
static_assert(torva_extra_body_at == 48, "the .torva header layout is fixed");
// Bytes of the header without the extra body (the data_size field included).
constexpr std::uint32_t container_header_bytes = 52;
constexpr std::uint32_t max_container_header_bytes = container_header_bytes + extra_body_capacity;

// A frame record starts with its length and its check value.
constexpr std::uint32_t record_prefix_bytes = 8;

enum class TorvaStatus {
    ok,
    cannot_open,
    not_torva,
    incomplete,
    damaged,
};

// The line printed for a refusal (nullptr for ok).
const char* torva_status_line(TorvaStatus status);

// Length of the header for info: 52 + extra_length.
inline std::uint32_t container_header_size(const StreamInfo& info) {
    return container_header_bytes + info.extra_length;
}

// Writes the header for info (its mode included) to out (room for
// max_container_header_bytes); returns its length.
std::uint32_t build_container_header(const StreamInfo& info, std::uint8_t* out);

// Reads the header at the source's start into info, leaving the source at
// the first frame record.
TorvaStatus read_container_header(ByteSource& source, StreamInfo* info);

// Reads only what a size query needs: the magic, the mode byte and
// riff_size (the same tests, in the same order, as far as they go).
TorvaStatus read_container_riff_size(ByteSource& source, std::uint32_t* riff_size);

// Largest record the encoder can write for a frame of frame_size PCM bytes
// (at most max_frame_bytes) in the given mode (exactly 1 is Fast, anything
// else Normal): the record prefix plus the block bound of every block.
std::uint32_t record_bound(std::uint32_t frame_size, std::uint8_t mode);

// Smallest record any encoder writes for such a frame: the record prefix
// plus the block floor of every block (codec/format.h). A frame of
// 1,048,576 bytes needs 1,544 bytes of record in Normal mode and 392 in
// Fast mode, so the audio a file can announce is bounded by its size.
std::uint32_t record_floor(std::uint32_t frame_size, std::uint8_t mode);

// Whether a record length word can be right for its frame: from record_floor
// to record_bound. A length that fails is damage: the records end there.
inline bool record_length_fits(std::uint32_t length, std::uint32_t frame_size, std::uint8_t mode) {
    return length >= record_floor(frame_size, mode) && length <= record_bound(frame_size, mode);
}
