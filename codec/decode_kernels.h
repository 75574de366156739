// codec/decode_kernels.h: the array loops of the block decoder.
//
// Each gives exactly the values of the one-value arithmetic of
// transforms.h; some have SSE2 paths beside the plain loop. Arrays may not
// overlap unless a function says so; n is at most max_block_pairs.
#pragma once

#include <cstdint>

#include "codec/section.h"
#include "kit/fse.h"
#include "kit/huf.h"

namespace torva {

// Inverse channel transform: writes n pairs, the low 16 bits of left then
// right, little-endian, 4n bytes at out.
void join_channels(const std::int32_t* side, const std::int32_t* mid, std::uint32_t n,
                   std::uint8_t* out);

// Inverse difference stage, in place: difference values to channel values.
void undo_difference(std::int32_t* v, std::uint32_t n, bool second_order);

// Inverse predictor followed by the inverse difference stage, in place, for
// the two channels of a block (a with coefficient bytes ba, b with bb; P = 2
// or 8): residuals to channel values, each prediction from the difference
// values already rebuilt.
void restore_channels(std::int32_t* a, const std::uint8_t* ba, bool second_a, std::int32_t* b,
                      const std::uint8_t* bb, bool second_b, std::uint32_t n, std::uint32_t P);

// Residuals from one plane (z = plane[i]) or from two (z = high[i] * 256 + low[i]).
void unzigzag_plane(const std::uint8_t* plane, std::uint32_t n, std::int32_t* r);
void unzigzag_planes(const std::uint8_t* high, const std::uint8_t* low, std::uint32_t n,
                     std::int32_t* r);

// Blocks restored together by a batch kernel, at most.
constexpr std::uint32_t max_batch_blocks = 16;

// A batch of blocks of n pairs each, as decode_blocks hands them to a
// kernel: channel c < blocks is the side channel of block c, channel
// blocks + c its mid channel. The kernel reads each channel's residuals
// (n values; it may overwrite them) and writes block c's 4n PCM bytes at
// out[c]. Channel arrays and outputs may not overlap one another.
struct BlockBatch {
    std::int32_t* channels[2 * max_batch_blocks];
    std::uint8_t coefficients[2 * max_batch_blocks][8]; // P of each are used
    bool second_order[2 * max_batch_blocks];
    std::uint8_t* out[max_batch_blocks];
    std::uint32_t blocks; // 1 ... the kernel's batch_blocks
    std::uint32_t n;      // at most max_block_pairs
    std::uint32_t P;      // 2 or 8
    // Every residual of the batch lies within -32768 ... 32768, as those of
    // channels coded in one or two planes do. Kernels may take a shorter
    // route then; false is always safe.
    bool short_residuals = false;
};

// One way of running the inverse predictor, difference stage and channel
// transform of a batch. Every kernel writes exactly the bytes of
// restore_channels followed by join_channels, block by block; they differ
// only in speed and in the processors they run on. A plain value: callers
// choose one and pass it down.
struct DecodeKernels {
    void (*restore_blocks)(BlockBatch& batch);
    // Blocks a call takes at most, and the fewest worth a call: decode_blocks
    // restores shorter runs of equal blocks one by one with the plain loops.
    // A batch kernel costs about as much for a partial batch as for a full
    // one (spare lanes repeat a block), so the fewest is where its time per
    // batch falls below the plain loops' time per block times the blocks.
    std::uint32_t batch_blocks;
    std::uint32_t min_batch_blocks;
    const char* name;
    // The entropy decoders of the planes: FSE_decompress and
    // HUF_decompress, or their BMI2 builds where the processor has BMI2
    // (same results).
    KitCoder fse_decompress = FSE_decompress;
    KitCoder huf_decompress = HUF_decompress;
    // Two FSE sections at once (fse_decompress_pair), of the same build as
    // fse_decompress.
    KitPairCoder fse_decompress_pair = torva::fse_decompress_pair;
    // Residuals from the planes: the loops above, or equals built for the
    // processor.
    void (*unzigzag_plane)(const std::uint8_t* plane, std::uint32_t n,
                           std::int32_t* r) = torva::unzigzag_plane;
    void (*unzigzag_planes)(const std::uint8_t* high, const std::uint8_t* low, std::uint32_t n,
                            std::int32_t* r) = torva::unzigzag_planes;
};

// The two-channel loops above, one block at a time ("plain").
DecodeKernels plain_decode_kernels();

// The batch kernel of these sources' own compile flags: SSE2 in a baseline
// build, 256-bit AVX in a build with -mavx ("sse2" or "avx"). It runs on
// every processor the build itself runs on.
DecodeKernels portable_decode_kernels();

} // namespace torva
