/*
 * Runs the benchmark library, converts per-iteration amounts into its counters, and wraps the
 * process-level and file helpers the benchmark programs share. The counter functions multiply by
 * or rely on the final iteration count, so they belong after the timing loop. decode_torva_file
 * drives the pipeline's steps in order on a RunContext that the caller owns.
 */
#include "bench/bench_support.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "container/torva_header.h"
#include "pipeline/decode_driver.h"

namespace torva {

int run_benchmarks(int argc, char** argv, void (*register_benchmarks)()) {
    benchmark::Initialize(&argc, argv);
    // Initialize has removed the flags it knows, so whatever is left is an error; a corpus folder
    // must be taken out before this function is called.
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    if (register_benchmarks != nullptr)
        register_benchmarks();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

void set_bytes_per_iteration(benchmark::State& state, std::uint64_t bytes) {
    // The library wants the total of the run: 10 iterations of 1,048,576 bytes report 10,485,760.
    state.SetBytesProcessed(
        static_cast<std::int64_t>(static_cast<std::uint64_t>(state.iterations()) * bytes));
}

void add_rate_counter(benchmark::State& state, const char* name, double count) {
    state.counters[name] = benchmark::Counter(static_cast<double>(state.iterations()) * count,
                                              benchmark::Counter::kIsRate);
}

void add_ns_per_item_counter(benchmark::State& state, const char* name, double count) {
    // The library multiplies by the iterations, divides by the seconds, then inverts. For count
    // 1000 and 10 iterations in 1 ms: 1000 * 1e-9 * 10 / 0.001 = 0.01, inverted 100 ns per item.
    state.counters[name] = benchmark::Counter(
        count * 1e-9, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

double process_cpu_ms() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto ms = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) * 1e-3;
    };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

QuietStdout::QuietStdout() {
    // Text already buffered must go out to the real output before the descriptor is switched.
    std::fflush(stdout);
    saved = dup(STDOUT_FILENO);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    close(null);
}

QuietStdout::~QuietStdout() {
    // Flushed while the descriptor still points at /dev/null; later, the buffered text would
    // appear on the restored output.
    std::fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);
}

bool decode_torva_file(const std::string& path, RunContext& run) {
    // && stops at the first failure, and each step needs the one before: the stream information
    // must be read before the WAV header is written. The source is closed on either outcome.
    const bool decoded = open_file_source(path, &run.input) &&
                         read_container_header(run.input, &run.stream_info) == TorvaStatus::ok &&
                         write_wav_header(run) == FileResult::ok &&
                         decode_file(run) == FileResult::ok;
    close_source(&run.input);
    return decoded;
}

std::string kit_vector_folder() {
    const char* env = std::getenv("TORVA_KIT_VECTORS");
    if (env != nullptr && env[0] != '\0')
        return env;
    // Three parents up from this source file: /a/repo/bench/bench_support.cpp leads to
    // /a/shared/kit-vectors. It rests on the path the compiler was given.
    return (std::filesystem::path(__FILE__).parent_path().parent_path().parent_path() / "shared" /
            "kit-vectors")
        .string();
}

std::vector<std::uint8_t> read_kit_vector(const std::string& file_name) {
    std::ifstream in(kit_vector_folder() + "/" + file_name, std::ios::binary);
    // Stream buffer iterators keep whitespace bytes; a file that did not open is at its end at
    // once, so it looks like an empty one.
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in),
                                     std::istreambuf_iterator<char>());
}

} // namespace torva
