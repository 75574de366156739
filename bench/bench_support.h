// bench/bench_support.h: what the benchmark programs share besides the
// corpus: running them, their counters, quiet standard output, and a whole
// decode by the pipeline.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "pipeline/run_context.h"

namespace torva {

// Parses the benchmark flags, then (when given) calls register_benchmarks,
// runs the benchmarks the flags select and shuts the library down. Returns
// main's exit status: 1 when an argument is not a flag the library knows.
int run_benchmarks(int argc, char** argv, void (*register_benchmarks)() = nullptr);

// Bytes per second: bytes are handled in every iteration.
void set_bytes_per_iteration(benchmark::State& state, std::uint64_t bytes);

// A counter name of count per second: count items are handled in every
// iteration.
void add_rate_counter(benchmark::State& state, const char* name, double count);

// A counter name of nanoseconds per item: count items are handled in every
// iteration.
void add_ns_per_item_counter(benchmark::State& state, const char* name, double count);

// One whole decode of the .torva file at path by the pipeline, as the
// decoder program runs it, into run.output (its other fields as the caller
// set them). False when the file cannot be opened or decoded.
bool decode_torva_file(const std::string& path, RunContext& run);

// The entropy coders' reference vectors: the folder TORVA_KIT_VECTORS names,
// else ../shared/kit-vectors beside the repository; and the bytes of the
// file `name` there (name + ".plane", ".fse", ...), empty when it is missing.
std::string kit_vector_folder();
std::vector<std::uint8_t> read_kit_vector(const std::string& file_name);

// CPU time of the whole process (every thread) so far, in milliseconds.
double process_cpu_ms();

// Sends standard output to /dev/null while it lives, for code that prints.
struct QuietStdout {
    QuietStdout();
    ~QuietStdout();
    QuietStdout(const QuietStdout&) = delete;
    QuietStdout& operator=(const QuietStdout&) = delete;
    int saved;
};

} // namespace torva
