// Block coder throughput on real music, one thread: MB/s of PCM through
// encode_block (with each variant of the encoder's loops this processor
// runs) and decode_block, Normal and Fast mode. The music is the first 32 MiB
// of samples of a corpus file (TORVA_BENCH_FILE, default rock-hedgewars.wav),
// cut to whole Fast blocks, so to whole Normal blocks too.
//
// The corpus folder is --corpus=DIR or the first argument, else TORVA_CORPUS;
// every benchmark needs it, so without one the program stops at start.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_corpus.h"
#include "bench/bench_support.h"
#include "codec/block_codec.h"
#include "codec/decode_kernels.h"
#include "codec/encode_kernels.h"

using namespace torva;

namespace {

const WavData& music() {
    static const WavData samples = read_bench_music(fast_block_bytes);
    return samples;
}

struct Buffers {
    std::vector<std::uint8_t> output;
    std::vector<std::uint8_t> work;
    Slot slot;
    explicit Buffers(std::size_t bytes)
        : output(bytes), work(std::max(encode_work_bytes(), decode_work_bytes())) {
        slot.output = output.data();
        slot.output_capacity = static_cast<std::uint32_t>(bytes);
        slot.work = work.data();
    }
};

// Codes all blocks of the music into one buffer; returns the block pair counts.
std::vector<std::uint32_t> encode_all(const std::vector<std::uint8_t>& pcm, std::uint8_t mode,
                                      Buffers& out, const EncodeKernels& kernels) {
    const std::uint32_t block = block_bytes(mode);
    std::vector<std::uint32_t> pairs;
    out.slot.position = 0;
    for (std::size_t at = 0; at < pcm.size(); at += block) {
        encode_block(pcm.data() + at, block / 4, out.slot, mode, kernels);
        pairs.push_back(block / 4);
    }
    return pairs;
}

void BM_EncodeBlock(benchmark::State& state, const EncodeKernels* kernels) {
    const auto mode = static_cast<std::uint8_t>(state.range(0));
    const std::vector<std::uint8_t>& pcm = music().bytes;
    if (pcm.empty()) {
        state.SkipWithError(music().error.c_str());
        return;
    }
    Buffers out(pcm.size() * 2 + 1024);
    for (auto _ : state) {
        encode_all(pcm, mode, out, *kernels);
        benchmark::DoNotOptimize(out.output.data());
    }
    set_bytes_per_iteration(state, pcm.size());
    state.counters["ratio%"] = 100.0 * out.slot.position / static_cast<double>(pcm.size());
}

void BM_DecodeBlock(benchmark::State& state) {
    const auto mode = static_cast<std::uint8_t>(state.range(0));
    const std::vector<std::uint8_t>& pcm = music().bytes;
    if (pcm.empty()) {
        state.SkipWithError(music().error.c_str());
        return;
    }
    Buffers coded(pcm.size() * 2 + 1024);
    const std::vector<std::uint32_t> pairs =
        encode_all(pcm, mode, coded, portable_encode_kernels());
    Buffers out(pcm.size());
    for (auto _ : state) {
        out.slot.position = 0;
        std::uint32_t position = 0;
        for (std::uint32_t n : pairs)
            decode_block(coded.output.data(), coded.slot.position, n, out.slot, &position, mode,
                         portable_decode_kernels());
        benchmark::DoNotOptimize(out.output.data());
    }
    if (std::memcmp(out.output.data(), pcm.data(), pcm.size()) != 0)
        state.SkipWithError("decoded samples differ");
    set_bytes_per_iteration(state, pcm.size());
}

BENCHMARK(BM_DecodeBlock)->Arg(mode_normal)->Arg(mode_fast)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    if (!take_required_corpus_folder(&argc, argv))
        return 1;
    // BM_EncodeBlock/<variant>/<mode>, for every variant this processor runs.
    const EncodeKernels* variants[max_encode_kernel_variants];
    const std::uint32_t count = runnable_encode_kernels(variants);
    for (std::uint32_t v = 0; v < count; ++v)
        benchmark::RegisterBenchmark((std::string("BM_EncodeBlock/") + variants[v]->name).c_str(),
                                     BM_EncodeBlock, variants[v])
            ->Arg(mode_normal)
            ->Arg(mode_fast)
            ->Unit(benchmark::kMillisecond);
    return run_benchmarks(argc, argv);
}
