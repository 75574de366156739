// libtorva on the calling thread: reading a whole file through the streaming
// calls next to the decoder program's driver (decode_file into a sink that
// drops the bytes), and what reaching the middle of a one-hour file costs:
// opening it (the frame index), then a seek and a read there, against one
// frame's decode.
//
// The corpus folder is --corpus=DIR or the first argument, else TORVA_CORPUS;
// without one the benchmarks of a corpus file report why with an error and
// the one-hour ones run. The one-hour file is generated and encoded on first
// use (about 635 MB of audio, in the temporary folder, removed at the end).

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_corpus.h"
#include "bench/bench_support.h"
#include "library/torva.h"
#include "pipeline/run_context.h"

using namespace torva;

namespace fs = std::filesystem;

namespace {

constexpr std::size_t chunk_frames = 65536; // sample frames per torva_read call

// A temporary .torva file, removed when the program ends.
struct BenchFile {
    std::string path; // empty when it could not be made
    std::uint64_t pcm_bytes = 0;
    ~BenchFile() {
        std::error_code error;
        if (!path.empty())
            fs::remove(path, error);
    }
};

std::string temporary_path(const char* name) {
    return (fs::temp_directory_path() /
            ("torva-bench-" + std::string(name) + "-" + std::to_string(getpid()) + ".torva"))
        .string();
}

std::uint64_t pcm_bytes_of(const std::string& path) {
    torva_handle* handle = nullptr;
    torva_info info{};
    if (torva_open_file(path.c_str(), &handle) == TORVA_OK)
        torva_get_info(handle, &info);
    torva_close(handle);
    return info.sample_frames * 4;
}

// The first of these corpus files, encoded in Normal mode.
const BenchFile& corpus_file() {
    static BenchFile file;
    static bool made = false;
    if (made)
        return file;
    made = true;
    for (const char* name :
         {"electronic-supertux.wav", "rock-hedgewars.wav", "drums-hydrogen-48k.wav"}) {
        const std::string wav = corpus_path(name);
        std::error_code error;
        if (!fs::is_regular_file(wav, error))
            continue;
        torva_encode_options options;
        torva_encode_options_init(&options);
        options.threads = 2;
        const std::string path = temporary_path("corpus");
        if (torva_encode_file(wav.c_str(), path.c_str(), &options) != TORVA_OK)
            continue;
        file.path = path;
        file.pcm_bytes = pcm_bytes_of(path);
        break;
    }
    return file;
}

// One hour of 44.1 kHz stereo: a tone under noise, like real audio.
const BenchFile& hour_file() {
    static BenchFile file;
    static bool made = false;
    if (made)
        return file;
    made = true;
    const std::uint32_t frames = 3600 * 44100;
    std::vector<std::uint8_t> wav(44 + std::size_t{frames} * 4);
    const std::uint32_t data = frames * 4;
    const std::uint8_t header[44] = {'R', 'I', 'F', 'F', 0,    0,    0,   0,   'W',  'A',
                                     'V', 'E', 'f', 'm', 't',  ' ',  16,  0,   0,    0,
                                     1,   0,   2,   0,   0x44, 0xac, 0,   0,   0x10, 0xb1,
                                     2,   0,   4,   0,   16,   0,    'd', 'a', 't',  'a'};
    std::copy(header, header + 40, wav.begin());
    for (std::size_t i = 0; i < 4; ++i) {
        wav[4 + i] = static_cast<std::uint8_t>((data + 36) >> (8 * i));
        wav[40 + i] = static_cast<std::uint8_t>(data >> (8 * i));
    }
    std::uint32_t noise = 12345;
    std::int32_t phase = 0;
    for (std::uint32_t i = 0; i < 2 * frames; ++i) {
        noise = noise * 1664525u + 1013904223u;
        phase = (phase + 37) % 4096;
        const std::int32_t tone = (phase < 2048 ? phase : 4095 - phase) * 6 - 6144;
        const auto value = static_cast<std::int16_t>(tone + static_cast<std::int32_t>(noise >> 25));
        wav[44 + 2 * std::size_t{i}] = static_cast<std::uint8_t>(value);
        wav[45 + 2 * std::size_t{i}] = static_cast<std::uint8_t>(value >> 8);
    }
    std::FILE* out = std::fopen(temporary_path("hour").c_str(), "wb");
    if (out == nullptr)
        return file;
    torva_encode_options options;
    torva_encode_options_init(&options);
    options.threads = 2;
    const int status = torva_encode_memory(
        wav.data(), wav.size(),
        [](void* context, const void* bytes, size_t count) {
            return std::fwrite(bytes, 1, count, static_cast<std::FILE*>(context)) == count ? 0 : 1;
        },
        out, &options);
    if (std::fclose(out) == 0 && status == TORVA_OK) {
        file.path = temporary_path("hour");
        file.pcm_bytes = data;
    }
    return file;
}

// The corpus file, or null once the benchmark has reported why there is none.
const BenchFile* usable_corpus_file(benchmark::State& state) {
    if (!check_corpus_folder(state))
        return nullptr;
    const BenchFile& file = corpus_file();
    if (file.path.empty()) {
        state.SkipWithError(("no usable corpus file in " + corpus_folder()).c_str());
        return nullptr;
    }
    return &file;
}

// The whole file through torva_read, on the calling thread.
void BM_stream_read(benchmark::State& state) {
    const BenchFile* corpus = usable_corpus_file(state);
    if (corpus == nullptr)
        return;
    const BenchFile& file = *corpus;
    std::vector<std::int16_t> samples(2 * chunk_frames);
    for (auto _ : state) {
        torva_handle* handle = nullptr;
        if (torva_open_file(file.path.c_str(), &handle) != TORVA_OK) {
            state.SkipWithError("cannot open");
            break;
        }
        std::size_t got = 0;
        while (torva_read(handle, samples.data(), chunk_frames, &got) == TORVA_OK && got > 0)
            benchmark::DoNotOptimize(samples.data());
        torva_close(handle);
    }
    set_bytes_per_iteration(state, file.pcm_bytes);
}

// The decoder program's path on one thread (decode_torva_file).
void BM_decode_file(benchmark::State& state) {
    const BenchFile* corpus = usable_corpus_file(state);
    if (corpus == nullptr)
        return;
    const BenchFile& file = *corpus;
    RunContext run;
    run.output = ByteSink{[](void*, const std::uint8_t*, std::size_t) { return true; }, nullptr};
    for (auto _ : state) {
        if (!decode_torva_file(file.path, run)) {
            state.SkipWithError("decoding failed");
            break;
        }
    }
    end_run(run);
    set_bytes_per_iteration(state, file.pcm_bytes);
}

// Opening the one-hour file: its header and the walk over every record length.
void BM_hour_open(benchmark::State& state) {
    const BenchFile& file = hour_file();
    if (file.path.empty()) {
        state.SkipWithError("cannot make the one-hour file");
        return;
    }
    for (auto _ : state) {
        torva_handle* handle = nullptr;
        if (torva_open_file(file.path.c_str(), &handle) != TORVA_OK)
            state.SkipWithError("cannot open");
        torva_close(handle);
    }
}

// A seek to the middle and a read of 4,096 sample frames there, on an open
// handle: every iteration lands in another frame, which is decoded.
void BM_hour_seek_middle(benchmark::State& state) {
    const BenchFile& file = hour_file();
    torva_handle* handle = nullptr;
    if (file.path.empty() || torva_open_file(file.path.c_str(), &handle) != TORVA_OK) {
        state.SkipWithError("cannot make or open the one-hour file");
        return;
    }
    const std::uint64_t middle = file.pcm_bytes / 8;
    std::vector<std::int16_t> samples(2 * 4096);
    std::uint64_t step = 0;
    for (auto _ : state) {
        // Two frames apart, so that no iteration finds its frame decoded.
        const std::uint64_t position = middle + (step++ % 2) * 2 * 262144;
        std::size_t got = 0;
        if (torva_seek(handle, position) != TORVA_OK ||
            torva_read(handle, samples.data(), 4096, &got) != TORVA_OK || got != 4096) {
            state.SkipWithError("seek or read failed");
            break;
        }
    }
    torva_close(handle);
}

// What a host pays in all: open, seek to the middle, read 4,096 sample frames.
void BM_hour_open_seek_read(benchmark::State& state) {
    const BenchFile& file = hour_file();
    if (file.path.empty()) {
        state.SkipWithError("cannot make the one-hour file");
        return;
    }
    std::vector<std::int16_t> samples(2 * 4096);
    for (auto _ : state) {
        torva_handle* handle = nullptr;
        std::size_t got = 0;
        if (torva_open_file(file.path.c_str(), &handle) != TORVA_OK ||
            torva_seek(handle, file.pcm_bytes / 8) != TORVA_OK ||
            torva_read(handle, samples.data(), 4096, &got) != TORVA_OK) {
            state.SkipWithError("open, seek or read failed");
        }
        torva_close(handle);
    }
}

BENCHMARK(BM_stream_read)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_decode_file)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_hour_open)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_hour_seek_middle)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_hour_open_seek_read)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    take_corpus_folder(&argc, argv);
    return run_benchmarks(argc, argv);
}
