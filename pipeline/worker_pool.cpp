// Worker threads with one shared queue. Tasks are whole frames or shares of
// them (a millisecond or more of work each), so one lock for the queue
// costs nothing measurable.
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
// (bench/NOTES.md). So, while every thread of the run can have a processor
// of its own, workers start on processors other than the calling thread's,
// and may move anywhere once they have taken a task (spread_workers does
// the same for the next batch); with more threads than processors the
// crowding took time from the threads with work.
//
// How threads wait. A thread with nothing to do sleeps at once: looking for
// work a while before sleeping saved a wake now and then but burnt the
// processors of every idle thread, most of all where the calling thread's
// reading and writing sets the pace and the workers are idle most of the
// time (bench/NOTES.md). A sleeping worker has a condition variable of its
// own, and a queued task wakes the worker that fell asleep last: its caches
// and its processor are the warmest, and a run that needs fewer threads
// than it has keeps using the same few while the others stay asleep,
// instead of passing its frames round every core.
#include "pipeline/worker_pool.h"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cstdlib>

namespace torva {

bool task_done(const PoolTask* task) {
    return std::atomic_ref<bool>(const_cast<bool&>(task->done)).load(std::memory_order_acquire);
}

static void set_done(PoolTask* task, bool done) {
    std::atomic_ref<bool>(task->done).store(done, std::memory_order_release);
}

int usable_processors() {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0)
        return 1;
    return std::max(CPU_COUNT(&allowed), 1);
}

// The oldest queued task, taken off the queue; the pool's lock is held.
static PoolTask* take_oldest(WorkerPool& pool) {
    PoolTask* task = pool.queue[pool.queue_first];
    pool.queue_first = (pool.queue_first + 1) % pool.queue_size;
    --pool.queued;
    return task;
}

static void* run_worker(void* argument) {
    PoolWorker& worker = *static_cast<PoolWorker*>(argument);
    WorkerPool& pool = *worker.pool;
    pthread_mutex_lock(&pool.lock);
    for (;;) {
        if (pool.queued == 0 && !pool.stopping) {
            pool.idle[pool.idle_count++] = &worker;
            while (!worker.woken && !pool.stopping)
                pthread_cond_wait(&worker.wake, &pool.lock);
            worker.woken = false; // whoever woke it took it off the stack
        }
        if (pool.queued == 0) {
            if (pool.stopping)
                break; // nothing left to do
            continue;  // the caller took the task meanwhile
        }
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
    if (!pool.processor_per_thread)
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
    auto* workers = static_cast<PoolWorker**>(
        std::calloc(static_cast<std::size_t>(capacity), sizeof(PoolWorker*)));
    auto* idle = static_cast<PoolWorker**>(
        std::calloc(static_cast<std::size_t>(capacity), sizeof(PoolWorker*)));
    if (workers == nullptr || idle == nullptr) {
        std::free(workers);
        std::free(idle);
        return false;
    }
    // The idle stack moves too, under the lock: workers may be falling
    // asleep onto it.
    pthread_mutex_lock(&pool.lock);
    for (int i = 0; i < pool.running; ++i)
        workers[i] = pool.workers[i];
    for (int i = 0; i < pool.idle_count; ++i)
        idle[i] = pool.idle[i];
    std::free(pool.workers);
    std::free(pool.idle);
    pool.workers = workers;
    pool.idle = idle;
    pool.capacity = capacity;
    pthread_mutex_unlock(&pool.lock);
    return true;
}

// Grows the queue to hold `tasks` entries. Nothing is queued while the pool
// grows, so the ring starts afresh.
static bool reserve_queue(WorkerPool& pool, int tasks) {
    if (tasks <= pool.queue_size)
        return true;
    auto* queue =
        static_cast<PoolTask**>(std::calloc(static_cast<std::size_t>(tasks), sizeof(PoolTask*)));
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
    worker->wake = PTHREAD_COND_INITIALIZER;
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
    pthread_mutex_lock(&pool.lock);
    pool.workers[pool.running++] = worker;
    pthread_mutex_unlock(&pool.lock);
    return PoolStatus::ok;
}

PoolStatus grow_pool(WorkerPool& pool, int workers, std::size_t work_bytes, int tasks) {
    if (!reserve_workers(pool, workers) || !reserve_queue(pool, tasks))
        return PoolStatus::out_of_memory;
    if (pool.running == 0) {
        CPU_ZERO(&pool.allowed);
        pool.processors = sched_getaffinity(0, sizeof pool.allowed, &pool.allowed) == 0
                              ? std::max(CPU_COUNT(&pool.allowed), 1)
                              : 1;
    }
    // With a processor for every thread of the run, workers are placed;
    // with fewer, crowding them would take time from the threads that have
    // work.
    pool.processor_per_thread =
        pool.processors >= 2 && std::max(workers, pool.running) + 1 <= pool.processors;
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
    ++pool.queued;
    if (pool.idle_count > 0) {
        PoolWorker& worker = *pool.idle[--pool.idle_count];
        worker.woken = true;
        pthread_cond_signal(&worker.wake);
    }
    pthread_mutex_unlock(&pool.lock);
}

void wait_task(WorkerPool& pool, PoolTask* task, std::uint8_t* work) {
    pthread_mutex_lock(&pool.lock);
    while (!task_done(task)) {
        if (pool.queued == 0) {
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
    for (int i = 0; i < pool.idle_count; ++i)
        pthread_cond_signal(&pool.idle[i]->wake);
    pool.idle_count = 0;
    pthread_mutex_unlock(&pool.lock);
}

void stop_pool(WorkerPool& pool) {
    ask_pool_to_stop(pool);
    for (int i = 0; i < pool.running; ++i)
        pthread_join(pool.workers[i]->thread, nullptr);
    for (int i = 0; i < pool.running; ++i) {
        pthread_cond_destroy(&pool.workers[i]->wake);
        std::free(pool.workers[i]->work);
        std::free(pool.workers[i]);
    }
    std::free(pool.workers);
    std::free(pool.idle);
    std::free(pool.queue);
    pool.workers = nullptr;
    pool.idle = nullptr;
    pool.idle_count = 0;
    pool.queue = nullptr;
    pool.queue_size = 0;
    pool.running = 0;
    pool.capacity = 0;
    pool.work_bytes = 0;
    pool.queue_first = 0;
    pool.queued = 0;
    pool.stopping = false;
    pool.processor_per_thread = false;
}

} // namespace torva
