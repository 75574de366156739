/* Writes the same bytes to one file in several ways, to see whether writers
 * on several threads beat the one writer the programs have, and what helps
 * that one writer:
 *
 *   cc -O2 -pthread -o parallel_writes bench/parallel_writes.c
 *   ./parallel_writes single|behind|prealloc|prebehind|pwrite|mapped N MIB FILE
 *
 *   single  one thread, write() of 1 MiB pieces in order (the programs'
 *           calling thread writing frame after frame);
 *   behind  as single, and every N MiB written the disk is asked to take
 *           them without waiting (sync_file_range, as write_output does);
 *   prealloc  as single, the file's blocks allocated first (fallocate,
 *           keeping the size);
 *   prebehind  both;
 *   pwrite  THREADS threads, each pwrite()s every THREADS-th 1 MiB piece at
 *           its offset (workers writing their own frames);
 *   mapped  the file sized in advance (fallocate) and mapped, THREADS
 *           threads copying their pieces into the mapping.
 *
 * Every way ends with fsync and close, as a committed output does, and
 * prints the seconds from creating the file to the end. Run it pinned
 * (taskset -c ...) on the file system of interest, several times, against
 * `cp` of a file of the same size.
 */
#define _GNU_SOURCE
#include <fcntl.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

enum { piece_bytes = 1 << 20, source_bytes = 8 << 20, max_threads = 256 };

static int descriptor;
static int threads;
static size_t total;
static char* source;
static char* mapping;
static int mapped;

static size_t piece_size(size_t offset) {
    return total - offset < piece_bytes ? total - offset : piece_bytes;
}

static void* write_share(void* argument) {
    const size_t first = (size_t)(long)argument;
    for (size_t piece = first; piece * piece_bytes < total; piece += (size_t)threads) {
        const size_t offset = piece * piece_bytes;
        const char* bytes = source + offset % source_bytes;
        if (mapped)
            memcpy(mapping + offset, bytes, piece_size(offset));
        else if (pwrite(descriptor, bytes, piece_size(offset), (off_t)offset) < 0)
            perror("pwrite");
    }
    return NULL;
}

int main(int argc, char** argv) {
    if (argc != 5) {
        fprintf(stderr, "usage: parallel_writes "
                        "single|behind|prealloc|prebehind|pwrite|mapped N MIB FILE\n");
        return 2;
    }
    const char* way = argv[1];
    threads = atoi(argv[2]);
    total = (size_t)atol(argv[3]) << 20;
    if (threads < 1 || threads > max_threads || total == 0) {
        fprintf(stderr, "parallel_writes: 1 to %d threads, at least 1 MiB\n", max_threads);
        return 2;
    }
    mapped = strcmp(way, "mapped") == 0;
    source = malloc(source_bytes);
    for (size_t i = 0; i < source_bytes; ++i)
        source[i] = (char)(i * 2654435761u >> 13);
    unlink(argv[4]);
    struct timespec start, end;
    clock_gettime(CLOCK_MONOTONIC, &start);
    descriptor = open(argv[4], O_RDWR | O_CREAT | O_EXCL, 0644);
    if (descriptor < 0) {
        perror(argv[4]);
        return 1;
    }
    const int behind = strcmp(way, "behind") == 0 || strcmp(way, "prebehind") == 0;
    const int prealloc = strcmp(way, "prealloc") == 0 || strcmp(way, "prebehind") == 0;
    if (strcmp(way, "single") == 0 || behind || prealloc) {
        if (prealloc && fallocate(descriptor, FALLOC_FL_KEEP_SIZE, 0, (off_t)total) != 0)
            perror("fallocate");
        const size_t step = (size_t)threads << 20;
        size_t started = 0;
        for (size_t offset = 0; offset < total; offset += piece_bytes) {
            if (write(descriptor, source + offset % source_bytes, piece_size(offset)) < 0)
                perror("write");
            const size_t written = offset + piece_size(offset);
            if (behind && written - started >= step) {
                sync_file_range(descriptor, (off_t)started, (off_t)(written - started),
                                SYNC_FILE_RANGE_WRITE);
                started = written;
            }
        }
    } else {
        if (mapped) {
            if (fallocate(descriptor, 0, 0, (off_t)total) != 0) {
                perror("fallocate");
                return 1;
            }
            mapping = mmap(NULL, total, PROT_WRITE, MAP_SHARED, descriptor, 0);
            if (mapping == MAP_FAILED) {
                perror("mmap");
                return 1;
            }
        }
        pthread_t thread[max_threads];
        for (long i = 0; i < threads; ++i)
            pthread_create(&thread[i], NULL, write_share, (void*)i);
        for (int i = 0; i < threads; ++i)
            pthread_join(thread[i], NULL);
        if (mapped)
            munmap(mapping, total);
    }
    fsync(descriptor);
    close(descriptor);
    clock_gettime(CLOCK_MONOTONIC, &end);
    printf("%s %d threads %zu MiB: %.4f s\n", way, threads, total >> 20,
           (double)(end.tv_sec - start.tv_sec) + (double)(end.tv_nsec - start.tv_nsec) / 1e9);
    unlink(argv[4]);
    return 0;
}
