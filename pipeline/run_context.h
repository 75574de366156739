// pipeline/run_context.h: what one run of the drivers holds.
//
// A program holds one RunContext for its whole run (every file of a folder
// run goes through it), the wavexport library one per call, libtorva one
// per handle. Nothing of a run lives in process-wide records, so runs can
// share a process and its threads.
//
// The header operations fill stream_info and leave input at the first frame
// record (decoding) or sample byte (encoding); the drivers read input, write
// output and tell what went wrong through reporter. Workers read stream_info,
// which nobody writes while they run.
#pragma once

#include <cstddef>
#include <cstdint>

#include "codec/decode_kernels.h"
#include "container/byte_stream.h"
#include "format/stream_info.h"
#include "pipeline/file_result.h"
#include "pipeline/worker_pool.h"
#include "torva_constants.h"

namespace torva {

constexpr int max_thread_count = TORVA_MAX_THREADS;

// What the drivers tell about a file, in file order (damaged frames in frame
// order), always from the calling thread.
enum class Event {
    frame_damaged, // frame: its samples fail their check value; byte: frame x size, mod 2^32
    record_length_damaged, // frame: the record length cannot be right; the file ends there
    record_cut_short,      // frame: the file ends inside that frame's record
    trailer_cut_short,     // count: bytes the RIFF size announces that the file does not hold
    partial_pair,          // count: 1 to 3 bytes of a data size that is not a multiple of 4
    out_of_memory,         // buffers or work areas could not be had
    thread_failed,         // a worker thread could not be started
    wav_read_failed,       // reading the WAV input failed
    wav_cut_short,         // the WAV input ended before the sizes its header announces
    torva_write_failed,    // writing the .torva output failed
    torva_read_failed,     // reading the .torva input failed
    wav_write_failed,      // writing the WAV output failed
    cancelled,             // the run's progress callback asked to stop
    message,               // text: any other line about the file (a refusal, say)
};

struct Report {
    Event event;
    std::uint32_t frame = 0;
    std::uint32_t byte = 0;
    std::uint64_t count = 0;
    const char* text = nullptr;
};

struct Reporter {
    void (*report)(void* context, const Report& report) = nullptr;
    void* context = nullptr;
};

// Told by the drivers, on the calling thread, after each frame they hand
// on: the bytes of audio data coded so far. Returning false stops the run
// (Event::cancelled).
struct Progress {
    bool (*report)(void* context, std::uint64_t done_bytes) = nullptr;
    void* context = nullptr;
};

// The buffers of the frames in flight (pipeline/frame_runner.h), kept from
// one file of a run to the next: a folder run touches fresh memory for them
// once instead of once per file, where taking and clearing fresh pages costs
// about as much as reading the bytes that fill them.
struct FrameBuffers {
    struct FrameTask* tasks = nullptr; // count of them, each with its input and output
    std::uint32_t count = 0;
    std::uint32_t input_capacity = 0;  // bytes of every task's input buffer
    std::uint32_t output_capacity = 0; // bytes of every task's output buffer
    std::uint8_t* main_work = nullptr; // the calling thread's work area
    std::size_t work_bytes = 0;        // its size
    std::uint32_t used = 0;            // tasks 0 to used - 1 have held a frame
    // The frame loop's bookkeeping, count entries each: the task of each
    // frame in flight, and the free tasks, the one freed last on top.
    std::uint32_t* task_of = nullptr;
    std::uint32_t* free_tasks = nullptr;
};

// Frees the buffers; no task may be in flight.
void release_frame_buffers(FrameBuffers& buffers);

struct RunContext {
    StreamInfo stream_info;
    ByteSource input;
    ByteSink output;
    // 1 to 1,024; below 2 codes on the calling thread.
    int thread_count = 1;
    Reporter reporter;
    Progress progress;
    WorkerPool pool;
    // How the decoder runs its predictor: the kernels of the build's own
    // flags unless the caller chose faster ones for this processor.
    DecodeKernels decode_kernels = portable_decode_kernels();
    // The encoder's passes (codec/encode_kernels.h): encode_file takes the
    // portable ones when none were chosen. The decoding side never reads it.
    const struct EncodeKernels* encode_kernels = nullptr;
    // The encoder's searching level (codec/search/best_search.h): 0 makes the
    // choices of stream_info.mode; 1 and 2 search them and write Normal-mode
    // files (stream_info.mode must then be Normal).
    int encode_level = 0;
    FrameBuffers frame_buffers; // the frame loop's, until end_run
};

inline void report_event(const RunContext& run, const Report& report) {
    if (run.reporter.report != nullptr)
        run.reporter.report(run.reporter.context, report);
}

// Writes count bytes to run.output; when the sink refuses them, reports
// write_failed and returns false.
inline bool write_or_report(const RunContext& run, const std::uint8_t* bytes, std::size_t count,
                            Event write_failed) {
    if (write_sink(run.output, bytes, count))
        return true;
    report_event(run, Report{write_failed});
    return false;
}

// Ends a run: frees the frame buffers and joins the workers, then frees
// what they held. The run's files are the caller's to close.
void end_run(RunContext& run);

// Writes the console line of a report into line (room for 128 bytes).
void format_report_line(const Report& report, char* line);

// A reporter that prints each report's line on standard output (the
// programs and the wavexport library).
Reporter console_reporter();

} // namespace torva
