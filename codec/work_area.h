// codec/work_area.h: how the block coders divide a slot's work area.
//
// The area holds every array the coders need for the largest block
// (max_block_pairs pairs), so no block allocates memory and the stack
// stays small. Each region starts on a 64-byte boundary of the area; the
// area itself needs only the alignment of new[] or malloc. The encoder and
// the decoder lay out their areas differently (encode_work_bytes and
// decode_work_bytes, block_codec.h, give their sizes).
#pragma once

#include <cstddef>
#include <cstdint>

#include "format/cut_rule.h"

// Bytes of one region of max_block_pairs 32-bit values, or of one plane.
constexpr std::size_t work_value_bytes = max_block_pairs * sizeof(std::int32_t);
constexpr std::size_t work_plane_bytes = max_block_pairs;
static_assert(work_value_bytes % 64 == 0 && work_plane_bytes % 64 == 0);

struct EncodeArea {
    std::int32_t* side;        // channel values
    std::int32_t* mid;         //
    std::uint32_t* codes;      // zigzag codes, for the escape list
    std::int16_t* narrowed;    // difference values (DifferenceValues, encode_kernels.h)
    std::uint32_t* chunk_bits; // their magnitude bound per chunk
    std::uint8_t* high;        // first plane
    std::uint8_t* low;         // second plane (the only one when W <= 8)
    std::uint8_t* scratch;     // output of one kit compress call
};

// Residual values of the channels of one batch of blocks (decode_blocks):
// 32 channels of 4,096 values (16 Normal blocks) or 16 of 8,192 (8 Fast
// blocks), 512 KiB.
constexpr std::size_t batch_values = 131072;
static_assert(batch_values >= 2 * max_block_pairs);

struct DecodeArea {
    std::int32_t* batch; // residuals of a batch (batch_values values)
    std::int32_t* side;  // one block: residuals, then channel values; in batch
    std::int32_t* mid;   //
    std::uint8_t* high;  // first plane
    std::uint8_t* low;   // second plane
};

EncodeArea map_encode_area(std::uint8_t* work);
DecodeArea map_decode_area(std::uint8_t* work);
