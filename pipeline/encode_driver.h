// pipeline/encode_driver.h: WAV samples into .torva frame records.
//
// Lines of the reports (run_context.h) a file can give, each failing it:
//   out_of_memory, thread_failed, wav_read_failed, wav_cut_short,
//   torva_write_failed, cancelled
#pragma once

#include <cstddef>
#include <cstdint>

#include "pipeline/file_result.h"
#include "pipeline/frame_runner.h"
#include "pipeline/run_context.h"

namespace torva {

// Writes the .torva header for run.stream_info (its mode included) to
// run.output. A failed write reports torva_write_failed.
FileResult write_container_header(RunContext& run);

// Reads the samples of run.input (standing at the first sample byte), codes
// them frame by frame on run.thread_count threads and writes the records to
// run.output in frame order, then everything that follows the data chunk.
// The records are the same for every thread count. run.encode_level 1 or 2
// searches the choices of every block (Normal mode only).
FileResult encode_file(RunContext& run);

// Samples handed over as they come (libtorva's encoder): the frames of a
// file whose PCM arrives in pieces of any size. begin_sample_stream sets the
// frame loop up on run (run.stream_info holds the mode and, when
// known_size, the data size; run.output receives the records);
// push_samples takes the next bytes of interleaved PCM and codes every frame
// that is sure to be whole and not the last; end_sample_stream codes the rest
// as the file's last frame and hands every record on, after which `taken`
// is the file's data size. The records are encode_file's for a WAV file of
// the same samples, for every thread count and every cut into pieces.
// Until the end at most max_frame_bytes + frame_bytes bytes wait uncoded.
struct SampleStream {
    RunContext* run = nullptr;
    FrameJob job;
    FrameLoop loop;
    std::uint32_t* sizes = nullptr;  // every frame's PCM bytes, set as each is sure
    std::uint8_t* staging = nullptr; // PCM not coded yet
    std::size_t pending = 0;         // its bytes
    std::uint64_t taken = 0;         // PCM bytes handed over in all
    bool known_size = false;
    FileResult result = FileResult::ok;
};

FileResult begin_sample_stream(RunContext& run, bool known_size, SampleStream* stream);
FileResult push_samples(SampleStream& stream, const std::uint8_t* bytes, std::size_t count);
FileResult end_sample_stream(SampleStream& stream);
// Frees what the stream holds; one that was not ended waits for its frames
// in flight first (nothing more is handed on).
void release_sample_stream(SampleStream& stream);

} // namespace torva
