// The work areas' lists of regions: every region the coders use lies inside
// the area's size, starts on a 64-byte boundary of the area, holds what its
// users write into it and overlaps no other region.
#include "codec/work_area.h"

#include <gtest/gtest.h>

#include <vector>

#include "codec/block_codec.h"
#include "codec/search/best_analyses.h"
#include "codec/search/best_search.h"

using namespace torva;

namespace {

// A region as its users need it: where it starts, and the bytes they write.
struct Region {
    // The name appears in failure messages. The byte count is what the users write, padding
    // included, not the distance to the next region.
    const char* name;
    const void* at;
    std::size_t bytes;
};

// A region added to the area needs a row here too, or the overlap and size checks don't see it.
// The narrowed row counts the padding values, since the difference pass fills them past the last
// pair.
std::vector<Region> encode_regions(const EncodeArea& a) {
    return {
        {"side", a.side, max_block_pairs * sizeof(std::int32_t)},
        {"mid", a.mid, max_block_pairs * sizeof(std::int32_t)},
        {"codes", a.codes, max_block_pairs * sizeof(std::uint32_t)},
        {"narrowed", a.narrowed,
         (max_block_pairs + difference_padding_values) * sizeof(std::int16_t)},
        {"chunk_bits", a.chunk_bits, max_difference_chunks * sizeof(std::uint32_t)},
        {"high", a.high, max_block_pairs},
        {"low", a.low, max_block_pairs},
        {"scratch", a.scratch, pack_scratch_bytes(max_block_pairs)},
    };
}

// Two names carry a prefix because the encoder's list has regions of the same name and both lists
// are checked together. The taper row holds two 16-bit values per pair.
std::vector<Region> search_regions(const SearchArea& a) {
    return {
        {"search narrowed", a.narrowed,
         (max_block_pairs + difference_padding_values) * sizeof(std::int16_t)},
        {"search chunk_bits", a.chunk_bits, max_difference_chunks * sizeof(std::uint32_t)},
        {"loud", a.loud, (max_block_pairs + small_padding) * sizeof(std::int16_t)},
        {"windowed", a.windowed, (max_block_pairs + small_padding) * sizeof(std::int16_t)},
        {"full", a.full, max_block_pairs * sizeof(std::int32_t)},
        {"taper", a.taper, 2 * max_block_pairs * sizeof(std::int16_t)},
        {"planes[0]", a.planes[0], max_block_pairs},
        {"planes[1]", a.planes[1], max_block_pairs},
    };
}

// The area's side and mid are left out because they point into batch and would be reported as
// overlapping it.
std::vector<Region> decode_regions(const DecodeArea& a) {
    return {
        {"batch", a.batch, batch_values * sizeof(std::int32_t)},
        {"high", a.high, max_block_pairs},
        {"low", a.low, max_block_pairs},
    };
}

// The alignment is measured from the start of the area, not as an absolute address, so the
// vector's own storage need not start on a 64-byte boundary.
void expect_apart(const std::vector<Region>& regions, const std::uint8_t* work, std::size_t size) {
    for (const Region& r : regions) {
        const auto* at = static_cast<const std::uint8_t*>(r.at);
        ASSERT_NE(at, nullptr) << r.name;
        // This must hold before the subtraction below: a region starting ahead of the area would
        // give a negative distance, which turns into a huge unsigned offset.
        ASSERT_GE(at, work) << r.name;
        const auto offset = static_cast<std::size_t>(at - work);
        EXPECT_EQ(offset % work_region_alignment, 0u) << r.name;
        EXPECT_LE(offset + r.bytes, size) << r.name;
    }
    for (std::size_t i = 0; i < regions.size(); ++i) {
        for (std::size_t j = i + 1; j < regions.size(); ++j) {
            const auto* a = static_cast<const std::uint8_t*>(regions[i].at);
            const auto* b = static_cast<const std::uint8_t*>(regions[j].at);
            // The ranges are half open, so regions that touch pass: bytes 0 to 63 followed by a
            // region at 64 are apart.
            EXPECT_TRUE(a + regions[i].bytes <= b || b + regions[j].bytes <= a)
                << regions[i].name << " overlaps " << regions[j].name;
        }
    }
}

TEST(WorkArea, EncodeRegionsLieApartWithinTheSize) {
    std::vector<std::uint8_t> work(encode_work_bytes());
    expect_apart(encode_regions(map_encode_area(work.data())), work.data(), work.size());
}

TEST(WorkArea, SearchRegionsLieApartFromTheEncodersWithinTheSize) {
    std::vector<std::uint8_t> work(best_work_bytes());
    // Both maps get the same base address, so the joined list also compares encoder regions with
    // search regions.
    std::vector<Region> all = encode_regions(map_encode_area(work.data()));
    for (const Region& r : search_regions(map_search_area(work.data())))
        all.push_back(r);
    expect_apart(all, work.data(), work.size());
}

TEST(WorkArea, DecodeRegionsLieApartWithinTheSize) {
    std::vector<std::uint8_t> work(decode_work_bytes());
    const DecodeArea a = map_decode_area(work.data());
    expect_apart(decode_regions(a), work.data(), work.size());
    // One block's channels: the first two stretches of the batch region.
    EXPECT_EQ(a.side, a.batch);
    // Mid starts max_block_pairs values, not bytes, after side.
    EXPECT_EQ(a.mid, a.batch + max_block_pairs);
}

} // namespace
