// The worker pool on its own: a waiting caller codes queued tasks itself,
// with its own work area, the queue holds as many tasks as the pool was
// grown for, a task wakes the worker that went idle last, and workers start
// away from the caller's processor. Runs under ThreadSanitizer (label
// `threads`).
#include <gtest/gtest.h>

#include <sched.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "pipeline/worker_pool.h"

using namespace torva;

namespace {

struct Probe {
    PoolTask task;
    std::uint8_t* work_seen = nullptr;
    std::thread::id thread_seen;
    std::atomic<bool>* hold = nullptr; // the task waits while this is set
};

void record(void* context, std::uint8_t* work) {
    auto* probe = static_cast<Probe*>(context);
    while (probe->hold != nullptr && probe->hold->load())
        std::this_thread::yield();
    probe->work_seen = work;
    probe->thread_seen = std::this_thread::get_id();
}

// The one worker is held up by the first task, so the tasks queued behind it
// can only be coded by the caller while it waits for the last one.
TEST(ThreadsPool, WaitingCallerCodesQueuedTasksWithItsOwnArea) {
    WorkerPool pool;
    ASSERT_EQ(grow_pool(pool, 1, 64, 4), PoolStatus::ok);
    std::atomic<bool> hold{true};
    std::vector<Probe> probes(4);
    for (Probe& probe : probes)
        probe.task = PoolTask{record, &probe};
    probes[0].hold = &hold;
    submit_task(pool, &probes[0].task);
    // Only once the worker has taken the first task are the others queued.
    std::uint8_t caller_area[64];
    while (true) {
        pthread_mutex_lock(&pool.lock);
        const bool taken = pool.queued == 0;
        pthread_mutex_unlock(&pool.lock);
        if (taken)
            break;
        std::this_thread::yield();
    }
    for (std::size_t i = 1; i < 4; ++i)
        submit_task(pool, &probes[i].task);
    wait_task(pool, &probes[3].task, caller_area);
    for (std::size_t i = 1; i < 4; ++i) {
        EXPECT_EQ(probes[i].work_seen, caller_area) << "task " << i;
        EXPECT_EQ(probes[i].thread_seen, std::this_thread::get_id()) << "task " << i;
    }
    hold = false;
    wait_task(pool, &probes[0].task, caller_area);
    EXPECT_NE(probes[0].work_seen, caller_area);
    EXPECT_NE(probes[0].thread_seen, std::this_thread::get_id());
    stop_pool(pool);
}

// A pool grown again for more tasks in flight keeps every one of them.
TEST(ThreadsPool, QueueGrowsWithTheTasksInFlight) {
    WorkerPool pool;
    ASSERT_EQ(grow_pool(pool, 1, 64, 2), PoolStatus::ok);
    ASSERT_EQ(grow_pool(pool, 1, 64, 9), PoolStatus::ok);
    std::vector<Probe> probes(9);
    for (Probe& probe : probes) {
        probe.task = PoolTask{record, &probe};
        submit_task(pool, &probe.task);
    }
    std::uint8_t caller_area[64];
    for (Probe& probe : probes)
        wait_task(pool, &probe.task, caller_area);
    for (const Probe& probe : probes)
        EXPECT_NE(probe.work_seen, nullptr);
    stop_pool(pool);
}

// Waits, as a host of the pool would, for a worker to have run the task:
// the caller takes no queued task itself.
void wait_for_worker(WorkerPool& pool, PoolTask* task) {
    pthread_mutex_lock(&pool.lock);
    while (!task_done(task))
        pthread_cond_wait(&pool.task_done, &pool.lock);
    pthread_mutex_unlock(&pool.lock);
}

// Idle workers sleep; a task wakes the one that fell asleep last, so a run
// that needs one worker at a time keeps using the same one.
TEST(ThreadsPool, TaskGoesToTheWorkerThatWentIdleLast) {
    WorkerPool pool;
    ASSERT_EQ(grow_pool(pool, 3, 64, 1), PoolStatus::ok);
    // Every worker asleep first.
    for (;;) {
        pthread_mutex_lock(&pool.lock);
        const int idle = pool.idle_count;
        pthread_mutex_unlock(&pool.lock);
        if (idle == 3)
            break;
        std::this_thread::yield();
    }
    std::vector<Probe> probes(6);
    for (Probe& probe : probes) {
        probe.task = PoolTask{record, &probe};
        submit_task(pool, &probe.task);
        wait_for_worker(pool, &probe.task);
    }
    for (std::size_t i = 1; i < probes.size(); ++i)
        EXPECT_EQ(probes[i].thread_seen, probes[0].thread_seen) << "task " << i;
    EXPECT_NE(probes[0].thread_seen, std::this_thread::get_id());
    stop_pool(pool);
}

struct MaskProbe {
    PoolTask task;
    cpu_set_t mask{};
};

void record_mask(void* context, std::uint8_t*) {
    auto* probe = static_cast<MaskProbe*>(context);
    sched_getaffinity(0, sizeof probe->mask, &probe->mask);
}

// A worker is started on the processors the caller may use, less the one it
// runs on; by the time it runs its first task it may run on all of them.
TEST(ThreadsPool, WorkersStartAwayFromTheCallerThenRunAnywhere) {
    cpu_set_t allowed;
    ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
    if (CPU_COUNT(&allowed) < 2)
        GTEST_SKIP() << "this process may run on one processor only";
    WorkerPool pool;
    ASSERT_EQ(grow_pool(pool, 1, 64, 1), PoolStatus::ok);
    cpu_set_t start;
    ASSERT_EQ(pthread_getaffinity_np(pool.workers[0]->thread, sizeof start, &start), 0);
    cpu_set_t common;
    CPU_AND(&common, &start, &allowed);
    EXPECT_EQ(CPU_COUNT(&start), CPU_COUNT(&allowed) - 1);
    EXPECT_TRUE(CPU_EQUAL(&common, &start)) << "only processors the caller may use";

    MaskProbe probe;
    probe.task = PoolTask{record_mask, &probe};
    submit_task(pool, &probe.task);
    wait_for_worker(pool, &probe.task); // the worker runs it, not the caller
    EXPECT_TRUE(CPU_EQUAL(&probe.mask, &allowed));
    stop_pool(pool);
}

// With more threads than processors (the caller counts as one), nothing is
// narrowed: crowding the workers onto the other processors would only slow
// the threads that have work.
TEST(ThreadsPool, MoreThreadsThanProcessorsStartAnywhere) {
    cpu_set_t allowed;
    ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
    const int workers = CPU_COUNT(&allowed); // one thread more than processors
    if (workers > 64)
        GTEST_SKIP() << "too many processors for a quick test";
    WorkerPool pool;
    ASSERT_EQ(grow_pool(pool, workers, 64, 1), PoolStatus::ok);
    for (int i = 0; i < workers; ++i) {
        cpu_set_t start;
        ASSERT_EQ(pthread_getaffinity_np(pool.workers[i]->thread, sizeof start, &start), 0);
        EXPECT_TRUE(CPU_EQUAL(&start, &allowed)) << "worker " << i;
    }
    stop_pool(pool);
}

} // namespace
