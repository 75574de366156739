// Frame decoding per batch kernel, one thread, on real music: whole frames
// of 1 MiB through decode_blocks (ns per pair, MB/s of PCM), and the
// restore step alone (the kernel on a frame's residuals, already read).
// The music is the first 32 MiB of samples of a corpus file
// (TORVA_BENCH_FILE, default rock-hedgewars.wav). Every kernel this processor
// runs is measured; "plain" is the one-block-at-a-time path decode_block
// takes.
//
// The corpus folder is --corpus=DIR or the first argument, else TORVA_CORPUS;
// every benchmark needs it, so without one the program stops at start.
//
// The inverse predictor reads its scaled weights from a table
// (decode_kernels.cpp): with the products computed in place, g++ 12
// factored 100001 out of the prediction sum, which put a second multiply
// on the chain and made decoding about 15% slower.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_corpus.h"
#include "bench/bench_support.h"
#include "codec/block_codec.h"
#include "codec/block_decode.h"
#include "codec/decode_kernels.h"
#include "codec/decode_variants.h"
#include "codec/encode_kernels.h"

using namespace torva;

namespace {

const WavData& music_file() {
    static const WavData samples = read_bench_music(frame_bytes);
    return samples;
}

// The first bytes of the file's "data" chunk, whole frames.
const std::vector<std::uint8_t>& music() { return music_file().bytes; }

// The music coded frame by frame: each frame's blocks, one record each.
struct CodedFrames {
    std::vector<std::vector<std::uint8_t>> records;
    std::vector<std::uint32_t> pairs; // block sizes of a frame (all frames are alike)
};

const CodedFrames& coded(std::uint8_t mode) {
    static CodedFrames frames[2];
    CodedFrames& f = frames[mode == mode_fast];
    if (!f.records.empty() || music().empty())
        return f;
    std::uint32_t sizes[max_blocks_per_frame];
    const std::uint32_t count = cut_blocks(frame_bytes, mode, sizes);
    for (std::uint32_t b = 0; b < count; ++b)
        f.pairs.push_back(sizes[b] / pair_bytes);
    std::vector<std::uint8_t> work(std::max(encode_work_bytes(), decode_work_bytes()));
    for (std::size_t at = 0; at < music().size(); at += frame_bytes) {
        std::vector<std::uint8_t> record(frame_bytes * 2);
        Slot slot;
        slot.output = record.data();
        slot.output_capacity = static_cast<std::uint32_t>(record.size());
        slot.work = work.data();
        const std::uint8_t* pcm = music().data() + at;
        for (std::uint32_t b = 0; b < count; ++b) {
            encode_block(pcm, f.pairs[b], slot, mode, fastest_encode_kernels());
            pcm += sizes[b];
        }
        record.resize(slot.position);
        f.records.push_back(std::move(record));
    }
    return f;
}

void decode_frames(benchmark::State& state, DecodeKernels kernels, std::uint8_t mode) {
    const CodedFrames& frames = coded(mode);
    if (frames.records.empty()) {
        state.SkipWithError(music_file().error.c_str());
        return;
    }
    std::vector<std::uint8_t> output(music().size());
    std::vector<std::uint8_t> work(decode_work_bytes());
    for (auto _ : state) {
        for (std::size_t f = 0; f < frames.records.size(); ++f) {
            Slot slot;
            slot.output = output.data() + f * frame_bytes;
            slot.output_capacity = frame_bytes;
            slot.work = work.data();
            std::uint32_t position = 0;
            decode_blocks(frames.records[f].data(),
                          static_cast<std::uint32_t>(frames.records[f].size()), frames.pairs.data(),
                          static_cast<std::uint32_t>(frames.pairs.size()), slot, &position, mode,
                          kernels);
        }
        benchmark::DoNotOptimize(output.data());
    }
    if (output != music())
        state.SkipWithError("decoded samples differ");
    const double pairs = static_cast<double>(music().size() / pair_bytes);
    set_bytes_per_iteration(state, music().size());
    add_ns_per_item_counter(state, "ns/pair", pairs);
}

// The restore step alone: one frame's residuals, read once, restored by the
// kernel batch after batch (as decode_blocks groups them).
void restore_frame(benchmark::State& state, DecodeKernels kernels, std::uint8_t mode) {
    const CodedFrames& frames = coded(mode);
    if (frames.records.empty()) {
        state.SkipWithError(music_file().error.c_str());
        return;
    }
    const std::vector<std::uint8_t>& record = frames.records[frames.records.size() / 2];
    const auto count = static_cast<std::uint32_t>(frames.pairs.size());
    const std::uint32_t n = frames.pairs[0];
    std::vector<std::int32_t> residuals(std::size_t{2} * n * count);
    std::vector<BlockBatch> batches;
    std::vector<std::uint8_t> work(decode_work_bytes());
    std::vector<std::uint8_t> output(frame_bytes);
    Slot slot;
    slot.work = work.data();
    std::uint32_t position = 0;
    for (std::uint32_t b = 0; b < count; b += kernels.batch_blocks) {
        BlockBatch batch{};
        batch.blocks = std::min(kernels.batch_blocks, count - b);
        batch.n = n;
        batch.P = predictor_order(mode);
        batch.short_residuals = true;
        for (std::uint32_t j = 0; j < batch.blocks; ++j) {
            for (std::uint32_t half = 0; half < 2; ++half) {
                const std::uint32_t c = half * batch.blocks + j;
                batch.channels[c] = residuals.data() + std::size_t{2 * (b + j) + half} * n;
                ChannelHeader header;
                decode_channel(record.data(), static_cast<std::uint32_t>(record.size()), n,
                               &position, mode, slot, portable_decode_kernels(), batch.channels[c],
                               &header);
                std::memcpy(batch.coefficients[c], header.coefficients, 8);
                batch.second_order[c] = header.second_order;
                batch.short_residuals = batch.short_residuals && header.short_residuals;
            }
            batch.out[j] = output.data() + std::size_t{4} * n * (b + j);
        }
        batches.push_back(batch);
    }
    // The plain kernel restores in place: give every pass its own copy.
    std::vector<std::int32_t> copy(residuals.size());
    for (auto _ : state) {
        state.PauseTiming();
        copy = residuals;
        state.ResumeTiming();
        for (BlockBatch batch : batches) {
            for (std::uint32_t c = 0; c < 2 * batch.blocks; ++c)
                batch.channels[c] = copy.data() + (batch.channels[c] - residuals.data());
            kernels.restore_blocks(batch);
        }
        benchmark::DoNotOptimize(output.data());
    }
    const double pairs = static_cast<double>(frame_bytes / pair_bytes);
    add_ns_per_item_counter(state, "ns/pair", pairs);
}

} // namespace

int main(int argc, char** argv) {
    if (!take_required_corpus_folder(&argc, argv))
        return 1;
    DecodeKernels all[max_decode_variants];
    const std::uint32_t count = list_decode_kernels(all);
    for (std::uint8_t mode : {mode_normal, mode_fast}) {
        const std::string mode_name = mode == mode_fast ? "fast" : "normal";
        for (std::uint32_t k = 0; k < count; ++k)
            benchmark::RegisterBenchmark(
                ("DecodeFrames/" + mode_name + "/" + all[k].name).c_str(),
                [=](benchmark::State& state) { decode_frames(state, all[k], mode); })
                ->Unit(benchmark::kMillisecond);
        for (std::uint32_t k = 0; k < count; ++k)
            benchmark::RegisterBenchmark(
                ("RestoreFrame/" + mode_name + "/" + all[k].name).c_str(),
                [=](benchmark::State& state) { restore_frame(state, all[k], mode); })
                ->Unit(benchmark::kMicrosecond);
    }
    return run_benchmarks(argc, argv);
}
