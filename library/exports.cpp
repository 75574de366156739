// The three functions a host calls, as wrappers over libtorva: each call
// opens a handle of its own and turns libtorva's status codes and damage
// reports into the console lines the decoder program prints. The only
// process-wide object is the image the latest EXPORT_WAV made, which
// EXPORT_DELETE releases. The host calls from one thread at a time.
#include <algorithm>
#include <csignal>
#include <cstdint>
#include <ctime>
#include <pthread.h>

#include "common/console.h"
#include "container/torva_header.h"
#include "library/status_codes.h"
#include "library/torva.h"
#include "library/wav_image.h"
#include "library/wavexport.h"
#include "pipeline/run_context.h"

// The calls of the public header are defined at global scope, where it
// declares them, over the library's own code in namespace torva.
using namespace torva;

static constinit WavImage held_image{};

// Runs print with SIGPIPE blocked on the calling thread, so that a host whose
// standard output is a closed pipe is not ended by the signal: the write
// fails with EPIPE instead. A SIGPIPE the write raised is taken off the
// thread before its mask is restored, unless one was pending already; what
// the host set for SIGPIPE (a handler, ignoring it, blocking it) is kept.
template <typename Print> static void print_without_sigpipe(Print print) {
    sigset_t pipe_only;
    sigemptyset(&pipe_only);
    sigaddset(&pipe_only, SIGPIPE);
    sigset_t old;
    pthread_sigmask(SIG_BLOCK, &pipe_only, &old);
    sigset_t pending;
    sigpending(&pending);
    const bool was_pending = sigismember(&pending, SIGPIPE) == 1;
    print();
    if (!was_pending && sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1) {
        const timespec no_wait{};
        sigtimedwait(&pipe_only, nullptr, &no_wait);
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

static void say(const char* line) {
    print_without_sigpipe([line] { print_line(line); });
}

static void say_time(std::int64_t start_ms, std::int64_t end_ms) {
    print_without_sigpipe([=] { print_time_line(start_ms, end_ms); });
}

static const char* const image_too_large = "The WAV image of this file would be 4 GiB or more!";

// 0 and 1 decode on the calling thread; max_thread_count bounds the rest.
static int clamp_thread_count(std::int32_t threads) {
    return std::clamp<std::int32_t>(threads, 1, max_thread_count);
}

static void print_failure_line(Event failure) {
    char line[128];
    format_report_line(Report{failure}, line);
    say(line);
}

// Prints the line for a status that stopped a call: the decoder program's
// line for the header's status or the failure with that code; any other
// status is the file that cannot be opened (or no path given).
static void print_status_line(int status) {
    TorvaStatus refusal;
    Event failure;
    if (torva_status_with_code(status, &refusal))
        say(torva_status_line(refusal));
    else if (failure_with_code(status, &failure))
        print_failure_line(failure);
    else
        say(torva_status_line(TorvaStatus::cannot_open));
}

static void print_damage(void* /*context*/, const torva_damage* damage) {
    char line[160];
    torva_damage_line(damage, line, sizeof line);
    say(line);
}

// Decodes the file at path into *image; prints the lines the decoder program
// prints. Returns false, with no image made, when the file cannot be used or
// the decode failed.
static bool decode_to_image(const char* path, int threads, WavImage* image) {
    torva_handle* handle = nullptr;
    int status = torva_open_file(path, &handle);
    if (status != TORVA_OK) {
        print_status_line(status);
        return false;
    }
    torva_info info;
    torva_get_info(handle, &info);
    bool made = false;
    const std::uint32_t size = image_size_of(info.wav_bytes);
    if (size == 0) {
        say(image_too_large);
    } else if (!create_wav_image(size, image)) {
        say("Not enough memory for the WAV image!");
    } else {
        status = torva_decode_wav(handle, image->bytes, size, threads, print_damage, nullptr);
        made = status == TORVA_OK || status == TORVA_ERROR_DAMAGED;
        if (!made) {
            print_status_line(status); // memory, a worker thread or a read failed
            release_wav_image(image);
        }
    }
    torva_close(handle);
    return made;
}

extern "C" void* EXPORT_WAV(const char* path, std::int32_t threads) {
    const std::int64_t start_ms = read_clock_ms();
    WavImage image;
    if (!decode_to_image(path, clamp_thread_count(threads), &image))
        return nullptr;
    say_time(start_ms, read_clock_ms());
    // An image still held stays allocated: the host may still be reading it.
    held_image = image;
    return held_image.bytes;
}

extern "C" std::uint32_t EXPORT_SIZE(const char* path) {
    std::uint64_t wav_bytes = 0;
    const int status = torva_wav_size_file(path, &wav_bytes);
    if (status != TORVA_OK) {
        print_status_line(status);
        return 0;
    }
    const std::uint32_t size = image_size_of(wav_bytes);
    if (size == 0)
        say(image_too_large);
    return size;
}

extern "C" void EXPORT_DELETE(void) { release_wav_image(&held_image); }
