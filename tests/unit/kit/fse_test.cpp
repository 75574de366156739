// Tests of the FSE coder: the reference sections, round trips of our own
// output over many sizes and distributions, and damaged input.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kit/fse.h"
#include "kit/fse_internal.h"
#include "tests/support/guarded_buffer.h"
#include "tests/support/kit_vectors.h"
#include "tests/unit/kit/runnable_levels.h"

using namespace torva;

namespace {

using Bytes = std::vector<std::uint8_t>;

// The reference planes, read once; *error says why there are none.
const std::vector<KitVector>& kit_vectors(std::string* error) {
    static std::string reason;
    static const std::vector<KitVector> cases = load_kit_vectors(&reason);
    *error = "reference vectors (" + kit_vector_folder() + "): " + reason;
    return cases;
}

// The tests below skip, saying why, when the reference planes are missing.
class FseReference : public testing::Test {
  protected:
    void SetUp() override {
        std::string error;
        if (kit_vectors(&error).empty())
            GTEST_SKIP() << error;
    }
    static const std::vector<KitVector>& vectors() {
        std::string error;
        return kit_vectors(&error);
    }
};

// Counts of the first `head` bytes of a plane.
std::vector<std::uint32_t> head_counts(const Bytes& plane, std::size_t head) {
    std::vector<std::uint32_t> count(256, 0);
    for (std::size_t i = 0; i < head; ++i)
        ++count[plane[i]];
    return count;
}

// Compresses into a buffer of exactly FSE_compressBound(n) bytes with the
// plain path: the plain build with the plain byte counts (the baseline
// level). FSE_compress and the build of every level this machine runs
// must give the same result and bytes, and so must all of them given the
// counts of a head of the plane (a quarter, all of it; a head longer than
// the plane, which they ignore).
Bytes compress(const Bytes& plane, std::size_t* result,
               const std::vector<CpuLevel>& levels = runnable_levels()) {
    Bytes out(FSE_compressBound(plane.size()));
    *result =
        fse_compress_at(CpuLevel::baseline, out.data(), out.size(), plane.data(), plane.size());
    out.resize(*result >= 2 && !FSE_isError(*result) ? *result : 0);
    const auto agrees = [&](std::size_t r, const Bytes& other, const char* build,
                            std::size_t head) {
        EXPECT_EQ(r, *result) << build << ", head " << head;
        EXPECT_EQ(Bytes(other.begin(), other.begin() + static_cast<std::ptrdiff_t>(out.size())),
                  out)
            << build << ", head " << head;
    };
    Bytes other(FSE_compressBound(plane.size()));
    agrees(FSE_compress(other.data(), other.size(), plane.data(), plane.size()), other,
           "FSE_compress", 0);
    if (cpu_level() >= CpuLevel::avx2)
        agrees(fse_compress_bmi2(other.data(), other.size(), plane.data(), plane.size()), other,
               "fse_compress_bmi2", 0);
    for (const std::size_t head :
         {std::size_t{0}, plane.size() / 4, plane.size(), plane.size() + 1}) {
        const std::vector<std::uint32_t> count = head_counts(plane, std::min(head, plane.size()));
        if (head > 0)
            agrees(fse_compress_with_head_counts(other.data(), other.size(), plane.data(),
                                                 plane.size(), count.data(), head),
                   other, "fse_compress_with_head_counts", head);
        for (const CpuLevel level : levels)
            agrees(fse_compress_at(level, other.data(), other.size(), plane.data(), plane.size(),
                                   head > 0 ? count.data() : nullptr, head),
                   other, cpu_level_name(level), head);
    }
    return out;
}

// Decodes into a buffer of exactly `capacity` bytes flush against a guard
// page, from a copy of the section flush against each guard page in turn:
// after its end, then before its start (the stream is read backwards, so an
// underrun is the likely fault). Both give the same result and bytes, and
// so does the build of every level this machine runs; each buffer starts
// out as 0x5a, so that the zeros of an error are seen to be written.
// Returns the result of FSE_decompress; *plane gets the bytes.
std::size_t decompress(const Bytes& section, std::size_t capacity, Bytes* plane,
                       const std::vector<CpuLevel>& levels = runnable_levels()) {
    std::size_t result = 0;
    for (const Guard guard : both_guards) {
        const GuardedBuffer input(section, guard);
        const auto run = [&](std::size_t r, const GuardedBuffer& out, const char* build) {
            EXPECT_TRUE(out.intact()) << build;
            if (guard == both_guards[0] && std::string(build) == "FSE_decompress") {
                result = r;
                *plane = out.contents();
            } else {
                EXPECT_EQ(r, result) << build;
                EXPECT_EQ(out.contents(), *plane) << build;
            }
        };
        {
            GuardedBuffer out(capacity);
            std::fill(out.data(), out.data() + capacity, 0x5a);
            run(FSE_decompress(out.data(), capacity, input.data(), input.size()), out,
                "FSE_decompress");
        }
        for (const CpuLevel level : levels) {
            GuardedBuffer out(capacity);
            std::fill(out.data(), out.data() + capacity, 0x5a);
            run(fse_decompress_at(level, out.data(), capacity, input.data(), input.size()), out,
                cpu_level_name(level));
        }
    }
    return result;
}

// ---- Plane generators ---------------------------------------------------

using Generator = std::function<std::uint8_t(std::mt19937&)>;

double uniform01(std::mt19937& rng) { return (static_cast<double>(rng()) + 0.5) / 4294967296.0; }

// Zigzag code of a Laplace residual of the given scale, clipped to 16 bits.
std::uint32_t laplace_zigzag(std::mt19937& rng, double scale) {
    const double magnitude = -std::log(uniform01(rng)) * scale;
    const auto r = static_cast<std::int32_t>(std::min(magnitude, 32767.0));
    const bool negative = rng() & 1;
    return negative ? 2 * static_cast<std::uint32_t>(r) - (r > 0)
                    : 2 * static_cast<std::uint32_t>(r);
}

struct Distribution {
    const char* name;
    Generator next;
};

const std::vector<Distribution>& distributions() {
    static const std::vector<Distribution> all = {
        {"one value", [](std::mt19937&) -> std::uint8_t { return 77; }},
        {"two values 50/50",
         [](std::mt19937& rng) -> std::uint8_t { return (rng() & 1) ? 3 : 200; }},
        {"two values 90/10",
         [](std::mt19937& rng) -> std::uint8_t { return rng() % 10 == 0 ? 9 : 0; }},
        {"skewed 99%",
         [](std::mt19937& rng) -> std::uint8_t {
             return rng() % 100 == 0 ? static_cast<std::uint8_t>(rng()) : 0;
         }},
        {"geometric 1/2",
         [](std::mt19937& rng) -> std::uint8_t {
             return static_cast<std::uint8_t>(std::min(std::countr_zero(rng() | 1u << 31), 255));
         }},
        {"geometric 1/16",
         [](std::mt19937& rng) -> std::uint8_t {
             return static_cast<std::uint8_t>(std::min(-std::log(uniform01(rng)) * 16, 255.0));
         }},
        {"laplace high byte",
         [](std::mt19937& rng) -> std::uint8_t {
             return static_cast<std::uint8_t>(laplace_zigzag(rng, 1500) >> 8);
         }},
        {"laplace low byte",
         [](std::mt19937& rng) -> std::uint8_t { return laplace_zigzag(rng, 60) & 255; }},
        {"laplace single plane",
         [](std::mt19937& rng) -> std::uint8_t {
             return static_cast<std::uint8_t>(std::min<std::uint32_t>(laplace_zigzag(rng, 8), 255));
         }},
        {"uniform over 256",
         [](std::mt19937& rng) -> std::uint8_t { return static_cast<std::uint8_t>(rng()); }},
        {"uniform over 5",
         [](std::mt19937& rng) -> std::uint8_t {
             return static_cast<std::uint8_t>(40 + 50 * (rng() % 5));
         }},
        {"high symbols, rare 255",
         [](std::mt19937& rng) -> std::uint8_t {
             return rng() % 64 == 0 ? 255 : static_cast<std::uint8_t>(200 + rng() % 8);
         }},
        {"wide decay, 255 present",
         [](std::mt19937& rng) -> std::uint8_t {
             return rng() % 97 == 0 ? 255
                                    : static_cast<std::uint8_t>(
                                          std::min(-std::log(uniform01(rng)) * 40, 254.0));
         }},
    };
    return all;
}

Bytes make_plane(const Distribution& d, std::size_t n, std::uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes plane(n);
    for (auto& b : plane)
        b = d.next(rng);
    return plane;
}

// Compresses, checks the result rules and decodes the section back, both
// with n known and with the end found from the stream alone (how the
// reference decoder reads it). Returns the result code.
std::size_t check_round_trip(const Bytes& plane, const std::string& what,
                             const std::vector<CpuLevel>& levels = runnable_levels()) {
    const std::size_t n = plane.size();
    std::size_t result = 0;
    const Bytes section = compress(plane, &result, levels);
    EXPECT_FALSE(FSE_isError(result)) << what;
    if (n <= 1) {
        EXPECT_EQ(result, 0u) << what;
    }
    const bool all_equal =
        n >= 2 && std::all_of(plane.begin(), plane.end(), [&](auto b) { return b == plane[0]; });
    EXPECT_EQ(result == 1, all_equal) << what;
    if (result < 2)
        return result;
    EXPECT_LT(result, n - 1) << what;

    Bytes back;
    EXPECT_EQ(decompress(section, n, &back, levels), n) << what;
    EXPECT_EQ(back, plane) << what;

    for (const Guard guard : both_guards) {
        const GuardedBuffer input(section, guard);
        GuardedBuffer unknown(n);
        EXPECT_EQ(fse_decompress_unknown_count(unknown.data(), n, input.data(), input.size(), 12),
                  n)
            << what;
        EXPECT_TRUE(unknown.intact()) << what;
        EXPECT_EQ(unknown.contents(), plane) << what;
    }
    return result;
}

} // namespace

// ---- The reference sections ---------------------------------------------

TEST_F(FseReference, DecodesEverySection) {
    std::size_t sections = 0;
    for (const KitVector& v : vectors()) {
        if (v.fse_result < 2)
            continue;
        ++sections;
        Bytes plane;
        EXPECT_EQ(decompress(v.fse, v.plane.size(), &plane), v.plane.size()) << v.name;
        EXPECT_EQ(plane, v.plane) << v.name;
    }
    EXPECT_GT(sections, 0u);
}

// Our compressor makes the reference's choices, so it gives the same result
// code and the same bytes for every plane; the totals are printed for the
// record (a raw plane counts n, a repeated byte 1).
TEST_F(FseReference, CompressesToTheSameBytes) {
    std::size_t ours = 0;
    std::size_t theirs = 0;
    const auto stored = [](std::size_t result, std::size_t n) { return result == 0 ? n : result; };
    for (const KitVector& v : vectors()) {
        std::size_t result = 0;
        const Bytes section = compress(v.plane, &result);
        EXPECT_EQ(result, v.fse_result) << v.name;
        if (result >= 2 && result == v.fse_result) {
            EXPECT_EQ(section, v.fse) << v.name;
        }
        ours += stored(result, v.plane.size());
        theirs += stored(v.fse_result, v.plane.size());
    }
    std::cout << "[ fse total ] ours " << ours << " bytes, reference " << theirs << " bytes\n";
    RecordProperty("ours", std::to_string(ours));
    RecordProperty("reference", std::to_string(theirs));
    EXPECT_LE(ours, theirs);
}

// The Huffman tree descriptions of the reference Huff0 sections that use
// FSE-compressed weights: their weights decode with the end found from the
// stream, and compress back to the same bytes.
TEST_F(FseReference, HuffmanWeightDescriptions) {
    std::size_t descriptions = 0;
    for (const KitVector& v : vectors()) {
        if (v.huf_result < 2 || v.huf[0] >= 128)
            continue;
        ++descriptions;
        const std::size_t h = v.huf[0];
        const Bytes description(v.huf.begin() + 1,
                                v.huf.begin() + 1 + static_cast<std::ptrdiff_t>(h));
        std::uint8_t weights[255];
        const std::size_t count = fse_decompress_unknown_count(
            weights, sizeof weights, description.data(), h, fse_weights_table_log);
        ASSERT_FALSE(FSE_isError(count)) << v.name;
        EXPECT_TRUE(std::all_of(weights, weights + count, [](auto w) { return w <= 12; }))
            << v.name;
        std::uint8_t again[128];
        EXPECT_EQ(fse_compress_weights(again, sizeof again, weights, count), h) << v.name;
        EXPECT_EQ(Bytes(again, again + std::min(h, sizeof again)), description) << v.name;
        // Too small a table log limit rejects the description.
        EXPECT_TRUE(FSE_isError(
            fse_decompress_unknown_count(weights, sizeof weights, description.data(), h, 4)));
    }
    EXPECT_GT(descriptions, 0u);
}

// A 4,096-byte plane of two 7s and 4,094 zeros: table log 9, symbol 0 with
// 511 cells, symbol 7 with one low-probability cell.
TEST_F(FseReference, WorkedExample) {
    Bytes plane(4096, 0);
    plane[0] = plane[1] = 7;
    const Bytes section = {0xe4, 0x7f, 0x0b, 0x00, 0x02, 0x04, 0xfc, 0xff, 0x1f};
    std::size_t result = 0;
    EXPECT_EQ(compress(plane, &result), section);
    Bytes back;
    EXPECT_EQ(decompress(section, plane.size(), &back), plane.size());
    EXPECT_EQ(back, plane);
}

// Cases whose result the format fixes.
TEST(FseResults, PlanesWithoutChoice) {
    struct Case {
        Bytes plane;
        std::size_t result;
    };
    const std::vector<Case> cases = {
        {{}, 0},
        {{9}, 0},
        {{4, 4}, 1},
        {{4, 5}, 0},
        {Bytes(3, 0), 1},
        {Bytes(12288, 255), 1},
        {{1, 2, 3, 4, 5, 6, 7, 8}, 0},
    };
    for (const Case& c : cases) {
        std::size_t result = 99;
        compress(c.plane, &result);
        EXPECT_EQ(result, c.result) << "n = " << c.plane.size();
    }
}

// ---- Round trips of our own output --------------------------------------

// Every size from 0 to 12,288, the distribution turning with the size. The
// planes are windows of one long sample per distribution, at an offset that
// moves with n.
TEST(FseRoundTrip, EverySize) {
    const auto& all = distributions();
    std::vector<Bytes> samples;
    for (const Distribution& d : all)
        samples.push_back(make_plane(d, 2 * 12288, 1));
    // Each size runs the plain path and one of the levels, in turn.
    const std::vector<CpuLevel> levels = runnable_levels();
    std::size_t sections = 0;
    for (std::size_t n = 0; n <= 12288; ++n) {
        const Bytes& sample = samples[n % all.size()];
        const auto from = sample.begin() + static_cast<std::ptrdiff_t>(n * 7919 % 12288);
        sections +=
            check_round_trip(Bytes(from, from + static_cast<std::ptrdiff_t>(n)),
                             std::string(all[n % all.size()].name) + ", n = " + std::to_string(n),
                             {levels[n % levels.size()]}) >= 2;
        if (HasFailure())
            return;
    }
    EXPECT_GT(sections, 6000u);
}

// Every distribution at the sizes the codec uses and at small and odd ones.
TEST(FseRoundTrip, EveryDistribution) {
    const std::size_t sizes[] = {2, 3, 5, 6, 7, 16, 100, 255, 1000, 2049, 4096, 6144, 8192, 12288};
    for (const Distribution& d : distributions())
        for (std::size_t n : sizes)
            for (std::uint32_t seed = 1; seed <= 3; ++seed)
                check_round_trip(make_plane(d, n, seed * 7919 + static_cast<std::uint32_t>(n)),
                                 std::string(d.name) + ", n = " + std::to_string(n));
}

// Small capacities: the section is either the same as with the full bound
// or an error (or 0 when it would not pay off), and nothing is written past
// the capacity.
TEST(FseRoundTrip, TightCapacity) {
    for (const Distribution& d : distributions()) {
        const Bytes plane = make_plane(d, 4096, 5);
        std::size_t full = 0;
        const Bytes section = compress(plane, &full);
        if (full < 2)
            continue;
        std::vector<std::function<std::size_t(void*, std::size_t, const void*, std::size_t)>>
            builds = {FSE_compress};
        for (const CpuLevel level : runnable_levels())
            builds.push_back(
                [level](void* dst, std::size_t capacity, const void* src, std::size_t n) {
                    return fse_compress_at(level, dst, capacity, src, n);
                });
        for (const auto& build : builds) {
            for (std::size_t capacity : {std::size_t{0}, std::size_t{1}, full / 2, full - 1, full,
                                         full + 1, full + 7, std::size_t{4103}}) {
                GuardedBuffer out(capacity);
                const std::size_t result = build(out.data(), capacity, plane.data(), 4096);
                EXPECT_TRUE(out.intact()) << d.name << ", capacity " << capacity;
                if (capacity >= full) {
                    ASSERT_EQ(result, full) << d.name << ", capacity " << capacity;
                    EXPECT_EQ(Bytes(out.data(), out.data() + full), section) << d.name;
                } else {
                    EXPECT_TRUE(FSE_isError(result)) << d.name << ", capacity " << capacity;
                }
            }
            EXPECT_TRUE(FSE_isError(build(nullptr, 0, plane.data(), plane.size())));
        }
    }
}

// The weights of a Huffman description: 0 to 12, at most 255 of them.
TEST(FseRoundTrip, HuffmanWeights) {
    std::mt19937 rng(11);
    std::size_t sections = 0;
    for (int trial = 0; trial < 2000; ++trial) {
        const std::size_t count = 2 + rng() % 254;
        const auto spread = static_cast<unsigned>(1 + rng() % 12);
        Bytes weights(count);
        for (auto& w : weights)
            w = static_cast<std::uint8_t>(std::min<unsigned>(
                12, static_cast<unsigned>(std::countr_zero(rng())) % (spread + 1)));
        const std::size_t capacity = 20 + rng() % 200;
        GuardedBuffer out(capacity);
        const std::size_t size = fse_compress_weights(out.data(), capacity, weights.data(), count);
        ASSERT_LE(size, capacity);
        ASSERT_TRUE(out.intact());
        if (size == 0)
            continue;
        ++sections;
        GuardedBuffer back(255);
        const std::size_t decoded =
            fse_decompress_unknown_count(back.data(), 255, out.data(), size, fse_weights_table_log);
        ASSERT_EQ(decoded, count) << "trial " << trial;
        EXPECT_EQ(Bytes(back.data(), back.data() + count), weights) << "trial " << trial;
        EXPECT_TRUE(back.intact());
    }
    EXPECT_GT(sections, 1000u);
    // Nothing to gain: one weight, all equal, all distinct.
    const std::uint8_t one[] = {3}, same[] = {2, 2, 2, 2}, distinct[] = {0, 1, 2, 3, 4};
    std::uint8_t out[64];
    EXPECT_EQ(fse_compress_weights(out, sizeof out, one, 1), 0u);
    EXPECT_EQ(fse_compress_weights(out, sizeof out, same, 4), 0u);
    EXPECT_EQ(fse_compress_weights(out, sizeof out, distinct, 5), 0u);
}

// A header may give every cell to a symbol of count -1 (32 of them in a
// table of 32): symbol s then sits in cell 31 - s. Here n = 2, state A = 31
// (symbol 0), state B = 0 (symbol 31), and nothing else in the stream.
TEST(FseDecode, EveryCellLowProbability) {
    Bytes section(15, 0); // table log 5, then 32 fields of value 0 (-1)
    section.push_back(0xe0);
    section.push_back(0x07);
    Bytes plane;
    EXPECT_EQ(decompress(section, 2, &plane), 2u);
    EXPECT_EQ(plane, (Bytes{0, 31}));
    std::uint8_t out[4];
    EXPECT_EQ(fse_decompress_unknown_count(out, 4, section.data(), section.size(), 12), 2u);
    EXPECT_EQ(Bytes(out, out + 2), (Bytes{0, 31}));
}

// ---- Damaged input -------------------------------------------------------

// Hand-made faults in the worked example's section (n = 4,096).
TEST(FseDamage, RejectedSections) {
    const Bytes good = {0xe4, 0x7f, 0x0b, 0x00, 0x02, 0x04, 0xfc, 0xff, 0x1f};
    // Table log 5, symbol 0 absent, then zero-run codes of 3 without end.
    // (Made whole rather than grown from {0x10, 0xfe}: g++ 12 at -O3 takes
    // the resize of a two-byte vector for an access out of its bounds.)
    Bytes zero_run_past_255(61, 0xff);
    zero_run_past_255[0] = 0x10;
    zero_run_past_255[1] = 0xfe;
    zero_run_past_255[60] = 0x01;
    struct Case {
        const char* what;
        Bytes section;
        std::size_t capacity;
    };
    const std::vector<Case> cases = {
        {"empty", {}, 4096},
        {"one byte", {0xe4}, 4096},
        {"header only", {0xe4, 0x7f, 0x0b}, 4096},
        {"table log 13", {0x08, 0x7f, 0x0b, 0x00, 0x02, 0x04, 0xfc, 0xff, 0x1f}, 4096},
        {"table log 20", {0x0f, 0x7f, 0x0b, 0x00, 0x02, 0x04, 0xfc, 0xff, 0x1f}, 4096},
        {"header runs past the section", {0x00, 0x00, 0x01}, 4096},
        {"zero run past symbol 255", zero_run_past_255, 4096},
        {"last byte 0", {0xe4, 0x7f, 0x0b, 0x00, 0x02, 0x04, 0xfc, 0xff, 0x1f, 0x00}, 4096},
        {"stream one byte longer",
         {0xe4, 0x7f, 0x0b, 0x00, 0x02, 0x04, 0xfc, 0xff, 0x1f, 0x01},
         4096},
        {"stream cut", {0xe4, 0x7f, 0x0b, 0x02, 0x04, 0xfc, 0xff, 0x1f}, 4096},
        // The stream says nothing of n, so a different n is noticed only
        // when the bits do not come out even: half of it leaves bits over.
        {"capacity half", good, 2048},
        {"capacity one over", good, 4097},
        {"capacity 0", good, 0},
    };
    for (const Case& c : cases) {
        // decompress() starts from 0x5a (left over from before): the plane
        // depends on the input alone, zeros.
        Bytes plane;
        EXPECT_TRUE(FSE_isError(decompress(c.section, c.capacity, &plane))) << c.what;
        EXPECT_EQ(plane, Bytes(c.capacity, 0)) << c.what;
    }
}

// Sections that no encoder writes but that decode with every bit used. The
// worked example's header (table log 9; symbol 0 in cells 0 to 510, of
// which cells 1 to 510 read no bits; symbol 7 in cell 511) with hand-made
// streams; a stream holds its fields from bit 0 up: the updates, B's state,
// A's state (9 bits each), then the end mark.
TEST(FseDamage, EndsNoEncoderWrites) {
    struct Case {
        const char* what;
        Bytes section;
        std::size_t capacity;
    };
    const std::vector<Case> cases = {
        // n = 2: A = 5, B = 0, nothing else. Symbol 0 is followed by an
        // update an encoder makes read at least one bit (that is how a reader
        // that does not know n finds the end), but cell 5 reads none.
        {"last update reads no bit", {0xe4, 0x7f, 0x0b, 0x00, 0x0a, 0x04}, 2},
        // The worked example with a 1 in the header's padding bits.
        {"header padding not zero", {0xe4, 0x7f, 0x8b, 0x00, 0x02, 0x04, 0xfc, 0xff, 0x1f}, 4096},
        // A plane of one symbol decodes from no section.
        {"one symbol", {0xe4, 0x7f, 0x0b, 0x00, 0x0a, 0x04}, 1},
    };
    for (const Case& c : cases) {
        Bytes plane;
        EXPECT_TRUE(FSE_isError(decompress(c.section, c.capacity, &plane))) << c.what;
        EXPECT_EQ(plane, Bytes(c.capacity, 0)) << c.what;
    }
    // With the end found from the stream, the update that reaches past the
    // first bit must find none left: here A = 511 (symbol 7, an update of 9
    // bits) with one bit below B = 0 would stop with that bit unread.
    const Bytes bit_left_over = {0xe4, 0x7f, 0x0b, 0x00, 0xfc, 0x0f};
    std::uint8_t out[255];
    EXPECT_TRUE(FSE_isError(fse_decompress_unknown_count(out, sizeof out, bit_left_over.data(),
                                                         bit_left_over.size(), 12)));
    // The same header and states without the extra bit: a valid two-symbol
    // stream either way.
    const Bytes two = {0xe4, 0x7f, 0x0b, 0x00, 0xfe, 0x07};
    EXPECT_EQ(fse_decompress_unknown_count(out, sizeof out, two.data(), two.size(), 12), 2u);
    EXPECT_EQ(Bytes(out, out + 2), (Bytes{7, 0}));
    Bytes plane;
    EXPECT_EQ(decompress(two, 2, &plane), 2u);
    EXPECT_EQ(plane, (Bytes{7, 0}));
}

// The builds of every level, and the BMI2 ones under their own names, give
// the results of the plain ones on every reference section (compress() and
// decompress() compare them everywhere else too).
TEST_F(FseReference, EveryLevelMatchesThePlainBuild) {
    for (const KitVector& v : vectors()) {
        const std::size_t n = v.plane.size();
        for (const CpuLevel level : runnable_levels()) {
            SCOPED_TRACE(testing::Message() << v.name << ", " << cpu_level_name(level));
            Bytes out(FSE_compressBound(n));
            const std::size_t r = fse_compress_at(level, out.data(), out.size(), v.plane.data(), n);
            EXPECT_EQ(r, v.fse_result);
            if (r >= 2 && r == v.fse_result) {
                EXPECT_EQ(Bytes(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(r)), v.fse);
            }
            if (v.fse_result < 2)
                continue;
            Bytes plane(n);
            EXPECT_EQ(fse_decompress_at(level, plane.data(), n, v.fse.data(), v.fse.size()), n);
            EXPECT_EQ(plane, v.plane);
        }
        if (cpu_level() < CpuLevel::avx2)
            continue;
        Bytes out(FSE_compressBound(n));
        EXPECT_EQ(fse_compress_bmi2(out.data(), out.size(), v.plane.data(), n), v.fse_result)
            << v.name;
        if (v.fse_result < 2)
            continue;
        EXPECT_EQ(Bytes(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(v.fse_result)),
                  v.fse)
            << v.name;
        Bytes plane(n);
        EXPECT_EQ(fse_decompress_bmi2(plane.data(), n, v.fse.data(), v.fse.size()), n) << v.name;
        EXPECT_EQ(plane, v.plane) << v.name;
    }
}

// Random bytes, and valid sections with flipped bits, cut short or
// extended: every call returns (an error or, by chance, n) without touching
// memory outside its buffers.
namespace {

// A valid section mutated: kind 0 a few flipped bits, 1 cut short, 2
// extended with random bytes, 3 random bytes of a random length.
Bytes mutate_section(std::mt19937& rng, Bytes input, unsigned kind) {
    switch (kind) {
    case 0:
        for (auto k = static_cast<unsigned>(1 + rng() % 3); k > 0; --k)
            input[rng() % input.size()] ^= static_cast<std::uint8_t>(1u << (rng() % 8));
        break;
    case 1:
        input.resize(rng() % input.size());
        break;
    case 2:
        for (auto k = static_cast<unsigned>(1 + rng() % 16); k > 0; --k)
            input.push_back(static_cast<std::uint8_t>(rng()));
        break;
    default:
        input.resize(rng() % 64 + (rng() % 2) * (rng() % 4000));
        for (auto& b : input)
            b = static_cast<std::uint8_t>(rng());
        break;
    }
    return input;
}

} // namespace

TEST(FseDamage, MutatedAndRandomInput) {
    std::mt19937 rng(2024);
    std::vector<std::pair<Bytes, std::size_t>> valid; // section, n
    for (const Distribution& d : distributions()) {
        for (std::size_t n : {6u, 40u, 700u, 4096u, 12288u}) {
            std::size_t result = 0;
            Bytes section = compress(make_plane(d, n, static_cast<std::uint32_t>(n)), &result);
            if (result >= 2)
                valid.emplace_back(std::move(section), n);
        }
    }
    ASSERT_FALSE(valid.empty());

    const auto try_decode = [&](const Bytes& section, std::size_t n, const char* what) {
        Bytes plane;
        const std::size_t result = decompress(section, n, &plane);
        EXPECT_TRUE(FSE_isError(result) || result == n) << what;
        for (const Guard guard : both_guards) {
            const GuardedBuffer input(section, guard);
            GuardedBuffer weights(255);
            const std::size_t count = fse_decompress_unknown_count(
                weights.data(), 255, input.data(), input.size(), fse_weights_table_log);
            EXPECT_TRUE(FSE_isError(count) || count <= 255) << what;
            EXPECT_TRUE(weights.intact()) << what;
        }
    };

    for (int trial = 0; trial < 3000; ++trial) {
        const auto& [section, n] = valid[rng() % valid.size()];
        const Bytes input = mutate_section(rng, section, static_cast<unsigned>(trial % 4));
        try_decode(input, n, "mutated section");
        if (HasFailure())
            return;
    }
}

// ---- Two sections at once ----------------------------------------------------

// fse_decompress_pair, its build of every level and the BMI2 one decode two
// sections into the planes and results that FSE_decompress gives for each
// alone, in either order; every buffer is guarded and starts out as 0x5a.
namespace {
void expect_pair_matches(const Bytes& first, std::size_t n1, const Bytes& second, std::size_t n2,
                         const std::string& what) {
    Bytes plane1, plane2;
    const std::size_t r1 = decompress(first, n1, &plane1, {});
    const std::size_t r2 = decompress(second, n2, &plane2, {});
    // Each build with its tables on the stack and in the caller's room (a
    // guarded buffer of exactly fse_pair_tables_bytes, with 0x5a left over
    // from an earlier use).
    GuardedBuffer room(fse_pair_tables_bytes);
    std::fill(room.data(), room.data() + fse_pair_tables_bytes, 0x5a);
    using PairCall = std::function<void(FseSectionJob&, FseSectionJob&)>;
    std::vector<std::pair<std::string, PairCall>> calls = {
        {"fse_decompress_pair",
         [](FseSectionJob& a, FseSectionJob& b) { fse_decompress_pair(a, b); }},
        {"fse_decompress_pair, room",
         [&room](FseSectionJob& a, FseSectionJob& b) { fse_decompress_pair(a, b, room.data()); }}};
    for (const CpuLevel level : runnable_levels()) {
        calls.emplace_back(cpu_level_name(level), [level](FseSectionJob& a, FseSectionJob& b) {
            fse_decompress_pair_at(level, a, b);
        });
        calls.emplace_back(std::string(cpu_level_name(level)) + ", room",
                           [level, &room](FseSectionJob& a, FseSectionJob& b) {
                               fse_decompress_pair_at(level, a, b, room.data());
                           });
    }
    if (cpu_level() >= CpuLevel::avx2)
        calls.emplace_back("fse_decompress_pair_bmi2", [](FseSectionJob& a, FseSectionJob& b) {
            fse_decompress_pair_bmi2(a, b);
        });
    for (const auto& [name, call] : calls) {
        for (const bool swapped : {false, true}) {
            SCOPED_TRACE(testing::Message()
                         << what << ", " << name << (swapped ? ", swapped" : ""));
            const GuardedBuffer in1(swapped ? second : first);
            const GuardedBuffer in2(swapped ? first : second);
            const std::size_t c1 = swapped ? n2 : n1, c2 = swapped ? n1 : n2;
            GuardedBuffer out1(c1), out2(c2);
            std::fill(out1.data(), out1.data() + c1, 0x5a);
            std::fill(out2.data(), out2.data() + c2, 0x5a);
            FseSectionJob a{out1.data(), c1, in1.data(), in1.size(), 0};
            FseSectionJob b{out2.data(), c2, in2.data(), in2.size(), 0};
            call(a, b);
            EXPECT_EQ(a.result, swapped ? r2 : r1);
            EXPECT_EQ(b.result, swapped ? r1 : r2);
            EXPECT_EQ(out1.contents(), swapped ? plane2 : plane1);
            EXPECT_EQ(out2.contents(), swapped ? plane1 : plane2);
            EXPECT_TRUE(out1.intact());
            EXPECT_TRUE(out2.intact());
        }
    }
}

} // namespace

// Every reference section beside the next one (planes of 4,096 and 12,288
// bytes side by side among them) and beside itself.
TEST_F(FseReference, PairDecodesLikeTwoSingles) {
    std::vector<const KitVector*> sections;
    for (const KitVector& v : vectors())
        if (v.fse_result >= 2)
            sections.push_back(&v);
    ASSERT_FALSE(sections.empty());
    for (std::size_t i = 0; i < sections.size(); ++i) {
        const KitVector& v = *sections[i];
        const KitVector& w = *sections[(i + 1) % sections.size()];
        expect_pair_matches(v.fse, v.plane.size(), w.fse, w.plane.size(), v.name + " + " + w.name);
        expect_pair_matches(v.fse, v.plane.size(), v.fse, v.plane.size(), v.name + " twice");
        if (HasFailure())
            return;
    }
}

// A damaged section beside a good one, beside another damaged one, and
// good sections of very different lengths: each gets its own result.
TEST(FseDamage, PairKeepsEachSectionsResult) {
    const Bytes good = {0xe4, 0x7f, 0x0b, 0x00, 0x02, 0x04, 0xfc, 0xff, 0x1f};
    std::size_t result = 0;
    const Bytes long_plane = make_plane(distributions()[6], 12288, 5); // Laplace high bytes
    const Bytes long_section = compress(long_plane, &result);
    ASSERT_GE(result, 2u);
    struct Case {
        const char* what;
        Bytes section;
        std::size_t capacity;
    };
    const std::vector<Case> cases = {
        {"good", good, 4096},
        {"long", long_section, long_plane.size()},
        {"empty", {}, 4096},
        {"one byte", {0xe4}, 4096},
        {"header only", {0xe4, 0x7f, 0x0b}, 4096},
        {"table log 13", {0x08, 0x7f, 0x0b, 0x00, 0x02, 0x04, 0xfc, 0xff, 0x1f}, 4096},
        {"header runs past the section", {0x00, 0x00, 0x01}, 4096},
        {"last byte 0", {0xe4, 0x7f, 0x0b, 0x00, 0x02, 0x04, 0xfc, 0xff, 0x1f, 0x00}, 4096},
        {"stream cut", {0xe4, 0x7f, 0x0b, 0x02, 0x04, 0xfc, 0xff, 0x1f}, 4096},
        {"capacity half", good, 2048},
        {"capacity 0", good, 0},
        {"one symbol", {0xe4, 0x7f, 0x0b, 0x00, 0x0a, 0x04}, 1},
        {"two symbols", {0xe4, 0x7f, 0x0b, 0x00, 0xfe, 0x07}, 2},
        {"last update reads no bit", {0xe4, 0x7f, 0x0b, 0x00, 0x0a, 0x04}, 2},
        {"long, cut", Bytes(long_section.begin(), long_section.end() - 40), long_plane.size()},
        {"long, one short", long_section, long_plane.size() - 1},
    };
    for (const Case& a : cases)
        for (const Case& b : cases)
            expect_pair_matches(a.section, a.capacity, b.section, b.capacity,
                                std::string(a.what) + " + " + b.what);
}

// Random pairs of valid sections, flipped bits, cuts, extensions and random
// bytes, against the single decoder.
TEST(FseDamage, PairOfMutatedSections) {
    std::mt19937 rng(4711);
    std::vector<std::pair<Bytes, std::size_t>> valid; // section, n
    for (const Distribution& d : distributions()) {
        for (std::size_t n : {6u, 40u, 700u, 4096u, 12288u}) {
            std::size_t result = 0;
            Bytes section = compress(make_plane(d, n, static_cast<std::uint32_t>(n + 1)), &result);
            if (result >= 2)
                valid.emplace_back(std::move(section), n);
        }
    }
    ASSERT_FALSE(valid.empty());
    // As it is one time in five, else mutated.
    const auto mutated = [&](const Bytes& input) {
        const auto kind = static_cast<unsigned>(rng() % 5);
        return kind == 4 ? input : mutate_section(rng, input, kind);
    };
    for (int trial = 0; trial < 400; ++trial) {
        const auto& [s1, n1] = valid[rng() % valid.size()];
        const auto& [s2, n2] = valid[rng() % valid.size()];
        expect_pair_matches(mutated(s1), n1, mutated(s2), n2, "trial " + std::to_string(trial));
        if (HasFailure())
            return;
    }
}

// The decoders' table builder against the plain one, cell by cell from the
// rule: random counts of every table log (symbols of count -1, 0 and of
// most of the table among them), and the extremes.
TEST(FseTable, BuildersAgree) {
    std::mt19937 rng(77);
    std::vector<std::vector<std::int16_t>> cases;
    for (unsigned t = fse_min_table_log; t <= fse_max_table_log; ++t) {
        const int size = 1 << t;
        std::vector<std::int16_t> one(1, static_cast<std::int16_t>(size));
        cases.push_back(one); // one symbol in every cell
        one.assign(static_cast<std::size_t>(std::min(size, 256)), -1);
        if (size <= 256)
            cases.push_back(one); // every cell to a symbol of count -1
        for (int trial = 0; trial < 60; ++trial) {
            const unsigned m = rng() % 256;
            std::vector<std::int16_t> norm(m + 1, 0);
            int left = size;
            for (unsigned s = 0; s < m && left > 1; ++s) // symbol m keeps a count >= 0
                if (rng() % 3 == 0) {
                    norm[s] = -1;
                    --left;
                }
            // The rest to random symbols, a few of them taking most.
            while (left > 0) {
                const auto s = static_cast<unsigned>(rng() % (m + 1));
                if (norm[s] < 0)
                    continue;
                const auto most = static_cast<unsigned>(trial % 2 ? 4 : size);
                const int c = std::min(left, 1 + static_cast<int>(rng() % most));
                norm[s] = static_cast<std::int16_t>(norm[s] + c);
                left -= c;
            }
            while (norm.size() > 1 && norm.back() == 0)
                norm.pop_back();
            cases.push_back(norm);
        }
    }
    for (const auto& norm : cases) {
        int cells = 0;
        for (const std::int16_t c : norm)
            cells += c < 0 ? 1 : c;
        const auto t = static_cast<unsigned>(std::countr_zero(static_cast<unsigned>(cells)));
        ASSERT_EQ(1 << t, cells);
        std::vector<FseDecodeEntry> fast(2u << t, 0), plain(2u << t, 1), by_x(2u << t, 2);
        const auto m = static_cast<unsigned>(norm.size() - 1);
        fse_build_table(fast.data(), by_x.data(), norm.data(), m, t);
        fse_build_table_plain(plain.data(), norm.data(), m, t);
        ASSERT_EQ(fast, plain) << "table log " << t << ", " << norm.size() << " symbols";
    }
}
