// FSE compress and decompress speed on planes like the codec's, single
// thread, in bytes of plane per second; memcpy of the same planes is the
// yardstick.
//
// Each benchmark runs over one group of planes (high bytes, low bytes or
// single planes, of 4,096 or 12,288 bytes): the audio planes of the entropy
// reference vectors (folder TORVA_KIT_VECTORS, else ../shared/kit-vectors
// beside the source tree) and synthetic planes cut from zigzag-mapped
// Laplace residuals. Decompression runs over the planes that compress;
// fse_decompress_pair* decodes the same sections two at a time.
//
// The group speech_high/4096 holds the high byte planes of the mid channel of
// a speech recording (speech-espeak-list.wav of the corpus), made by the
// codec's own Normal-mode steps. The corpus folder is --corpus=DIR or the
// first argument, else TORVA_CORPUS; without one that group reports why with
// an error and the others run.
//
//   fse_bench [--corpus=DIR] --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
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
#include "kit/fse.h"

using namespace torva;

namespace {

using Bytes = std::vector<std::uint8_t>;

struct Group {
    std::string name;
    std::vector<Bytes> planes;
    std::vector<Bytes> sections; // the planes that compress, and their sections
    std::vector<Bytes> decoded_planes;
    std::string error; // why the group is empty
};

Bytes read_vector_plane(const std::string& name) { return read_kit_vector(name + ".plane"); }

// Zigzag codes of Laplace residuals of the given scale, clipped to 16 bits.
std::vector<std::uint32_t> zigzag_residuals(std::size_t n, double scale, std::uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<std::uint32_t> codes(n);
    for (auto& z : codes) {
        const double u = (static_cast<double>(rng()) + 0.5) / 4294967296.0;
        const auto r = static_cast<std::uint32_t>(std::min(-std::log(u) * scale, 32767.0));
        z = (rng() & 1) && r > 0 ? 2 * r - 1 : 2 * r;
    }
    return codes;
}

// ---- plane groups -------------------------------------------------------------

enum class Cut { high, low, single };

Bytes synthetic_plane(std::size_t n, double scale, Cut cut) {
    const auto codes =
        zigzag_residuals(n, scale, static_cast<std::uint32_t>(static_cast<double>(n) + scale));
    Bytes plane(n);
    for (std::size_t i = 0; i < n; ++i)
        plane[i] = static_cast<std::uint8_t>(cut == Cut::high  ? codes[i] >> 8
                                             : cut == Cut::low ? codes[i] & 255
                                                               : std::min(codes[i], 255u));
    return plane;
}

// Compresses the group's planes once, keeping the sections.
void add_sections(Group* g) {
    for (const Bytes& plane : g->planes) {
        Bytes out(FSE_compressBound(plane.size()));
        const std::size_t r = FSE_compress(out.data(), out.size(), plane.data(), plane.size());
        if (r >= 2 && !FSE_isError(r)) {
            out.resize(r);
            g->sections.push_back(std::move(out));
            g->decoded_planes.push_back(plane);
        }
    }
}

Group make_group(const std::string& name, const std::vector<std::string>& vectors, std::size_t n,
                 Cut cut, std::initializer_list<double> scales) {
    Group g{name, {}, {}, {}, {}};
    for (const auto& v : vectors) {
        Bytes plane = read_vector_plane(v);
        if (plane.size() == n)
            g.planes.push_back(std::move(plane));
    }
    for (double scale : scales)
        g.planes.push_back(synthetic_plane(n, scale, cut));
    add_sections(&g);
    return g;
}

Group make_speech_group() {
    Group g{"speech_high/4096", {}, {}, {}, {}};
    g.planes = speech_high_planes(&g.error);
    add_sections(&g);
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
        make_speech_group(),
    };
}

std::uint64_t total_bytes(const std::vector<Bytes>& planes) {
    std::uint64_t total = 0;
    for (const Bytes& p : planes)
        total += p.size();
    return total;
}

// False (and the benchmark reports why) when the group has no planes.
bool usable(benchmark::State& state, const Group* g) {
    if (!g->planes.empty())
        return true;
    state.SkipWithError(g->error.empty() ? "no planes" : g->error.c_str());
    return false;
}

// compress(dst, capacity, src, n) over the group's planes.
template <class Compress>
void run_compress_with(benchmark::State& state, const Group* g, Compress compress) {
    if (!usable(state, g))
        return;
    Bytes out(FSE_compressBound(12288));
    for (auto _ : state) {
        for (const Bytes& plane : g->planes) {
            const std::size_t r = compress(out.data(), out.size(), plane.data(), plane.size());
            benchmark::DoNotOptimize(r);
        }
        benchmark::ClobberMemory();
    }
    set_bytes_per_iteration(state, total_bytes(g->planes));
}

// decompress(dst, n, section, size) over the group's sections.
template <class Decompress>
void run_decompress_with(benchmark::State& state, const Group* g, Decompress decompress) {
    if (!usable(state, g))
        return;
    Bytes plane(12288);
    for (auto _ : state) {
        for (std::size_t i = 0; i < g->sections.size(); ++i) {
            const Bytes& section = g->sections[i];
            const std::size_t r = decompress(plane.data(), g->decoded_planes[i].size(),
                                             section.data(), section.size());
            benchmark::DoNotOptimize(r);
        }
        benchmark::ClobberMemory();
    }
    set_bytes_per_iteration(state, total_bytes(g->decoded_planes));
}

void run_compress(benchmark::State& state, const Group* g) {
    run_compress_with(state, g, FSE_compress);
}

void run_decompress(benchmark::State& state, const Group* g) {
    run_decompress_with(state, g, FSE_decompress);
}

// The builds of the avx2 level under their own names (registered where the
// processor has that level).
void run_compress_bmi2(benchmark::State& state, const Group* g) {
    run_compress_with(state, g, fse_compress_bmi2);
}

void run_decompress_bmi2(benchmark::State& state, const Group* g) {
    run_decompress_with(state, g, fse_decompress_bmi2);
}

// The build of a processor level (fse_compress_at, fse_decompress_at).
void run_compress_at(benchmark::State& state, const Group* g, CpuLevel level) {
    run_compress_with(state, g,
                      [level](void* dst, std::size_t capacity, const void* src, std::size_t n) {
                          return fse_compress_at(level, dst, capacity, src, n);
                      });
}

void run_decompress_at(benchmark::State& state, const Group* g, CpuLevel level) {
    run_decompress_with(state, g,
                        [level](void* dst, std::size_t n, const void* src, std::size_t size) {
                            return fse_decompress_at(level, dst, n, src, size);
                        });
}

// pair(first, second) over the group's sections taken two by two (the
// last alone through single when the count is odd): the same planes as
// run_decompress_with, so the speeds compare directly.
template <class Pair, class Single>
void run_decompress_pairs_with(benchmark::State& state, const Group* g, Pair pair, Single single) {
    if (!usable(state, g))
        return;
    Bytes plane(12288), other(12288);
    std::vector<std::uint32_t> tables(fse_pair_tables_bytes /
                                      4); // the decoders' room, as the codec's
    const std::size_t count = g->sections.size();
    for (auto _ : state) {
        std::size_t i = 0;
        for (; i + 2 <= count; i += 2) {
            const Bytes& a = g->sections[i];
            const Bytes& b = g->sections[i + 1];
            FseSectionJob first{plane.data(), g->decoded_planes[i].size(), a.data(), a.size(), 0};
            FseSectionJob second{other.data(), g->decoded_planes[i + 1].size(), b.data(), b.size(),
                                 0};
            pair(first, second, tables.data());
            benchmark::DoNotOptimize(first.result);
            benchmark::DoNotOptimize(second.result);
        }
        if (i < count) {
            const std::size_t r = single(plane.data(), g->decoded_planes[i].size(),
                                         g->sections[i].data(), g->sections[i].size());
            benchmark::DoNotOptimize(r);
        }
        benchmark::ClobberMemory();
    }
    set_bytes_per_iteration(state, total_bytes(g->decoded_planes));
}

void run_decompress_pair(benchmark::State& state, const Group* g) {
    run_decompress_pairs_with(state, g, fse_decompress_pair, FSE_decompress);
}

void run_decompress_pair_bmi2(benchmark::State& state, const Group* g) {
    run_decompress_pairs_with(state, g, fse_decompress_pair_bmi2, fse_decompress_bmi2);
}

void run_decompress_pair_at(benchmark::State& state, const Group* g, CpuLevel level) {
    run_decompress_pairs_with(
        state, g,
        [level](FseSectionJob& first, FseSectionJob& second, void* tables) {
            fse_decompress_pair_at(level, first, second, tables);
        },
        [level](void* dst, std::size_t n, const void* src, std::size_t size) {
            return fse_decompress_at(level, dst, n, src, size);
        });
}

// fse_compress_two (or a build of it) over the group's planes two at a time
// (a last odd plane alone, as both planes of its call): against
// fse_compress of the same group, what the loop over two planes saves.
template <class CompressTwo>
void run_compress_two_with(benchmark::State& state, const Group* g, CompressTwo compress_two) {
    if (!usable(state, g))
        return;
    Bytes out(2 * FSE_compressBound(12288));
    const std::size_t half = out.size() / 2;
    std::size_t bytes = 0;
    for (std::size_t i = 0; i < g->planes.size(); i += 2)
        bytes += 2 * g->planes[i].size();
    for (auto _ : state) {
        for (std::size_t i = 0; i < g->planes.size(); i += 2) {
            const Bytes& first = g->planes[i];
            const Bytes& second = g->planes[std::min(i + 1, g->planes.size() - 1)];
            const FsePlane planes[2] = {
                {out.data(), half, first.data(), first.size(), nullptr, 0},
                {out.data() + half, half, second.data(), second.size(), nullptr, 0}};
            std::size_t result[2];
            compress_two(planes, result);
            benchmark::DoNotOptimize(result);
        }
        benchmark::ClobberMemory();
    }
    set_bytes_per_iteration(state, bytes);
}

void run_compress_two(benchmark::State& state, const Group* g) {
    run_compress_two_with(state, g, fse_compress_two);
}

void run_compress_two_bmi2(benchmark::State& state, const Group* g) {
    run_compress_two_with(state, g, fse_compress_two_bmi2);
}

void run_memcpy(benchmark::State& state, const Group* g) {
    if (!usable(state, g))
        return;
    Bytes copy(12288);
    for (auto _ : state) {
        for (const Bytes& plane : g->planes) {
            std::memcpy(copy.data(), plane.data(), plane.size());
            benchmark::DoNotOptimize(copy.data());
        }
        benchmark::ClobberMemory();
    }
    set_bytes_per_iteration(state, total_bytes(g->planes));
}

// Registered once the flags are read: making the groups reads the corpus.
void register_benchmarks() {
    static const std::vector<Group> groups = make_groups();
    for (const Group& g : groups) {
        benchmark::RegisterBenchmark(("fse_compress/" + g.name).c_str(), run_compress, &g);
        benchmark::RegisterBenchmark(("fse_decompress/" + g.name).c_str(), run_decompress, &g);
        benchmark::RegisterBenchmark(("fse_decompress_pair/" + g.name).c_str(), run_decompress_pair,
                                     &g);
        benchmark::RegisterBenchmark(("fse_compress_two/" + g.name).c_str(), run_compress_two, &g);
        if (cpu_level() >= CpuLevel::avx2) {
            benchmark::RegisterBenchmark(("fse_compress_bmi2/" + g.name).c_str(), run_compress_bmi2,
                                         &g);
            benchmark::RegisterBenchmark(("fse_decompress_bmi2/" + g.name).c_str(),
                                         run_decompress_bmi2, &g);
            benchmark::RegisterBenchmark(("fse_decompress_pair_bmi2/" + g.name).c_str(),
                                         run_decompress_pair_bmi2, &g);
            benchmark::RegisterBenchmark(("fse_compress_two_bmi2/" + g.name).c_str(),
                                         run_compress_two_bmi2, &g);
        }
        for (unsigned i = 0; i <= static_cast<unsigned>(cpu_level()); ++i) {
            const auto level = static_cast<CpuLevel>(i);
            const std::string at = std::string("/") + cpu_level_name(level) + "/" + g.name;
            benchmark::RegisterBenchmark(("fse_compress_at" + at).c_str(), run_compress_at, &g,
                                         level);
            benchmark::RegisterBenchmark(("fse_decompress_at" + at).c_str(), run_decompress_at, &g,
                                         level);
            benchmark::RegisterBenchmark(("fse_decompress_pair_at" + at).c_str(),
                                         run_decompress_pair_at, &g, level);
        }
        benchmark::RegisterBenchmark(("memcpy/" + g.name).c_str(), run_memcpy, &g);
    }
}

} // namespace

int main(int argc, char** argv) {
    take_corpus_folder(&argc, argv);
    return run_benchmarks(argc, argv, register_benchmarks);
}
