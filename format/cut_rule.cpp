/*
 * Turns byte totals into piece sizes by integer arithmetic alone, frames and blocks both going
 * through one shared cut.
 */
#include "format/cut_rule.h"

namespace torva {

std::uint32_t block_bytes(std::uint8_t mode) {
    return mode == mode_fast ? fast_block_bytes : normal_block_bytes;
}

std::uint32_t cut_into_pieces(std::uint32_t total, std::uint32_t piece, std::uint32_t* sizes) {
    if (total < piece) {
        sizes[0] = total;
        return 1;
    }
    const std::uint32_t full = total / piece;
    const std::uint32_t rest = total % piece;
    for (std::uint32_t i = 0; i < full; ++i)
        sizes[i] = piece;
    // 40,000 bytes in Normal blocks: two full pieces leave 7,232, not above 8,192, so the sizes
    // are 16,384 and 23,616.
    if (rest > piece / 2) {
        sizes[full] = rest;
        return full + 1;
    }
    sizes[full - 1] += rest;
    return full;
}

std::uint32_t cut_blocks(std::uint32_t frame_size, std::uint8_t mode, std::uint32_t* sizes) {
    return cut_into_pieces(frame_size, block_bytes(mode), sizes);
}

std::uint32_t cut_block_pairs(std::uint32_t frame_size, std::uint8_t mode, std::uint32_t* pairs) {
    const std::uint32_t count = cut_blocks(frame_size, mode, pairs);
    // The array holds byte counts until here; dividing in place drops an incomplete last pair, so
    // 10 bytes become 2 pairs.
    for (std::uint32_t i = 0; i < count; ++i)
        pairs[i] /= pair_bytes;
    return count;
}

std::uint32_t cut_frames(std::uint32_t data_size, std::uint32_t* sizes) {
    return cut_into_pieces(data_size, frame_bytes, sizes);
}

} // namespace torva
