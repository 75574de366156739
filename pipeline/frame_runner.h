// pipeline/frame_runner.h: the frame loop that both drivers share.
//
// The calling thread reads frame after frame into a task's buffers, has the
// task coded (with T of 2 or more threads, by the run's T - 1 workers and by
// the calling thread itself whenever it would otherwise wait; else on the
// calling thread alone), and hands the coded frames on strictly in frame
// order. Up to T + 2 frames are in flight, so reading and handing on overlap
// with coding and the workers never wait for the calling thread while there
// is work. Whatever T, each frame is coded from its own
// bytes only, so what is handed on is the same for every T.
#pragma once

#include <cstddef>
#include <cstdint>

#include "codec/slot.h"
#include "pipeline/run_context.h"

// One frame in flight.
struct FrameTask {
    PoolTask pool_task;
    std::uint32_t frame = 0;      // index in the file
    std::uint32_t frame_size = 0; // PCM bytes of the frame
    // input and output buffers (sizes from FrameJob), the output position;
    // work is the coding thread's work area while the task is coded.
    Slot slot;
    std::uint32_t input_bytes = 0; // bytes placed in slot.input by read
    bool intact = true;            // the coding's verdict (decoder: the check held)
    const struct FrameJob* job = nullptr;
};

// What a driver plugs into the loop.
struct FrameJob {
    RunContext* run = nullptr;
    const std::uint32_t* frame_sizes = nullptr; // PCM bytes of every frame
    std::uint32_t frame_count = 0;
    std::uint32_t input_capacity = 0;  // bytes of every task's input buffer
    std::uint32_t output_capacity = 0; // bytes of every task's output buffer
    std::size_t work_bytes = 0;        // work area the coding needs
    // Calling thread, frame order: fills task.slot.input for task.frame and
    // sets task.input_bytes. false stops the loop before that frame.
    bool (*read)(const FrameJob& job, FrameTask& task) = nullptr;
    // Any thread: codes the task with the work area given (task.slot.work).
    void (*code)(const FrameJob& job, FrameTask& task) = nullptr;
    // Calling thread, frame order: hands the coded frame on. false stops the
    // loop after that frame.
    bool (*deliver)(const FrameJob& job, FrameTask& task) = nullptr;
    void* context = nullptr; // the driver's own
};

enum class FrameStop {
    none,          // every frame was read, coded and handed on
    read,          // read refused a frame: every frame before it was handed on
    deliver,       // deliver refused a frame: nothing after it was handed on
    out_of_memory, // buffers or work areas could not be had: nothing was read
    thread_failed, // a worker could not be started: nothing was read
};

FrameStop run_frames(const FrameJob& job);

// Reports the stops that run_frames itself caused (out_of_memory,
// thread_failed) and gives the file's result for a stop: ok for none,
// failed for the others (read and deliver have reported their own).
FileResult report_stop(RunContext& run, FrameStop stop);

// Hands everything left in run.input to run.output (the trailer); *count
// receives the number of bytes. A failed read reports read_failed, a failed
// write write_failed; both fail the file.
FileResult copy_rest(RunContext& run, Event read_failed, Event write_failed, std::uint64_t* count);
