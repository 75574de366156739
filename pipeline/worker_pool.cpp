// Worker threads with one shared queue. Tasks are whole frames (a few
// milliseconds of work each), so one lock and two condition variables cost
// nothing measurable.
#include "pipeline/worker_pool.h"

#include <cstdlib>
#include <cstring>

namespace {

struct WorkerStart {
    WorkerPool* pool;
    int index;
};

} // namespace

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
        PoolTask* task = pool.queue[pool.queue_first];
        pool.queue_first = (pool.queue_first + 1) % (2 * pool.capacity);
        --pool.queued;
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

// Grows the arrays to hold `capacity` workers and a queue of twice that.
static bool reserve_pool(WorkerPool& pool, int capacity) {
    if (capacity <= pool.capacity)
        return true;
    auto* threads = static_cast<pthread_t*>(std::calloc(capacity, sizeof(pthread_t)));
    auto* work = static_cast<std::uint8_t**>(std::calloc(capacity, sizeof(std::uint8_t*)));
    auto* queue = static_cast<PoolTask**>(std::calloc(2 * capacity, sizeof(PoolTask*)));
    if (threads == nullptr || work == nullptr || queue == nullptr) {
        std::free(threads);
        std::free(work);
        std::free(queue);
        return false;
    }
    // Nothing is queued while the pool grows.
    if (pool.workers > 0) {
        std::memcpy(threads, pool.threads, pool.workers * sizeof(pthread_t));
        std::memcpy(work, pool.work, pool.workers * sizeof(std::uint8_t*));
    }
    std::free(pool.threads);
    std::free(pool.work);
    std::free(pool.queue);
    pool.threads = threads;
    pool.work = work;
    pool.queue = queue;
    pool.capacity = capacity;
    pool.queue_first = 0;
    return true;
}

PoolStatus grow_pool(WorkerPool& pool, int workers, std::size_t work_bytes) {
    if (!reserve_pool(pool, workers))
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
    const int slot = (pool.queue_first + pool.queued) % (2 * pool.capacity);
    pool.queue[slot] = task;
    ++pool.queued;
    pthread_cond_signal(&pool.task_ready);
    pthread_mutex_unlock(&pool.lock);
}

void wait_task(WorkerPool& pool, PoolTask* task) {
    pthread_mutex_lock(&pool.lock);
    while (!task->done)
        pthread_cond_wait(&pool.task_done, &pool.lock);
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
    pool.workers = 0;
    pool.capacity = 0;
    pool.work_bytes = 0;
    pool.queue_first = 0;
    pool.queued = 0;
    pool.stopping = false;
}
