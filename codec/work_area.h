// codec/work_area.h: how the block coders divide a slot's work area.
//
// The area holds every array the coders need for the largest block
// (max_block_pairs pairs), so no block allocates memory and the stack
// stays small. Each kind of area is one list of regions below
// (carve_encode_area, carve_best_area, carve_decode_area), which is the
// only place that knows its layout: walked by a WorkCarver without a base it
// measures the area (encode_work_bytes, best_work_bytes, decode_work_bytes),
// walked from the start of a slot's work area it gives the regions' pointers
// (map_encode_area, map_search_area, map_decode_area). Each region starts on
// a 64-byte boundary of the area; the area itself needs only the alignment
// of new[] or malloc.
#pragma once

#include <cstddef>
#include <cstdint>

#include "codec/encode_kernels.h"
#include "codec/section.h"
#include "format/cut_rule.h"

namespace torva {

// ---- Carving ---------------------------------------------------------------

constexpr std::size_t work_region_alignment = 64;

// A walk over the regions of an area: from base (nullptr to measure only),
// `used` bytes taken so far.
struct WorkCarver {
    std::uint8_t* base = nullptr;
    std::size_t used = 0;
};

// Takes the next region, room for count values of T (rounded up to the
// alignment), and returns it: nullptr when the carver only measures.
template <class T> T* take_region(WorkCarver& carver, std::size_t count) {
    const std::size_t offset = carver.used;
    const std::size_t bytes = count * sizeof(T);
    carver.used +=
        (bytes + work_region_alignment - 1) / work_region_alignment * work_region_alignment;
    return carver.base == nullptr ? nullptr : reinterpret_cast<T*>(carver.base + offset);
}

// The bytes of the area that the list `carve` lays out.
template <class List> std::size_t area_bytes(List carve) {
    WorkCarver measure;
    carve(measure);
    return measure.used;
}

// The regions of that area from work, its start.
template <class List> auto map_area(std::uint8_t* work, List carve) {
    WorkCarver carver{work};
    return carve(carver);
}

// ---- The encoder's area (encode_block, encode_channel) --------------------

struct EncodeArea {
    std::int32_t* side;        // channel values
    std::int32_t* mid;         //
    std::uint32_t* codes;      // zigzag codes, for the escape list
    std::int16_t* narrowed;    // difference values (DifferenceValues, encode_kernels.h)
    std::uint32_t* chunk_bits; // their magnitude bound per chunk
    std::uint8_t* high;        // first plane
    std::uint8_t* low;         // second plane (the only one when W <= 8)
    std::uint8_t* scratch;     // what pack_fse and pack_huf are handed (section.h)
};

inline EncodeArea carve_encode_area(WorkCarver& carver) {
    EncodeArea area{};
    area.side = take_region<std::int32_t>(carver, max_block_pairs);
    area.mid = take_region<std::int32_t>(carver, max_block_pairs);
    area.codes = take_region<std::uint32_t>(carver, max_block_pairs);
    area.narrowed = take_region<std::int16_t>(carver, max_block_pairs + difference_padding_values);
    area.chunk_bits = take_region<std::uint32_t>(carver, max_difference_chunks);
    area.high = take_region<std::uint8_t>(carver, max_block_pairs);
    area.low = take_region<std::uint8_t>(carver, max_block_pairs);
    area.scratch = take_region<std::uint8_t>(carver, pack_scratch_bytes(max_block_pairs));
    return area;
}

// ---- The search's area (encode_block_best): the encoder's, then these -----

struct SearchArea {
    std::int16_t* narrowed;    // the other order's difference values
    std::uint32_t* chunk_bits; //
    std::int16_t* loud;        // a loud body scaled down (scale_body)
    std::int16_t* windowed;    // a body under a window (window_body)
    std::int32_t* full;        // the difference values of a loud body
    std::int16_t* taper;       // the windows' weights (tukey_taper), 2 max_block_pairs
    std::uint8_t* planes[2];   // one more pair of planes
};

// The regions after those of carve_encode_area.
inline SearchArea carve_search_area(WorkCarver& carver) {
    constexpr std::size_t narrowed_values = max_block_pairs + difference_padding_values;
    SearchArea area{};
    area.narrowed = take_region<std::int16_t>(carver, narrowed_values);
    area.chunk_bits = take_region<std::uint32_t>(carver, max_difference_chunks);
    area.loud = take_region<std::int16_t>(carver, narrowed_values);
    area.windowed = take_region<std::int16_t>(carver, narrowed_values);
    area.full = take_region<std::int32_t>(carver, max_block_pairs);
    area.taper = take_region<std::int16_t>(carver, 2 * max_block_pairs);
    for (std::uint8_t*& plane : area.planes)
        plane = take_region<std::uint8_t>(carver, max_block_pairs);
    return area;
}

// The whole area of encode_block_best: the encoder's regions, then the
// search's.
inline SearchArea carve_best_area(WorkCarver& carver) {
    carve_encode_area(carver);
    return carve_search_area(carver);
}

// ---- The decoder's area (decode_block, decode_blocks) ---------------------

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
    // A second set of plane regions, for a channel read while another one
    // waits for its first plane (decode_channels).
    std::uint8_t* second_high;
    std::uint8_t* second_low;
    // The decoding tables of two FSE sections decoded together
    // (fse_pair_tables_bytes), kept off the thread's stack.
    std::uint8_t* fse_tables;
};

inline DecodeArea carve_decode_area(WorkCarver& carver) {
    DecodeArea area{};
    area.batch = take_region<std::int32_t>(carver, batch_values);
    area.high = take_region<std::uint8_t>(carver, max_block_pairs);
    area.low = take_region<std::uint8_t>(carver, max_block_pairs);
    area.second_high = take_region<std::uint8_t>(carver, max_block_pairs);
    area.second_low = take_region<std::uint8_t>(carver, max_block_pairs);
    area.fse_tables = take_region<std::uint8_t>(carver, fse_pair_tables_bytes);
    // A single block's two channels lie at the start of the batch region.
    if (area.batch != nullptr) {
        area.side = area.batch;
        area.mid = area.batch + max_block_pairs;
    }
    return area;
}

// The pointers into a slot's work area (Slot::work) of encode_work_bytes(),
// best_work_bytes() or decode_work_bytes() bytes.
EncodeArea map_encode_area(std::uint8_t* work);
SearchArea map_search_area(std::uint8_t* work);
DecodeArea map_decode_area(std::uint8_t* work);

} // namespace torva
