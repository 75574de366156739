// cli/torva_jobs.h: the files torva encode and torva decode code, one job
// each, and how one job is done.
//
// Outputs are named after their inputs: song.wav gives song.torva beside it
// and song.torva gives song.wav (a name without the input's extension gets
// the output's added), in --output-dir when it is given; -o names the
// output of the one input. A folder stands for its regular files with the
// input's extension (".wav" or ".torva", in any case), in byte order of
// their names. "-" is standard input (which needs -o) or, as the output,
// standard output.
//
// A job writes its output as the programs do (container/output_file.h, the
// signals of cli/interrupts.h): whole or not at all, an existing output an
// error unless forced, a damaged decode never replacing a file. Standard
// output is written as the bytes come.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cli/torva_args.h"
#include "pipeline/file_result.h"
#include "pipeline/run_context.h"

namespace torva {

struct TorvaJob {
    std::string input;  // a path, or "-" for standard input
    std::string output; // a path, or "-" for standard output
    // PCM bytes of the input's audio, as far as its header tells before the
    // run (0 when unknown): a file of at most one frame is coded on one
    // thread beside others.
    std::uint64_t audio_bytes = 0;
};

// Lists the jobs of the arguments, in their order; a folder's files in the
// order of their names. Returns an empty string, or the line that says why
// the arguments cannot make jobs (a folder that cannot be listed, standard
// input without -o, an input named twice as the same output, ...).
std::string plan_jobs(const TorvaArgs& args, std::vector<TorvaJob>* jobs);

// How one job went: its result, its lines (without the file's name), and
// its bytes.
struct JobOutcome {
    FileResult result = FileResult::ok;
    std::vector<std::string> lines;
    std::uint64_t input_bytes = 0;
    std::uint64_t output_bytes = 0;
};

// Does one job on run (its thread count, kernels and progress as the
// caller set them). run.reporter is set for the call.
JobOutcome run_job(RunContext& run, const TorvaArgs& args, const TorvaJob& job);

} // namespace torva
