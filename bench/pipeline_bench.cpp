// Whole-file throughput of the encode and decode drivers on the corpus: MB/s
// of WAV bytes, for 1 and 2 worker threads in both modes. Output is dropped,
// so the figures are the drivers' reading and coding, not the disk.
//
// The corpus folder is --corpus=DIR or the first argument, else TORVA_CORPUS;
// every benchmark needs it, so without one the program stops at start.
//
// Wall-clock time is what counts here (the work runs on worker threads), so
// every case uses real time. For peak memory run one case alone under
// /usr/bin/time -v, e.g. --benchmark_filter='Encode/mode:0/threads:2'.
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "bench/bench_corpus.h"
#include "bench/bench_support.h"
#include "container/torva_header.h"
#include "container/wav_header.h"
#include "pipeline/decode_driver.h"
#include "pipeline/encode_driver.h"
#include "pipeline/run_context.h"

using namespace torva;

namespace fs = std::filesystem;

namespace {

struct CorpusFile {
    std::string wav;
    std::uintmax_t wav_bytes;
    std::string torva[2]; // per mode, made on first use
};

std::vector<CorpusFile>& corpus() {
    static std::vector<CorpusFile> files = [] {
        std::vector<CorpusFile> found;
        std::error_code error;
        for (const std::string& wav : corpus_wav_files())
            found.push_back({wav, fs::file_size(wav, error), {}});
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

bool drop_bytes(void*, const std::uint8_t*, std::size_t) { return true; }

// Codes one file on run; the output goes to path, or nowhere when it is empty.
bool code_one(RunContext& run, const std::string& input, const std::string& output, bool encoder,
              std::uint8_t mode) {
    if (!open_file_source(input, &run.input))
        return false;
    std::FILE* file = output.empty() ? nullptr : std::fopen(output.c_str(), "wb");
    run.output = file != nullptr ? file_sink(file) : ByteSink{drop_bytes, nullptr};
    run.stream_info = StreamInfo{};
    run.stream_info.mode = mode;
    bool ok = false;
    if (encoder) {
        ok = read_wav_header(run.input, &run.stream_info) == WavStatus::ok &&
             write_container_header(run) == FileResult::ok && encode_file(run) == FileResult::ok;
    } else {
        ok = read_container_header(run.input, &run.stream_info) == TorvaStatus::ok &&
             write_wav_header(run) == FileResult::ok && decode_file(run) == FileResult::ok;
    }
    close_source(&run.input);
    if (file != nullptr)
        ok = std::fclose(file) == 0 && ok;
    return ok;
}

bool set_up(benchmark::State& state, RunContext& run) {
    if (corpus().empty()) {
        state.SkipWithError(("no .wav files in " + corpus_folder()).c_str());
        return false;
    }
    run.thread_count = static_cast<int>(state.range(1));
    return true;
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
    RunContext run;
    if (!set_up(state, run))
        return;
    const auto mode = static_cast<std::uint8_t>(state.range(0));
    std::uintmax_t bytes = 0;
    const double cpu_start = process_cpu_ms();
    for (auto _ : state) {
        for (const CorpusFile& file : corpus()) {
            if (!code_one(run, file.wav, "", true, mode)) {
                state.SkipWithError(("could not encode " + file.wav).c_str());
                break;
            }
            bytes += file.wav_bytes;
        }
    }
    report(state, bytes, process_cpu_ms() - cpu_start);
    end_run(run);
}

void BM_Decode(benchmark::State& state) {
    RunContext run;
    if (!set_up(state, run))
        return;
    const auto mode = static_cast<std::uint8_t>(state.range(0));
    // The .torva files are made once, outside the timing.
    for (CorpusFile& file : corpus()) {
        if (!file.torva[mode].empty())
            continue;
        const std::string torva = (scratch_folder() / (fs::path(file.wav).stem().string() + "-" +
                                                       std::to_string(mode) + ".torva"))
                                      .string();
        if (!code_one(run, file.wav, torva, true, mode)) {
            state.SkipWithError(("could not encode " + file.wav).c_str());
            end_run(run);
            return;
        }
        file.torva[mode] = torva;
    }
    std::uintmax_t bytes = 0;
    const double cpu_start = process_cpu_ms();
    for (auto _ : state) {
        for (const CorpusFile& file : corpus()) {
            if (!code_one(run, file.torva[mode], "", false, mode)) {
                state.SkipWithError(("could not decode " + file.torva[mode]).c_str());
                break;
            }
            bytes += file.wav_bytes;
        }
    }
    report(state, bytes, process_cpu_ms() - cpu_start);
    end_run(run);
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
    if (!take_required_corpus_folder(&argc, argv))
        return 1;
    const int status = run_benchmarks(argc, argv);
    std::error_code ignored;
    fs::remove_all(scratch_folder(), ignored);
    return status;
}
