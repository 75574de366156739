/*
 * Hashes a frame's PCM bytes, and limits its record length by cutting the frame into blocks and
 * summing a per-block size function.
 */
#include "format/frame_record.h"

#include <xxhash.h>

#include "format/channel_stream.h"
#include "format/cut_rule.h"

namespace torva {

std::uint32_t frame_check_value(const std::uint8_t* pcm, std::size_t count) {
    return static_cast<std::uint32_t>(XXH3_64bits(pcm, count));
}

// The prefix plus the sum of per_block over the frame's blocks.
static std::uint32_t sum_over_blocks(std::uint32_t frame_size, std::uint8_t mode,
                                     std::uint32_t (*per_block)(std::uint32_t, std::uint8_t)) {
    // Enough for max_frame_bytes in Normal mode, 96 blocks; a larger frame_size could write past
    // the end.
    std::uint32_t pairs[max_blocks_per_frame];
    const std::uint32_t count = cut_block_pairs(frame_size, mode, pairs);
    std::uint32_t sum = record_prefix_bytes;
    // For record_bound, 1,048,576 bytes in Normal mode are 64 blocks of 4,096 pairs: 64 * 49,182 +
    // 8 = 3,147,656.
    for (std::uint32_t i = 0; i < count; ++i)
        sum += per_block(pairs[i], mode);
    return sum;
}

std::uint32_t record_bound(std::uint32_t frame_size, std::uint8_t mode) {
    return sum_over_blocks(frame_size, mode, block_bound);
}

std::uint32_t record_floor(std::uint32_t frame_size, std::uint8_t mode) {
    return sum_over_blocks(frame_size, mode, block_floor);
}

} // namespace torva
