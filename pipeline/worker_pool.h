// pipeline/worker_pool.h: worker threads kept for a whole run.
//
// A run (a program run over all its files, a library call or handle) starts
// its workers once, as the first file that needs them asks for them, and
// joins them when it ends. Each worker owns a work area for the block coders.
// The calling thread submits tasks; a worker takes the oldest, runs it with
// its work area and marks it done. The calling thread waits for a task's
// completion before it looks at the task's results: that wait is the only
// synchronisation between a task's writer and its reader. While it waits,
// the calling thread runs queued tasks itself (with a work area of its own),
// so it never sleeps while there is work and a run of T threads needs only
// T - 1 workers. A thread with nothing to do sleeps at once, and the worker
// woken for a task is the one that went to sleep last.
#pragma once

#include <cstddef>
#include <cstdint>
#include <pthread.h>
#include <sched.h>

namespace torva {

struct PoolTask {
    // Runs on a worker with the task's context and the worker's work area.
    void (*run)(void* context, std::uint8_t* work) = nullptr;
    void* context = nullptr;
    // Set by whoever ran the task, under the pool's lock; task_done looks at
    // it without the lock, so it is only ever accessed atomically
    // (std::atomic_ref).
    bool done = false;
};

// One worker thread and what it owns.
struct PoolWorker {
    struct WorkerPool* pool = nullptr;
    pthread_t thread{};
    std::uint8_t* work = nullptr; // its work area
    // It still runs only on processors other than the calling thread's; it
    // may run anywhere again once it takes a task.
    bool kept_off_caller = false;
    // It sleeps on `wake` while it stands on the pool's idle stack; woken
    // tells it that a task was queued for it (both under the pool's lock).
    pthread_cond_t wake = PTHREAD_COND_INITIALIZER;
    bool woken = false;
};

struct WorkerPool {
    // Held for a few instructions at a time: a waiter spins on it briefly
    // rather than sleep.
    pthread_mutex_t lock = PTHREAD_ADAPTIVE_MUTEX_INITIALIZER_NP;
    pthread_cond_t task_done = PTHREAD_COND_INITIALIZER;
    PoolWorker** workers = nullptr; // `running` of them run, room for `capacity`
    int running = 0;
    int capacity = 0;
    // The workers asleep with nothing to do, the last to fall asleep on top
    // (room for `capacity`).
    PoolWorker** idle = nullptr;
    int idle_count = 0;
    std::size_t work_bytes = 0; // size of every work area
    PoolTask** queue = nullptr; // submitted, not yet taken: a ring of queue_size entries
    int queue_size = 0;
    int queue_first = 0;
    int queued = 0;        // under the lock
    bool stopping = false; // under the lock
    // The processors the pool's creator may run on, and their number.
    cpu_set_t allowed{};
    int processors = 1;
    // Set while every thread of the run can have a processor of its own:
    // workers are then started on processors other than the caller's.
    bool processor_per_thread = false;
};

// The processors the calling thread may run on (its affinity mask), at
// least 1: more threads than these only take turns.
int usable_processors();

enum class PoolStatus { ok, out_of_memory, thread_failed };

// Makes sure that at least `workers` threads run, each with a work area of at
// least work_bytes, and that up to `tasks` submitted tasks can be queued.
// The caller counts as one more thread (see pool.processor_per_thread).
// Only the calling thread calls this, while no task is in flight. On failure
// the workers that already ran keep running.
PoolStatus grow_pool(WorkerPool& pool, int workers, std::size_t work_bytes, int tasks);

// Sends every worker to processors other than the calling thread's for the
// next task it takes (see the .cpp for why). Call while no task is in flight,
// before the first task of a batch is submitted; does nothing where the
// calling thread may run on one processor only.
void spread_workers(WorkerPool& pool);

// Hands task to the next free worker (task->done is cleared). No more tasks
// may be in flight than the last grow_pool allowed.
void submit_task(WorkerPool& pool, PoolTask* task);

// Returns once task is done. Until then the calling thread takes queued
// tasks, oldest first, and runs them with `work` (an area of the pool's
// work_bytes); it sleeps only when none is queued.
void wait_task(WorkerPool& pool, PoolTask* task, std::uint8_t* work);

// Whether a submitted task is done, without waiting; true means its results
// may be read, as after wait_task.
bool task_done(const PoolTask* task);

// Tells the workers to leave once nothing is queued, without waiting for
// them: the caller can go on with other work while they do. Only stop_pool
// may follow.
void ask_pool_to_stop(WorkerPool& pool);

// Stops and joins every worker and frees the pool's memory; the pool can be
// grown again afterwards.
void stop_pool(WorkerPool& pool);

} // namespace torva
