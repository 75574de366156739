// The three functions a host calls. Each call runs in a RunContext of its
// own; the only process-wide object is the image the latest EXPORT_WAV made,
// which EXPORT_DELETE releases. The host calls from one thread at a time.
#include <algorithm>
#include <cstdint>
#include <string>

#include "common/console.h"
#include "container/torva_header.h"
#include "library/wav_image.h"
#include "library/wavexport.h"
#include "pipeline/decode_driver.h"
#include "pipeline/run_context.h"

static constinit WavImage held_image{};

static const char* const image_too_large = "The WAV image of this file would be 4 GiB or more!";

// 0 and 1 decode on the calling thread; the slot table bounds the rest.
static int clamp_thread_count(std::int32_t threads) {
    return std::clamp<std::int32_t>(threads, 1, max_thread_count);
}

// Decodes the file at path into *image; prints the lines the decoder program
// prints. Returns false, with no image made, when the file cannot be used or
// the decode failed.
static bool decode_to_image(const char* path, int threads, WavImage* image) {
    RunContext run;
    run.thread_count = threads;
    run.reporter = console_reporter();
    if (path == nullptr || !open_file_source(path, &run.input)) {
        print_line(torva_status_line(TorvaStatus::cannot_open));
        return false;
    }
    bool made = false;
    const TorvaStatus status = read_container_header(run.input, &run.stream_info);
    if (status != TorvaStatus::ok) {
        print_line(torva_status_line(status));
    } else if (image_size_of(run.stream_info.riff_size) == 0) {
        print_line(image_too_large);
    } else if (create_wav_image(run.stream_info, image)) {
        run.output = image_sink(image);
        made = decode_file(run) != FileResult::failed;
        if (!made)
            release_wav_image(image); // memory, a worker thread or a read failed
    }
    close_source(&run.input);
    end_run(run);
    return made;
}

extern "C" void* EXPORT_WAV(const char* path, std::int32_t threads) {
    const std::int64_t start_ms = read_clock_ms();
    WavImage image;
    if (!decode_to_image(path, clamp_thread_count(threads), &image))
        return nullptr;
    print_time_line(start_ms, read_clock_ms());
    // An image still held stays allocated: the host may still be reading it.
    held_image = image;
    return held_image.bytes;
}

extern "C" std::uint32_t EXPORT_SIZE(const char* path) {
    ByteSource source;
    if (path == nullptr || !open_file_source(path, &source)) {
        print_line(torva_status_line(TorvaStatus::cannot_open));
        return 0;
    }
    std::uint32_t riff_size = 0;
    const TorvaStatus status = read_container_riff_size(source, &riff_size);
    close_source(&source);
    if (status != TorvaStatus::ok) {
        print_line(torva_status_line(status));
        return 0;
    }
    const std::uint32_t size = image_size_of(riff_size);
    if (size == 0)
        print_line(image_too_large);
    return size;
}

extern "C" void EXPORT_DELETE(void) { release_wav_image(&held_image); }
