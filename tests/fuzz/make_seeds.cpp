// Writes the seed inputs of the kit's fuzz targets:
//   OUT/fse_decompress_fuzz/*   u16 plane size, then an FSE section
//   OUT/huf_decompress_fuzz/*   u16 plane size, then a Huff0 section
//   OUT/fse_decompress_pair_fuzz/*   u16 plane sizes of two FSE sections, u16
//                                    size of the first, then both sections
//   OUT/fse_compress_two_fuzz/* two planes and how to compress them
// The sections are our compressors' output for planes of many shapes and
// sizes (deterministic: fixed random seeds), plus a few hand-made edge cases.
// A libFuzzer run starts from these; the replay tests run them under CTest.
//
//   make_fuzz_seeds OUT
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "kit/fse.h"
#include "kit/huf.h"

using namespace torva;

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Plane shapes: the byte planes the codec makes and a few that stress the coders.
std::uint8_t next_byte(unsigned shape, std::mt19937& rng) {
    const double u = (static_cast<double>(rng()) + 0.5) / 4294967296.0;
    const double laplace = -std::log(u);
    switch (shape) {
    case 0: // two values, skewed
        return rng() % 10 == 0 ? 200 : 3;
    case 1: // high byte of a wide residual
        return static_cast<std::uint8_t>(std::min(laplace * 6, 255.0));
    case 2: // mostly zero, rare large values (speech-like high bytes)
        return rng() % 100 < 95 ? 0 : static_cast<std::uint8_t>(rng() % 50);
    case 3: // low byte: near uniform
        return static_cast<std::uint8_t>(rng() % 200);
    case 4: // single plane of small values
        return static_cast<std::uint8_t>(std::min(laplace * 2, 255.0));
    case 5: // geometric: long codes, table limits
        return static_cast<std::uint8_t>(
            std::min(__builtin_ctz(static_cast<std::uint32_t>(rng()) | 1u << 30), 255));
    case 6: // wide alphabet, 255 present
        return rng() % 97 == 0 ? 255 : static_cast<std::uint8_t>(std::min(laplace * 40, 254.0));
    default: // a few values of similar counts
        return static_cast<std::uint8_t>(40 + 50 * (rng() % 5));
    }
}
constexpr unsigned shape_count = 8;

Bytes make_plane(unsigned shape, std::size_t n, std::uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes plane(n);
    for (auto& b : plane)
        b = next_byte(shape, rng);
    return plane;
}

Bytes with_size(std::size_t n, const Bytes& section) {
    Bytes input(2 + section.size());
    input[0] = static_cast<std::uint8_t>(n);
    input[1] = static_cast<std::uint8_t>(n >> 8);
    std::copy(section.begin(), section.end(), input.begin() + 2);
    return input;
}

bool write_seed(const fs::path& folder, unsigned index, const Bytes& input) {
    char name[32];
    std::snprintf(name, sizeof name, "seed-%04u", index);
    std::ofstream out(folder / name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(input.data()),
              static_cast<std::streamsize>(input.size()));
    return static_cast<bool>(out);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_fuzz_seeds OUT\n");
        return 2;
    }
    const fs::path out = argv[1];
    const fs::path fse_folder = out / "fse_decompress_fuzz";
    const fs::path huf_folder = out / "huf_decompress_fuzz";
    const fs::path pair_folder = out / "fse_decompress_pair_fuzz";
    std::error_code error;
    fs::create_directories(fse_folder, error);
    fs::create_directories(huf_folder, error);
    fs::create_directories(pair_folder, error);

    std::vector<Bytes> fse_seeds;
    std::vector<Bytes> huf_seeds;
    const std::size_t sizes[] = {6, 15, 40, 100, 255, 1000, 4096, 6144, 12288};
    std::uint32_t seed = 1;
    for (unsigned shape = 0; shape < shape_count; ++shape) {
        for (std::size_t n : sizes) {
            const Bytes plane = make_plane(shape, n, seed++);
            Bytes section(FSE_compressBound(n) + HUF_compressBound(n));
            std::size_t r = FSE_compress(section.data(), section.size(), plane.data(), n);
            if (r >= 2 && !FSE_isError(r))
                fse_seeds.push_back(with_size(n, Bytes(section.data(), section.data() + r)));
            r = HUF_compress(section.data(), section.size(), plane.data(), n);
            if (r >= 2 && !HUF_isError(r))
                huf_seeds.push_back(with_size(n, Bytes(section.data(), section.data() + r)));
        }
    }
    // Hand-made edge cases. FSE: the smallest header (table log 5, every cell
    // to symbols of count -1) with two states; a table log of 12; a section
    // with no stream; an empty plane.
    Bytes all_low(15, 0);
    all_low.push_back(0xe0);
    all_low.push_back(0x07);
    fse_seeds.push_back(with_size(2, all_low));
    fse_seeds.push_back(with_size(4096, {0xe7, 0x7f, 0x0b, 0x00, 0x02, 0x04, 0xfc, 0xff, 0x1f}));
    fse_seeds.push_back(with_size(4096, {0xe4, 0x7f, 0x0b}));
    fse_seeds.push_back(with_size(0, {0xe4, 0x7f, 0x0b, 0x00, 0x02, 0x04, 0xfc, 0xff, 0x1f}));
    // Huff0: the fill and copy forms, direct weights with a stream cut short,
    // and a plane size of 0.
    huf_seeds.push_back(with_size(300, {0x2a}));
    huf_seeds.push_back(with_size(3, {1, 2, 3}));
    huf_seeds.push_back(with_size(31, {0x88, 0x44, 0x33, 0x32, 0x10, 0x00, 0x03, 0x00, 0x04, 0x00,
                                       0x03, 0x00, 0xee, 0xfa, 0x02, 0xd2, 0x80, 0x27}));
    huf_seeds.push_back(with_size(0, {0x88, 0x44}));

    // Pairs: each FSE seed beside the next (planes of different sizes and
    // shapes, and the edge cases beside good sections), and beside itself.
    std::vector<Bytes> pair_seeds;
    for (std::size_t i = 0; i < fse_seeds.size(); ++i) {
        for (const Bytes* other : {&fse_seeds[(i + 1) % fse_seeds.size()], &fse_seeds[i]}) {
            const Bytes& a = fse_seeds[i];
            const Bytes& b = *other;
            Bytes input = {a[0],
                           a[1],
                           b[0],
                           b[1],
                           static_cast<std::uint8_t>(a.size() - 2),
                           static_cast<std::uint8_t>((a.size() - 2) >> 8)};
            input.insert(input.end(), a.begin() + 2, a.end());
            input.insert(input.end(), b.begin() + 2, b.end());
            pair_seeds.push_back(std::move(input));
        }
    }

    bool ok = true;
    for (unsigned i = 0; i < pair_seeds.size(); ++i)
        ok &= write_seed(pair_folder, i, pair_seeds[i]);
    for (unsigned i = 0; i < fse_seeds.size(); ++i)
        ok &= write_seed(fse_folder, i, fse_seeds[i]);
    for (unsigned i = 0; i < huf_seeds.size(); ++i)
        ok &= write_seed(huf_folder, i, huf_seeds[i]);
    // fse_compress_two_fuzz: two planes of the shapes above side by side,
    // with capacity choices in turn (mostly both at the bound or the fast
    // writer's least, where the two loops run together) and head choices.
    const fs::path two_folder = out / "fse_compress_two_fuzz";
    fs::create_directories(two_folder, error);
    const std::size_t two_sizes[] = {3, 40, 1000, 4096, 12288};
    const std::uint8_t capacity_choices[] = {0x00, 0x05, 0x01, 0x04, 0x00, 0x08, 0x0b, 0x0e};
    unsigned two_seeds = 0;
    for (unsigned shape = 0; shape < shape_count; ++shape) {
        for (const std::size_t n : two_sizes) {
            const Bytes first = make_plane(shape, n, seed++);
            const Bytes second = make_plane((shape + 3) % shape_count, n + shape, seed++);
            Bytes input = {static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8),
                           capacity_choices[two_seeds % std::size(capacity_choices)],
                           static_cast<std::uint8_t>(two_seeds * 53)};
            input.insert(input.end(), first.begin(), first.end());
            input.insert(input.end(), second.begin(), second.end());
            ok &= write_seed(two_folder, two_seeds++, input);
        }
    }
    if (!ok) {
        std::fprintf(stderr, "cannot write the seeds under %s\n", out.c_str());
        return 1;
    }
    std::printf("%zu FSE seeds, %zu Huff0 seeds in %s\n", fse_seeds.size(), huf_seeds.size(),
                out.c_str());
    return 0;
}
