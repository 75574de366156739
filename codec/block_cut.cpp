/*
 * Cuts a frame into blocks of the mode's size, a short rest joining the last one, and bounds a
 * coded block's bytes.
 */
#include "codec/block_codec.h"

std::uint32_t block_bytes(std::uint8_t mode) {
    return mode == mode_fast ? fast_block_bytes : normal_block_bytes;
}

std::uint32_t cut_blocks(std::uint32_t frame_bytes, std::uint8_t mode, std::uint32_t* sizes) {
    const std::uint32_t size = block_bytes(mode);
    if (frame_bytes < size) {
        sizes[0] = frame_bytes;
        return 1;
    }
    const std::uint32_t full = frame_bytes / size;
    const std::uint32_t rest = frame_bytes % size;
    for (std::uint32_t i = 0; i < full; ++i)
        sizes[i] = size;
    if (rest > size / 2) {
        sizes[full] = rest;
        return full + 1;
    }
    // At least one full block exists here, and it grows to at most one and a half sizes.
    sizes[full - 1] += rest;
    return full;
}

std::uint32_t block_bound(std::uint32_t n, std::uint8_t mode) {
    // Per pair, each of two channels may need two plane bytes and a four-byte escape entry.
    return 12 * n + (mode == mode_fast ? 18 : 30);
}
