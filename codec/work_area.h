// codec/work_area.h: how the block coders divide a slot's work area.
//
// The area holds every array the coders need for the largest block
// (max_block_pairs pairs), so no block allocates memory and the stack
// stays small. Each region starts on a 64-byte boundary of the area; the
// area itself needs only the alignment of new[] or malloc.
#pragma once

#include <cstddef>
#include <cstdint>

#include "codec/block_codec.h"

struct WorkArea {
    std::int32_t* side;        // channel values (decoder: residuals, then values)
    std::int32_t* mid;         //
    std::int32_t* differences; // encoder: output of the difference stage
    std::int32_t* residuals;   // encoder: residuals, then their zigzag codes
    std::uint8_t* high;        // first plane (the only one when W <= 8)
    std::uint8_t* low;         // second plane
    std::uint8_t* scratch;     // output of one kit compress call
};

// Bytes of kit output room for one plane: the larger of the two kits' bounds
// for the largest plane.
std::size_t section_scratch_bytes();

WorkArea map_work_area(std::uint8_t* work);
