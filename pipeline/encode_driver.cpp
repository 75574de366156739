// The encode driver: frames are read, coded and written in frame groups.
//
// Outline of encode_file:
//   frame sizes from data_size; buffers for the slots in use
//   per group: read frame j into slot j, start its worker; join all; write all
//   copy the bytes after the data chunk; close both streams
// A worker (encode_frame) touches only its own slot and reads stream_info;
// the join is the only synchronisation.
#include "pipeline/encode_driver.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstdlib>
#include <cstring>
#include <pthread.h>
#include <xxhash.h>

#include "codec/block_codec.h"
#include "codec/encode_kernels.h"
#include "common/byte_order.h"
#include "container/stream_info.h"
#include "container/torva_header.h"
#include "pipeline/slot_buffers.h"

constexpr std::uint32_t copy_chunk_bytes = 4096; // bounce buffer for the trailing bytes

void encode_frame(const std::uint8_t* input, std::uint32_t byte_count, int slot) {
    Slot& s = slot_buffers.slots[slot];
    const std::uint8_t mode = stream_info.mode;
    assert(s.position == 4 && byte_count <= max_frame_bytes &&
           record_bound(byte_count, mode) <= s.output_capacity);

    // The check value covers the frame's bytes exactly as they stand in the WAV.
    write_le32(s.output + s.position, static_cast<std::uint32_t>(XXH3_64bits(input, byte_count)));
    s.position += 4;

    std::uint32_t blocks[max_blocks_per_frame];
    const std::uint32_t count = cut_blocks(byte_count, mode, blocks);
    const EncodeKernels& kernels = fastest_encode_kernels();
    std::uint32_t offset = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        encode_block(input + offset, blocks[i] / pair_bytes, s, mode, kernels);
        offset += blocks[i];
    }
    write_le32(s.output, s.position);
}

namespace {

struct EncodeJob {
    pthread_t thread;
    const std::uint8_t* input;
    std::uint32_t byte_count;
    int slot;
};

} // namespace

static void* run_encode_job(void* argument) {
    const auto* job = static_cast<const EncodeJob*>(argument);
    encode_frame(job->input, job->byte_count, job->slot);
    return nullptr;
}

// Appends everything left in input_stream to output_stream.
static FileResult copy_trailing_bytes() {
    std::uint8_t chunk[copy_chunk_bytes];
    for (;;) {
        const std::size_t got = std::fread(chunk, 1, sizeof chunk, input_stream);
        if (got != 0 && std::fwrite(chunk, 1, got, output_stream) != got) {
            print_line("TORVA file could not be written!");
            return FileResult::failed;
        }
        if (got < sizeof chunk)
            break;
    }
    if (std::ferror(input_stream)) {
        print_line("WAV file could not be read!");
        return FileResult::failed;
    }
    return FileResult::ok;
}

// Codes every frame, group by group. Returns failed after printing its line.
static FileResult encode_frames(const std::uint32_t* sizes, std::uint32_t frame_count, int slots,
                                bool threaded, EncodeJob* jobs) {
    for (std::uint32_t first = 0; first < frame_count;) {
        const int group = static_cast<int>(std::min<std::uint32_t>(slots, frame_count - first));
        int started = 0;
        const char* failure = nullptr;
        for (int j = 0; j < group; ++j) {
            Slot& s = slot_buffers.slots[j];
            const std::uint32_t size = sizes[first + j];
            s.position = 4;
            if (std::fread(s.input, 1, size, input_stream) != size) {
                failure = "WAV file could not be read!";
                break;
            }
            jobs[j] = EncodeJob{pthread_t{}, s.input, size, j};
            if (!threaded) {
                run_encode_job(&jobs[j]);
            } else if (pthread_create(&jobs[j].thread, nullptr, run_encode_job, &jobs[j]) != 0) {
                failure = "Could not start a worker thread!";
                break;
            }
            ++started;
        }
        if (threaded) {
            for (int j = 0; j < started; ++j)
                pthread_join(jobs[j].thread, nullptr);
        }
        if (failure != nullptr) {
            print_line(failure);
            return FileResult::failed;
        }
        for (int j = 0; j < group; ++j) {
            const Slot& s = slot_buffers.slots[j];
            if (std::fwrite(s.output, 1, s.position, output_stream) != s.position) {
                print_line("TORVA file could not be written!");
                return FileResult::failed;
            }
        }
        first += static_cast<std::uint32_t>(group);
    }
    return FileResult::ok;
}

FileResult encode_file() {
    const bool threaded = thread_count >= 2;
    auto* sizes = static_cast<std::uint32_t*>(std::malloc(max_frames * sizeof(std::uint32_t)));
    const std::uint32_t frame_count =
        sizes != nullptr ? cut_frames(stream_info.data_size, sizes) : 0;
    const int slots = count_slots(frame_count);
    auto* jobs = static_cast<EncodeJob*>(std::malloc(sizeof(EncodeJob) * std::max(slots, 1)));

    FileResult result = FileResult::ok;
    if (sizes == nullptr || jobs == nullptr) {
        result = FileResult::failed;
    } else {
        // Every frame but the last has frame_bytes bytes; the last may be larger.
        const std::uint32_t largest = std::max(sizes[0], sizes[frame_count - 1]);
        if (!allocate_slot_buffers(slots, largest, record_bound(largest, stream_info.mode),
                                   encode_work_bytes()))
            result = FileResult::failed;
    }
    if (result == FileResult::failed) {
        print_line("Not enough memory!");
    } else {
        result = encode_frames(sizes, frame_count, slots, threaded, jobs);
        free_slot_buffers();
        if (result == FileResult::ok)
            result = copy_trailing_bytes();
    }
    std::free(jobs);
    std::free(sizes);
    if (!close_streams() && result == FileResult::ok) {
        print_line("TORVA file could not be written!");
        result = FileResult::failed;
    }
    return result;
}
