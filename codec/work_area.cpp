/*
 * Divides one caller-supplied buffer into consecutive regions: four arrays of 32-bit values, two
 * byte planes and the scratch space at the end. The mapping checks no size, so the buffer must
 * hold at least the byte total computed here, and a region added to one function must be added to
 * the other.
 */
#include "codec/work_area.h"

#include <algorithm>

#include "kit/fse.h"
#include "kit/huf.h"

static constexpr std::size_t value_bytes = max_block_pairs * sizeof(std::int32_t);
static constexpr std::size_t plane_bytes = max_block_pairs;

// Next multiple of 64: 1 gives 64, 64 stays 64, 65 gives 128.
static std::size_t round_up(std::size_t bytes) { return (bytes + 63) / 64 * 64; }

std::size_t section_scratch_bytes() {
    // The larger bound wins, so the region can take either coder's output for max_block_pairs
    // bytes.
    return round_up(
        std::max(FSE_compressBound(max_block_pairs), HUF_compressBound(max_block_pairs)));
}

std::size_t codec_work_bytes() {
    return 4 * value_bytes + 2 * plane_bytes + section_scratch_bytes();
}

WorkArea map_work_area(std::uint8_t* work) {
    // Every region size is a multiple of 64 bytes.
    static_assert(value_bytes % 64 == 0 && plane_bytes % 64 == 0);
    WorkArea area{};
    std::uint8_t* p = work;
    area.side = reinterpret_cast<std::int32_t*>(p);
    p += value_bytes;
    area.mid = reinterpret_cast<std::int32_t*>(p);
    p += value_bytes;
    area.differences = reinterpret_cast<std::int32_t*>(p);
    p += value_bytes;
    area.residuals = reinterpret_cast<std::int32_t*>(p);
    p += value_bytes;
    area.high = p;
    p += plane_bytes;
    area.low = p;
    p += plane_bytes;
    area.scratch = p;
    return area;
}
