// Packed planes: the three kinds of section, and reading damaged ones.
#include "codec/section.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "codec_test_util.h"
#include "common/byte_order.h"
#include "common/cpu_features.h"
#include "kit/fse.h"
#include "kit/huf.h"

using namespace torva;

namespace {

using Pack = void (*)(const std::uint8_t*, std::uint32_t, Slot&);
using Unpack = bool (*)(std::uint8_t*, std::uint32_t, const std::uint8_t*, std::uint32_t,
                        std::uint32_t*);

struct Coder {
    const char* name;
    Pack pack;
    Unpack unpack;
};
// The packers get scratch space of exactly pack_scratch_bytes(n) bytes, so
// that a write past it is a heap overflow (reported by AddressSanitizer).
void pack_fse_plainly(const std::uint8_t* plane, std::uint32_t n, Slot& slot) {
    std::vector<std::uint8_t> scratch(pack_scratch_bytes(n));
    pack_fse(plane, n, slot, scratch.data(), FSE_compress);
}
void pack_huf_plainly(const std::uint8_t* plane, std::uint32_t n, Slot& slot) {
    std::vector<std::uint8_t> scratch(pack_scratch_bytes(n));
    pack_huf(plane, n, slot, scratch.data(), HUF_compress);
}
bool unpack_fse_plainly(std::uint8_t* dst, std::uint32_t n, const std::uint8_t* record,
                        std::uint32_t record_bytes, std::uint32_t* position) {
    return unpack_fse(dst, n, record, record_bytes, position, FSE_decompress);
}
bool unpack_huf_plainly(std::uint8_t* dst, std::uint32_t n, const std::uint8_t* record,
                        std::uint32_t record_bytes, std::uint32_t* position) {
    return unpack_huf(dst, n, record, record_bytes, position, HUF_decompress);
}
const Coder coders[] = {{"fse", pack_fse_plainly, unpack_fse_plainly},
                        {"huf", pack_huf_plainly, unpack_huf_plainly}};

// Planes of several shapes and sizes.
static std::vector<Bytes> sample_planes() {
    // The fixed planes cover the special cases: empty, one byte, a repeated byte, and two
    // different bytes that are too short to gain from coding.
    std::vector<Bytes> planes = {{}, {7}, {7, 7}, {1, 2}, Bytes(12288, 0), Bytes(5, 200)};
    // The fixed seed gives the same planes on each run, so a failure can be repeated.
    std::mt19937 rng(17);
    for (std::uint32_t n : {3u, 100u, 4096u, 12288u}) {
        Bytes uniform(n), skewed(n);
        for (std::uint32_t i = 0; i < n; ++i) {
            uniform[i] = static_cast<std::uint8_t>(rng());
            // About six bytes in seven are zero and the rest lie below 16, which gives the coders
            // something to shrink. The uniform plane beside it offers them next to nothing.
            skewed[i] = static_cast<std::uint8_t>(rng() % 7 == 0 ? rng() % 16 : 0);
        }
        planes.push_back(uniform);
        planes.push_back(skewed);
    }
    return planes;
}

TEST(Section, RoundTripWithinBound) {
    for (const Coder& coder : coders) {
        for (const Bytes& plane : sample_planes()) {
            const auto n = static_cast<std::uint32_t>(plane.size());
            SCOPED_TRACE(testing::Message() << coder.name << " n " << n);
            TestSlot s(n + 3);
            s.slot.position = 0;
            coder.pack(plane.data(), n, s.slot);
            const Bytes section = s.written();
            // Storing the plane raw costs two length bytes plus n, so no section may be longer
            // than that. A coder that cannot beat it has to fall back to raw.
            ASSERT_LE(section.size(), n + 2u);
            const std::uint32_t L = read_le16(section.data());
            if (L == 0) {
                EXPECT_EQ(section.size(), n + 2u);
            } else {
                // L does not count its own two bytes. With L = 1 the section is those two and the
                // byte to repeat, whatever n is.
                EXPECT_EQ(section.size(), L == 1 ? 3u : L + 2u);
            }
            if (L >= 2) {
                // Coded data must be at least two bytes shorter than the plane: for n = 100, L may
                // be 98 but not 99. A three-byte plane therefore cannot have a coded section,
                // since L = 2 would need 3 < 3.
                EXPECT_LT(L + 1, n);
            }

            const FlushRecord record(section.data(), static_cast<std::uint32_t>(section.size()));
            // The filler makes a byte that unpack failed to write show up in the comparison with
            // the plane.
            Bytes back(n, 0xee);
            std::uint32_t position = 0;
            EXPECT_TRUE(coder.unpack(back.data(), n, record.bytes.get(), record.size, &position));
            EXPECT_EQ(position, record.size);
            EXPECT_EQ(back, plane);
        }
    }
}

TEST(Section, SpecialLengths) {
    // One-byte plane: FSE stores it raw, Huff0 as "all equal"; both read back.
    {
        const std::uint8_t plane[1] = {7};
        TestSlot a(4), b(4);
        pack_fse_plainly(plane, 1, a.slot);
        pack_huf_plainly(plane, 1, b.slot);
        // The first two bytes are L in little-endian order. {0, 0} announces a raw plane and {1,
        // 0} a repeated byte; for a plane of one byte both forms take three bytes.
        EXPECT_EQ(a.written(), (Bytes{0, 0, 7}));
        EXPECT_EQ(b.written(), (Bytes{1, 0, 7}));
    }
    // All equal, n >= 2: L = 1 and the byte, for both.
    for (const Coder& coder : coders) {
        const Bytes plane(50, 9);
        TestSlot s(60);
        coder.pack(plane.data(), 50, s.slot);
        EXPECT_EQ(s.written(), (Bytes{1, 0, 9})) << coder.name;
    }
    // Empty plane: L = 0 and nothing else.
    for (const Coder& coder : coders) {
        TestSlot s(4);
        // With n = 0 the plane pointer may be null, so the packer must not read through it.
        coder.pack(nullptr, 0, s.slot);
        EXPECT_EQ(s.written(), (Bytes{0, 0})) << coder.name;
    }
}

// These sections are written by hand, so the reader is checked without relying on the packer. A
// section does not store the plane's length; the caller has to supply the right n.
TEST(Section, ReadsByLength) {
    struct Case {
        const char* name;
        Bytes section;
        std::uint32_t n;
        Bytes plane;
    };
    const Case cases[] = {
        {"raw", {0, 0, 1, 2, 3}, 3, {1, 2, 3}},
        {"repeat", {1, 0, 5}, 4, {5, 5, 5, 5}},
        {"repeat into nothing", {1, 0, 5}, 0, {}},
        {"empty raw", {0, 0}, 0, {}},
    };
    for (const Coder& coder : coders) {
        for (const Case& c : cases) {
            const FlushRecord record(c.section.data(),
                                     static_cast<std::uint32_t>(c.section.size()));
            Bytes back(c.n);
            std::uint32_t position = 0;
            EXPECT_TRUE(coder.unpack(back.data(), c.n, record.bytes.get(), record.size, &position))
                << coder.name << " " << c.name;
            EXPECT_EQ(back, c.plane) << coder.name << " " << c.name;
            // The repeated byte is consumed even when n is 0: {1, 0, 5} still moves the position
            // to 3. Otherwise the next section would be read from the wrong place.
            EXPECT_EQ(position, record.size);
        }
    }
    // A Huff0 section as long as the plane is the plane itself.
    const Bytes copy = {3, 0, 4, 5, 6};
    const FlushRecord record(copy.data(), 5);
    Bytes back(3);
    std::uint32_t position = 0;
    EXPECT_TRUE(unpack_huf_plainly(back.data(), 3, record.bytes.get(), 5, &position));
    EXPECT_EQ(back, (Bytes{4, 5, 6}));
}

// After damage to the framing there is no telling where the next section starts. The reader
// therefore returns false, zeroes the plane and puts the position at the record's end, even when
// it started beyond it (7 becomes 3).
TEST(Section, DamageIsReportedAndStaysInside) {
    struct Case {
        const char* name;
        Bytes record;
        std::uint32_t start;
        std::uint32_t n;
        std::uint32_t position_after; // for the rejected ones: the record's size
    };
    // In "raw plane past the end", L = 0 asks for n = 4 bytes but three are left. In "data past
    // the end", L = 9 asks for nine and three are left.
    const Case cases[] = {
        {"no length", {}, 0, 4, 0},
        {"half a length", {0}, 0, 4, 1},
        {"start past the end", {0, 0, 1}, 7, 1, 3},
        {"raw plane past the end", {0, 0, 1, 2, 3}, 0, 4, 5},
        {"repeat byte missing", {1, 0}, 0, 4, 2},
        {"data past the end", {9, 0, 1, 2, 3}, 0, 100, 5},
        {"length 65535", {255, 255, 1}, 0, 100, 3},
    };
    for (const Coder& coder : coders) {
        for (const Case& c : cases) {
            const FlushRecord record(c.record.data(), static_cast<std::uint32_t>(c.record.size()));
            // The plane starts out non-zero, so the zeros expected below can only come from the
            // reader.
            Bytes back(c.n, 0xee);
            std::uint32_t position = c.start;
            EXPECT_FALSE(coder.unpack(back.data(), c.n, record.bytes.get(), record.size, &position))
                << coder.name << " " << c.name;
            EXPECT_EQ(position, c.position_after) << coder.name << " " << c.name;
            EXPECT_EQ(back, Bytes(c.n, 0)) << coder.name << " " << c.name;
        }
    }
}

TEST(Section, KitRejectionZeroesPlaneAndMovesOn) {
    // Garbage in place of coded data: the kit rejects it (or decodes some
    // plane); either way the reader stays inside and skips the L bytes.
    std::mt19937 rng(2);
    for (const Coder& coder : coders) {
        for (int round = 0; round < 300; ++round) {
            const auto L = static_cast<std::uint32_t>(2 + rng() % 40);
            const auto n = static_cast<std::uint32_t>(L + 2 + rng() % 300);
            Bytes record(2 + L + 1);
            write_le16(record.data(), static_cast<std::uint16_t>(L));
            for (std::uint32_t i = 2; i < record.size(); ++i)
                record[i] = static_cast<std::uint8_t>(rng());
            const FlushRecord flush(record.data(), static_cast<std::uint32_t>(record.size()));
            Bytes back(n, 0xee);
            std::uint32_t position = 0;
            const bool ok = coder.unpack(back.data(), n, flush.bytes.get(), flush.size, &position);
            EXPECT_EQ(position, 2 + L);
            if (!ok) {
                EXPECT_EQ(back, Bytes(n, 0));
            }
        }
    }
    // FSE data of one byte is not a section the kit can read.
    const Bytes bad = {2, 0, 0, 0};
    const FlushRecord flush(bad.data(), 4);
    Bytes back(10, 0xee);
    std::uint32_t position = 0;
    EXPECT_FALSE(unpack_fse_plainly(back.data(), 10, flush.bytes.get(), 4, &position));
    EXPECT_EQ(back, Bytes(10, 0));
}

// Two FSE sections read together give the planes, results and positions of
// unpack_fse for each, in either order, for every kind of section beside
// every other: raw,
// repeat, FSE data (good, rejected by the kit, of another plane size), a
// length or body running past the record, and a record ending after the
// first section.
TEST(Section, PairReadsLikeTwoSections) {
    const std::uint32_t n = 300;
    std::mt19937 rng(9);
    Bytes skewed(n), other(n);
    for (std::uint32_t i = 0; i < n; ++i) {
        skewed[i] = static_cast<std::uint8_t>(rng() % 5 == 0 ? rng() % 16 : 0);
        other[i] = static_cast<std::uint8_t>(rng() % 3 == 0 ? rng() % 40 : 3);
    }
    const auto packed = [](const Bytes& plane) {
        TestSlot s(plane.size() + 3);
        s.slot.position = 0;
        pack_fse_plainly(plane.data(), static_cast<std::uint32_t>(plane.size()), s.slot);
        return s.written();
    };
    Bytes damaged = packed(skewed);
    damaged[damaged.size() / 2] ^= 0x10;
    Bytes raw = {0, 0};
    raw.insert(raw.end(), other.begin(), other.end());
    const Bytes sections[] = {
        packed(skewed),
        packed(other),
        damaged,
        packed(Bytes(2 * n, 1)), // another plane's size: rejected
        raw,
        {1, 0, 42},
        {2, 0, 0, 0},      // FSE data of two bytes
        {200, 0, 1, 2, 3}, // runs past the record
        {0, 0, 1, 2},      // raw, cut
        {7},               // half a length
        {},                // the record ends
    };
    std::vector<std::pair<const char*, KitPairCoder>> pairs = {{"plain", fse_decompress_pair}};
    std::vector<std::uint32_t> tables(fse_pair_tables_bytes / 4);
    if (cpu_level() >= CpuLevel::avx2)
        pairs.emplace_back("bmi2", fse_decompress_pair_bmi2);
    int index = 0;
    for (const Bytes& a : sections) {
        for (const Bytes& b : sections) {
            Bytes record = a;
            record.insert(record.end(), b.begin(), b.end());
            record.push_back(0xaa); // whatever follows
            const FlushRecord flush(record.data(), static_cast<std::uint32_t>(record.size()));
            // The second section starts where unpack_fse leaves the first.
            std::uint32_t start[2] = {0, 0};
            skip_section(flush.bytes.get(), flush.size, n, &start[1]);
            Bytes alone[2] = {Bytes(n, 0xee), Bytes(n, 0xee)};
            std::uint32_t end[2] = {start[0], start[1]};
            bool intact[2];
            for (int k = 0; k < 2; ++k)
                intact[k] = unpack_fse(alone[k].data(), n, flush.bytes.get(), flush.size, &end[k],
                                       FSE_decompress);
            EXPECT_EQ(end[0], start[1]);
            for (const auto& [name, pair] : pairs) {
                // In record order, and the other way round.
                for (const int first : {0, 1}) {
                    SCOPED_TRACE(testing::Message()
                                 << "case " << index << " " << name << " first " << first);
                    const int second = 1 - first;
                    Bytes planes[2] = {Bytes(n, 0xee), Bytes(n, 0xee)};
                    std::uint32_t pos[2] = {start[first], start[second]};
                    EXPECT_EQ(unpack_fse_pair(planes[0].data(), &pos[0], planes[1].data(), &pos[1],
                                              n, flush.bytes.get(), flush.size, FSE_decompress,
                                              pair, tables.data()),
                              intact[0] && intact[1]);
                    EXPECT_EQ(pos[0], end[first]);
                    EXPECT_EQ(pos[1], end[second]);
                    EXPECT_EQ(planes[0], alone[first]);
                    EXPECT_EQ(planes[1], alone[second]);
                }
            }
            ++index;
        }
    }
}

} // namespace
