// The compressors' byte counts by comparison against the plain ones, and
// against a histogram, over the shapes of plane they meet: only small
// values, a few large ones among them, mostly large ones; lengths around the
// 16- and 32-byte steps and past the 255 steps after which the lanes are
// summed; the AVX2 builds too where the processor has AVX2. The bytes are
// flush against a guard page after their end, then before their start, so
// that a vector load past either faults.
#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "kit/byte_counts.h"
#include "tests/support/guarded_buffer.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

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

TEST(ByteCounts, ComparisonsCountWhatTheHistogramCounts) {
    const std::size_t lengths[] = {
        0,    1, 15, 16, 17, 31, 32, 33, 255, 4096, 12288, 255 * 16, 255 * 16 + 33, 255 * 32 + 47,
        70001};
    const bool avx2 = __builtin_cpu_supports("avx2");
    const double shares[] = {0.0, 0.01, 0.2, 1.0};
    unsigned seed = 1;
    for (const std::size_t n : lengths) {
        for (const double large_share : shares) {
            SCOPED_TRACE(testing::Message() << "n " << n << " large share " << large_share);
            const Bytes bytes = plane(n, large_share, seed++);
            std::vector<std::uint32_t> histogram(256, 0);
            for (const std::uint8_t b : bytes)
                ++histogram[b];
            std::size_t large = 0;
            for (unsigned v = small_value_count; v < 256; ++v)
                large += histogram[v];

            // Counts are added to what the arrays hold.
            for (const Guard guard : both_guards) {
                SCOPED_TRACE(guard == Guard::end ? "against the end guard"
                                                 : "against the start guard");
                const GuardedBuffer input(bytes, guard);
                const std::uint8_t* at = input.data();
                std::vector<std::uint32_t> fast(256, 3), plain(256, 3);
                EXPECT_EQ(count_small_values(at, n, fast.data()), large);
                EXPECT_EQ(count_small_values_plainly(at, n, plain.data()), large);
                count_large_values(at, n, fast.data());
                count_large_values_plainly(at, n, plain.data());
                for (unsigned v = 0; v < 256; ++v) {
                    EXPECT_EQ(fast[v], histogram[v] + 3) << "value " << v;
                    EXPECT_EQ(plain[v], histogram[v] + 3) << "value " << v;
                }
                std::vector<std::uint32_t> chosen(256, 0);
                count_by_comparison(at, n, chosen.data());
                EXPECT_EQ(chosen, histogram);
                if (avx2) {
                    std::vector<std::uint32_t> wide(256, 3);
                    EXPECT_EQ(count_small_values_avx2(at, n, wide.data()), large);
                    count_large_values_avx2(at, n, wide.data());
                    for (unsigned v = 0; v < 256; ++v)
                        EXPECT_EQ(wide[v], histogram[v] + 3) << "avx2, value " << v;
                }
            }
        }
    }
}

TEST(ByteCounts, SmallValuesAreExpectedWhenLargeOnesAreRare) {
    EXPECT_TRUE(small_values_expected(plane(4096, 0.0, 7).data(), 4096));
    EXPECT_TRUE(small_values_expected(plane(4096, 0.01, 8).data(), 4096));
    EXPECT_FALSE(small_values_expected(plane(4096, 0.5, 9).data(), 4096));
    const std::uint8_t none = 200;
    EXPECT_TRUE(small_values_expected(&none, 0));
}

} // namespace
