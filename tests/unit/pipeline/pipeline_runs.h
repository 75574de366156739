// tests/unit/pipeline/pipeline_runs.h: whole files through the header
// operations and the drivers, in memory, as the programs run them on files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pipeline/file_result.h"
#include "pipeline/run_context.h"
#include "tests/support/file_walk.h"
#include "tests/support/wav_fixture.h"

namespace torva {

// How one file went: the driver's result, the bytes written and the lines
// the reports would print.
struct FileRun {
    bool accepted = false; // the header reader took the input
    FileResult result = FileResult::failed;
    Bytes output;
    std::vector<std::string> lines;
};

// The WAV reader, the .torva header and encode_file, on a run of its own
// with `threads` threads, or on the run given (its pool is then reused).
FileRun encode_bytes(const Bytes& wav, int threads, std::uint8_t mode);
FileRun encode_bytes(RunContext& run, const Bytes& wav, std::uint8_t mode);
// The .torva reader, the WAV header and decode_file, likewise.
FileRun decode_bytes(const Bytes& torva, int threads);
FileRun decode_bytes(RunContext& run, const Bytes& torva);

// A WAV of these samples whose RIFF size is at least the 1,024 the reader
// asks for: bytes after the data chunk make up what is missing.
WavFixture wav_of_at_least_1kb(Bytes pcm);

} // namespace torva
