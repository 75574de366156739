// The searching levels of the block encoder (codec/search/best_search.h), one
// thread, on real audio: an eighth of every .wav file of the corpus folder,
// the first 1 MiB of samples of every 8 MiB, cut into Normal blocks.
//
// The corpus folder is --corpus=DIR or the first argument, else TORVA_CORPUS;
// every benchmark needs it, so without one the program stops at start.
//
//   BM_SearchBlocks/<variant>/<level>  level 0: encode_block (Normal, for
//                                      comparison); 1 and 2: encode_block_best
//                                      with that level's plan. The ratio
//                                      counter is coded bytes over PCM bytes.
//   BM_CountPlane/<plane>/<way>        the byte counts of one plane, of the
//                                      residual planes of those blocks with
//                                      encode_block's choices: plane 0 high,
//                                      1 low; way 0 count_bytes, 1
//                                      count_plane (what the search ranks by)
// MB/s are of PCM input (4 bytes per pair).
//
// What the parts of the plans gained on the corpus, measured one beside the
// other (coded size as a share of the WAV size; Normal mode 46.73%): both
// orders 46.56%; sequential quantisation within the range of the body's
// autocorrelation, one order 45.55%, both 45.42%; of the windowed one as
// well 45.30% (level 1, 3 times Normal's encoding time). Holding
// coefficients at the range's limits is worth 0.2 points of that; the
// plain recursion on the body's or the windowed autocorrelation gained
// 0.005 beside sequential quantisation and was left out. Level 2: the
// halves and thirds 45.23%, the lower orders 1 ... 4 45.21%, the low plane
// by size 45.20% (8 times Normal's time). Left out of level 2: the lower
// orders 5 ... 7 (0.01 points for 6 more candidates), and coordinate
// descent, steps of one on each byte from the best set (0.03 points for 16
// more candidates, which took level 2 to flac -8's encoding time).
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
#include "codec/search/best_search.h"
#include "codec/work_area.h"
#include "format/channel_stream.h"

using namespace torva;

namespace {

// The sampled PCM bytes of the "data" chunks, whole Normal blocks.
const std::vector<std::uint8_t>& corpus_pcm() {
    static const std::vector<std::uint8_t> pcm = sample_corpus_pcm(normal_block_bytes);
    return pcm;
}

void BM_SearchBlocks(benchmark::State& state, const EncodeKernels* kernels) {
    if (!check_corpus_samples(state, corpus_pcm()))
        return;
    const auto level = static_cast<int>(state.range(0));
    const std::vector<std::uint8_t>& pcm = corpus_pcm();
    std::vector<std::uint8_t> output(pcm.size() * 3 + 1024);
    std::vector<std::uint8_t> work(best_work_bytes());
    Slot slot;
    slot.output = output.data();
    slot.output_capacity = static_cast<std::uint32_t>(output.size());
    slot.work = work.data();
    const SearchPlan plan = search_plan(level);
    constexpr std::uint32_t n = normal_block_bytes / pair_bytes;
    for (auto _ : state) {
        slot.position = 0;
        for (std::size_t at = 0; at < pcm.size(); at += normal_block_bytes) {
            if (level == 0)
                encode_block(pcm.data() + at, n, slot, mode_normal, *kernels);
            else
                encode_block_best(pcm.data() + at, n, slot, plan, *kernels);
        }
        benchmark::DoNotOptimize(output.data());
    }
    set_bytes_per_iteration(state, pcm.size());
    state.counters["ratio%"] = 100.0 * slot.position / static_cast<double>(pcm.size());
}

// The residual planes of every channel of the sampled blocks, with
// encode_block's choices: high planes first, then low ones.
struct Planes {
    std::vector<std::uint8_t> high;
    std::vector<std::uint8_t> low;
};

const Planes& corpus_planes() {
    static const Planes planes = [] {
        Planes out;
        const std::vector<std::uint8_t>& pcm = corpus_pcm();
        const EncodeKernels& kernels = portable_encode_kernels();
        std::vector<std::uint8_t> work(encode_work_bytes());
        const EncodeArea area = map_encode_area(work.data());
        constexpr std::uint32_t n = normal_block_bytes / pair_bytes;
        for (std::size_t at = 0; at < pcm.size(); at += normal_block_bytes) {
            kernels.split_channels(pcm.data() + at, n, area.side, area.mid);
            for (const std::int32_t* x : {area.side, area.mid}) {
                const DifferenceValues v{x, kernels.choose_second_order(x, n), area.narrowed,
                                         area.chunk_bits, n};
                kernels.difference_values(v);
                double R[max_order + 1];
                kernels.autocorrelate(v, normal_order, R);
                std::uint8_t b[max_order];
                coefficient_bytes(R, normal_order, b);
                kernels.residual_planes(v, b, normal_order, area.high, area.low);
                out.high.insert(out.high.end(), area.high, area.high + n);
                out.low.insert(out.low.end(), area.low, area.low + n);
            }
        }
        return out;
    }();
    return planes;
}

void BM_CountPlane(benchmark::State& state) {
    if (!check_corpus_samples(state, corpus_pcm()))
        return;
    const Planes& planes = corpus_planes();
    const std::vector<std::uint8_t>& bytes = state.range(0) == 0 ? planes.high : planes.low;
    const bool faster = state.range(1) == 1;
    constexpr std::uint32_t n = normal_block_bytes / pair_bytes;
    std::uint32_t counts[256];
    for (auto _ : state) {
        std::uint32_t sink = 0;
        for (std::size_t at = 0; at < bytes.size(); at += n) {
            if (faster)
                count_plane(bytes.data() + at, n, counts);
            else
                count_bytes(bytes.data() + at, n, counts);
            sink += counts[0];
        }
        benchmark::DoNotOptimize(sink);
    }
    set_bytes_per_iteration(state, bytes.size());
}

} // namespace

int main(int argc, char** argv) {
    if (!take_required_corpus_folder(&argc, argv))
        return 1;
    const EncodeKernels* variants[max_encode_kernel_variants];
    const std::uint32_t count = runnable_encode_kernels(variants);
    for (std::uint32_t i = 0; i < count; ++i) {
        const EncodeKernels* k = variants[i];
        benchmark::RegisterBenchmark((std::string("BM_SearchBlocks/") + k->name).c_str(),
                                     BM_SearchBlocks, k)
            ->DenseRange(0, 2)
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::RegisterBenchmark("BM_CountPlane", BM_CountPlane)
        ->ArgsProduct({{0, 1}, {0, 1}})
        ->Unit(benchmark::kMicrosecond);
    return run_benchmarks(argc, argv);
}
