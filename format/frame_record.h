// format/frame_record.h: a frame's record and its check value.
//
// Each frame of the audio is one record:
//   0   4   record length: the whole record, these 4 bytes included
//   4   4   check value: the low 32 bits of XXH3-64 (no seed) of the frame's
//           PCM bytes as they stood in the WAV data chunk
//   8   ... the frame's blocks (channel_stream.h), cut by the block cut rule
// The drivers read a record's length first, then the rest of it (its check
// value and blocks: record_length - record_length_bytes bytes).
#pragma once

#include <cstddef>
#include <cstdint>

namespace torva {

constexpr std::uint32_t record_length_bytes = 4;
constexpr std::uint32_t check_value_bytes = 4;
// A frame record starts with its length and its check value.
constexpr std::uint32_t record_prefix_bytes = record_length_bytes + check_value_bytes;

// The check value of a frame of `count` PCM bytes.
std::uint32_t frame_check_value(const std::uint8_t* pcm, std::size_t count);

// Largest record the encoder can write for a frame of frame_size PCM bytes
// (at most max_frame_bytes) in the given mode (exactly 1 is Fast, anything
// else Normal): the record prefix plus the block bound of every block.
std::uint32_t record_bound(std::uint32_t frame_size, std::uint8_t mode);

// Smallest record any encoder writes for such a frame: the record prefix
// plus the block floor of every block (channel_stream.h). A frame of
// 1,048,576 bytes needs 1,544 bytes of record in Normal mode and 392 in
// Fast mode, so the audio a file can announce is bounded by its size.
std::uint32_t record_floor(std::uint32_t frame_size, std::uint8_t mode);

// Whether a record length word can be right for its frame: from record_floor
// to record_bound. A length that fails is damage: the records end there.
inline bool record_length_fits(std::uint32_t length, std::uint32_t frame_size, std::uint8_t mode) {
    return length >= record_floor(frame_size, mode) && length <= record_bound(frame_size, mode);
}

} // namespace torva
