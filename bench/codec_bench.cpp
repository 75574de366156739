// Block coder throughput on real music, one thread: MB/s of PCM through
// encode_block (with each variant of the encoder's loops this processor
// runs) and decode_block, Normal and Fast mode. The music is the first 32 MiB
// of samples of a corpus file (folder TORVA_CORPUS, default /work/corpus;
// file TORVA_BENCH_FILE, default rock-hedgewars.wav).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "codec/block_codec.h"
#include "codec/decode_kernels.h"
#include "codec/encode_kernels.h"
#include "common/byte_order.h"

namespace {

constexpr std::size_t sample_bytes_limit = 32u << 20;

std::string corpus_path() {
    const char* folder = std::getenv("TORVA_CORPUS");
    const char* file = std::getenv("TORVA_BENCH_FILE");
    return std::string(folder ? folder : "/work/corpus") + "/" +
           (file ? file : "rock-hedgewars.wav");
}

// The first bytes of the file's "data" chunk, whole frames of 1 MiB.
const std::vector<std::int16_t>& music() {
    static const std::vector<std::int16_t> samples = [] {
        std::ifstream in(corpus_path(), std::ios::binary);
        const std::vector<std::uint8_t> file((std::istreambuf_iterator<char>(in)),
                                             std::istreambuf_iterator<char>());
        std::size_t at = 12;
        while (at + 8 <= file.size()) {
            const std::uint32_t size = read_le32(file.data() + at + 4);
            if (std::memcmp(file.data() + at, "data", 4) == 0) {
                std::size_t bytes = std::min<std::size_t>(size, file.size() - at - 8);
                bytes = std::min(bytes, sample_bytes_limit) / normal_block_bytes / 2 *
                        normal_block_bytes * 2;
                std::vector<std::int16_t> out(bytes / 2);
                std::memcpy(out.data(), file.data() + at + 8, bytes);
                return out;
            }
            at += 8 + size + (size & 1);
        }
        return std::vector<std::int16_t>();
    }();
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
std::vector<std::uint32_t> encode_all(const std::vector<std::int16_t>& pcm, std::uint8_t mode,
                                      Buffers& out, const EncodeKernels& kernels) {
    const std::uint32_t block_values = block_bytes(mode) / 2;
    std::vector<std::uint32_t> pairs;
    out.slot.position = 0;
    for (std::size_t at = 0; at < pcm.size(); at += block_values) {
        encode_block(reinterpret_cast<const std::uint8_t*>(pcm.data() + at), block_values / 2,
                     out.slot, mode, kernels);
        pairs.push_back(block_values / 2);
    }
    return pairs;
}

void BM_EncodeBlock(benchmark::State& state, const EncodeKernels* kernels) {
    const auto mode = static_cast<std::uint8_t>(state.range(0));
    const std::vector<std::int16_t>& pcm = music();
    if (pcm.empty()) {
        state.SkipWithError(("no music at " + corpus_path()).c_str());
        return;
    }
    Buffers out(pcm.size() * 4 + 1024);
    for (auto _ : state) {
        encode_all(pcm, mode, out, *kernels);
        benchmark::DoNotOptimize(out.output.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * pcm.size() * 2));
    state.counters["ratio%"] = 100.0 * out.slot.position / (pcm.size() * 2.0);
}

void BM_DecodeBlock(benchmark::State& state) {
    const auto mode = static_cast<std::uint8_t>(state.range(0));
    const std::vector<std::int16_t>& pcm = music();
    if (pcm.empty()) {
        state.SkipWithError(("no music at " + corpus_path()).c_str());
        return;
    }
    Buffers coded(pcm.size() * 4 + 1024);
    const std::vector<std::uint32_t> pairs =
        encode_all(pcm, mode, coded, portable_encode_kernels());
    Buffers out(pcm.size() * 2);
    for (auto _ : state) {
        out.slot.position = 0;
        std::uint32_t position = 0;
        for (std::uint32_t n : pairs)
            decode_block(coded.output.data(), coded.slot.position, n, out.slot, &position, mode,
                         portable_decode_kernels());
        benchmark::DoNotOptimize(out.output.data());
    }
    if (std::memcmp(out.output.data(), pcm.data(), pcm.size() * 2) != 0)
        state.SkipWithError("decoded samples differ");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * pcm.size() * 2));
}

BENCHMARK(BM_DecodeBlock)->Arg(mode_normal)->Arg(mode_fast)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    // BM_EncodeBlock/<variant>/<mode>, for every variant this processor runs.
    const EncodeKernels* variants[max_encode_kernel_variants];
    const std::uint32_t count = runnable_encode_kernels(variants);
    for (std::uint32_t v = 0; v < count; ++v)
        benchmark::RegisterBenchmark((std::string("BM_EncodeBlock/") + variants[v]->name).c_str(),
                                     BM_EncodeBlock, variants[v])
            ->Arg(mode_normal)
            ->Arg(mode_fast)
            ->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
