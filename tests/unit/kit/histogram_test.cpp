// The byte counts (kit/histogram.h) against a histogram taken here, over the
// shapes of plane they meet: only small values, a few large ones among
// them, mostly large ones; lengths around the 16- and 32-byte steps and
// past the 255 steps after which the lanes are summed; every path at every
// level this machine runs, the lower ones forced. The bytes are flush
// against a guard page after their end, then before their start, so that a
// vector load past either faults.
#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "kit/histogram.h"
#include "tests/support/guarded_buffer.h"
#include "tests/unit/kit/runnable_levels.h"

using namespace torva;

namespace {

using Bytes = std::vector<std::uint8_t>;
using Counts = std::vector<std::uint32_t>;

// n bytes, each below 8 except where a draw below large_share gives any value.
Bytes plane(std::size_t n, double large_share, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> share(0.0, 1.0);
    std::geometric_distribution<int> small(0.45);
    Bytes bytes(n);
    for (std::uint8_t& b : bytes)
        b = share(rng) < large_share ? static_cast<std::uint8_t>(rng())
                                     : static_cast<std::uint8_t>(std::min(small(rng), 7));
    return bytes;
}

Counts histogram_of(const std::uint8_t* bytes, std::size_t n) {
    Counts histogram(256, 0);
    for (std::size_t i = 0; i < n; ++i)
        ++histogram[bytes[i]];
    return histogram;
}

// Counts plus a constant: the paths add to what the arrays hold.
Counts plus(Counts c, std::uint32_t k) {
    for (std::uint32_t& v : c)
        v += k;
    return c;
}

const std::size_t lengths[] = {
    0, 1, 15, 16, 17, 31, 32, 33, 255, 4096, 12288, 255 * 16, 255 * 16 + 33, 255 * 32 + 47, 70001};
const double shares[] = {0.0, 0.01, 0.2, 1.0};

TEST(ByteCounts, ComparisonsCountWhatTheHistogramCounts) {
    unsigned seed = 1;
    for (const std::size_t n : lengths) {
        for (const double large_share : shares) {
            SCOPED_TRACE(testing::Message() << "n " << n << " large share " << large_share);
            const Bytes bytes = plane(n, large_share, seed++);
            const Counts histogram = histogram_of(bytes.data(), n);
            std::size_t large = 0;
            for (unsigned v = small_value_count; v < 256; ++v)
                large += histogram[v];

            for (const Guard guard : both_guards) {
                SCOPED_TRACE(guard == Guard::end ? "against the end guard"
                                                 : "against the start guard");
                const GuardedBuffer input(bytes, guard);
                const std::uint8_t* at = input.data();
                Counts plain(256, 3);
                EXPECT_EQ(count_small_values_plainly(at, n, plain.data()), large);
                count_large_values_plainly(at, n, plain.data());
                EXPECT_EQ(plain, plus(histogram, 3));
                for (const CpuLevel level : runnable_levels()) {
                    SCOPED_TRACE(cpu_level_name(level));
                    Counts fast(256, 3);
                    EXPECT_EQ(count_small_values(level, at, n, fast.data()), large);
                    count_large_values(level, at, n, fast.data());
                    EXPECT_EQ(fast, plus(histogram, 3));
                    Counts chosen(256, 0);
                    add_byte_counts_by_comparison(level, at, n, chosen.data());
                    EXPECT_EQ(chosen, histogram);
                }
            }
        }
    }
}

TEST(ByteCounts, EveryPathAtEveryLevelCountsWhatThePlainDefinitionCounts) {
    unsigned seed = 100;
    for (const std::size_t n : lengths) {
        for (const double large_share : shares) {
            SCOPED_TRACE(testing::Message() << "n " << n << " large share " << large_share);
            const Bytes bytes = plane(n, large_share, seed++);
            const GuardedBuffer input(bytes, Guard::end);
            Counts plain(256, 7);
            count_bytes_plainly(input.data(), n, plain.data());
            EXPECT_EQ(plain, histogram_of(bytes.data(), n));
            Counts tables(256, 5);
            add_byte_counts_by_tables(input.data(), n, tables.data());
            EXPECT_EQ(tables, plus(plain, 5));
            for (const CpuLevel level : runnable_levels()) {
                SCOPED_TRACE(cpu_level_name(level));
                Counts chosen(256, 2);
                add_byte_counts(level, input.data(), n, chosen.data());
                EXPECT_EQ(chosen, plus(plain, 2));
            }
        }
    }
}

// The four segments of Huff0's quarters, the first counted by the caller or
// not, against the plain counts of each segment, and added up.
TEST(ByteCounts, FourSegmentsAtEveryLevel) {
    const std::size_t plane_sizes[] = {15, 16, 17, 18, 4096, 4099, 12288, 12291, 131072};
    unsigned seed = 200;
    for (const std::size_t n : plane_sizes) {
        for (const double large_share : shares) {
            SCOPED_TRACE(testing::Message() << "n " << n << " large share " << large_share);
            const Bytes bytes = plane(n, large_share, seed++);
            const std::size_t seg = (n + 3) / 4;
            const std::size_t last = n - 3 * seg;
            for (const CpuLevel level : runnable_levels()) {
                for (const unsigned first : {0u, 1u}) {
                    SCOPED_TRACE(testing::Message() << cpu_level_name(level) << " first " << first);
                    std::uint32_t counts[4][256];
                    std::fill(counts[0], counts[0] + 256, 9u);
                    count_four_segments(level, bytes.data(), seg, last, first, counts);
                    for (unsigned k = 0; k < 4; ++k) {
                        const Counts expected =
                            k < first ? Counts(256, 9)
                                      : histogram_of(bytes.data() + k * seg, k < 3 ? seg : last);
                        EXPECT_EQ(Counts(counts[k], counts[k] + 256), expected) << "segment " << k;
                    }
                    if (first == 1)
                        continue;
                    // Added up: the counts of the whole plane and their extent.
                    Counts total(256, 1);
                    const ByteCountExtent e = add_four_segments(counts, total.data());
                    EXPECT_EQ(total, histogram_of(bytes.data(), n));
                    const ByteCountExtent plain = byte_count_extent(total.data());
                    EXPECT_EQ(e.largest_count, plain.largest_count);
                    EXPECT_EQ(e.largest_value, plain.largest_value);
                }
            }
        }
    }
}

TEST(ByteCounts, Extent) {
    struct Case {
        std::vector<std::pair<unsigned, std::uint32_t>> set; // value, count
        std::uint32_t largest_count;
        unsigned largest_value;
    };
    const std::vector<Case> cases = {
        {{}, 0, 0},
        {{{0, 5}}, 5, 0},
        {{{255, 1}}, 1, 255},
        {{{3, 9}, {200, 2}}, 9, 200},
        {{{1, 4}, {2, 4}, {7, 1}}, 4, 7},
    };
    for (const Case& c : cases) {
        Counts count(256, 0);
        for (const auto& [value, n] : c.set)
            count[value] = n;
        const ByteCountExtent e = byte_count_extent(count.data());
        EXPECT_EQ(e.largest_count, c.largest_count);
        EXPECT_EQ(e.largest_value, c.largest_value);
        // Of the first values only, when the others are absent.
        if (c.largest_value < 16) {
            const ByteCountExtent first = byte_count_extent(count.data(), 16);
            EXPECT_EQ(first.largest_count, c.largest_count);
            EXPECT_EQ(first.largest_value, c.largest_value);
        }
    }
}

TEST(ByteCounts, SmallValuesAreExpectedWhenLargeOnesAreRare) {
    for (const CpuLevel level : runnable_levels()) {
        SCOPED_TRACE(cpu_level_name(level));
        EXPECT_TRUE(small_values_expected(level, plane(4096, 0.0, 7).data(), 4096));
        EXPECT_TRUE(small_values_expected(level, plane(4096, 0.01, 8).data(), 4096));
        EXPECT_FALSE(small_values_expected(level, plane(4096, 0.5, 9).data(), 4096));
        const std::uint8_t none = 200;
        EXPECT_TRUE(small_values_expected(level, &none, 0));
    }
}

} // namespace
