// Throughput of EXPORT_WAV (MB/s of WAV image) in both library builds, next
// to the decoder program's driver (decode_file into /dev/null), on one file of
// the corpus. Both should run at the same speed: the library only adds one
// block copy per frame into the image.
//
// The corpus folder is --corpus=DIR or the first argument, else TORVA_CORPUS;
// every benchmark needs it, so without one the program stops at start. The
// libraries are looked up in WAVEXPORT_DIR, else in ../library beside this
// program.

#include <benchmark/benchmark.h>

#include <dlfcn.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench/bench_corpus.h"
#include "bench/bench_support.h"
#include "container/wav_header.h"
#include "pipeline/decode_driver.h"
#include "pipeline/encode_driver.h"
#include "pipeline/run_context.h"

using namespace torva;

namespace fs = std::filesystem;

namespace {

// The temporary .torva file is removed when the program ends.
struct BenchFile {
    std::string torva; // empty when no corpus file could be encoded
    std::uint64_t wav_bytes = 0;
    ~BenchFile() {
        std::error_code error;
        if (!torva.empty())
            fs::remove(torva, error);
    }
};

// Encodes the first corpus file found to a temporary .torva file, once.
void make_bench_file(BenchFile& made) {
    for (const char* name :
         {"electronic-supertux.wav", "rock-hedgewars.wav", "drums-hydrogen-48k.wav"}) {
        const fs::path wav = corpus_path(name);
        std::error_code error;
        if (!fs::is_regular_file(wav, error))
            continue;
        const fs::path torva =
            fs::temp_directory_path() / ("torva-library-bench-" + std::to_string(getpid()));
        RunContext run;
        run.thread_count = 2;
        std::FILE* out = std::fopen(torva.c_str(), "wb");
        bool encoded = out != nullptr && open_file_source(wav.string(), &run.input);
        if (encoded) {
            run.output = file_sink(out);
            encoded = read_wav_header(run.input, &run.stream_info) == WavStatus::ok &&
                      write_container_header(run) == FileResult::ok &&
                      encode_file(run) == FileResult::ok;
        }
        close_source(&run.input);
        encoded = out != nullptr && std::fclose(out) == 0 && encoded;
        end_run(run);
        if (!encoded)
            continue;
        made.torva = torva.string();
        made.wav_bytes = fs::file_size(wav);
        return;
    }
}

const BenchFile& bench_file() {
    static BenchFile file;
    static const bool made = (make_bench_file(file), true);
    (void)made;
    return file;
}

struct Library {
    void* (*wav)(const char*, std::int32_t) = nullptr;
    void (*release)() = nullptr;
};

fs::path library_folder() {
    if (const char* folder = std::getenv("WAVEXPORT_DIR"))
        return folder;
    std::error_code error;
    return fs::read_symlink("/proc/self/exe", error).parent_path().parent_path() / "library";
}

Library load_library(const char* name) {
    Library library;
    void* handle = dlopen((library_folder() / name).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
        return library;
    library.wav =
        reinterpret_cast<void* (*)(const char*, std::int32_t)>(dlsym(handle, "EXPORT_WAV"));
    library.release = reinterpret_cast<void (*)()>(dlsym(handle, "EXPORT_DELETE"));
    return library;
}

// MB of WAV image per second beside the bytes per second.
void report_rate(benchmark::State& state, std::uint64_t bytes) {
    set_bytes_per_iteration(state, bytes);
    add_rate_counter(state, "MB/s", static_cast<double>(bytes) / 1e6);
}

void export_wav(benchmark::State& state, const char* library_name) {
    const BenchFile& file = bench_file();
    if (file.torva.empty()) {
        state.SkipWithError(("no usable corpus file in " + corpus_folder()).c_str());
        return;
    }
    if (std::string(library_name).find("avx") != std::string::npos &&
        !__builtin_cpu_supports("avx")) {
        state.SkipWithError("this processor has no AVX");
        return;
    }
    const Library library = load_library(library_name);
    if (library.wav == nullptr || library.release == nullptr) {
        state.SkipWithError("cannot load the library (set WAVEXPORT_DIR)");
        return;
    }
    const auto threads = static_cast<std::int32_t>(state.range(0));
    {
        QuietStdout quiet; // the library prints its time lines
        for (auto _ : state) {
            benchmark::DoNotOptimize(library.wav(file.torva.c_str(), threads));
            library.release();
        }
    }
    report_rate(state, file.wav_bytes);
}

void BM_export_wav_baseline(benchmark::State& state) { export_wav(state, "libwavexport.so"); }
void BM_export_wav_avx(benchmark::State& state) { export_wav(state, "libwavexport-avx.so"); }

// The decoder program's path: header, then decode_file writing to /dev/null.
void BM_decode_file(benchmark::State& state) {
    const BenchFile& file = bench_file();
    if (file.torva.empty()) {
        state.SkipWithError(("no usable corpus file in " + corpus_folder()).c_str());
        return;
    }
    RunContext run;
    run.thread_count = static_cast<int>(state.range(0));
    run.output = ByteSink{[](void*, const std::uint8_t*, std::size_t) { return true; }, nullptr};
    for (auto _ : state) {
        if (!decode_torva_file(file.torva, run)) {
            state.SkipWithError("decoding failed");
            break;
        }
    }
    end_run(run);
    report_rate(state, file.wav_bytes);
}

BENCHMARK(BM_decode_file)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_export_wav_baseline)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_export_wav_avx)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    if (!take_required_corpus_folder(&argc, argv))
        return 1;
    return run_benchmarks(argc, argv);
}
