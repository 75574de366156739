// Worker threads with one shared queue. Tasks are whole frames (a few
// milliseconds of work each), so one lock and two condition variables cost
// nothing measurable.
//
// The calling thread codes as well while it waits: with T - 1 workers a run
// keeps exactly T threads busy, and a frame the calling thread reads and then
// codes stays in its core's caches (on a machine with as many cores as
// threads, a third thread doing the reading and writing had the frames cross
// cores and the threads take turns, which cost CPU time; bench/NOTES.md).
//
// Where threads run. A scheduler may put a thread it wakes on the processor
// of the thread that woke it, even with another processor idle, and move it
// only at its next balancing, milliseconds later: on a 2-core virtual
// machine a worker woken for the first frame often waited behind the
// calling thread for milliseconds while the other core stood idle
// (bench/NOTES.md). Three habits keep both busy:
//   - workers start on processors other than the calling thread's, and may
//     move anywhere once they have taken a task (spread_workers does the
//     same for the next batch);
//   - a thread that finds nothing to do looks again for a short while
//     (wait_moment) before it sleeps, as the next task or the awaited
//     result usually comes within it: no sleep, no wake, no placement;
//   - the lock spins briefly before it sleeps, as it is only ever held for
//     a few instructions.
// The first two only while every thread of the run can have a processor of
// its own: with more threads than processors, the crowding and the looking
// took time from the threads with work.
#include "pipeline/worker_pool.h"

#include <algorithm>
#include <cassert>
#include <cstdlib>
#include <ctime>

// How long a thread with nothing to do looks for work before it sleeps:
// about the time a frame takes to be read or written.
static constexpr long wait_moment_ns = 500'000;

static long now_ns() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1'000'000'000L + now.tv_nsec;
}

// Returns once ready() holds or wait_moment_ns have passed, whichever comes
// first. The caller looks again under the lock either way.
template <typename Ready> static void wait_a_moment(Ready ready) {
    const long start = now_ns();
    while (now_ns() - start < wait_moment_ns) {
        for (int i = 0; i < 64; ++i) {
            if (ready())
                return;
#if defined(__x86_64__) || defined(__i386__)
            __builtin_ia32_pause();
#endif
        }
    }
}

static bool is_done(PoolTask* task) {
    return std::atomic_ref<bool>(task->done).load(std::memory_order_acquire);
}

static void set_done(PoolTask* task, bool done) {
    std::atomic_ref<bool>(task->done).store(done, std::memory_order_release);
}

static void set_queued(WorkerPool& pool, int queued) {
    pool.queued = queued;
    pool.queued_hint.store(queued, std::memory_order_relaxed);
}

// The oldest queued task, taken off the queue; the pool's lock is held.
static PoolTask* take_oldest(WorkerPool& pool) {
    PoolTask* task = pool.queue[pool.queue_first];
    pool.queue_first = (pool.queue_first + 1) % pool.queue_size;
    set_queued(pool, pool.queued - 1);
    return task;
}

static void* run_worker(void* argument) {
    PoolWorker& worker = *static_cast<PoolWorker*>(argument);
    WorkerPool& pool = *worker.pool;
    pthread_mutex_lock(&pool.lock);
    for (;;) {
        if (pool.queued == 0 && !pool.stopping &&
            pool.processor_per_thread.load(std::memory_order_relaxed)) {
            pthread_mutex_unlock(&pool.lock);
            wait_a_moment([&pool] {
                return pool.queued_hint.load(std::memory_order_relaxed) > 0 ||
                       pool.stopping.load(std::memory_order_relaxed);
            });
            pthread_mutex_lock(&pool.lock);
        }
        while (pool.queued == 0 && !pool.stopping)
            pthread_cond_wait(&pool.task_ready, &pool.lock);
        if (pool.queued == 0)
            break; // stopping, and nothing left to do
        PoolTask* task = take_oldest(pool);
        const bool widen = worker.kept_off_caller;
        worker.kept_off_caller = false;
        pthread_mutex_unlock(&pool.lock);
        if (widen)
            sched_setaffinity(0, sizeof pool.allowed, &pool.allowed);
        task->run(task->context, worker.work);
        pthread_mutex_lock(&pool.lock);
        set_done(task, true);
        pthread_cond_broadcast(&pool.task_done);
    }
    pthread_mutex_unlock(&pool.lock);
    return nullptr;
}

// The processors the pool's creator may use, less the one the calling thread
// runs on now; false when there is no such choice to make.
static bool others_than_caller(const WorkerPool& pool, cpu_set_t* others) {
    if (!pool.processor_per_thread.load(std::memory_order_relaxed))
        return false;
    const int cpu = sched_getcpu();
    if (cpu < 0 || cpu >= CPU_SETSIZE || !CPU_ISSET(cpu, &pool.allowed))
        return false;
    *others = pool.allowed;
    CPU_CLR(cpu, others);
    return true;
}

// Grows the array of workers to hold `capacity` of them. Each worker has an
// entry of its own, which stays where it is.
static bool reserve_workers(WorkerPool& pool, int capacity) {
    if (capacity <= pool.capacity)
        return true;
    auto* workers = static_cast<PoolWorker**>(std::calloc(capacity, sizeof(PoolWorker*)));
    if (workers == nullptr)
        return false;
    for (int i = 0; i < pool.running; ++i)
        workers[i] = pool.workers[i];
    std::free(pool.workers);
    pool.workers = workers;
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

// Starts one more worker with a work area of the pool's size, on processors
// other than the calling thread's where there is a choice.
static PoolStatus start_worker(WorkerPool& pool) {
    auto* worker = static_cast<PoolWorker*>(std::calloc(1, sizeof(PoolWorker)));
    auto* work = static_cast<std::uint8_t*>(std::malloc(pool.work_bytes));
    if (worker == nullptr || work == nullptr) {
        std::free(worker);
        std::free(work);
        return PoolStatus::out_of_memory;
    }
    worker->pool = &pool;
    worker->work = work;
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) {
        std::free(worker);
        std::free(work);
        return PoolStatus::thread_failed;
    }
    cpu_set_t others;
    worker->kept_off_caller = others_than_caller(pool, &others) &&
                              pthread_attr_setaffinity_np(&attributes, sizeof others, &others) == 0;
    const int created = pthread_create(&worker->thread, &attributes, run_worker, worker);
    pthread_attr_destroy(&attributes);
    if (created != 0) {
        std::free(worker);
        std::free(work);
        return PoolStatus::thread_failed;
    }
    pool.workers[pool.running++] = worker;
    return PoolStatus::ok;
}

PoolStatus grow_pool(WorkerPool& pool, int workers, std::size_t work_bytes, int tasks) {
    if (!reserve_workers(pool, workers) || !reserve_queue(pool, tasks))
        return PoolStatus::out_of_memory;
    if (pool.running == 0) {
        CPU_ZERO(&pool.allowed);
        pool.processors = sched_getaffinity(0, sizeof pool.allowed, &pool.allowed) == 0
                              ? CPU_COUNT(&pool.allowed)
                              : 1;
    }
    // With a processor for every thread of the run, workers are placed and
    // idle threads look for work before they sleep; with fewer, both would
    // take time from the threads that have work.
    pool.processor_per_thread.store(pool.processors >= 2 &&
                                        std::max(workers, pool.running) + 1 <= pool.processors,
                                    std::memory_order_relaxed);
    // Work areas are only touched by their worker while a task runs, and no
    // task runs now: larger ones can replace the old ones.
    if (work_bytes > pool.work_bytes) {
        for (int i = 0; i < pool.running; ++i) {
            auto* area = static_cast<std::uint8_t*>(std::malloc(work_bytes));
            if (area == nullptr)
                return PoolStatus::out_of_memory;
            std::free(pool.workers[i]->work);
            pool.workers[i]->work = area;
        }
        pool.work_bytes = work_bytes;
    }
    while (pool.running < workers) {
        const PoolStatus status = start_worker(pool);
        if (status != PoolStatus::ok)
            return status;
    }
    return PoolStatus::ok;
}

void spread_workers(WorkerPool& pool) {
    cpu_set_t others;
    if (pool.running == 0 || !others_than_caller(pool, &others))
        return;
    pthread_mutex_lock(&pool.lock);
    for (int i = 0; i < pool.running; ++i) {
        PoolWorker& worker = *pool.workers[i];
        if (!worker.kept_off_caller)
            worker.kept_off_caller =
                pthread_setaffinity_np(worker.thread, sizeof others, &others) == 0;
    }
    pthread_mutex_unlock(&pool.lock);
}

void submit_task(WorkerPool& pool, PoolTask* task) {
    set_done(task, false);
    pthread_mutex_lock(&pool.lock);
    assert(pool.queued < pool.queue_size);
    const int slot = (pool.queue_first + pool.queued) % pool.queue_size;
    pool.queue[slot] = task;
    set_queued(pool, pool.queued + 1);
    pthread_cond_signal(&pool.task_ready);
    pthread_mutex_unlock(&pool.lock);
}

void wait_task(WorkerPool& pool, PoolTask* task, std::uint8_t* work) {
    pthread_mutex_lock(&pool.lock);
    while (!is_done(task)) {
        if (pool.queued == 0) {
            // Nothing to code meanwhile: the task is likely nearly done.
            if (pool.processor_per_thread.load(std::memory_order_relaxed)) {
                pthread_mutex_unlock(&pool.lock);
                wait_a_moment([&pool, task] {
                    return is_done(task) || pool.queued_hint.load(std::memory_order_relaxed) > 0;
                });
                pthread_mutex_lock(&pool.lock);
                if (is_done(task) || pool.queued > 0)
                    continue;
            }
            pthread_cond_wait(&pool.task_done, &pool.lock);
            continue;
        }
        PoolTask* mine = take_oldest(pool);
        pthread_mutex_unlock(&pool.lock);
        mine->run(mine->context, work);
        pthread_mutex_lock(&pool.lock);
        set_done(mine, true);
    }
    pthread_mutex_unlock(&pool.lock);
}

void ask_pool_to_stop(WorkerPool& pool) {
    pthread_mutex_lock(&pool.lock);
    pool.stopping = true;
    pthread_cond_broadcast(&pool.task_ready);
    pthread_mutex_unlock(&pool.lock);
}

void stop_pool(WorkerPool& pool) {
    ask_pool_to_stop(pool);
    for (int i = 0; i < pool.running; ++i)
        pthread_join(pool.workers[i]->thread, nullptr);
    for (int i = 0; i < pool.running; ++i) {
        std::free(pool.workers[i]->work);
        std::free(pool.workers[i]);
    }
    std::free(pool.workers);
    std::free(pool.queue);
    pool.workers = nullptr;
    pool.queue = nullptr;
    pool.queue_size = 0;
    pool.running = 0;
    pool.capacity = 0;
    pool.work_bytes = 0;
    pool.queue_first = 0;
    set_queued(pool, 0);
    pool.stopping = false;
    pool.processor_per_thread.store(false, std::memory_order_relaxed);
}
