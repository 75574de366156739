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
// corpus folder comes from --corpus=DIR or TORVA_CORPUS; without it that
// class reports an error and the others run.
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
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "codec/block_encode.h"
#include "codec/encode_kernels.h"
#include "codec/format.h"
#include "codec/transforms.h"
#include "common/byte_order.h"
#include "common/cut_rule.h"
#include "kit/huf.h"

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

std::string vector_folder() {
    const char* env = std::getenv("TORVA_KIT_VECTORS");
    if (env != nullptr && env[0] != '\0')
        return env;
    std::string here = __FILE__; // .../bench/huf_bench.cpp
    return here.substr(0, here.rfind("/bench/")) + "/../shared/kit-vectors";
}

Bytes read_vector(const std::string& name) {
    std::ifstream in(vector_folder() + "/" + name + ".plane", std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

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

// ---- speech planes from the corpus ------------------------------------------

// The corpus folder: --corpus=DIR (taken out of argv by main), else TORVA_CORPUS.
std::string corpus_folder;

constexpr const char* speech_file = "speech-espeak-list.wav";
constexpr std::size_t speech_planes_wanted = 48;

// The "data" chunk of a WAV file, empty when there is none.
Bytes read_wav_data(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const Bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (std::size_t at = 12; at + 8 <= file.size();) {
        const std::size_t size = read_le32(file.data() + at + 4);
        if (std::memcmp(file.data() + at, "data", 4) == 0) {
            const std::size_t bytes = std::min(size, file.size() - at - 8);
            return Bytes(file.begin() + static_cast<std::ptrdiff_t>(at + 8),
                         file.begin() + static_cast<std::ptrdiff_t>(at + 8 + bytes));
        }
        at += 8 + size + (size & 1);
    }
    return {};
}

// High byte planes of the mid channel, block after block of 4,096 pairs, by
// the encoder's Normal-mode steps (difference order, order-8 predictor,
// zigzag codes, plane split). Only blocks of two planes without escapes (9 to
// 16 bits) whose high plane is not constant count; up to
// speech_planes_wanted of them, spread over the file. Sets *error when the
// file cannot be read.
std::vector<Bytes> speech_high_planes(std::string* error) {
    if (corpus_folder.empty()) {
        *error = "no corpus folder: pass --corpus=DIR or set TORVA_CORPUS";
        return {};
    }
    const std::string path = corpus_folder + "/" + speech_file;
    const Bytes pcm = read_wav_data(path);
    constexpr std::uint32_t n = normal_block_bytes / pair_bytes;
    if (pcm.size() < normal_block_bytes) {
        *error = "cannot read the samples of " + path;
        return {};
    }
    std::vector<std::int32_t> side(n), mid(n), d(n), r(n);
    std::vector<Bytes> all;
    for (std::size_t at = 0; at + normal_block_bytes <= pcm.size(); at += normal_block_bytes) {
        split_channels(pcm.data() + at, n, side.data(), mid.data());
        const bool second_order = choose_second_order(mid.data(), n);
        apply_difference(mid.data(), n, second_order, d.data());
        double a[normal_order];
        lpc_analyse(d.data(), n, normal_order, a);
        std::uint8_t b[normal_order];
        for (std::uint32_t k = 0; k < normal_order; ++k)
            b[k] = quantise_coefficient(a[k]);
        compute_residuals(d.data(), n, b, normal_order, r.data());
        const std::uint32_t width = width_of(zigzag_codes(r.data(), n));
        if (width <= max_one_plane_width || width > max_two_plane_width)
            continue;
        Bytes high(n), low(n);
        split_planes(reinterpret_cast<const std::uint32_t*>(r.data()), n, high.data(), low.data());
        if (std::all_of(high.begin(), high.end(), [&](std::uint8_t v) { return v == high[0]; }))
            continue;
        all.push_back(std::move(high));
    }
    if (all.empty()) {
        *error = "no two-plane blocks in " + path;
        return {};
    }
    std::vector<Bytes> picked;
    const std::size_t wanted = std::min(speech_planes_wanted, all.size());
    for (std::size_t k = 0; k < wanted; ++k)
        picked.push_back(std::move(all[k * all.size() / wanted]));
    return picked;
}

// Takes --corpus=DIR out of the arguments; TORVA_CORPUS otherwise.
void take_corpus_argument(int* argc, char** argv) {
    const char* env = std::getenv("TORVA_CORPUS");
    if (env != nullptr)
        corpus_folder = env;
    const std::string flag = "--corpus=";
    int kept = 1;
    for (int i = 1; i < *argc; ++i) {
        if (std::strncmp(argv[i], flag.c_str(), flag.size()) == 0)
            corpus_folder = argv[i] + flag.size();
        else
            argv[kept++] = argv[i];
    }
    *argc = kept;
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

void set_rate(benchmark::State& state, std::size_t bytes) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(bytes));
}

// False (and the benchmark reports why) when the group has no planes.
bool usable(benchmark::State& state, const Group& g) {
    if (!g.planes.empty())
        return true;
    state.SkipWithError(g.error.empty() ? "no planes" : g.error.c_str());
    return false;
}

void BM_compress(benchmark::State& state, int index) {
    Group& g = groups()[static_cast<std::size_t>(index)];
    if (!usable(state, g))
        return;
    Bytes dst(HUF_compressBound(12288));
    for (auto _ : state)
        for (const Plane& p : g.planes) {
            std::size_t r = HUF_compress(dst.data(), dst.size(), p.bytes.data(), p.bytes.size());
            benchmark::DoNotOptimize(r);
            benchmark::ClobberMemory();
        }
    set_rate(state, g.bytes);
}

// Planes stored raw or as one byte are left out: no Huffman work to time.
void BM_decompress(benchmark::State& state, int index) {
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
                HUF_decompress(dst.data(), p.bytes.size(), p.section.data(), p.section.size());
            benchmark::DoNotOptimize(r);
            benchmark::ClobberMemory();
        }
    set_rate(state, bytes);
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
    set_rate(state, g.bytes);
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
    set_rate(state, p.bytes.size());
}

void register_benchmarks() {
    const std::vector<Group>& all = groups();
    for (std::size_t i = 0; i < all.size(); ++i) {
        const std::string name = all[i].name;
        const int index = static_cast<int>(i);
        benchmark::RegisterBenchmark(("compress/" + name).c_str(), BM_compress, index);
        benchmark::RegisterBenchmark(("decompress/" + name).c_str(), BM_decompress, index);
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
    take_corpus_argument(&argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    register_benchmarks();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
