// The block encoder's own loops, per variant of EncodeKernels this processor
// runs, one thread, on real audio: an eighth of every .wav file of the
// corpus folder, the first 1 MiB of samples of every 8 MiB, so that each file
// counts as much as in the corpus, cut into blocks of the mode's size.
//
// The corpus folder is --corpus=DIR or the first argument, else TORVA_CORPUS;
// every benchmark needs it, so without one the program stops at start.
//
//   BM_EncodeBlocks/<variant>/<mode>   encode_block, the entropy coders included
//   BM_Steps/<variant>/<mode>/<steps>  the first steps of encode_block without
//                                      the entropy coders, on every block:
//                                      1 split, 2 + choice of the difference
//                                      order, 3 + difference values, 4 +
//                                      autocorrelation and coefficients, 5 +
//                                      residual planes, 6 + entropy estimate,
//                                      which is all but packing the planes.
//                                      A step costs the difference between
//                                      its row and the one before.
//   BM_RankCandidates/<variant>        what a search over coefficient sets
//                                      costs per set: the residual planes and
//                                      their two byte histograms, for 8 sets
//                                      per channel of the Normal blocks
// MB/s are of PCM input (4 bytes per pair).
//
// Why fastest_encode_kernels does not choose the AVX-512 variant: its loops
// ran about a quarter faster than the AVX2 ones, but whole encodes ran 2 to
// 5% slower with it (Xeon of the x86-64-v4 level, corpus, one thread), as
// the processor lowers its clock while 512-bit instructions run, and the
// entropy coders, most of the time, then run slower too.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_corpus.h"
#include "bench/bench_support.h"
#include "codec/block_codec.h"
#include "codec/block_encode.h"
#include "codec/encode_kernels.h"
#include "codec/work_area.h"
#include "format/channel_stream.h"

using namespace torva;

namespace {

// The sampled PCM bytes of the "data" chunks, whole blocks of 32 KiB.
const std::vector<std::uint8_t>& corpus_pcm() {
    static const std::vector<std::uint8_t> pcm = sample_corpus_pcm(fast_block_bytes);
    return pcm;
}

struct Buffers {
    std::vector<std::uint8_t> output;
    std::vector<std::uint8_t> work;
    Slot slot;
    explicit Buffers(std::size_t bytes) : output(bytes), work(encode_work_bytes()) {
        slot.output = output.data();
        slot.output_capacity = static_cast<std::uint32_t>(bytes);
        slot.work = work.data();
    }
};

void BM_EncodeBlocks(benchmark::State& state, const EncodeKernels* kernels) {
    if (!check_corpus_samples(state, corpus_pcm()))
        return;
    const auto mode = static_cast<std::uint8_t>(state.range(0));
    const std::vector<std::uint8_t>& pcm = corpus_pcm();
    Buffers out(pcm.size() * 3 + 1024);
    const std::uint32_t block = block_bytes(mode);
    for (auto _ : state) {
        out.slot.position = 0;
        for (std::size_t at = 0; at < pcm.size(); at += block)
            encode_block(pcm.data() + at, block / 4, out.slot, mode, *kernels);
        benchmark::DoNotOptimize(out.output.data());
    }
    set_bytes_per_iteration(state, pcm.size());
    state.counters["ratio%"] = 100.0 * out.slot.position / static_cast<double>(pcm.size());
}

// The first `steps` steps of encode_channel (see the top) for the n values x.
std::uint32_t run_channel_steps(const std::int32_t* x, std::uint32_t n, std::uint32_t P,
                                const EncodeArea& area, const EncodeKernels& kernels,
                                std::int64_t steps) {
    const bool second_order = kernels.choose_second_order(x, n);
    if (steps < 3)
        return second_order;
    const DifferenceValues v{x, second_order, area.narrowed, area.chunk_bits, n};
    kernels.difference_values(v);
    if (steps < 4)
        return v.chunk_bits[0];
    double R[max_order + 1];
    kernels.autocorrelate(v, P, R);
    double a[max_order];
    solve_levinson(R, P, a);
    std::uint8_t b[max_order];
    for (std::uint32_t k = 0; k < P; ++k)
        b[k] = quantise_coefficient(a[k]);
    if (steps < 5)
        return b[0];
    const std::uint32_t width = width_of(kernels.residual_planes(v, b, P, area.high, area.low));
    if (steps >= 6 && width > max_one_plane_width && width <= max_two_plane_width) {
        std::uint32_t counts[256];
        count_bytes(area.low, n / 4, counts);
        benchmark::DoNotOptimize(entropy_below(counts, n / 4, low_plane_fse_threshold));
    }
    return width;
}

void BM_Steps(benchmark::State& state, const EncodeKernels* kernels) {
    if (!check_corpus_samples(state, corpus_pcm()))
        return;
    const auto mode = static_cast<std::uint8_t>(state.range(0));
    const std::int64_t steps = state.range(1);
    const std::vector<std::uint8_t>& pcm = corpus_pcm();
    std::vector<std::uint8_t> work(encode_work_bytes());
    const EncodeArea area = map_encode_area(work.data());
    const std::uint32_t n = block_bytes(mode) / 4;
    const std::uint32_t P = predictor_order(mode);
    for (auto _ : state) {
        std::uint32_t sink = 0;
        for (std::size_t at = 0; at < pcm.size(); at += 4 * n) {
            kernels->split_channels(pcm.data() + at, n, area.side, area.mid);
            if (steps >= 2) {
                sink += run_channel_steps(area.side, n, P, area, *kernels, steps);
                sink += run_channel_steps(area.mid, n, P, area, *kernels, steps);
            }
        }
        benchmark::DoNotOptimize(sink);
        benchmark::DoNotOptimize(work.data());
    }
    set_bytes_per_iteration(state, pcm.size());
}

// The channels of the Normal blocks with their difference order and
// coefficient bytes as encode_channel finds them.
struct Channel {
    std::vector<std::int32_t> x;
    bool second_order;
    std::uint8_t b[max_order];
};

const std::vector<Channel>& corpus_channels() {
    static const std::vector<Channel> channels = [] {
        std::vector<Channel> out;
        const std::vector<std::uint8_t>& pcm = corpus_pcm();
        const EncodeKernels& plain = plain_encode_kernels();
        std::vector<std::uint8_t> work(encode_work_bytes());
        const EncodeArea area = map_encode_area(work.data());
        const std::uint32_t n = normal_block_bytes / 4;
        for (std::size_t at = 0; at < pcm.size(); at += 4 * n) {
            plain.split_channels(pcm.data() + at, n, area.side, area.mid);
            for (const std::int32_t* x : {area.side, area.mid}) {
                Channel c{std::vector<std::int32_t>(x, x + n), false, {}};
                c.second_order = choose_second_order(x, n);
                const DifferenceValues v{x, c.second_order, area.narrowed, area.chunk_bits, n};
                plain.difference_values(v);
                double R[max_order + 1];
                double a[max_order];
                plain.autocorrelate(v, normal_order, R);
                solve_levinson(R, normal_order, a);
                for (std::uint32_t k = 0; k < normal_order; ++k)
                    c.b[k] = quantise_coefficient(a[k]);
                out.push_back(std::move(c));
            }
        }
        return out;
    }();
    return channels;
}

void BM_RankCandidates(benchmark::State& state, const EncodeKernels* kernels) {
    if (!check_corpus_samples(state, corpus_pcm()))
        return;
    const std::vector<Channel>& channels = corpus_channels();
    std::vector<std::uint8_t> work(encode_work_bytes());
    const EncodeArea area = map_encode_area(work.data());
    const std::uint32_t n = normal_block_bytes / 4;
    constexpr std::uint32_t sets = 8;
    std::uint32_t counts[2][256];
    for (auto _ : state) {
        std::uint32_t sink = 0;
        for (const Channel& c : channels) {
            const DifferenceValues v{c.x.data(), c.second_order, area.narrowed, area.chunk_bits, n};
            kernels->difference_values(v);
            for (std::uint32_t s = 0; s < sets; ++s) {
                // The found set, its first coefficient nudged up and down.
                std::uint8_t b[max_order];
                std::memcpy(b, c.b, sizeof b);
                b[0] = static_cast<std::uint8_t>(std::clamp(b[0] + int(s) - int(sets / 2), 0, 255));
                sink |= kernels->residual_planes(v, b, normal_order, area.high, area.low);
                count_bytes(area.high, n, counts[0]);
                count_bytes(area.low, n, counts[1]);
            }
        }
        benchmark::DoNotOptimize(sink);
        benchmark::DoNotOptimize(counts);
    }
    add_rate_counter(state, "sets/s", static_cast<double>(channels.size() * sets));
}

} // namespace

int main(int argc, char** argv) {
    if (!take_required_corpus_folder(&argc, argv))
        return 1;
    const EncodeKernels* variants[max_encode_kernel_variants];
    const std::uint32_t count = runnable_encode_kernels(variants);
    for (std::uint32_t i = 0; i < count; ++i) {
        const EncodeKernels* k = variants[i];
        const std::string v = std::string("/") + k->name;
        benchmark::RegisterBenchmark(("BM_EncodeBlocks" + v).c_str(), BM_EncodeBlocks, k)
            ->Arg(mode_normal)
            ->Arg(mode_fast)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("BM_Steps" + v).c_str(), BM_Steps, k)
            ->ArgsProduct({{mode_normal, mode_fast}, {1, 2, 3, 4, 5, 6}})
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("BM_RankCandidates" + v).c_str(), BM_RankCandidates, k)
            ->Unit(benchmark::kMillisecond);
    }
    return run_benchmarks(argc, argv);
}
