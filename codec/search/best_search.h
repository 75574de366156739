// codec/search/best_search.h: the encoder's searching levels.
//
// The format stores a block's choices, not how they were made: a decoder
// reads whatever difference order, coefficient bytes and low-plane coder a
// channel stream holds. encode_block makes one fixed set of choices per
// channel. encode_block_best tries several (a SearchPlan says which: both
// difference orders, coefficient sets from the analyses of best_analyses.h
// of the whole block and of its parts, lower orders) and keeps the set
// whose residual planes have the lowest order-0 entropy, from the planes'
// byte histograms: a good stand-in for their packed size that needs no trial
// packing. The files are ordinary Normal-mode files.
//
// encode_channel's own choice is always the first candidate, and another
// replaces it only when its planes cost strictly fewer bits: a channel where
// nothing helps is coded exactly as encode_block codes it. The choices
// depend only on the block's samples and the plan, never on the kernel
// variant (every variant gives the same planes) or the thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "codec/encode_kernels.h"
#include "codec/slot.h"

namespace torva {

// What one searching level tries for each channel of a block, besides
// encode_channel's own choice (best_analyses.h has the analyses).
struct SearchPlan {
    // encode_channel's choice for the other difference order too; the
    // analyses below then run for both orders.
    bool both_orders = false;
    // Sequential quantisation within the range of the body's
    // autocorrelation, and of the windowed one (the whole block under a
    // Tukey window).
    bool body_sequential = false;
    bool windowed_sequential = false;
    // With windowed_sequential: the same for the halves and the thirds of
    // the block, each under a window of its own.
    bool partial_windows = false;
    // With windowed_sequential: the orders 1 ... 4 of the whole block's
    // windowed analysis, padded with neutral bytes.
    bool lower_orders = false;
    // The low plane of two-plane streams packed both ways, the smaller kept
    // (otherwise by encode_channel's entropy estimate).
    bool low_plane_by_size = false;
};

// The plan of searching level 1 (the cheap set: both orders, sequential
// quantisation of the body's and the windowed autocorrelation: up to 6
// candidates a channel) or 2 (the wider one: the windows of the halves and
// thirds, the lower orders, the low-plane coder by size: up to 24).
SearchPlan search_plan(int level);

// Bytes of working storage encode_block_best needs in slot.work: the
// encoder's own (encode_work_bytes) and regions of the search after it.
std::size_t best_work_bytes();

// As encode_block in Normal mode (mode byte 0, the caller's block cut and
// room of block_bound(n, mode_normal)), with the choices of each channel
// found by the plan's search.
void encode_block_best(const std::uint8_t* pcm, std::uint32_t n, Slot& slot, const SearchPlan& plan,
                       const EncodeKernels& kernels);

// Bits of the order-0 entropy of n bytes with the given byte counts:
// n log2 n - sum of c log2 c over the counts (n <= 12288).
double plane_entropy_bits(const std::uint32_t* counts, std::uint32_t n);

// count_bytes (encode_kernels.h) of a whole plane of n bytes (n <= 12288),
// the same counts sooner: planes of small bytes (the high plane, mostly) are
// counted value by value in vectors.
void count_plane(const std::uint8_t* plane, std::uint32_t n, std::uint32_t* counts);

} // namespace torva
