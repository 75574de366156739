// pipeline/frame_runner.h: the frame loop that both drivers share.
//
// The calling thread reads frame after frame into a task's buffers, has the
// task coded (with T of 2 or more threads, by the run's T - 1 workers and by
// the calling thread itself whenever it would otherwise wait; else on the
// calling thread alone), and hands the coded frames on strictly in frame
// order. T is the run's thread count, at most the processors the run may
// use (more would only take turns). Up to T + 2 frames are in flight, so
// reading and handing on overlap with coding and the workers never wait for
// the calling thread while there is work; but a frame that is coded is
// handed on before the next is read, so where the calling thread's reading
// and writing set the pace only as many frames are in flight as the threads
// need, in the buffers used last. With threads, the first frame and the
// last few (one for each thread that can run at the same time) are coded in
// parts (shares of their blocks) on several threads at once. Whatever T,
// each block is coded from its own bytes only, so what is handed on is the
// same for every T.
#pragma once

#include <cstddef>
#include <cstdint>

#include "codec/slot.h"
#include "format/cut_rule.h"
#include "pipeline/run_context.h"

namespace torva {

// Parts a frame is cut into when threads share the work. Coding starts once
// the first part of the first frame is read, and the last frames of a file
// end on all threads at about the same time instead of one thread finishing
// a whole frame alone. The frames between stay whole: a frame's parts,
// coded on different cores, cross between them once more when the frame is
// finished, which costs more than it saves there.
constexpr std::uint32_t max_frame_parts = 4;

// A share of a frame's blocks, coded as one task.
struct FramePart {
    PoolTask pool_task;
    struct FrameTask* task = nullptr;
    std::uint32_t first_block = 0; // the part codes blocks [first_block, end_block)
    std::uint32_t end_block = 0;
    // Encoder: the PCM byte of first_block. Decoder: where its stream starts
    // in the record.
    std::uint32_t input_at = 0;
    // Where the part's output starts in the frame's output buffer.
    std::uint32_t output_at = 0;
    // The frame's buffers; while the part is coded, position runs from
    // output_at to the end of its output and work is the coding thread's
    // work area.
    Slot slot;
    bool intact = true; // the coding's verdict on the part's blocks
};

// One frame in flight.
struct FrameTask {
    std::uint32_t frame = 0;      // index in the file
    std::uint32_t frame_size = 0; // PCM bytes of the frame
    // input and output buffers (sizes from FrameJob), the output position
    // once the frame is coded.
    Slot slot;
    std::uint32_t input_bytes = 0; // bytes placed in slot.input by read
    // Where read placed the frame's input: slot.input, or the bytes in place
    // in a mapped input file (view_source), which then outlive the frame.
    const std::uint8_t* input = nullptr;
    // The task's buffers hold their first frame: read and code may have
    // their pages put in place before they write into them
    // (prefault_input_pages, prepare_output_for_overwrite).
    bool fresh = false;
    // The run has workers: the task's buffers pass between cores, and any
    // thread may code its parts (prepare_output_for_overwrite).
    bool shared = false;
    bool intact = true; // the coding's verdict (decoder: the check held)
    // Output bytes deliver_part has handed on before the frame was finished.
    std::uint32_t handed_on = 0;
    const struct FrameJob* job = nullptr;
    // Pairs of each block of the frame, and the parts they are shared out
    // to (share_blocks).
    std::uint32_t pairs[max_blocks_per_frame];
    std::uint32_t block_count = 0;
    FramePart parts[max_frame_parts];
    std::uint32_t part_count = 1;
    std::uint32_t parts_left = 0; // parts not yet coded; only accessed atomically
};

// What a driver plugs into the loop.
struct FrameJob {
    RunContext* run = nullptr;
    const std::uint32_t* frame_sizes = nullptr; // PCM bytes of every frame
    std::uint32_t frame_count = 0;
    // Frames the input can hold at most (0: all of them). Threads and frames
    // in flight are never more than these, so that a header announcing more
    // than a file holds costs no memory or threads for what is not there.
    std::uint32_t frames_possible = 0;
    std::uint32_t input_capacity = 0;  // bytes of every task's input buffer
    std::uint32_t output_capacity = 0; // bytes of every task's output buffer
    std::size_t work_bytes = 0;        // work area the coding needs
    // Calling thread, frame order, then part order: makes the input of part
    // `part` of task.frame ready in task.slot.input, counting the bytes
    // placed in task.input_bytes. The call for part 0 also shares the
    // frame's blocks out to at most task.part_count parts (share_blocks),
    // each with its input_at and output_at; it may read the whole frame, and
    // later calls then have nothing to do. Each part is coded as soon as its
    // call returns. false stops the loop before that frame, once the parts
    // already handed out are coded.
    bool (*read)(const FrameJob& job, FrameTask& task, std::uint32_t part) = nullptr;
    // Any thread, parts of a frame at the same time: codes one part with the
    // work area given (part.slot.work), into its own share of the output.
    void (*code)(const FrameJob& job, FrameTask& task, FramePart& part) = nullptr;
    // The thread that coded a frame's last part, once all its parts are
    // coded: completes the frame (task.slot.position, task.intact).
    void (*finish)(const FrameJob& job, FrameTask& task) = nullptr;
    // Calling thread, frame order: hands the coded frame on. false stops the
    // loop after that frame.
    bool (*deliver)(const FrameJob& job, FrameTask& task) = nullptr;
    // Optional, for a job whose parts' output is already in its final order
    // and needs nothing from the finish: calling thread, frame order, then
    // part order, for every part of a frame coded in parts but the last.
    // Hands the part on as soon as it is coded, before the frame is
    // finished (the finish may be reading the output on another thread at
    // the same time), counting the bytes in task.handed_on; deliver then
    // hands on the rest. false stops the loop after that frame, with nothing
    // more handed on. The calling thread then writes while the last part is
    // coded, instead of writing the whole frame after it.
    bool (*deliver_part)(const FrameJob& job, FrameTask& task, std::uint32_t part) = nullptr;
    void* context = nullptr; // the driver's own
};

// For read: has the kernel put in place the pages of bytes [from, to) of
// the task's input buffer in one call when the buffer is fresh
// (task.fresh), before they are read into. Reading into fresh pages
// otherwise takes a fault per page, which costs about twice as much. The
// range should be what the read fills: pages taken and never written still
// cost their clearing.
void prefault_input_pages(const FrameTask& task, std::size_t from, std::size_t to);

// For code, before it overwrites bytes [from, to) of the task's output
// buffer whole: puts what it will write in this core's hands at once.
//   - A fresh buffer has its pages put in place in one call, as
//     prefault_input_pages does.
//   - A used one, when task.shared, is cleared in one sweep. The calling
//     thread read it last when it handed the previous frame on, and on
//     another core each line that the coding's scattered stores then touch
//     waits for the other core to give its copy up; the sweep does that for
//     all of them in one stream, for a small part of the cost (it matters
//     most where cores sit in different cache domains: bench/NOTES.md).
void prepare_output_for_overwrite(const FrameTask& task, std::size_t from, std::size_t to);

// Cuts task's frame into blocks of the mode (task.pairs, task.block_count)
// and shares them out evenly, in order, to min(task.part_count, blocks)
// parts, which it sets up with the task's buffers (input_at and output_at
// are left to the driver). A frame always has one block at least.
void share_blocks(FrameTask& task, std::uint8_t mode);

enum class FrameStop {
    none,          // every frame was read, coded and handed on
    read,          // read refused a frame: every frame before it was handed on
    deliver,       // deliver or deliver_part refused: nothing after it was handed on
    out_of_memory, // buffers or work areas could not be had: nothing was read
    thread_failed, // a worker could not be started: nothing was read
};

// Runs the whole job: every frame read, coded and handed on in order.
FrameStop run_frames(const FrameJob& job);

// The same loop a frame at a time, for a driver that is handed its input
// as it comes: open_frame_loop sets up the buffers and threads; each
// advance_frame_loop reads the next frame (job.read, on the calling
// thread) and has it coded, first handing on the oldest frame when every
// task is in flight; close_frame_loop hands on the rest. job.frame_count
// bounds the frames, and job.frame_sizes[i] must be set before frame i is
// read. run_frames is exactly open, advance until false, close.
struct FrameLoop {
    const FrameJob* job = nullptr;
    bool threaded = false;
    std::uint32_t in_flight = 0;  // frames in flight at most (the tasks held)
    std::uint32_t free_count = 0; // tasks free (buffers.free_tasks)
    std::uint32_t parts = 1;      // parts of a frame coded in parts
    std::uint32_t finishing = 0;  // the last frames of the job that are coded in parts
    std::uint32_t next_read = 0;
    std::uint32_t next_deliver = 0;
    FrameStop stop = FrameStop::none;
};

// Returns FrameStop::none, or why the loop could not start (nothing read).
FrameStop open_frame_loop(FrameLoop& loop, const FrameJob& job);
// Returns false once the job's frames are all read or the loop stopped
// (loop.stop says why).
bool advance_frame_loop(FrameLoop& loop);
// Hands on every frame still in flight; after a stop, waits for them.
// Returns the loop's stop.
FrameStop close_frame_loop(FrameLoop& loop);

// Reports the stops that run_frames itself caused (out_of_memory,
// thread_failed) and gives the file's result for a stop: ok for none,
// failed for the others (read and deliver have reported their own).
FileResult report_stop(RunContext& run, FrameStop stop);

// Hands everything left in run.input to run.output (the trailer); *count
// receives the number of bytes. A failed read reports read_failed, a failed
// write write_failed; both fail the file.
FileResult copy_rest(RunContext& run, Event read_failed, Event write_failed, std::uint64_t* count);

} // namespace torva
