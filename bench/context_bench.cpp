// What a libtorva context saves a host that codes many short files: 1,000
// clips of 0.5 to 3 seconds cut from the corpus, each checked (torva_verify),
// decoded (torva_decode_wav) and encoded (torva_encode_memory) once through
// fresh calls and once through one context that keeps its threads and frame
// buffers. Reported per clip; both ways give the same bytes (checked once
// before timing, the decodes against the clips' WAV files in their first
// round).
//
// The corpus folder is --corpus=DIR or the first argument, else TORVA_CORPUS.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "bench/bench_corpus.h"
#include "common/byte_order.h"
#include "library/torva.h"

using namespace torva;

namespace {

constexpr int clip_count = 1000;
// Used for the fresh calls and for the contexts alike, so that the two ways differ only in what is
// kept between clips.
constexpr int threads = 4;

using Bytes = std::vector<std::uint8_t>;

// wav[i] and torva[i] are the same clip before and after encoding. When error is set, both vectors
// are empty.
struct Clips {
    std::vector<Bytes> wav;
    std::vector<Bytes> torva;
    std::string error;
};

// A plain WAV file of the given PCM bytes at 44.1 kHz.
Bytes wav_of(const std::uint8_t* pcm, std::size_t bytes) {
    Bytes wav(44 + bytes);
    std::memcpy(wav.data(), "RIFF", 4);
    // The RIFF size leaves out the first 8 bytes: 44 + bytes - 8 = 36 + bytes.
    write_le32(&wav[4], static_cast<std::uint32_t>(36 + bytes));
    std::memcpy(&wav[8], "WAVEfmt ", 8);
    // The format fields describe 16-bit stereo PCM: a pair takes 2 * 2 = 4 bytes, so a second
    // takes 44,100 * 4 = 176,400.
    write_le32(&wav[16], 16);
    write_le16(&wav[20], 1);
    write_le16(&wav[22], 2);
    write_le32(&wav[24], 44100);
    write_le32(&wav[28], 44100 * 4);
    write_le16(&wav[32], 4);
    write_le16(&wav[34], 16);
    std::memcpy(&wav[36], "data", 4);
    write_le32(&wav[40], static_cast<std::uint32_t>(bytes));
    std::memcpy(&wav[44], pcm, bytes);
    return wav;
}

// Output callback of torva_encode_memory; context is the Bytes vector passed beside it. It adds to
// the end, so a vector used again must be cleared first.
int append(void* context, const void* bytes, size_t count) {
    auto* out = static_cast<Bytes*>(context);
    const auto* begin = static_cast<const std::uint8_t*>(bytes);
    out->insert(out->end(), begin, begin + count);
    return 0;
}

// The clips, made once: cut from the corpus at random places and lengths.
const Clips& clips() {
    // Built on the first call and kept for the whole process, a failure included. main makes that
    // first call, so cutting and encoding the clips falls outside the timings.
    static const Clips made = [] {
        Clips c;
        const WavData source = read_wav_data(corpus_path("orchestral-wesnoth.wav"), 64 << 20, 4);
        if (!source.error.empty()) {
            c.error = source.error;
            return c;
        }
        // The fixed seed gives the same clips on each run with the same source file. Plain
        // remainders are used because the results of the standard distributions differ between
        // libraries.
        std::mt19937 random(5);
        for (int i = 0; i < clip_count; ++i) {
            // 22,050 plus a remainder of 0 to 110,249 gives 22,050 to 132,299 pairs, or 88,200 to
            // 529,196 bytes: from half a second to just under three.
            const std::size_t bytes = 4 * (22050 + random() % (3 * 44100 - 22050));
            // Drawn in pairs and then multiplied by 4, so a clip starts on a left sample and the
            // channels are not swapped.
            const std::size_t at = 4 * (random() % ((source.bytes.size() - bytes) / 4));
            c.wav.push_back(wav_of(source.bytes.data() + at, bytes));
            Bytes torva;
            // Encoded without options or context; main compares the context's output with these
            // bytes.
            torva_encode_memory(c.wav.back().data(), c.wav.back().size(), append, &torva, nullptr);
            c.torva.push_back(std::move(torva));
        }
        return c;
    }();
    return made;
}

bool have_clips(benchmark::State& state) {
    // The folder is checked first, since clips() would otherwise try to read from an unnamed
    // folder and keep that error.
    if (!check_corpus_folder(state))
        return false;
    if (!clips().error.empty()) {
        state.SkipWithError(clips().error.c_str());
        return false;
    }
    return true;
}

void count_clips(benchmark::State& state) {
    // One iteration handles all 1,000 clips. If it takes 0.5 s, the rate is 1000 * 1e-6 / 0.5 =
    // 0.002, inverted 500 microseconds per clip.
    state.counters["us_per_clip"] = benchmark::Counter(
        static_cast<double>(clip_count) * 1e-6,
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_VerifyFresh(benchmark::State& state) {
    if (!have_clips(state))
        return;
    for (auto _ : state) {
        // Opening and closing the handle is timed here and in the context variant alike, so it
        // cancels out of the comparison.
        for (const Bytes& torva : clips().torva) {
            torva_handle* handle = nullptr;
            torva_open_memory(torva.data(), torva.size(), &handle);
            benchmark::DoNotOptimize(torva_verify(handle, threads, nullptr, nullptr));
            torva_close(handle);
        }
    }
    count_clips(state);
}

void BM_VerifyContext(benchmark::State& state) {
    if (!have_clips(state))
        return;
    torva_context* context = nullptr;
    // Created before the loop and freed after it, so the timings show the context in use and not
    // the cost of setting it up.
    torva_context_create(threads, &context);
    for (auto _ : state) {
        for (const Bytes& torva : clips().torva) {
            torva_handle* handle = nullptr;
            torva_open_memory(torva.data(), torva.size(), &handle);
            benchmark::DoNotOptimize(torva_verify_with(context, handle, nullptr, nullptr));
            torva_close(handle);
        }
    }
    torva_context_free(context);
    count_clips(state);
}

// Every clip's WAV file decoded into one buffer (torva_decode_wav, or
// torva_decode_wav_with the context); the first round is checked against
// the clips' WAV files.
void decode_all(benchmark::State& state, torva_context* context) {
    // Room for the longest clip: its WAV file has 529,196 + 44 = 529,240 bytes, and the buffer
    // holds 529,200 + 4,096 = 533,296. It is allocated once, outside the timing.
    Bytes image(4 * 3 * 44100 + 4096);
    bool checked = false;
    for (auto _ : state) {
        for (std::size_t i = 0; i < clips().torva.size(); ++i) {
            const Bytes& torva = clips().torva[i];
            torva_handle* handle = nullptr;
            torva_open_memory(torva.data(), torva.size(), &handle);
            // A null context selects the fresh call, which takes the thread count itself; a
            // context already had it at creation.
            const int status = context != nullptr
                                   ? torva_decode_wav_with(context, handle, image.data(),
                                                           image.size(), nullptr, nullptr)
                                   : torva_decode_wav(handle, image.data(), image.size(), threads,
                                                      nullptr, nullptr);
            torva_close(handle);
            // The comparison runs inside the timed loop, but only until one full round has passed.
            // The library may call the function several times with growing iteration counts, and
            // each call checks its own first round.
            if (!checked &&
                (status != TORVA_OK ||
                 !std::equal(clips().wav[i].begin(), clips().wav[i].end(), image.begin()))) {
                state.SkipWithError("a clip decoded to other bytes than its WAV file");
                return;
            }
        }
        checked = true;
    }
    count_clips(state);
}

void BM_DecodeFresh(benchmark::State& state) {
    if (have_clips(state))
        decode_all(state, nullptr);
}

void BM_DecodeContext(benchmark::State& state) {
    if (!have_clips(state))
        return;
    torva_context* context = nullptr;
    torva_context_create(threads, &context);
    // decode_all returns here even after a mismatch, so the context is freed on that path too.
    decode_all(state, context);
    torva_context_free(context);
}

// Shared by both encode benchmarks: only options.context differs, null for the fresh calls.
void encode_all(benchmark::State& state, torva_context* context) {
    torva_encode_options options;
    torva_encode_options_init(&options);
    options.threads = threads;
    options.context = context;
    Bytes out;
    // More than the longest clip's WAV file, and clear() keeps the capacity, so append does not
    // reallocate while the coded clip stays within 1 MiB.
    out.reserve(1 << 20);
    for (auto _ : state) {
        for (const Bytes& wav : clips().wav) {
            out.clear();
            benchmark::DoNotOptimize(
                torva_encode_memory(wav.data(), wav.size(), append, &out, &options));
        }
    }
    count_clips(state);
}

void BM_EncodeFresh(benchmark::State& state) {
    if (have_clips(state))
        encode_all(state, nullptr);
}

void BM_EncodeContext(benchmark::State& state) {
    if (!have_clips(state))
        return;
    torva_context* context = nullptr;
    torva_context_create(threads, &context);
    encode_all(state, context);
    torva_context_free(context);
}

// Wall-clock time is used because the work is spread over several threads, and the CPU time of the
// calling thread alone would not show it.
BENCHMARK(BM_VerifyFresh)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_VerifyContext)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DecodeFresh)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DecodeContext)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EncodeFresh)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EncodeContext)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    // Has to come before Initialize, and before the first clips() call, which reads the folder.
    if (!take_required_corpus_folder(&argc, argv))
        return 1;
    benchmark::Initialize(&argc, argv);
    // Through a context the bytes are the fresh calls' (checked on ten clips).
    if (clips().error.empty()) {
        torva_context* context = nullptr;
        torva_context_create(threads, &context);
        torva_encode_options options;
        torva_encode_options_init(&options);
        options.context = context;
        // One context serves all ten clips in turn, so from the second on its kept state is being
        // reused. The check runs before any timing, and a difference ends the program with status
        // 1. If the clips could not be made it is passed over, and each benchmark then reports the
        // error through have_clips.
        for (std::size_t i = 0; i < 10; ++i) {
            Bytes through;
            torva_encode_memory(clips().wav[i].data(), clips().wav[i].size(), append, &through,
                                &options);
            if (through != clips().torva[i]) {
                std::fprintf(stderr, "clip %zu: a context gave other bytes\n", i);
                return 1;
            }
        }
        torva_context_free(context);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
