// Huff0 coder: the reference vectors (decoding, result codes, byte identity),
// round trips over many plane shapes and sizes, the code-length limit, and
// damaged input of every kind.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kit/huf.h"
#include "kit/huf_internal.h"
#include "tests/support/guarded_buffer.h"
#include "tests/support/kit_vectors.h"
#include "tests/unit/kit/runnable_levels.h"

using namespace torva;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Compresses with exactly the bound as capacity, with the plain path: the
// plain build with the plain byte counts (the baseline level); the vector's
// size is the result for a section, 1 byte for a constant plane, 0 bytes for
// raw. HUF_compress and the build of every level this machine runs must
// give the same result and the same bytes, and so must all of them given
// the counts of the plane's first quarter (which they use) or of its first
// n / 4 bytes (which they use only when that is the quarter).
std::size_t compress(const Bytes& plane, Bytes* section,
                     const std::vector<CpuLevel>& levels = runnable_levels()) {
    Bytes dst(HUF_compressBound(plane.size()));
    const std::size_t r =
        huf_compress_at(CpuLevel::baseline, dst.data(), dst.size(), plane.data(), plane.size());
    if (!HUF_isError(r))
        dst.resize(std::min<std::size_t>(r, dst.size()));
    const auto agrees = [&](std::size_t r_other, const Bytes& other, const char* build,
                            std::size_t head) {
        EXPECT_EQ(r_other, r) << build << ", head " << head;
        if (!HUF_isError(r)) {
            EXPECT_EQ(Bytes(other.begin(), other.begin() + static_cast<std::ptrdiff_t>(dst.size())),
                      dst)
                << build << ", head " << head;
        }
    };
    Bytes other(HUF_compressBound(plane.size()));
    agrees(HUF_compress(other.data(), other.size(), plane.data(), plane.size()), other,
           "HUF_compress", 0);
    if (cpu_level() >= CpuLevel::avx2)
        agrees(huf_compress_bmi2(other.data(), other.size(), plane.data(), plane.size()), other,
               "huf_compress_bmi2", 0);
    for (const std::size_t head : {std::size_t{0}, (plane.size() + 3) / 4, plane.size() / 4}) {
        std::vector<std::uint32_t> count(256, 0);
        for (std::size_t i = 0; i < head; ++i)
            ++count[plane[i]];
        if (head > 0)
            agrees(huf_compress_with_head_counts(other.data(), other.size(), plane.data(),
                                                 plane.size(), count.data(), head),
                   other, "huf_compress_with_head_counts", head);
        for (const CpuLevel level : levels)
            agrees(huf_compress_at(level, other.data(), other.size(), plane.data(), plane.size(),
                                   head > 0 ? count.data() : nullptr, head),
                   other, cpu_level_name(level), head);
    }
    if (HUF_isError(r))
        return r;
    *section = dst;
    return r;
}

// Decodes into a buffer of exactly n bytes flush against a guard page, from
// a copy of the section flush against each guard page in turn: after its
// end, then before its start (the streams are read backwards, so an
// underrun is the likely fault); the plane must keep its filler before.
// Both decoders, one symbol per lookup and runs, decode the same section too,
// and so does the build of every level this machine runs: they must agree
// with HUF_decompress (which picks one of the decoders) on the result and,
// when it succeeds, on every byte, with either placement.
std::size_t decompress(const Bytes& section, std::size_t n, Bytes* plane,
                       const std::vector<CpuLevel>& levels = runnable_levels()) {
    std::size_t r = 0;
    for (const Guard guard : both_guards) {
        const GuardedBuffer src(section, guard);
        GuardedBuffer dst(n);
        const std::size_t r_here = HUF_decompress(dst.data(), n, src.data(), src.size());
        EXPECT_TRUE(dst.intact());
        if (guard == both_guards[0]) {
            r = r_here;
            *plane = dst.contents();
        } else {
            EXPECT_EQ(r_here, r);
            if (!HUF_isError(r)) {
                EXPECT_TRUE(dst.contents() == *plane);
            }
        }
        const auto agrees = [&](std::size_t r_other, const GuardedBuffer& other) {
            EXPECT_EQ(r_other, r);
            EXPECT_TRUE(other.intact());
            if (!HUF_isError(r)) {
                EXPECT_TRUE(other.contents() == *plane);
            }
        };
        for (const HufDecoder decoder : {HufDecoder::one_symbol, HufDecoder::runs}) {
            GuardedBuffer other(n);
            agrees(huf_decompress_using(other.data(), n, src.data(), src.size(), decoder), other);
        }
        for (const CpuLevel level : levels) {
            GuardedBuffer other(n);
            agrees(huf_decompress_at(level, other.data(), n, src.data(), src.size()), other);
        }
        if (cpu_level() >= CpuLevel::avx2) {
            GuardedBuffer other(n);
            agrees(huf_decompress_bmi2(other.data(), n, src.data(), src.size()), other);
        }
    }
    return r;
}

// The planes a codec makes and the shapes that stress the coder.
enum class Shape {
    constant,
    two_even,
    two_skewed,
    skew99,
    geometric_half, // deep trees: needs the code-length limit
    geometric_07,
    laplace_high,
    laplace_low,
    small_values, // single plane of a quiet channel
    uniform16,
    uniform256,
    wide,       // all 256 values, geometric decay
    audio_high, // mostly 0, some 1 and 2, rare large values: short and long codes
    count
};

const char* shape_name(Shape s) {
    static const char* const names[] = {
        "constant",     "two_even",     "two_skewed",  "skew99",       "geometric_half",
        "geometric_07", "laplace_high", "laplace_low", "small_values", "uniform16",
        "uniform256",   "wide",         "audio_high"};
    static_assert(std::size(names) == static_cast<std::size_t>(Shape::count));
    return names[static_cast<int>(s)];
}

std::uint32_t zigzag_laplace(std::mt19937& rng, double scale) {
    std::exponential_distribution<double> e(1.0 / scale);
    const double v = e(rng) * ((rng() & 1) ? 1 : -1);
    const auto r = static_cast<std::int32_t>(std::lround(v));
    return (static_cast<std::uint32_t>(r) << 1) ^ static_cast<std::uint32_t>(r >> 31);
}

std::uint8_t geometric(std::mt19937& rng, double p, unsigned cap) {
    std::geometric_distribution<unsigned> g(p);
    return static_cast<std::uint8_t>(std::min(g(rng), cap));
}

Bytes make_plane(Shape shape, std::size_t n, std::uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes p(n);
    const auto a = static_cast<std::uint8_t>(rng());
    const auto b = static_cast<std::uint8_t>(a + 1 + rng() % 255);
    for (auto& v : p) {
        switch (shape) {
        case Shape::constant:
            v = a;
            break;
        case Shape::two_even:
            v = (rng() & 1) ? a : b;
            break;
        case Shape::two_skewed:
            v = rng() % 10 == 0 ? b : a;
            break;
        case Shape::skew99:
            v = rng() % 100 == 0 ? static_cast<std::uint8_t>(rng()) : a;
            break;
        case Shape::geometric_half:
            v = geometric(rng, 0.5, 255);
            break;
        case Shape::geometric_07:
            v = geometric(rng, 0.7, 255);
            break;
        case Shape::laplace_high:
            v = static_cast<std::uint8_t>(std::min(zigzag_laplace(rng, 3000) >> 8, 255u));
            break;
        case Shape::laplace_low:
            v = static_cast<std::uint8_t>(zigzag_laplace(rng, 300));
            break;
        case Shape::small_values:
            v = static_cast<std::uint8_t>(std::min(zigzag_laplace(rng, 6), 255u));
            break;
        case Shape::uniform16:
            v = static_cast<std::uint8_t>(a + rng() % 16);
            break;
        case Shape::uniform256:
            v = static_cast<std::uint8_t>(rng());
            break;
        case Shape::wide:
            v = static_cast<std::uint8_t>(255 - geometric(rng, 0.03, 255));
            break;
        case Shape::audio_high: {
            const auto r = static_cast<unsigned>(rng() % 1000);
            v = r < 970   ? 0
                : r < 995 ? static_cast<std::uint8_t>(1 + r % 2)
                          : static_cast<std::uint8_t>(rng());
            break;
        }
        case Shape::count:
            break;
        }
    }
    return p;
}

bool all_equal(const Bytes& p) {
    return std::all_of(p.begin(), p.end(), [&](std::uint8_t v) { return v == p[0]; });
}

// The result conventions, and the section decoding back to the plane.
void expect_round_trip(const Bytes& plane, const std::string& label,
                       const std::vector<CpuLevel>& levels = runnable_levels()) {
    const std::size_t n = plane.size();
    Bytes section;
    const std::size_t r = compress(plane, &section, levels);
    ASSERT_FALSE(HUF_isError(r)) << label;
    if (r == 0) {
        EXPECT_TRUE(n == 0 || !all_equal(plane)) << label;
        return;
    }
    if (r == 1) {
        ASSERT_TRUE(all_equal(plane)) << label;
        EXPECT_EQ(section[0], plane[0]) << label;
    } else {
        ASSERT_GE(n, 15u) << label;
        ASSERT_LT(r, n - 1) << label;
        EXPECT_FALSE(all_equal(plane)) << label;
    }
    Bytes back;
    EXPECT_EQ(decompress(section, n, &back, levels), n) << label;
    EXPECT_TRUE(back == plane) << label;
}

// --- reference vectors ---------------------------------------------------------

class HufKitVectors : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { cases_ = load_kit_vectors(&error_); }
    void SetUp() override {
        if (cases_.empty())
            GTEST_SKIP() << "no kit vectors: " << error_;
    }
    static std::vector<KitVector> cases_;
    static std::string error_;
};
std::vector<KitVector> HufKitVectors::cases_;
std::string HufKitVectors::error_;

TEST_F(HufKitVectors, KitSectionsDecodeToTheirPlanes) {
    for (const KitVector& v : cases_) {
        if (v.huf_result < 2)
            continue;
        Bytes back;
        EXPECT_EQ(decompress(v.huf, v.plane.size(), &back), v.plane.size()) << v.name;
        EXPECT_TRUE(back == v.plane) << v.name;
    }
}

TEST_F(HufKitVectors, ConstantPlanesFillFromTheStoredByte) {
    for (const KitVector& v : cases_) {
        if (v.huf_result != 1)
            continue;
        ASSERT_EQ(v.huf.size(), 1u) << v.name;
        Bytes back;
        EXPECT_EQ(decompress(v.huf, v.plane.size(), &back), v.plane.size()) << v.name;
        EXPECT_TRUE(back == v.plane) << v.name;
    }
}

TEST_F(HufKitVectors, CompressorReproducesTheKitByteForByte) {
    std::size_t ours_total = 0, kit_total = 0, identical = 0;
    for (const KitVector& v : cases_) {
        Bytes section;
        const std::size_t r = compress(v.plane, &section);
        // Stored size of the packed plane: raw, one byte, or the section.
        const auto stored = [&](std::size_t result) {
            return result == 0 ? v.plane.size() : result == 1 ? std::size_t{1} : result;
        };
        ours_total += stored(r);
        kit_total += stored(v.huf_result);
        EXPECT_EQ(r, v.huf_result) << v.name;
        if (r == v.huf_result && (r == 0 || section == v.huf))
            ++identical;
        else if (r == v.huf_result)
            ADD_FAILURE() << v.name << ": same size, different bytes";
    }
    std::printf("Huff0 stored bytes over %zu planes: ours %zu, kit %zu; %zu identical\n",
                cases_.size(), ours_total, kit_total, identical);
    EXPECT_LE(ours_total, kit_total);
    EXPECT_EQ(identical, cases_.size());
}

// --- fixed examples --------------------------------------------------------------

// A 31-byte plane and its section with direct weights (9 weights, table log
// 5, streams of 3, 4, 3 and 3 bytes), checked by hand.
const Bytes small_plane = {4, 1, 0, 0, 1, 0, 1, 0, 5, 2, 1, 0, 6, 4, 3, 3,
                           3, 0, 5, 4, 2, 0, 0, 4, 9, 1, 3, 0, 1, 2, 0};
const Bytes small_section = {0x88, 0x44, 0x33, 0x32, 0x10, 0x00, 0x03, 0x00, 0x04,
                             0x00, 0x03, 0x00, 0xee, 0xfa, 0x02, 0xd2, 0x80, 0x27,
                             0x02, 0xd3, 0x2c, 0x54, 0x66, 0x75, 0x08};

TEST(Huf, SmallExampleBothWays) {
    Bytes section;
    EXPECT_EQ(compress(small_plane, &section), small_section.size());
    EXPECT_EQ(section, small_section);
    Bytes back;
    EXPECT_EQ(decompress(small_section, small_plane.size(), &back), small_plane.size());
    EXPECT_EQ(back, small_plane);
}

TEST(Huf, ResultCodesOfTrivialPlanes) {
    struct Case {
        Bytes plane;
        std::size_t result;
    };
    const Case cases[] = {
        {{}, 0},
        {{7}, 1},
        {{7, 7}, 1},
        {{1, 2}, 0},
        {Bytes(14, 0), 1},
        {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, 0}, // too short for a section
        {Bytes(12288, 9), 1},
        {Bytes(200000, 5), 1},                         // beyond the jump table's reach:
        {make_plane(Shape::two_skewed, 200000, 1), 0}, // only raw or one byte
    };
    for (const Case& c : cases) {
        Bytes section;
        EXPECT_EQ(compress(c.plane, &section), c.result) << c.plane.size();
        if (c.result == 1) {
            EXPECT_EQ(section[0], c.plane[0]);
        }
    }
}

TEST(Huf, FillAndCopyForms) {
    Bytes back;
    EXPECT_EQ(decompress({42}, 5, &back), 5u);
    EXPECT_EQ(back, Bytes(5, 42));
    EXPECT_EQ(decompress({1, 2, 3}, 3, &back), 3u);
    EXPECT_EQ(back, (Bytes{1, 2, 3}));
    EXPECT_EQ(decompress({7}, 1, &back), 1u);
    EXPECT_EQ(back, Bytes{7});
}

TEST(Huf, CapacityBelowTheSectionIsAnErrorAndWritesNothingBeyond) {
    const Bytes plane = make_plane(Shape::small_values, 4096, 3);
    Bytes section;
    const std::size_t r = compress(plane, &section);
    ASSERT_GE(r, 2u);
    std::vector<std::function<std::size_t(void*, std::size_t, const void*, std::size_t)>> builds = {
        HUF_compress};
    for (const CpuLevel level : runnable_levels())
        builds.push_back([level](void* dst, std::size_t capacity, const void* src, std::size_t n) {
            return huf_compress_at(level, dst, capacity, src, n);
        });
    for (const auto& build : builds) {
        for (std::size_t capacity : {std::size_t{0}, std::size_t{1}, r / 2, r - 1, r}) {
            GuardedBuffer dst(capacity); // a write beyond faults, one before is seen
            const std::size_t got = build(dst.data(), capacity, plane.data(), plane.size());
            EXPECT_TRUE(dst.intact()) << capacity;
            if (capacity < r) {
                EXPECT_TRUE(HUF_isError(got)) << capacity;
            } else {
                EXPECT_EQ(got, r);
                EXPECT_EQ(dst.contents(), section);
            }
        }
        const Bytes constant(20, 3);
        EXPECT_TRUE(HUF_isError(build(nullptr, 0, constant.data(), constant.size())));
    }
}

// --- round trips -------------------------------------------------------------------

TEST(Huf, RoundTripEverySizeUpTo12288) {
    // Each size takes a window of a long plane of its shape, at an offset
    // that moves with the size, so neighbouring sizes see different data.
    constexpr int shapes = static_cast<int>(Shape::count);
    std::vector<Bytes> pools;
    for (int s = 0; s < shapes; ++s)
        pools.push_back(
            make_plane(static_cast<Shape>(s), 2 * 12288, static_cast<std::uint32_t>(1000 + s)));
    // Each size runs the plain path and one of the levels, in turn.
    const std::vector<CpuLevel> levels = runnable_levels();
    for (std::size_t n = 0; n <= 12288; ++n) {
        const std::size_t shape = n % shapes;
        const std::size_t offset = (n * 7919) % 12288;
        const Bytes plane(pools[shape].data() + offset, pools[shape].data() + offset + n);
        expect_round_trip(
            plane, std::string(shape_name(static_cast<Shape>(shape))) + " n=" + std::to_string(n),
            {levels[n % levels.size()]});
        if (HasFatalFailure())
            return;
    }
}

TEST(Huf, RoundTripEveryShapeAtCodecSizes) {
    const std::size_t sizes[] = {15,   16,   17,   31,   100,  255,  256,   1000, 2048,
                                 2049, 4095, 4096, 4097, 6144, 8192, 12287, 12288};
    for (int s = 0; s < static_cast<int>(Shape::count); ++s)
        for (std::size_t n : sizes)
            for (std::uint32_t seed = 0; seed < 3; ++seed)
                expect_round_trip(make_plane(static_cast<Shape>(s), n,
                                             seed * 7919 + static_cast<std::uint32_t>(s)),
                                  std::string(shape_name(static_cast<Shape>(s))) +
                                      " n=" + std::to_string(n) + " seed=" + std::to_string(seed));
}

// --- code lengths ------------------------------------------------------------------

// Kraft sum in units of 2^-limit must be exactly 2^limit, and a more frequent
// symbol never gets a longer code.
void expect_complete_code(const std::vector<std::uint32_t>& count, unsigned limit,
                          const std::string& label) {
    const auto m = static_cast<unsigned>(count.size() - 1);
    std::uint8_t lengths[256];
    const unsigned longest = huf_build_code_lengths(count.data(), m, limit, lengths);
    EXPECT_LE(longest, limit) << label;
    std::uint64_t kraft = 0;
    unsigned seen_longest = 0;
    for (unsigned s = 0; s <= m; ++s) {
        EXPECT_EQ(lengths[s] == 0, count[s] == 0) << label << " symbol " << s;
        if (lengths[s] != 0)
            kraft += std::uint64_t{1} << (limit - lengths[s]);
        seen_longest = std::max<unsigned>(seen_longest, lengths[s]);
        for (unsigned t = 0; t <= m; ++t)
            if (count[s] != 0 && count[t] > count[s]) {
                EXPECT_LE(lengths[t], lengths[s]) << label << " symbols " << t << ", " << s;
            }
    }
    EXPECT_EQ(kraft, std::uint64_t{1} << limit) << label;
    EXPECT_EQ(seen_longest, longest) << label;
}

TEST(HufCodeLengths, CompleteAndWithinTheLimit) {
    std::vector<std::uint32_t> fibonacci(30);
    fibonacci[0] = fibonacci[1] = 1;
    for (std::size_t i = 2; i < fibonacci.size(); ++i)
        fibonacci[i] = fibonacci[i - 1] + fibonacci[i - 2];
    std::vector<std::uint32_t> powers(24);
    for (std::size_t i = 0; i < powers.size(); ++i)
        powers[i] = 1u << i;
    std::vector<std::uint32_t> flat(256, 48);
    std::vector<std::uint32_t> gaps(200, 0);
    gaps[3] = 5000;
    gaps[199] = 1;
    gaps[100] = 1;
    std::vector<std::uint32_t> wide(256);
    for (unsigned s = 0; s < 256; ++s)
        wide[s] = 1 + (s < 20 ? 2000u >> (s / 2) : 0);
    struct Case {
        const char* name;
        const std::vector<std::uint32_t>* count;
    };
    const Case cases[] = {{"fibonacci", &fibonacci},
                          {"powers", &powers},
                          {"flat", &flat},
                          {"gaps", &gaps},
                          {"wide", &wide}};
    for (const Case& c : cases) {
        // The limit is never below what the number of symbols needs.
        const auto present = static_cast<unsigned>(
            c.count->size() -
            static_cast<std::size_t>(std::count(c.count->begin(), c.count->end(), 0u)));
        const auto least =
            static_cast<unsigned>(std::max(5, static_cast<int>(std::ceil(std::log2(present)))));
        for (unsigned limit = least; limit <= 11; ++limit)
            expect_complete_code(*c.count, limit,
                                 std::string(c.name) + " limit " + std::to_string(limit));
    }
}

TEST(HufCodeLengths, LimitFollowsPlaneSizeAndAlphabet) {
    struct Case {
        std::size_t n;
        unsigned m;
        unsigned limit;
    };
    const Case cases[] = {{4097, 3, 11}, {12288, 255, 11}, {4096, 255, 10},
                          {2049, 3, 10}, {2048, 200, 9},   {256, 128, 9},
                          {100, 40, 7},  {100, 7, 5},      {15, 1, 5}};
    for (const Case& c : cases)
        EXPECT_EQ(huf_code_length_limit(c.n, c.m), c.limit) << c.n << " " << c.m;
}

// --- damaged input ---------------------------------------------------------------

// Every damaged section must give an error or some plane, with every access
// in bounds (guard pages; ASan for the rest), and never hang.
void decode_any(const Bytes& section, std::size_t n) {
    Bytes back;
    const std::size_t r = decompress(section, n, &back);
    EXPECT_TRUE(HUF_isError(r) || r == n);
}

TEST(HufDamage, HandPickedFaultsAreErrors) {
    struct Case {
        const char* name;
        std::size_t at;
        std::uint8_t value;
    };
    const Case cases[] = {
        {"first weight above 11", 1, 0xc4},
        {"weights not completing a power of two", 1, 0x54},
        {"stream 1 longer than the section", 7, 0x01},
        {"stream 1 empty", 6, 0x00},
        {"stream 1 ends one byte early", 6, 0x02},
        {"stream 4 without end mark", 24, 0x00},
        {"weight count past the section", 0, 0xff},
    };
    for (const Case& c : cases) {
        Bytes damaged = small_section;
        damaged[c.at] = c.value;
        Bytes back;
        EXPECT_TRUE(HUF_isError(decompress(damaged, small_plane.size(), &back))) << c.name;
    }
    Bytes back;
    EXPECT_TRUE(HUF_isError(decompress(small_section, small_section.size() - 1, &back)))
        << "section longer than the plane";
    EXPECT_TRUE(HUF_isError(decompress({}, 10, &back))) << "empty section";
    Bytes short_section(small_section.begin(), small_section.begin() + 15);
    EXPECT_TRUE(HUF_isError(decompress(short_section, small_plane.size(), &back)))
        << "truncated into the streams";
    Bytes one_more = small_section;
    one_more.push_back(0x80);
    EXPECT_TRUE(HUF_isError(decompress(one_more, small_plane.size(), &back)))
        << "extra bits at the end of stream 4";
}

TEST(HufDamage, MutatedSectionsStayInBounds) {
    std::mt19937 rng(2024);
    // Both decoders: runs of short codes (skewed shapes) and one symbol per
    // lookup (wide shapes).
    const std::pair<Shape, std::size_t> sources[] = {
        {Shape::laplace_high, 4096}, {Shape::geometric_half, 12288}, {Shape::small_values, 1000},
        {Shape::wide, 6144},         {Shape::two_skewed, 100},       {Shape::skew99, 4096},
        {Shape::two_skewed, 12288},  {Shape::audio_high, 8192}};
    for (const auto& [shape, n] : sources) {
        Bytes section;
        ASSERT_GE(compress(make_plane(shape, n, 11), &section), 2u) << shape_name(shape);
        for (int trial = 0; trial < 300; ++trial) {
            Bytes damaged = section;
            const int flips = 1 + static_cast<int>(rng() % 4);
            for (int f = 0; f < flips; ++f) {
                // Most damage goes to the description and the jump table.
                const std::size_t at = (rng() & 1)
                                           ? rng() % std::min<std::size_t>(damaged.size(), 80)
                                           : rng() % damaged.size();
                damaged[at] ^= static_cast<std::uint8_t>(1u << (rng() % 8));
            }
            decode_any(damaged, n);
        }
        for (std::size_t len = 0; len < section.size(); len += 1 + len / 8)
            decode_any(Bytes(section.data(), section.data() + len), n);
        for (std::size_t extra = 1; extra < 10; ++extra) {
            Bytes longer = section;
            longer.resize(std::min(n - 1, section.size() + extra), 0x5a);
            decode_any(longer, n);
        }
    }
}

TEST(HufDamage, RandomBytesStayInBounds) {
    std::mt19937 rng(77);
    for (int trial = 0; trial < 3000; ++trial) {
        const std::size_t n = 3 + rng() % 5000;
        Bytes junk(2 + rng() % std::min<std::size_t>(n - 2, 600));
        for (auto& b : junk)
            b = static_cast<std::uint8_t>(rng());
        // Direct weights in half the cases, so the stream decoder is reached.
        if (trial % 2 == 0)
            junk[0] = static_cast<std::uint8_t>(128 + rng() % 40);
        decode_any(junk, n);
    }
}

} // namespace
