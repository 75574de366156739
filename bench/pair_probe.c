/* Helper of bench/pairs.py: how far apart two processors are.
 *
 *   pair_probe A B
 *
 * Runs one thread on processor A and one on processor B, hands a cache line
 * back and forth between them 20,000 times and prints the median time of
 * one round trip, in nanoseconds, over 5 batches. Two processors that share
 * a cache pass a line in well under 150 ns; across caches it takes two to
 * four times that. Exits with 2 when a thread cannot be placed.
 */
#define _GNU_SOURCE
#include <pthread.h>
#include <sched.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

enum { trips = 4000, batches = 5 };

static _Alignas(64) atomic_int turn;

static int place(int processor) {
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET((size_t)processor, &set);
    return sched_setaffinity(0, sizeof set, &set);
}

/* The other side: gives the line back each time it is handed over. */
static void* answer(void* context) {
    if (place(*(int*)context) != 0)
        exit(2);
    for (int i = 0; i < trips * batches; ++i) {
        while (atomic_load_explicit(&turn, memory_order_acquire) != 1)
            ;
        atomic_store_explicit(&turn, 0, memory_order_release);
    }
    return NULL;
}

static double now_ns(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec * 1e9 + (double)t.tv_nsec;
}

static int by_value(const void* a, const void* b) {
    const double x = *(const double*)a, y = *(const double*)b;
    return (x > y) - (x < y);
}

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: pair_probe A B\n");
        return 2;
    }
    int a = atoi(argv[1]), b = atoi(argv[2]);
    pthread_t other;
    if (place(a) != 0 || pthread_create(&other, NULL, answer, &b) != 0)
        return 2;
    double round_trip[batches];
    for (int k = 0; k < batches; ++k) {
        const double start = now_ns();
        for (int i = 0; i < trips; ++i) {
            atomic_store_explicit(&turn, 1, memory_order_release);
            while (atomic_load_explicit(&turn, memory_order_acquire) != 0)
                ;
        }
        round_trip[k] = (now_ns() - start) / trips;
    }
    pthread_join(other, NULL);
    qsort(round_trip, batches, sizeof round_trip[0], by_value);
    printf("%.0f\n", round_trip[batches / 2]);
    return 0;
}
