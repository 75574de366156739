// Running torva's jobs: large files on all threads, runs of small files side
// by side; their lines in file order, a progress line, a summary.
#include "cli/torva_batch.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "codec/decode_variants.h"
#include "codec/encode_kernels.h"
#include "common/console.h"
#include "format/cut_rule.h"

namespace torva {

namespace {

// Splits the planned jobs into stretches: two or more neighbouring small files go to lane threads,
// while any other file runs on the calling thread with the full thread count. Lanes print nothing;
// they publish byte counts in atomic counters and hand over finished outcomes under a mutex. The
// calling thread alone writes the lines about files and progress, so the console state needs no
// lock. It prints outcomes in job order, draws progress while it waits, and turns the count of
// failed jobs into the exit status.
constexpr std::int64_t progress_after_ms = 1000;
constexpr std::int64_t progress_every_ms = 250;

// What the run has done, for the progress line: bytes of finished files,
// and of the files being coded (one counter each for the threads coding
// files side by side, one for the calling thread).
struct Tally {
    std::atomic<std::uint64_t> finished_bytes{0};
    // Slot 0 belongs to the calling thread and slot n + 1 to lane n, so 4 threads make 5 slots.
    // Each slot holds the progress of one file at a time.
    std::unique_ptr<std::atomic<std::uint64_t>[]> current;
    std::size_t lanes = 0;
    std::atomic<std::size_t> finished_files{0};
};

// The lines on standard error: each file's in file order, the progress
// line between them.
struct Console {
    const TorvaArgs* args = nullptr;
    std::size_t total_files = 0;
    std::int64_t start_ms = 0;
    std::int64_t drawn_ms = 0;
    bool terminal = false;
    bool progress_shown = false;
    std::uint64_t in_bytes = 0;
    std::uint64_t out_bytes = 0;
    std::size_t failed = 0;
};

// Has to run before any other line is printed, or the text would land behind the progress line.
// progress_shown is set by draw_progress only, so a redirected standard error gets no escape
// codes.
void clear_progress(Console& console) {
    if (console.progress_shown)
        std::fputs("\r\033[K", stderr);
    console.progress_shown = false;
}

void draw_progress(Console& console, const Tally& tally) {
    const std::int64_t now = read_clock_ms();
    // Waiting out the first second also keeps the division for the speed below away from zero.
    if (!console.terminal || console.args->quiet || now - console.start_ms < progress_after_ms ||
        now - console.drawn_ms < progress_every_ms)
        return;
    console.drawn_ms = now;
    std::uint64_t bytes = tally.finished_bytes.load(std::memory_order_relaxed);
    for (std::size_t i = 0; i < tally.lanes; ++i)
        bytes += tally.current[i].load(std::memory_order_relaxed);
    const double seconds = static_cast<double>(now - console.start_ms) / 1000.0;
    std::fprintf(stderr, "\r\033[K%zu of %zu files, %.1f MB of audio, %.1f MB/s",
                 tally.finished_files.load(std::memory_order_relaxed), console.total_files,
                 static_cast<double>(bytes) / 1e6, static_cast<double>(bytes) / 1e6 / seconds);
    std::fflush(stderr);
    console.progress_shown = true;
}

std::string ratio_of(std::uint64_t out, std::uint64_t in) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f%%",
                  in == 0 ? 0.0 : 100.0 * static_cast<double>(out) / static_cast<double>(in));
    return text;
}

// Prints what one job did.
void print_outcome(Console& console, const TorvaJob& job, const JobOutcome& outcome) {
    clear_progress(console);
    const std::string name = printable_name(job.input == "-" ? "standard input" : job.input);
    // These go out even when quiet, as the reasons for failures are among them.
    for (const std::string& line : outcome.lines)
        std::fprintf(stderr, "%s: %s\n", name.c_str(), line.c_str());
    if (outcome.result != FileResult::ok) {
        ++console.failed;
    } else if (!console.args->quiet) {
        const std::string output = job.output == "-" ? "standard output" : job.output;
        // The ratio is always of the .torva bytes to the WAV bytes.
        const bool encoding = console.args->command == TorvaCommand::encode;
        // Encoding 4,000,000 WAV bytes to 3,000,000 shows 75.00%, and decoding them back shows
        // 75.00% too, since the two arguments swap.
        std::fprintf(stderr, "%s: %s, %llu to %llu bytes (%s)\n", name.c_str(),
                     printable_name(output).c_str(),
                     static_cast<unsigned long long>(outcome.input_bytes),
                     static_cast<unsigned long long>(outcome.output_bytes),
                     encoding ? ratio_of(outcome.output_bytes, outcome.input_bytes).c_str()
                              : ratio_of(outcome.input_bytes, outcome.output_bytes).c_str());
    }
    console.in_bytes += outcome.input_bytes;
    console.out_bytes += outcome.output_bytes;
    std::fflush(stderr);
}

struct ProgressHook {
    std::atomic<std::uint64_t>* done;
    Console* console; // drawn from the hook: only on the calling thread
    Tally* tally;
};

// done_bytes replaces the counter instead of being added to it, so it has to be the file's running
// total.
bool note_progress(void* context, std::uint64_t done_bytes) {
    auto& hook = *static_cast<ProgressHook*>(context);
    hook.done->store(done_bytes, std::memory_order_relaxed);
    if (hook.console != nullptr)
        draw_progress(*hook.console, *hook.tally);
    return true;
}

void prepare_run(RunContext& run, int threads) {
    run.thread_count = threads;
    run.decode_kernels = fastest_decode_kernels();
    run.encode_kernels = &fastest_encode_kernels();
}

// Counts a finished job in the tally.
void finish_in_tally(Tally& tally, std::atomic<std::uint64_t>& current, const JobOutcome& outcome) {
    // The file leaves the running counter as it enters the finished total; left in both, it would
    // be counted twice.
    current.store(0, std::memory_order_relaxed);
    tally.finished_bytes.fetch_add(outcome.input_bytes, std::memory_order_relaxed);
    tally.finished_files.fetch_add(1, std::memory_order_relaxed);
}

// Runs jobs [first, end) side by side on `lanes` threads of their own, one
// job each at a time, and prints them in order as they finish.
void run_side_by_side(const TorvaArgs& args, const std::vector<TorvaJob>& jobs, std::size_t first,
                      std::size_t end, std::vector<RunContext>& lane_runs, Console& console,
                      Tally& tally) {
    // More threads than processors would only take turns.
    cpu_set_t allowed;
    const std::size_t processors = sched_getaffinity(0, sizeof allowed, &allowed) == 0
                                       ? static_cast<std::size_t>(CPU_COUNT(&allowed))
                                       : 1;
    // With 8 contexts, 3 files and 16 processors this starts 3 threads. It must not come to 0, as
    // the printing loop below would then wait forever; the caller passes at least 2 files and a
    // context for each thread.
    const std::size_t lanes =
        std::min({lane_runs.size(), end - first, std::max<std::size_t>(processors, 1)});
    std::vector<JobOutcome> outcomes(end - first);
    std::vector<char> done(end - first, 0);
    std::mutex lock;
    std::condition_variable changed;
    std::atomic<std::size_t> next{first};
    std::vector<std::thread> threads;
    for (std::size_t lane = 0; lane < lanes; ++lane) {
        threads.emplace_back([&, lane] {
            RunContext& run = lane_runs[lane];
            ProgressHook hook{&tally.current[lane + 1], nullptr, &tally};
            run.progress = Progress{note_progress, &hook};
            // fetch_add gives each index to one lane, so a lane that draws short files simply
            // takes more of them. The value that ends a lane is past the last job and is dropped.
            for (std::size_t i; (i = next.fetch_add(1)) < end;) {
                JobOutcome outcome = run_job(run, args, jobs[i]);
                finish_in_tally(tally, tally.current[lane + 1], outcome);
                // The lock covers both the outcome and its flag, so the printing thread cannot see
                // the flag set before the outcome is in place.
                std::lock_guard<std::mutex> held(lock);
                outcomes[i - first] = std::move(outcome);
                done[i - first] = 1;
                changed.notify_one();
            }
            // The hook dies with this thread, while the context is used again for the next stretch
            // of small files.
            run.progress = Progress{};
        });
    }
    // Lines in file order, as soon as every file before has its own.
    for (std::size_t i = first; i < end; ++i) {
        std::unique_lock<std::mutex> held(lock);
        // The wait ends on a notice or after 250 ms, so the progress line moves even while a file
        // takes long. The lock is let go while drawing, so lanes need not queue behind the
        // terminal; the flag is tested again under the lock, so a notice sent meanwhile is not
        // lost.
        while (!done[i - first]) {
            changed.wait_for(held, std::chrono::milliseconds(progress_every_ms));
            held.unlock();
            draw_progress(console, tally);
            held.lock();
        }
        JobOutcome outcome = std::move(outcomes[i - first]);
        held.unlock();
        print_outcome(console, jobs[i], outcome);
    }
    // Every outcome is printed by now, but a lane may still be on its way out of its loop, using
    // locals of this function.
    for (std::thread& thread : threads)
        thread.join();
}

} // namespace

int run_jobs(const TorvaArgs& args, const std::vector<TorvaJob>& jobs) {
    Console console;
    console.args = &args;
    console.total_files = jobs.size();
    console.start_ms = read_clock_ms();
    console.terminal = isatty(STDERR_FILENO) == 1;
    const int threads = std::max(args.threads, 1);
    Tally tally;
    tally.lanes = static_cast<std::size_t>(threads) + 1;
    tally.current = std::make_unique<std::atomic<std::uint64_t>[]>(tally.lanes);

    RunContext main_run;
    prepare_run(main_run, threads);
    std::vector<RunContext> lane_runs(threads > 1 ? static_cast<std::size_t>(threads) : 0);
    for (RunContext& run : lane_runs)
        prepare_run(run, 1);

    // A file of at most one frame: its coding is one frame's work.
    auto small = [](const TorvaJob& job) { return job.audio_bytes <= max_frame_bytes; };
    // With 4 threads and files small, small, large, small, the first two run side by side, the
    // large one on all threads, and the last one alone on main_run, as a stretch of one has
    // nothing to run beside. A file whose size could not be read is announced as 0 bytes and
    // counts as small.
    for (std::size_t i = 0; i < jobs.size();) {
        std::size_t end = i + 1;
        while (threads > 1 && small(jobs[i]) && end < jobs.size() && small(jobs[end]))
            ++end;
        if (end - i > 1) {
            run_side_by_side(args, jobs, i, end, lane_runs, console, tally);
        } else {
            ProgressHook hook{&tally.current[0], &console, &tally};
            main_run.progress = Progress{note_progress, &hook};
            const JobOutcome outcome = run_job(main_run, args, jobs[i]);
            main_run.progress = Progress{};
            finish_in_tally(tally, tally.current[0], outcome);
            print_outcome(console, jobs[i], outcome);
        }
        i = end;
    }
    end_run(main_run);
    for (RunContext& run : lane_runs)
        end_run(run);

    clear_progress(console);
    // A failure brings the summary out even when quiet; a single file never gets one.
    if (jobs.size() > 1 && (!args.quiet || console.failed > 0)) {
        const double seconds = static_cast<double>(read_clock_ms() - console.start_ms) / 1000.0;
        const bool encoding = args.command == TorvaCommand::encode;
        std::fprintf(stderr, "%zu files, %llu to %llu bytes (%s) in %.2f s", jobs.size(),
                     static_cast<unsigned long long>(console.in_bytes),
                     static_cast<unsigned long long>(console.out_bytes),
                     encoding ? ratio_of(console.out_bytes, console.in_bytes).c_str()
                              : ratio_of(console.in_bytes, console.out_bytes).c_str(),
                     seconds);
        if (console.failed > 0)
            std::fprintf(stderr, ", %zu failed", console.failed);
        std::fputc('\n', stderr);
    }
    return console.failed > 0 ? 1 : 0;
}

} // namespace torva
