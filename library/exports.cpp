// The three functions a host calls. All state is process-wide and unguarded:
// the host calls from one thread at a time.

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/byte_order.h"
#include "container/stream_info.h"
#include "container/torva_header.h"
#include "library/wav_image.h"
#include "library/wavexport.h"
#include "pipeline/decode_driver.h"
#include "pipeline/slot_buffers.h"

// 0 and 1 decode on the calling thread; the slot table bounds the rest.
static std::uint16_t clamp_thread_count(std::int32_t threads) {
    return static_cast<std::uint16_t>(std::clamp<std::int32_t>(threads, 1, max_slots));
}

extern "C" void* EXPORT_WAV(const char* path, std::int32_t threads) {
    const std::int64_t start_ms = read_clock_ms();
    thread_count = clamp_thread_count(threads);
    if (path == nullptr) {
        print_line("TORVA file could not read!");
        return nullptr;
    }
    if (!read_container_header(std::string(path)))
        return nullptr;
    if (!create_wav_image()) {
        close_streams();
        return nullptr;
    }
    if (decode_file_to_image() == FileResult::failed) {
        // Memory, a worker thread or a read failed (one line is printed): the
        // image is incomplete.
        release_wav_image();
        return nullptr;
    }
    print_time_line(start_ms, read_clock_ms());
    return wav_image.bytes;
}

extern "C" std::uint32_t EXPORT_SIZE(const char* path) {
    std::FILE* file = path != nullptr ? std::fopen(path, "rb") : nullptr;
    if (file == nullptr) {
        print_line("TORVA file could not read!");
        return 0;
    }
    // Magic (11 bytes), mode byte, riff_size: nothing else is read.
    std::uint8_t head[16];
    const std::size_t got = std::fread(head, 1, sizeof head, file);
    std::fclose(file);
    if (got < 5 || std::memcmp(head, "TORVA", 5) != 0) {
        print_line("Only TORVA file type is supported for input!");
        return 0;
    }
    if (got < sizeof head) { // as the header reader refuses it
        print_line("TORVA file is incomplete!");
        return 0;
    }
    stream_info.riff_size = read_le32(head + 12);
    return stream_info.riff_size + 8u;
}

extern "C" void EXPORT_DELETE(void) { release_wav_image(); }
