// Worker threads with one shared queue. Tasks are whole frames (a few
// milliseconds of work each), so one lock and two condition variables cost
// nothing measurable.
//
// The calling thread codes as well while it waits: with T - 1 workers a run
// keeps exactly T threads busy, and a frame the calling thread reads and then
// codes stays in its core's caches (on a machine with as many cores as
// threads, a third thread doing the reading and writing had the frames cross
// cores and the threads take turns, which cost 5 to 10% more CPU time).
#include "pipeline/worker_pool.h"

#include <cassert>
#include <cstdlib>
#include <cstring>

namespace {

struct WorkerStart {
    WorkerPool* pool;
    int index;
};

} // namespace

// The oldest queued task, taken off the queue; the pool's lock is held.
static PoolTask* take_oldest(WorkerPool& pool) {
    PoolTask* task = pool.queue[pool.queue_first];
    pool.queue_first = (pool.queue_first + 1) % pool.queue_size;
    --pool.queued;
    return task;
}

static void* run_worker(void* argument) {
    auto* start = static_cast<WorkerStart*>(argument);
    WorkerPool& pool = *start->pool;
    const int index = start->index;
    std::free(start);
    pthread_mutex_lock(&pool.lock);
    for (;;) {
        while (pool.queued == 0 && !pool.stopping)
            pthread_cond_wait(&pool.task_ready, &pool.lock);
        if (pool.queued == 0)
            break; // stopping, and nothing left to do
        PoolTask* task = take_oldest(pool);
        std::uint8_t* work = pool.work[index];
        pthread_mutex_unlock(&pool.lock);
        task->run(task->context, work);
        pthread_mutex_lock(&pool.lock);
        task->done = true;
        pthread_cond_broadcast(&pool.task_done);
    }
    pthread_mutex_unlock(&pool.lock);
    return nullptr;
}

// Grows the arrays to hold `capacity` workers.
static bool reserve_workers(WorkerPool& pool, int capacity) {
    if (capacity <= pool.capacity)
        return true;
    auto* threads = static_cast<pthread_t*>(std::calloc(capacity, sizeof(pthread_t)));
    auto* work = static_cast<std::uint8_t**>(std::calloc(capacity, sizeof(std::uint8_t*)));
    if (threads == nullptr || work == nullptr) {
        std::free(threads);
        std::free(work);
        return false;
    }
    if (pool.workers > 0) {
        std::memcpy(threads, pool.threads, pool.workers * sizeof(pthread_t));
        std::memcpy(work, pool.work, pool.workers * sizeof(std::uint8_t*));
    }
    std::free(pool.threads);
    std::free(pool.work);
    pool.threads = threads;
    pool.work = work;
    pool.capacity = capacity;
    return true;
}

// Grows the queue to hold `tasks` entries. Nothing is queued while the pool
// grows, so the ring starts afresh.
static bool reserve_queue(WorkerPool& pool, int tasks) {
    if (tasks <= pool.queue_size)
        return true;
    auto* queue = static_cast<PoolTask**>(std::calloc(tasks, sizeof(PoolTask*)));
    if (queue == nullptr)
        return false;
    std::free(pool.queue);
    pool.queue = queue;
    pool.queue_size = tasks;
    pool.queue_first = 0;
    return true;
}

PoolStatus grow_pool(WorkerPool& pool, int workers, std::size_t work_bytes, int tasks) {
    if (!reserve_workers(pool, workers) || !reserve_queue(pool, tasks))
        return PoolStatus::out_of_memory;
    // Work areas are only touched by their worker while a task runs, and no
    // task runs now: larger ones can replace the old ones.
    if (work_bytes > pool.work_bytes) {
        for (int i = 0; i < pool.workers; ++i) {
            auto* area = static_cast<std::uint8_t*>(std::malloc(work_bytes));
            if (area == nullptr)
                return PoolStatus::out_of_memory;
            std::free(pool.work[i]);
            pool.work[i] = area;
        }
        pool.work_bytes = work_bytes;
    }
    while (pool.workers < workers) {
        const int index = pool.workers;
        pool.work[index] = static_cast<std::uint8_t*>(std::malloc(pool.work_bytes));
        auto* start = static_cast<WorkerStart*>(std::malloc(sizeof(WorkerStart)));
        if (pool.work[index] == nullptr || start == nullptr) {
            std::free(pool.work[index]);
            std::free(start);
            pool.work[index] = nullptr;
            return PoolStatus::out_of_memory;
        }
        *start = WorkerStart{&pool, index};
        if (pthread_create(&pool.threads[index], nullptr, run_worker, start) != 0) {
            std::free(pool.work[index]);
            std::free(start);
            pool.work[index] = nullptr;
            return PoolStatus::thread_failed;
        }
        ++pool.workers;
    }
    return PoolStatus::ok;
}

void submit_task(WorkerPool& pool, PoolTask* task) {
    task->done = false;
    pthread_mutex_lock(&pool.lock);
    assert(pool.queued < pool.queue_size);
    const int slot = (pool.queue_first + pool.queued) % pool.queue_size;
    pool.queue[slot] = task;
    ++pool.queued;
    pthread_cond_signal(&pool.task_ready);
    pthread_mutex_unlock(&pool.lock);
}

void wait_task(WorkerPool& pool, PoolTask* task, std::uint8_t* work) {
    pthread_mutex_lock(&pool.lock);
    while (!task->done) {
        if (pool.queued == 0) {
            pthread_cond_wait(&pool.task_done, &pool.lock);
            continue;
        }
        PoolTask* mine = take_oldest(pool);
        pthread_mutex_unlock(&pool.lock);
        mine->run(mine->context, work);
        pthread_mutex_lock(&pool.lock);
        mine->done = true;
    }
    pthread_mutex_unlock(&pool.lock);
}

void stop_pool(WorkerPool& pool) {
    pthread_mutex_lock(&pool.lock);
    pool.stopping = true;
    pthread_cond_broadcast(&pool.task_ready);
    pthread_mutex_unlock(&pool.lock);
    for (int i = 0; i < pool.workers; ++i)
        pthread_join(pool.threads[i], nullptr);
    for (int i = 0; i < pool.workers; ++i)
        std::free(pool.work[i]);
    std::free(pool.threads);
    std::free(pool.work);
    std::free(pool.queue);
    pool.threads = nullptr;
    pool.work = nullptr;
    pool.queue = nullptr;
    pool.queue_size = 0;
    pool.workers = 0;
    pool.capacity = 0;
    pool.work_bytes = 0;
    pool.queue_first = 0;
    pool.queued = 0;
    pool.stopping = false;
}
