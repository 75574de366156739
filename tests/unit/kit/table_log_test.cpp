// The table-log rule both compressors share (kit/table_log.h): worked cases
// for FSE planes, Huffman weights and Huffman codes, and, over a grid of
// plane sizes and alphabets, the rule against its plain statement.
#include "kit/table_log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstddef>

using namespace torva;

namespace {

// The rule as it reads: at most max_log and what the size supports, at
// least what the alphabet needs, within 5 ... 12; a size too small to
// support any table leaves max_log in place.
unsigned plain_table_log(std::size_t n, unsigned m, unsigned max_log, unsigned margin) {
    const unsigned size_log = static_cast<unsigned>(std::bit_width(n - 1)) - 1;
    unsigned t = max_log;
    if (size_log >= margin)
        t = std::min(t, size_log - margin);
    const unsigned n_log = static_cast<unsigned>(std::bit_width(n)) - 1;
    const unsigned m_log = static_cast<unsigned>(std::bit_width(std::max(m, 1u))) - 1;
    t = std::max(t, std::min(n_log + 1, m_log + 2));
    return std::clamp(t, 5u, 12u);
}

TEST(TableLog, WorkedCases) {
    struct Case {
        std::size_t n;
        unsigned m;
        unsigned max_log;
        unsigned margin;
        unsigned t;
    };
    const Case cases[] = {
        // FSE planes: at most highest_bit(n - 1) - 2.
        {4096, 255, 11, 2, 9},
        {12288, 255, 11, 2, 11},
        {4096, 7, 11, 2, 9},
        {100, 3, 11, 2, 5},
        {3, 1, 11, 2, 11},    // too small for the size to count
        {700, 200, 11, 2, 9}, // the alphabet needs 9
        // Huffman weights: at most 6, and what the size supports.
        {255, 12, 6, 2, 5},
        {20, 12, 6, 2, 5},
        // Huffman codes: margin 1.
        {4096, 255, 11, 1, 10},
        {2048, 200, 11, 1, 9},
        {100, 7, 11, 1, 5},
    };
    for (const Case& c : cases)
        EXPECT_EQ(choose_table_log(c.n, c.m, c.max_log, c.margin), c.t)
            << c.n << " " << c.m << " " << c.max_log << " " << c.margin;
}

TEST(TableLog, AgreesWithThePlainStatement) {
    for (std::size_t n = 2; n <= 140000; n += n < 300 ? 1 : 97)
        for (unsigned m = 0; m <= 255; m += m < 16 ? 1 : 17)
            for (const unsigned max_log : {6u, 11u})
                for (const unsigned margin : {1u, 2u})
                    ASSERT_EQ(choose_table_log(n, m, max_log, margin),
                              plain_table_log(n, m, max_log, margin))
                        << n << " " << m << " " << max_log << " " << margin;
}

} // namespace
