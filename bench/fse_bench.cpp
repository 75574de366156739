// FSE compress and decompress speed on planes like the codec's, single
// thread, in bytes of plane per second; memcpy of the same planes is the
// yardstick.
//
// Each benchmark runs over one group of planes (high bytes, low bytes or
// single planes, of 4,096 or 12,288 bytes): the audio planes of the entropy
// reference vectors (folder TORVA_KIT_VECTORS, else ../shared/kit-vectors
// beside the source tree) and synthetic planes cut from zigzag-mapped
// Laplace residuals. Decompression runs over the planes that compress.
//
//   fse_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "kit/fse.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

struct Group {
    std::string name;
    std::vector<Bytes> planes;
    std::vector<Bytes> sections; // the planes that compress, and their sections
    std::vector<Bytes> decoded_planes;
};

std::filesystem::path vector_folder() {
    const char* env = std::getenv("TORVA_KIT_VECTORS");
    if (env != nullptr && env[0] != '\0')
        return env;
    return std::filesystem::path(__FILE__).parent_path().parent_path().parent_path() / "shared" /
           "kit-vectors";
}

Bytes read_vector_plane(const std::string& name) {
    std::ifstream in(vector_folder() / (name + ".plane"), std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Zigzag codes of Laplace residuals of the given scale, clipped to 16 bits.
std::vector<std::uint32_t> zigzag_residuals(std::size_t n, double scale, std::uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<std::uint32_t> codes(n);
    for (auto& z : codes) {
        const double u = (rng() + 0.5) / 4294967296.0;
        const auto r = static_cast<std::uint32_t>(std::min(-std::log(u) * scale, 32767.0));
        z = (rng() & 1) && r > 0 ? 2 * r - 1 : 2 * r;
    }
    return codes;
}

enum class Cut { high, low, single };

Bytes synthetic_plane(std::size_t n, double scale, Cut cut) {
    const auto codes = zigzag_residuals(n, scale, static_cast<std::uint32_t>(n + scale));
    Bytes plane(n);
    for (std::size_t i = 0; i < n; ++i)
        plane[i] = static_cast<std::uint8_t>(cut == Cut::high  ? codes[i] >> 8
                                             : cut == Cut::low ? codes[i] & 255
                                                               : std::min(codes[i], 255u));
    return plane;
}

Group make_group(const std::string& name, const std::vector<std::string>& vectors, std::size_t n,
                 Cut cut, std::initializer_list<double> scales) {
    Group g{name, {}, {}, {}};
    for (const auto& v : vectors) {
        Bytes plane = read_vector_plane(v);
        if (plane.size() == n)
            g.planes.push_back(std::move(plane));
    }
    for (double scale : scales)
        g.planes.push_back(synthetic_plane(n, scale, cut));
    for (const Bytes& plane : g.planes) {
        Bytes out(FSE_compressBound(plane.size()));
        const std::size_t r = FSE_compress(out.data(), out.size(), plane.data(), plane.size());
        if (r >= 2 && !FSE_isError(r)) {
            out.resize(r);
            g.sections.push_back(std::move(out));
            g.decoded_planes.push_back(plane);
        }
    }
    return g;
}

std::vector<Group> make_groups() {
    return {
        make_group("high/4096",
                   {"audio_music_N4096_side_W15_hi", "audio_music_N4096_mid_W15_hi",
                    "audio_quiet_N4096_side_W11_hi", "audio_quiet_N4096_mid_W12_hi",
                    "audio_noise_N4096_mid_W18_hi"},
                   4096, Cut::high, {150, 1000}),
        make_group("high/12288",
                   {"audio_music_F12288_side_W13_hi", "audio_music_F12288_mid_W14_hi"}, 12288,
                   Cut::high, {150, 1000}),
        make_group("low/4096",
                   {"audio_music_N4096_side_W15_lo", "audio_quiet_N4096_side_W11_lo",
                    "audio_quiet_N4096_mid_W12_lo", "audio_noise_N4096_mid_W18_lo"},
                   4096, Cut::low, {40, 150}),
        make_group("low/12288", {"audio_music_F12288_side_W13_lo", "audio_music_F12288_mid_W14_lo"},
                   12288, Cut::low, {40, 150}),
        make_group("single/4096", {"audio_noise_N4096_side_W3_one"}, 4096, Cut::single, {8, 20}),
        make_group("single/12288", {}, 12288, Cut::single, {8, 20}),
    };
}

std::int64_t total_bytes(const std::vector<Bytes>& planes) {
    std::int64_t total = 0;
    for (const Bytes& p : planes)
        total += static_cast<std::int64_t>(p.size());
    return total;
}

void run_compress(benchmark::State& state, const Group* g) {
    Bytes out(FSE_compressBound(12288));
    for (auto _ : state) {
        for (const Bytes& plane : g->planes) {
            const std::size_t r = FSE_compress(out.data(), out.size(), plane.data(), plane.size());
            benchmark::DoNotOptimize(r);
        }
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * total_bytes(g->planes));
}

void run_decompress(benchmark::State& state, const Group* g) {
    Bytes plane(12288);
    for (auto _ : state) {
        for (std::size_t i = 0; i < g->sections.size(); ++i) {
            const Bytes& section = g->sections[i];
            const std::size_t r = FSE_decompress(plane.data(), g->decoded_planes[i].size(),
                                                 section.data(), section.size());
            benchmark::DoNotOptimize(r);
        }
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * total_bytes(g->decoded_planes));
}

void run_memcpy(benchmark::State& state, const Group* g) {
    Bytes copy(12288);
    for (auto _ : state) {
        for (const Bytes& plane : g->planes) {
            std::memcpy(copy.data(), plane.data(), plane.size());
            benchmark::DoNotOptimize(copy.data());
        }
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * total_bytes(g->planes));
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    static const std::vector<Group> groups = make_groups();
    for (const Group& g : groups) {
        benchmark::RegisterBenchmark(("fse_compress/" + g.name).c_str(), run_compress, &g);
        benchmark::RegisterBenchmark(("fse_decompress/" + g.name).c_str(), run_decompress, &g);
        benchmark::RegisterBenchmark(("memcpy/" + g.name).c_str(), run_memcpy, &g);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
