// Tests of the FSE compressor of two planes in one pass (fse_compress_two):
// for every pair it is given, each plane's result and bytes are those of
// its own fse_compress_with_head_counts call, at every level this machine
// runs, for the reference planes and for random ones.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kit/fse.h"
#include "tests/support/kit_vectors.h"
#include "tests/unit/kit/runnable_levels.h"

using namespace torva;

namespace {

using Bytes = std::vector<std::uint8_t>;

// One plane of a pair: its bytes, its capacity and the bytes of its head
// that are counted beforehand.
struct PlaneCase {
    Bytes plane;
    std::size_t capacity;
    std::size_t head;
};

std::vector<std::uint32_t> head_counts(const Bytes& plane, std::size_t head) {
    std::vector<std::uint32_t> count(256, 0);
    for (std::size_t i = 0; i < std::min(head, plane.size()); ++i)
        ++count[plane[i]];
    return count;
}

// The outputs start as this filler, so that what each call leaves in its
// whole buffer is compared, not only the bytes of the section.
constexpr std::uint8_t filler = 0xa7;

// Runs the two planes through fse_compress_two (and its build of every
// level) and through one fse_compress_at call each: the same results and
// the same bytes in the outputs.
void expect_pair_matches_singles(const PlaneCase& first, const PlaneCase& second,
                                 const std::string& what) {
    const PlaneCase* cases[2] = {&first, &second};
    std::vector<std::uint32_t> counts[2];
    for (unsigned i = 0; i < 2; ++i)
        counts[i] = head_counts(cases[i]->plane, cases[i]->head);
    for (const CpuLevel level : runnable_levels()) {
        Bytes single[2];
        std::size_t single_result[2];
        for (unsigned i = 0; i < 2; ++i) {
            const PlaneCase& c = *cases[i];
            single[i].assign(c.capacity + 1, filler);
            single_result[i] = fse_compress_at(level, single[i].data(), c.capacity, c.plane.data(),
                                               c.plane.size(), counts[i].data(), c.head);
        }
        // The same outputs through the portable entry point and the level's
        // build.
        for (const bool at_level : {false, true}) {
            if (!at_level && level != portable_cpu_level)
                continue;
            Bytes out[2];
            FsePlane planes[2];
            for (unsigned i = 0; i < 2; ++i) {
                const PlaneCase& c = *cases[i];
                out[i].assign(c.capacity + 1, filler);
                planes[i] = {out[i].data(),  c.capacity,       c.plane.data(),
                             c.plane.size(), counts[i].data(), c.head};
            }
            std::size_t result[2] = {12345, 12345};
            if (at_level)
                fse_compress_two_at(level, planes, result);
            else
                fse_compress_two(planes, result);
            for (unsigned i = 0; i < 2; ++i) {
                SCOPED_TRACE(what + ", plane " + std::to_string(i) + ", level " +
                             cpu_level_name(level) + (at_level ? "" : ", fse_compress_two"));
                EXPECT_EQ(result[i], single_result[i]);
                EXPECT_EQ(out[i], single[i]);
            }
        }
    }
}

// Capacities to try for a plane of n bytes: the bound, the least the fast
// writer takes, and below it (the exact writer: sections that fit, that do
// not, and no room at all).
std::vector<std::size_t> capacities(std::size_t n) {
    return {FSE_compressBound(n), n + 7, n, n / 2, 0};
}

// ---- The reference planes -------------------------------------------------

TEST(FseTwo, ReferencePlanesInPairsGiveTheirOwnSections) {
    std::string reason;
    const std::vector<KitVector> vectors = load_kit_vectors(&reason);
    if (vectors.empty())
        GTEST_SKIP() << "reference vectors (" << kit_vector_folder() << "): " << reason;
    // Each plane with the next one (both at the bound, the second with its
    // first quarter counted), and with itself at every capacity.
    for (std::size_t i = 0; i < vectors.size(); ++i) {
        const Bytes& a = vectors[i].plane;
        const Bytes& b = vectors[(i + 1) % vectors.size()].plane;
        const std::string names = vectors[i].name + " + " + vectors[(i + 1) % vectors.size()].name;
        expect_pair_matches_singles({a, FSE_compressBound(a.size()), 0},
                                    {b, FSE_compressBound(b.size()), b.size() / 4}, names);
        for (const std::size_t capacity : capacities(a.size()))
            expect_pair_matches_singles({a, FSE_compressBound(a.size()), 0}, {a, capacity, 0},
                                        vectors[i].name + " twice, capacity " +
                                            std::to_string(capacity));
    }
}

// The pair gives the reference sections themselves too.
TEST(FseTwo, ReferencePlanesGiveTheReferenceSections) {
    std::string reason;
    const std::vector<KitVector> vectors = load_kit_vectors(&reason);
    if (vectors.empty())
        GTEST_SKIP() << "reference vectors (" << kit_vector_folder() << "): " << reason;
    for (std::size_t i = 0; i + 1 < vectors.size(); i += 2) {
        const KitVector* v[2] = {&vectors[i], &vectors[i + 1]};
        Bytes out[2];
        FsePlane planes[2];
        for (unsigned j = 0; j < 2; ++j) {
            out[j].assign(FSE_compressBound(v[j]->plane.size()), 0);
            planes[j] = {out[j].data(),      out[j].size(), v[j]->plane.data(),
                         v[j]->plane.size(), nullptr,       0};
        }
        std::size_t result[2];
        fse_compress_two(planes, result);
        for (unsigned j = 0; j < 2; ++j) {
            SCOPED_TRACE(v[j]->name);
            EXPECT_EQ(result[j], v[j]->fse_result);
            if (v[j]->fse_result >= 2) {
                EXPECT_EQ(Bytes(out[j].begin(),
                                out[j].begin() + static_cast<std::ptrdiff_t>(v[j]->fse_result)),
                          v[j]->fse);
            }
        }
    }
}

// ---- Random planes ----------------------------------------------------------

// A plane of one of several shapes: Laplace codes of a random scale (their
// low or high bytes), one repeated byte, two values, uniform noise, a
// plane that turns from one shape to another.
Bytes random_plane(std::mt19937& rng, std::size_t n) {
    const auto shape = static_cast<unsigned>(rng() % 6);
    const double scale = std::exp2(static_cast<double>(rng() % 1400) / 100.0);
    const auto laplace = [&] {
        const double u = (static_cast<double>(rng()) + 0.5) / 4294967296.0;
        const auto r = static_cast<std::uint32_t>(std::min(-std::log(u) * scale, 32767.0));
        return (rng() & 1) && r > 0 ? 2 * r - 1 : 2 * r;
    };
    const auto value = static_cast<std::uint8_t>(rng());
    Bytes plane(n);
    for (std::size_t i = 0; i < n; ++i) {
        switch (shape) {
        case 0:
            plane[i] = static_cast<std::uint8_t>(laplace());
            break;
        case 1:
            plane[i] = static_cast<std::uint8_t>(laplace() >> 8);
            break;
        case 2:
            plane[i] = value;
            break;
        case 3:
            plane[i] = rng() % 16 == 0 ? value : static_cast<std::uint8_t>(value + 1);
            break;
        case 4:
            plane[i] = static_cast<std::uint8_t>(rng());
            break;
        default:
            plane[i] = i < n / 2 ? static_cast<std::uint8_t>(std::min(laplace(), 255u))
                                 : static_cast<std::uint8_t>(rng());
            break;
        }
    }
    return plane;
}

TEST(FseTwo, RandomPlanesInPairsGiveTheirOwnSections) {
    std::mt19937 rng(20270105);
    const std::size_t sizes[] = {0, 1, 2, 3, 4, 5, 7, 100, 255, 256, 259, 1000, 4096, 8192, 12288};
    for (unsigned round = 0; round < 300; ++round) {
        PlaneCase c[2];
        for (PlaneCase& p : c) {
            const std::size_t n = rng() % 3 == 0 ? rng() % 12289 : sizes[rng() % std::size(sizes)];
            p.plane = random_plane(rng, n);
            const std::vector<std::size_t> room = capacities(n);
            // Mostly the bound, as the codec calls it.
            p.capacity = rng() % 2 == 0 ? room[0] : room[rng() % room.size()];
            p.head = rng() % 3 == 0 ? 0 : rng() % (n + 2);
        }
        expect_pair_matches_singles(c[0], c[1], "round " + std::to_string(round));
    }
}

} // namespace
