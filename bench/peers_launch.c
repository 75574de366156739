/* Helper of bench/peers.sh: runs one codec process and measures it.
 *
 *   peers_launch LOG -- PROGRAM ARGS...
 *
 * Runs PROGRAM (found on PATH when it holds no slash) with stdin from
 * /dev/null and stdout and stderr into LOG, prints
 * "wall_s user_s sys_s max_rss_kib" and exits with the program's status
 * (127 when it could not be started, 128 + N when signal N ended it).
 *
 * The times are the program's own: wall time from just before the fork to
 * the return of wait4(), CPU time from the rusage wait4() gives for the
 * child, to the microsecond. The peak resident set also comes from that
 * rusage. The kernel counts in it the memory the process had before exec(),
 * a copy of this launcher's, so peers.sh builds it static and small: it adds
 * a few hundred KiB at most, where a launcher such as GNU time adds about
 * 2 MiB, and about 1.4 ms of CPU of its own start to every run.
 */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static double seconds(struct timeval t) { return (double)t.tv_sec + (double)t.tv_usec / 1e6; }

int main(int argc, char** argv) {
    if (argc < 4 || strcmp(argv[2], "--") != 0) {
        fprintf(stderr, "usage: peers_launch LOG -- PROGRAM ARGS...\n");
        return 2;
    }
    const int log = open(argv[1], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (log < 0 || null < 0) {
        perror("peers_launch");
        return 2;
    }
    struct timespec start, end;
    clock_gettime(CLOCK_MONOTONIC, &start);
    const pid_t pid = fork();
    if (pid < 0) {
        perror("peers_launch: fork");
        return 2;
    }
    if (pid == 0) {
        if (dup2(null, 0) < 0 || dup2(log, 1) < 0 || dup2(log, 2) < 0)
            _exit(127);
        execvp(argv[3], argv + 3);
        dprintf(2, "peers_launch: cannot start %s: %s\n", argv[3], strerror(errno));
        _exit(127);
    }
    int status = 0;
    struct rusage usage;
    if (wait4(pid, &status, 0, &usage) != pid) {
        perror("peers_launch: wait4");
        return 2;
    }
    clock_gettime(CLOCK_MONOTONIC, &end);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    if (WEXITSTATUS(status) != 0)
        return WEXITSTATUS(status);
    const double wall =
        (double)(end.tv_sec - start.tv_sec) + (double)(end.tv_nsec - start.tv_nsec) / 1e9;
    printf("%.6f %.6f %.6f %ld\n", wall, seconds(usage.ru_utime), seconds(usage.ru_stime),
           usage.ru_maxrss);
    return 0;
}
