// Huff0 speed on the planes the codec makes: high bytes, low bytes and
// single planes (W <= 8), of 4,096 and 12,288 bytes. Each group holds the
// matching audio planes of the reference vectors (when the folder is found)
// and synthetic planes of the same kind: zigzag Laplace residuals of scale
// 300 to 3,000 (high bytes), 40 to 60 (low bytes; larger scales give raw
// planes) and 2 to 16 (single planes). One iteration codes every plane of
// the group once, and the rate counts plane bytes; decompress leaves out the
// planes stored raw or as one byte. `memcpy` of the same planes is the
// yardstick. plane_compress/... and plane_decompress/... time each vector
// plane on its own.
//
// The class speech_high_4096 holds the high byte planes of the mid channel
// of a speech recording (speech-espeak-list.wav of the corpus), made by the
// codec's own Normal-mode steps: short codes, under 3 bits per symbol. The
// corpus folder is --corpus=DIR or the first argument, else TORVA_CORPUS;
// without one that class reports why with an error and the others run.
//
//   huf_bench [--corpus=DIR] --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
//
// The vectors are read from TORVA_KIT_VECTORS, else from the shared folder
// next to the source tree.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_corpus.h"
#include "bench/bench_support.h"
#include "common/cpu_features.h"
#include "kit/huf.h"

using namespace torva;

namespace {

using Bytes = std::vector<std::uint8_t>;

struct Plane {
    std::string name;
    Bytes bytes;
    Bytes section; // HUF_compress output
    std::size_t result = 0;
};

struct Group {
    const char* name;
    std::vector<Plane> planes;
    std::size_t bytes = 0;
    std::string error; // why the group is empty
};

Bytes read_vector(const std::string& name) { return read_kit_vector(name + ".plane"); }

std::uint32_t zigzag_laplace(std::mt19937& rng, double scale) {
    std::exponential_distribution<double> e(1.0 / scale);
    const double v = e(rng) * ((rng() & 1) ? 1 : -1);
    const auto r = static_cast<std::int32_t>(std::lround(v));
    return (static_cast<std::uint32_t>(r) << 1) ^ static_cast<std::uint32_t>(r >> 31);
}

enum class Kind { high, low, single };

// Zigzag Laplace residuals of a given scale, split like the codec's planes.
Bytes synthetic_plane(Kind kind, std::size_t n, double scale, std::uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes p(n);
    for (auto& v : p) {
        const std::uint32_t z = std::min(zigzag_laplace(rng, scale), 65535u);
        v = static_cast<std::uint8_t>(kind == Kind::high  ? z >> 8
                                      : kind == Kind::low ? z
                                                          : std::min(z, 255u));
    }
    return p;
}

// ---- plane groups -------------------------------------------------------------

void add_plane(Group* g, std::string name, Bytes bytes) {
    if (bytes.empty())
        return; // vector folder not found
    Plane p;
    p.name = std::move(name);
    p.bytes = std::move(bytes);
    p.section.resize(HUF_compressBound(p.bytes.size()));
    p.result = HUF_compress(p.section.data(), p.section.size(), p.bytes.data(), p.bytes.size());
    p.section.resize(p.result >= 2 ? p.result : 0);
    g->bytes += p.bytes.size();
    g->planes.push_back(std::move(p));
}

Group make_group(const char* name, Kind kind, std::size_t n, std::vector<std::string> vectors,
                 std::vector<double> scales) {
    Group g{name, {}, 0, {}};
    for (const auto& v : vectors)
        add_plane(&g, v, read_vector(v));
    std::uint32_t seed = 1;
    for (double s : scales)
        add_plane(&g, "laplace" + std::to_string(static_cast<int>(s)),
                  synthetic_plane(kind, n, s, seed++));
    return g;
}

std::vector<Group>& groups() {
    static std::vector<Group> all = [] {
        std::vector<Group> g;
        g.push_back(make_group("high_4096", Kind::high, 4096,
                               {"audio_music_N4096_side_W15_hi", "audio_music_N4096_mid_W15_hi",
                                "audio_quiet_N4096_side_W11_hi", "audio_quiet_N4096_mid_W12_hi",
                                "audio_noise_N4096_mid_W18_hi"},
                               {300, 1000, 3000}));
        g.push_back(make_group("high_12288", Kind::high, 12288,
                               {"audio_music_F12288_side_W13_hi", "audio_music_F12288_mid_W14_hi"},
                               {300, 1000, 3000}));
        g.push_back(make_group("low_4096", Kind::low, 4096,
                               {"audio_music_N4096_side_W15_lo", "audio_music_N4096_mid_W15_lo",
                                "audio_quiet_N4096_side_W11_lo", "audio_quiet_N4096_mid_W12_lo",
                                "audio_noise_N4096_mid_W18_lo"},
                               {40, 50, 60}));
        g.push_back(make_group("low_12288", Kind::low, 12288,
                               {"audio_music_F12288_side_W13_lo", "audio_music_F12288_mid_W14_lo"},
                               {40, 50, 60}));
        g.push_back(make_group("single_4096", Kind::single, 4096, {"audio_noise_N4096_side_W3_one"},
                               {2, 4, 8, 16}));
        Group speech{"speech_high_4096", {}, 0, {}};
        std::uint32_t k = 0;
        for (Bytes& plane : speech_high_planes(&speech.error))
            add_plane(&speech, "speech" + std::to_string(k++), std::move(plane));
        g.push_back(std::move(speech));
        return g;
    }();
    return all;
}

// False (and the benchmark reports why) when the group has no planes.
bool usable(benchmark::State& state, const Group& g) {
    if (!g.planes.empty())
        return true;
    state.SkipWithError(g.error.empty() ? "no planes" : g.error.c_str());
    return false;
}

// compress(dst, capacity, src, n) over the group's planes.
template <class Compress>
void time_compress(benchmark::State& state, int index, Compress compress) {
    Group& g = groups()[static_cast<std::size_t>(index)];
    if (!usable(state, g))
        return;
    Bytes dst(HUF_compressBound(12288));
    for (auto _ : state)
        for (const Plane& p : g.planes) {
            std::size_t r = compress(dst.data(), dst.size(), p.bytes.data(), p.bytes.size());
            benchmark::DoNotOptimize(r);
            benchmark::ClobberMemory();
        }
    set_bytes_per_iteration(state, g.bytes);
}

// decompress(dst, n, section, size) over the group's sections. Planes
// stored raw or as one byte are left out: no Huffman work to time.
template <class Decompress>
void time_decompress(benchmark::State& state, int index, Decompress decompress) {
    Group& g = groups()[static_cast<std::size_t>(index)];
    if (!usable(state, g))
        return;
    Bytes dst(12288);
    std::size_t bytes = 0;
    for (const Plane& p : g.planes)
        bytes += p.result >= 2 ? p.bytes.size() : 0;
    for (auto _ : state)
        for (const Plane& p : g.planes) {
            if (p.result < 2)
                continue;
            std::size_t r =
                decompress(dst.data(), p.bytes.size(), p.section.data(), p.section.size());
            benchmark::DoNotOptimize(r);
            benchmark::ClobberMemory();
        }
    set_bytes_per_iteration(state, bytes);
}

void BM_compress(benchmark::State& state, int index) { time_compress(state, index, HUF_compress); }

void BM_decompress(benchmark::State& state, int index) {
    time_decompress(state, index, HUF_decompress);
}

// The builds of the avx2 level under their own names (registered where the
// processor has that level).
void BM_compress_bmi2(benchmark::State& state, int index) {
    time_compress(state, index, huf_compress_bmi2);
}

void BM_decompress_bmi2(benchmark::State& state, int index) {
    time_decompress(state, index, huf_decompress_bmi2);
}

// The build of a processor level (huf_compress_at, huf_decompress_at).
void BM_compress_at(benchmark::State& state, int index, CpuLevel level) {
    time_compress(state, index,
                  [level](void* dst, std::size_t capacity, const void* src, std::size_t n) {
                      return huf_compress_at(level, dst, capacity, src, n);
                  });
}

void BM_decompress_at(benchmark::State& state, int index, CpuLevel level) {
    time_decompress(state, index,
                    [level](void* dst, std::size_t n, const void* src, std::size_t size) {
                        return huf_decompress_at(level, dst, n, src, size);
                    });
}

void BM_memcpy(benchmark::State& state, int index) {
    Group& g = groups()[static_cast<std::size_t>(index)];
    if (!usable(state, g))
        return;
    Bytes dst(12288);
    for (auto _ : state)
        for (const Plane& p : g.planes) {
            std::memcpy(dst.data(), p.bytes.data(), p.bytes.size());
            benchmark::ClobberMemory();
        }
    set_bytes_per_iteration(state, g.bytes);
}

// One vector plane on its own, to see where a group's time goes.
void BM_plane(benchmark::State& state, int index, std::size_t plane, bool decode) {
    const Plane& p = groups()[static_cast<std::size_t>(index)].planes[plane];
    Bytes dst(HUF_compressBound(12288));
    for (auto _ : state) {
        std::size_t r =
            decode ? HUF_decompress(dst.data(), p.bytes.size(), p.section.data(), p.section.size())
                   : HUF_compress(dst.data(), dst.size(), p.bytes.data(), p.bytes.size());
        benchmark::DoNotOptimize(r);
        benchmark::ClobberMemory();
    }
    set_bytes_per_iteration(state, p.bytes.size());
}

void register_benchmarks() {
    const std::vector<Group>& all = groups();
    for (std::size_t i = 0; i < all.size(); ++i) {
        const std::string name = all[i].name;
        const int index = static_cast<int>(i);
        benchmark::RegisterBenchmark(("compress/" + name).c_str(), BM_compress, index);
        benchmark::RegisterBenchmark(("decompress/" + name).c_str(), BM_decompress, index);
        if (cpu_level() >= CpuLevel::avx2) {
            benchmark::RegisterBenchmark(("compress_bmi2/" + name).c_str(), BM_compress_bmi2,
                                         index);
            benchmark::RegisterBenchmark(("decompress_bmi2/" + name).c_str(), BM_decompress_bmi2,
                                         index);
        }
        for (unsigned l = 0; l <= static_cast<unsigned>(cpu_level()); ++l) {
            const auto level = static_cast<CpuLevel>(l);
            const std::string at = std::string("/") + cpu_level_name(level) + "/" + name;
            benchmark::RegisterBenchmark(("compress_at" + at).c_str(), BM_compress_at, index,
                                         level);
            benchmark::RegisterBenchmark(("decompress_at" + at).c_str(), BM_decompress_at, index,
                                         level);
        }
        benchmark::RegisterBenchmark(("memcpy/" + name).c_str(), BM_memcpy, index);
    }
    // The vector planes one by one (the corpus class has too many).
    for (std::size_t i = 0; i < all.size(); ++i) {
        const Group& g = all[i];
        if (std::string(g.name).rfind("speech", 0) == 0)
            continue;
        for (std::size_t k = 0; k < g.planes.size(); ++k) {
            const std::string label = std::string(g.name) + "/" + g.planes[k].name;
            const int index = static_cast<int>(i);
            benchmark::RegisterBenchmark(("plane_compress/" + label).c_str(), BM_plane, index, k,
                                         false);
            if (g.planes[k].result >= 2)
                benchmark::RegisterBenchmark(("plane_decompress/" + label).c_str(), BM_plane, index,
                                             k, true);
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    take_corpus_folder(&argc, argv);
    return run_benchmarks(argc, argv, register_benchmarks);
}
