// pipeline/worker_pool.h: worker threads kept for a whole run.
//
// A run (a program run over all its files, a library call or handle) starts
// its workers once, as the first file that needs them asks for them, and
// joins them when it ends. Each worker owns a work area for the block coders.
// The calling thread submits tasks; a worker takes the oldest, runs it with
// its work area and marks it done. The calling thread waits for a task's
// completion before it looks at the task's results: that wait is the only
// synchronisation between a task's writer and its reader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <pthread.h>

struct PoolTask {
    // Runs on a worker with the task's context and the worker's work area.
    void (*run)(void* context, std::uint8_t* work) = nullptr;
    void* context = nullptr;
    bool done = false; // written by the worker under the pool's lock
};

struct WorkerPool {
    pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t task_ready = PTHREAD_COND_INITIALIZER;
    pthread_cond_t task_done = PTHREAD_COND_INITIALIZER;
    pthread_t* threads = nullptr;
    std::uint8_t** work = nullptr; // one area per worker
    int workers = 0;               // threads running
    int capacity = 0;              // room in threads, work and queue
    std::size_t work_bytes = 0;    // size of every work area
    PoolTask** queue = nullptr;    // submitted, not yet taken: a ring of 2 * capacity entries
    int queue_first = 0;
    int queued = 0;
    bool stopping = false;
};

enum class PoolStatus { ok, out_of_memory, thread_failed };

// Makes sure that at least `workers` threads run, each with a work area of at
// least work_bytes. Only the calling thread calls this, while no task is in
// flight. On failure the workers that already ran keep running.
PoolStatus grow_pool(WorkerPool& pool, int workers, std::size_t work_bytes);

// Hands task to the next free worker (task->done is cleared). At most as many
// tasks as there are workers plus a few may be queued: the queue holds
// `capacity` entries, which grow_pool sets to twice the worker count.
void submit_task(WorkerPool& pool, PoolTask* task);

// Waits until task is done.
void wait_task(WorkerPool& pool, PoolTask* task);

// Stops and joins every worker and frees the pool's memory; the pool can be
// grown again afterwards.
void stop_pool(WorkerPool& pool);
