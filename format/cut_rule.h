// format/cut_rule.h: the two modes and how audio is cut into frames and
// blocks.
//
// The sample data of a file is cut into frames (the unit of parallel work,
// of the check value and of one frame record); each frame is cut into blocks
// (the unit the block coders work on). Both cuts follow one rule with two
// piece sizes, so the encoder and the decoder derive the same sizes from the
// data size and the mode: neither is stored.
#pragma once

#include <cstdint>

namespace torva {

// Mode byte of a file. Readers treat exactly mode_fast as Fast and every
// other value as Normal.
constexpr std::uint8_t mode_normal = 0;
constexpr std::uint8_t mode_fast = 1;

constexpr std::uint32_t normal_block_bytes = 16384;
constexpr std::uint32_t fast_block_bytes = 32768;
// Largest block: 1.5 blocks of the mode's size (6,144 pairs Normal, 12,288 Fast).
constexpr std::uint32_t max_block_pairs = 12288;
// Blocks in the largest frame (1,572,864 bytes) plus room for a remainder block.
constexpr std::uint32_t max_blocks_per_frame = 97;

constexpr std::uint32_t frame_bytes = 1048576;
// The last frame takes a remainder of up to half a frame.
constexpr std::uint32_t max_frame_bytes = 1572864;
// A data size below 2^32 gives at most this many frames.
constexpr std::uint32_t max_frames = 4096;

// One left/right pair of 16-bit samples.
constexpr std::uint32_t pair_bytes = 4;

// Block size of a mode.
std::uint32_t block_bytes(std::uint8_t mode);

// The cut shared by blocks and frames: total bytes as pieces of `piece` bytes,
// a total below one piece as a single piece (0 included), a remainder of at
// most half a piece added to the last full piece, a larger one as a piece of
// its own. Writes the sizes, returns their count.
std::uint32_t cut_into_pieces(std::uint32_t total, std::uint32_t piece, std::uint32_t* sizes);

// Cuts a frame of frame_size PCM bytes into blocks: writes each block's byte
// count to sizes (room for max_blocks_per_frame entries), returns the count.
std::uint32_t cut_blocks(std::uint32_t frame_size, std::uint8_t mode, std::uint32_t* sizes);

// The same cut, as the block coders take it: writes each block's count of
// whole sample pairs to pairs (room for max_blocks_per_frame entries),
// returns the count.
std::uint32_t cut_block_pairs(std::uint32_t frame_size, std::uint8_t mode, std::uint32_t* pairs);

// Cuts a data chunk of data_size bytes into frames: writes each frame's PCM
// byte count to sizes (room for max_frames entries), returns the count (at
// least 1). Every frame holds frame_bytes bytes except the last, which holds
// 0 to max_frame_bytes.
std::uint32_t cut_frames(std::uint32_t data_size, std::uint32_t* sizes);

// The largest of the count frame sizes cut_frames wrote: the first or the
// last, as every frame but the last holds frame_bytes.
inline std::uint32_t largest_frame(const std::uint32_t* sizes, std::uint32_t count) {
    return sizes[0] > sizes[count - 1] ? sizes[0] : sizes[count - 1];
}

} // namespace torva
