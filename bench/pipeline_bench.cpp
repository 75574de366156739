// Whole-file throughput of the encode and decode drivers on the corpus
// (TORVA_CORPUS, else /work/corpus): MB/s of WAV bytes, for 1 and 2 worker
// threads in both modes. Output goes to /dev/null, so the figures are the
// drivers' reading and coding, not the disk.
//
// Wall-clock time is what counts here (the work runs on worker threads), so
// every case uses real time. For peak memory run one case alone under
// /usr/bin/time -v, e.g. --benchmark_filter='Encode/mode:0/threads:2'.
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

#include "container/stream_info.h"
#include "container/torva_header.h"
#include "container/wav_header.h"
#include "pipeline/decode_driver.h"
#include "pipeline/encode_driver.h"
#include "pipeline/slot_buffers.h"

namespace fs = std::filesystem;

namespace {

struct CorpusFile {
    std::string wav;
    std::uintmax_t wav_bytes;
    std::string torva[2]; // per mode, made on first use
};

std::string corpus_folder() {
    const char* env = std::getenv("TORVA_CORPUS");
    return env != nullptr && env[0] != '\0' ? env : "/work/corpus";
}

std::vector<CorpusFile>& corpus() {
    static std::vector<CorpusFile> files = [] {
        std::vector<CorpusFile> found;
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(corpus_folder(), error)) {
            if (entry.path().extension() == ".wav")
                found.push_back({entry.path().string(), entry.file_size(error), {}});
        }
        std::sort(found.begin(), found.end(),
                  [](const CorpusFile& a, const CorpusFile& b) { return a.wav < b.wav; });
        return found;
    }();
    return files;
}

fs::path scratch_folder() {
    static const fs::path folder = [] {
        fs::path f = fs::temp_directory_path() / ("torva-bench-" + std::to_string(getpid()));
        fs::create_directories(f);
        return f;
    }();
    return folder;
}

bool encode_one(const std::string& wav, const std::string& torva, std::uint8_t mode) {
    if (!read_wav_header(wav))
        return false;
    stream_info.mode = mode;
    return write_container_header(torva) && encode_file() == FileResult::ok;
}

bool decode_one(const std::string& torva, const std::string& wav) {
    return read_container_header(torva) && write_wav_header(wav) && decode_file() == FileResult::ok;
}

void set_up(benchmark::State& state) {
    if (corpus().empty())
        state.SkipWithError(("no .wav files in " + corpus_folder()).c_str());
    thread_count = static_cast<std::uint16_t>(state.range(1));
}

// CPU time of the whole process (every thread), in milliseconds.
double process_cpu_ms() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto ms = [](const timeval& t) { return t.tv_sec * 1e3 + t.tv_usec * 1e-3; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// The CPU time of all threads per iteration beside the wall time shows how
// well the work divides even when other programs share the cores.
void report(benchmark::State& state, std::uintmax_t bytes, double cpu_ms) {
    const auto iterations = static_cast<double>(state.iterations());
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
    state.counters["wav_MB"] = static_cast<double>(bytes) / iterations / 1e6;
    state.counters["all_threads_cpu_ms"] = cpu_ms / iterations;
}

void BM_Encode(benchmark::State& state) {
    set_up(state);
    const auto mode = static_cast<std::uint8_t>(state.range(0));
    std::uintmax_t bytes = 0;
    const double cpu_start = process_cpu_ms();
    for (auto _ : state) {
        for (const CorpusFile& file : corpus()) {
            if (!encode_one(file.wav, "/dev/null", mode)) {
                state.SkipWithError(("could not encode " + file.wav).c_str());
                return;
            }
            bytes += file.wav_bytes;
        }
    }
    report(state, bytes, process_cpu_ms() - cpu_start);
}

void BM_Decode(benchmark::State& state) {
    set_up(state);
    const auto mode = static_cast<std::uint8_t>(state.range(0));
    // The .torva files are made once, outside the timing.
    for (CorpusFile& file : corpus()) {
        if (!file.torva[mode].empty())
            continue;
        const std::string torva = (scratch_folder() / (fs::path(file.wav).stem().string() + "-" +
                                                       std::to_string(mode) + ".torva"))
                                      .string();
        if (!encode_one(file.wav, torva, mode)) {
            state.SkipWithError(("could not encode " + file.wav).c_str());
            return;
        }
        file.torva[mode] = torva;
    }
    std::uintmax_t bytes = 0;
    const double cpu_start = process_cpu_ms();
    for (auto _ : state) {
        for (const CorpusFile& file : corpus()) {
            if (!decode_one(file.torva[mode], "/dev/null")) {
                state.SkipWithError(("could not decode " + file.torva[mode]).c_str());
                return;
            }
            bytes += file.wav_bytes;
        }
    }
    report(state, bytes, process_cpu_ms() - cpu_start);
}

void thread_and_mode_cases(benchmark::internal::Benchmark* b) {
    b->ArgNames({"mode", "threads"});
    for (int mode : {0, 1})
        for (int threads : {1, 2})
            b->Args({mode, threads});
    b->UseRealTime()->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_Encode)->Apply(thread_and_mode_cases);
BENCHMARK(BM_Decode)->Apply(thread_and_mode_cases);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ignored;
    fs::remove_all(scratch_folder(), ignored);
    return 0;
}
