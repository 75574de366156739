// The frame loop. Outline:
//   T: the run's thread count, at most the processors it may use
//   buffers for the tasks in flight (1 below 2 threads, else T + 2, never
//   more than there are frames), those of the run's last file when they are
//   large enough; the run's workers grown to T - 1: the
//   calling thread is the T-th, coding queued parts while it waits
//   loop: hand the oldest frame on first when it is coded (one for each
//         frame read) or no task is free; read a frame into the task freed
//         last, in parts for the first and the last frames when threaded,
//         each part submitted as soon as it is read. Handing on waits for
//         the oldest frame's parts (coding others meanwhile), handing each
//         on as it is coded when the job can, hands the frame on and frees
//         its task
//   on a stop: wait for every part in flight before the buffers are used
//   again
#include "pipeline/frame_runner.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <sys/mman.h>
#include <unistd.h>

namespace torva {

// malloc rather than new: large requests are mapped lazily and never
// cleared, so a buffer costs memory only where it is written. A request of
// 0 bytes still gets a buffer, so that null always means failure.
static std::uint8_t* allocate_bytes(std::size_t bytes) {
    return static_cast<std::uint8_t*>(std::malloc(std::max<std::size_t>(bytes, 1)));
}

void release_frame_buffers(FrameBuffers& buffers) {
    for (std::uint32_t i = 0; i < buffers.count; ++i) {
        std::free(buffers.tasks[i].slot.input);
        std::free(buffers.tasks[i].slot.output);
    }
    std::free(buffers.tasks);
    std::free(buffers.task_of);
    std::free(buffers.free_tasks);
    std::free(buffers.main_work);
    buffers = FrameBuffers{};
}

// Has the kernel put in place the pages that lie wholly within bytes
// [from, to) of a fresh buffer, all in one call, before they are written.
// Writing to fresh pages one at a time costs a fault each, about twice as
// much here; where the call is not known, the faults happen as before.
static void take_pages(std::uint8_t* buffer, std::size_t from, std::size_t to) {
#ifdef MADV_POPULATE_WRITE
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const auto start = reinterpret_cast<std::uintptr_t>(buffer);
    const std::uintptr_t first = (start + from + page - 1) / page * page;
    const std::uintptr_t end = (start + to) / page * page;
    if (end > first)
        madvise(reinterpret_cast<void*>(first), end - first, MADV_POPULATE_WRITE);
#else
    (void)buffer;
    (void)from;
    (void)to;
#endif
}

void prefault_input_pages(const FrameTask& task, std::size_t from, std::size_t to) {
    if (task.fresh)
        take_pages(task.slot.input, from, to);
}

// Fresh pages are cleared by the kernel on the core that asks for them, so
// they need no sweep of their own.
void prepare_output_for_overwrite(const FrameTask& task, std::size_t from, std::size_t to) {
    if (task.fresh)
        take_pages(task.slot.output, from, to);
    else if (task.shared)
        std::memset(task.slot.output + from, 0, to - from);
}

// Codes one part with the work area given; the thread that codes a frame's
// last part finishes the frame. The count's release and acquire order every
// part's output before the finish reads it.
static void run_part_task(void* context, std::uint8_t* work) {
    auto* part = static_cast<FramePart*>(context);
    FrameTask& task = *part->task;
    part->slot.work = work;
    part->slot.position = part->output_at;
    task.job->code(*task.job, task, *part);
    if (std::atomic_ref<std::uint32_t>(task.parts_left).fetch_sub(1, std::memory_order_acq_rel) ==
        1)
        task.job->finish(*task.job, task);
}

// Makes sure the run holds at least `count` tasks with buffers and a work
// area of the job's sizes at least; what it holds already is kept when it
// is large enough, and replaced by buffers of the larger sizes otherwise.
static bool hold_buffers(FrameBuffers& buffers, const FrameJob& job, std::uint32_t count) {
    if (buffers.count >= count && buffers.input_capacity >= job.input_capacity &&
        buffers.output_capacity >= job.output_capacity && buffers.work_bytes >= job.work_bytes)
        return true;
    FrameBuffers held = buffers;
    release_frame_buffers(buffers);
    buffers.input_capacity = std::max(held.input_capacity, job.input_capacity);
    buffers.output_capacity = std::max(held.output_capacity, job.output_capacity);
    buffers.work_bytes = std::max(held.work_bytes, job.work_bytes);
    const std::uint32_t tasks = std::max(held.count, count);
    buffers.tasks = static_cast<FrameTask*>(std::calloc(tasks, sizeof(FrameTask)));
    buffers.task_of = static_cast<std::uint32_t*>(std::calloc(tasks, sizeof(std::uint32_t)));
    buffers.free_tasks = static_cast<std::uint32_t*>(std::calloc(tasks, sizeof(std::uint32_t)));
    if (buffers.tasks == nullptr || buffers.task_of == nullptr || buffers.free_tasks == nullptr)
        return false;
    for (std::uint32_t i = 0; i < tasks; ++i) {
        FrameTask& task = buffers.tasks[i];
        task = FrameTask{};
        // The parts and their pool entries stay tied to their task.
        for (FramePart& part : task.parts) {
            part.task = &task;
            part.pool_task.run = run_part_task;
            part.pool_task.context = &part;
        }
        task.slot.input = allocate_bytes(buffers.input_capacity);
        task.slot.output = allocate_bytes(buffers.output_capacity);
        buffers.count = i + 1;
        if (task.slot.input == nullptr || task.slot.output == nullptr)
            return false;
    }
    buffers.main_work = allocate_bytes(buffers.work_bytes);
    return buffers.main_work != nullptr;
}

void share_blocks(FrameTask& task, std::uint8_t mode) {
    task.block_count = cut_block_pairs(task.frame_size, mode, task.pairs);
    const std::uint32_t parts = std::min(task.part_count, task.block_count);
    task.part_count = parts;
    for (std::uint32_t p = 0; p < parts; ++p) {
        FramePart& part = task.parts[p];
        part.first_block = task.block_count * p / parts;
        part.end_block = task.block_count * (p + 1) / parts;
        part.slot = task.slot;
        part.input_at = 0;
        part.output_at = 0;
    }
}

// Points the run's first `count` tasks at the job (each call of run_frames
// has its own) and makes them all free, task 0 on top: the tasks taken are
// then always the first ones, those that have held a frame before where
// they can (FrameBuffers::used).
static void prepare_tasks(FrameBuffers& buffers, const FrameJob& job, std::uint32_t count,
                          bool threaded) {
    for (std::uint32_t i = 0; i < count; ++i) {
        buffers.tasks[i].job = &job;
        buffers.tasks[i].slot.output_capacity = job.output_capacity;
        buffers.tasks[i].shared = threaded;
        buffers.free_tasks[i] = count - 1 - i;
    }
}

static FrameTask& task_of_frame(const FrameLoop& loop, std::uint32_t frame) {
    FrameBuffers& buffers = loop.job->run->frame_buffers;
    return buffers.tasks[buffers.task_of[frame % loop.in_flight]];
}

// Whether every part of the task's frame is coded, without waiting.
static bool frame_coded(const FrameTask& task) {
    for (std::uint32_t p = 0; p < task.part_count; ++p)
        if (!task_done(&task.parts[p].pool_task))
            return false;
    return true;
}

// Returns once every part of the task is coded, and so the frame finished.
static void wait_frame(WorkerPool& pool, FrameTask& task, std::uint8_t* work) {
    for (std::uint32_t p = 0; p < task.part_count; ++p)
        wait_task(pool, &task.parts[p].pool_task, work);
}

// Waits for the task's frame to be finished. When the job hands on parts,
// every part but the last is handed on as soon as it is coded, so the
// calling thread writes while the rest is coded. Returns false once a part
// is refused, after waiting for the frame all the same.
static bool hand_on_parts(WorkerPool& pool, const FrameJob& job, FrameTask& task,
                          std::uint8_t* work) {
    for (std::uint32_t p = 0; p < task.part_count; ++p) {
        wait_task(pool, &task.parts[p].pool_task, work);
        if (job.deliver_part != nullptr && p + 1 < task.part_count &&
            !job.deliver_part(job, task, p)) {
            wait_frame(pool, task, work);
            return false;
        }
    }
    return true;
}

// Reads the task's frame part by part, each part submitted to the pool as
// soon as it is read, or coded at once with main_work when there is no pool
// (null). When a read fails, waits for the parts already submitted and
// returns false.
static bool read_and_submit(WorkerPool* pool, const FrameJob& job, FrameTask& task,
                            std::uint8_t* main_work) {
    if (!job.read(job, task, 0))
        return false;
    task.parts_left = task.part_count;
    for (std::uint32_t p = 0; p < task.part_count; ++p) {
        if (p > 0 && !job.read(job, task, p)) {
            task.part_count = p;
            if (pool != nullptr)
                wait_frame(*pool, task, main_work);
            return false;
        }
        if (pool != nullptr)
            submit_task(*pool, &task.parts[p].pool_task);
        else
            run_part_task(&task.parts[p], main_work);
    }
    return true;
}

FileResult report_stop(RunContext& run, FrameStop stop) {
    switch (stop) {
    case FrameStop::none:
        return FileResult::ok;
    case FrameStop::out_of_memory:
        report_event(run, Report{Event::out_of_memory});
        return FileResult::failed;
    case FrameStop::thread_failed:
        report_event(run, Report{Event::thread_failed});
        return FileResult::failed;
    case FrameStop::read:
    case FrameStop::deliver:
        return FileResult::failed;
    }
    return FileResult::failed;
}

FileResult copy_rest(RunContext& run, Event read_failed, Event write_failed, std::uint64_t* count) {
    constexpr std::size_t chunk_bytes = 65536;
    *count = 0;
    auto* chunk = static_cast<std::uint8_t*>(std::malloc(chunk_bytes));
    if (chunk == nullptr) {
        report_event(run, Report{Event::out_of_memory});
        return FileResult::failed;
    }
    FileResult result = FileResult::ok;
    for (;;) {
        const std::size_t got = read_source(run.input, chunk, chunk_bytes);
        if (!write_or_report(run, chunk, got, write_failed)) {
            result = FileResult::failed;
            break;
        }
        *count += got;
        if (got < chunk_bytes)
            break;
    }
    std::free(chunk);
    if (result == FileResult::ok && run.input.failed) {
        report_event(run, Report{read_failed});
        result = FileResult::failed;
    }
    return result;
}

FrameStop open_frame_loop(FrameLoop& loop, const FrameJob& job) {
    loop = FrameLoop{};
    loop.job = &job;
    RunContext& run = *job.run;
    // Workers beside the calling thread; none when there is one frame or
    // one processor. More threads than the processors the run may use would
    // only take turns, and bring more frames in flight and their memory;
    // what is handed on is the same for every count.
    const std::uint32_t frames =
        job.frames_possible == 0 ? job.frame_count : std::min(job.frames_possible, job.frame_count);
    const auto threads =
        static_cast<std::uint32_t>(std::min(std::max(run.thread_count, 1), usable_processors()));
    const std::uint32_t workers = std::min(threads - 1, frames - 1);
    loop.threaded = workers > 0;
    loop.in_flight = loop.threaded ? std::min<std::uint32_t>(workers + 3, frames) : 1;
    loop.free_count = loop.in_flight;
    loop.parts = loop.threaded ? max_frame_parts : 1;

    FrameBuffers& buffers = run.frame_buffers;
    if (!hold_buffers(buffers, job, loop.in_flight)) {
        release_frame_buffers(buffers);
        loop.stop = FrameStop::out_of_memory;
        return loop.stop;
    }
    prepare_tasks(buffers, job, loop.in_flight, loop.threaded);
    if (loop.threaded) {
        const PoolStatus status = grow_pool(run.pool, static_cast<int>(workers), job.work_bytes,
                                            static_cast<int>(loop.in_flight * loop.parts));
        if (status != PoolStatus::ok) {
            loop.stop = status == PoolStatus::thread_failed ? FrameStop::thread_failed
                                                            : FrameStop::out_of_memory;
            return loop.stop;
        }
        spread_workers(run.pool);
    }
    // The last frames, one for each thread that can run at the same time.
    loop.finishing =
        std::min<std::uint32_t>(workers + 1, static_cast<std::uint32_t>(run.pool.processors));
    return FrameStop::none;
}

// Waits for the oldest frame in flight and hands it on; its task is free
// again, on top of the others.
static bool hand_on_oldest(FrameLoop& loop) {
    const FrameJob& job = *loop.job;
    RunContext& run = *job.run;
    FrameBuffers& buffers = run.frame_buffers;
    const std::uint32_t index = buffers.task_of[loop.next_deliver % loop.in_flight];
    FrameTask& task = buffers.tasks[index];
    const bool handed = !loop.threaded || hand_on_parts(run.pool, job, task, buffers.main_work);
    ++loop.next_deliver;
    buffers.free_tasks[loop.free_count++] = index;
    if (!handed || !job.deliver(job, task)) {
        loop.stop = FrameStop::deliver;
        return false;
    }
    return true;
}

// Whether the oldest frame in flight is handed on before the next frame is
// read: always when no task is free; else when it is coded already, at most
// one for each frame read. Where the calling thread sets the pace, the
// frames in flight then stay as few as the threads need to have the oldest
// coded when it is due (more would only wait, in buffers that cost their
// pages and push each other out of the caches); where the threads set it,
// the oldest is not coded yet and the calling thread reads on until every
// task is in flight. One frame handed on per frame read keeps the workers
// fed: handing on every coded frame first had them run dry while the
// calling thread wrote.
static bool oldest_goes_first(const FrameLoop& loop) {
    if (loop.next_deliver == loop.next_read)
        return false;
    return loop.free_count == 0 || !loop.threaded ||
           frame_coded(task_of_frame(loop, loop.next_deliver));
}

bool advance_frame_loop(FrameLoop& loop) {
    const FrameJob& job = *loop.job;
    RunContext& run = *job.run;
    if (loop.stop != FrameStop::none || loop.next_read >= job.frame_count)
        return false;
    if (oldest_goes_first(loop) && !hand_on_oldest(loop))
        return false;
    FrameBuffers& buffers = run.frame_buffers;
    const std::uint32_t index = buffers.free_tasks[--loop.free_count];
    buffers.task_of[loop.next_read % loop.in_flight] = index;
    FrameTask& task = buffers.tasks[index];
    task.frame = loop.next_read;
    task.frame_size = job.frame_sizes[loop.next_read];
    task.slot.position = 0;
    task.input_bytes = 0;
    task.handed_on = 0;
    task.intact = true;
    task.fresh = index >= buffers.used;
    buffers.used = std::max(buffers.used, index + 1);
    // Parts for the first frame, so that coding starts after a part is
    // read, and for the last frames, so that the threads finish together;
    // whole frames between, which cross between cores less.
    const bool split = loop.next_read == 0 || loop.next_read + loop.finishing >= job.frame_count;
    task.part_count = split ? loop.parts : 1;
    if (!read_and_submit(loop.threaded ? &run.pool : nullptr, job, task, buffers.main_work)) {
        loop.stop = FrameStop::read;
        return false;
    }
    ++loop.next_read;
    return true;
}

FrameStop close_frame_loop(FrameLoop& loop) {
    if (loop.job == nullptr)
        return FrameStop::none;
    const FrameJob& job = *loop.job;
    RunContext& run = *job.run;
    // A frame that could not be read still lets every frame before it be
    // handed on.
    while ((loop.stop == FrameStop::none || loop.stop == FrameStop::read) &&
           loop.next_deliver < loop.next_read && hand_on_oldest(loop)) {
    }
    // A stop leaves frames in flight: their workers still use the buffers.
    if (loop.threaded) {
        for (std::uint32_t k = loop.next_deliver; k < loop.next_read; ++k)
            wait_frame(run.pool, task_of_frame(loop, k), run.frame_buffers.main_work);
    }
    loop.next_deliver = loop.next_read;
    return loop.stop;
}

FrameStop run_frames(const FrameJob& job) {
    FrameLoop loop;
    if (open_frame_loop(loop, job) != FrameStop::none)
        return loop.stop;
    while (advance_frame_loop(loop)) {
    }
    return close_frame_loop(loop);
}

} // namespace torva
