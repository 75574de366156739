// The decode driver: records are read, decoded, checked and written in frame
// groups.
//
// Outline of decode_records:
//   frame sizes from data_size; buffers for the slots in use, the input
//   buffers sized for the largest record the encoder can write
//   per group: read record j into slot j (length word checked against the
//   frame's bound), start its worker; join all; hand on all
//   hand on everything after the last record; close the input
// A worker (decode_frame) touches only its own slot and reads stream_info;
// the join is the only synchronisation. Workers print the corruption line
// themselves, each line with a single call so that lines never mix.
#include "pipeline/decode_driver.h"

#include <algorithm>
#include <cassert>
#include <cstdio>
#include <cstdlib>
#include <pthread.h>
#include <xxhash.h>

#include "codec/block_codec.h"
#include "common/byte_order.h"
#include "container/stream_info.h"
#include "container/torva_header.h"
#include "pipeline/slot_buffers.h"

constexpr std::uint32_t copy_chunk_bytes = 4096; // bounce buffer for the trailing bytes

bool decode_frame(const std::uint8_t* record, std::uint32_t record_bytes, std::uint32_t byte_count,
                  int slot, std::uint32_t frame_index) {
    Slot& s = slot_buffers.slots[slot];
    const std::uint8_t mode = stream_info.mode;
    assert(s.position == 0 && byte_count <= max_frame_bytes && byte_count <= s.output_capacity);

    // A record too short for its check value is damaged through and through.
    bool intact = record_bytes >= 4;
    if (intact) {
        std::uint32_t blocks[max_blocks_per_frame];
        const std::uint32_t count = cut_blocks(byte_count, mode, blocks);
        std::uint32_t position = 4; // after the check value
        for (std::uint32_t i = 0; i < count; ++i) {
            if (!decode_block(record, record_bytes, blocks[i] / pair_bytes, s, &position, mode))
                intact = false;
        }
        const auto check = static_cast<std::uint32_t>(XXH3_64bits(s.output, s.position));
        intact = intact && check == read_le32(record);
    }
    if (!intact) {
        char line[96];
        std::snprintf(line, sizeof line,
                      "The decoded file has a corruption in the frame %u! (around byte %u)",
                      frame_index, frame_index * byte_count);
        print_line(line);
    }
    return intact;
}

namespace {

struct DecodeJob {
    pthread_t thread;
    const std::uint8_t* record;
    std::uint32_t record_bytes;
    std::uint32_t byte_count;
    int slot;
    std::uint32_t frame_index;
    bool intact;
};

// Why a file ends before its last record.
enum class Stop { none, cut_short, bad_length, read_error, thread_error };

} // namespace

static void* run_decode_job(void* argument) {
    auto* job = static_cast<DecodeJob*>(argument);
    job->intact =
        decode_frame(job->record, job->record_bytes, job->byte_count, job->slot, job->frame_index);
    return nullptr;
}

// Reads the record of frame frame_index (byte_count PCM bytes) into the
// slot's input buffer; returns its size without the length word.
static Stop read_record(Slot& s, std::uint32_t byte_count, std::uint32_t* record_bytes) {
    std::uint8_t length[4];
    if (std::fread(length, 1, sizeof length, input_stream) != sizeof length)
        return std::ferror(input_stream) ? Stop::read_error : Stop::cut_short;
    const std::uint32_t bytes = read_le32(length);
    if (bytes < 8 || bytes > record_bound(byte_count, stream_info.mode))
        return Stop::bad_length;
    *record_bytes = bytes - 4;
    if (std::fread(s.input, 1, *record_bytes, input_stream) != *record_bytes)
        return std::ferror(input_stream) ? Stop::read_error : Stop::cut_short;
    return Stop::none;
}

static void print_stop(Stop stop, std::uint32_t frame_index) {
    char line[96];
    switch (stop) {
    case Stop::none:
        return;
    case Stop::cut_short:
        std::snprintf(line, sizeof line, "The TORVA file is cut short in the frame %u!",
                      frame_index);
        break;
    case Stop::bad_length:
        std::snprintf(line, sizeof line,
                      "The TORVA file has a damaged record length in the frame %u!", frame_index);
        break;
    case Stop::read_error:
        std::snprintf(line, sizeof line, "TORVA file could not be read!");
        break;
    case Stop::thread_error:
        std::snprintf(line, sizeof line, "Could not start a worker thread!");
        break;
    }
    print_line(line);
}

// Decodes every frame, group by group, and hands the samples to sink. Sets
// *stopped when the records ended before the last frame.
static FileResult decode_frames(const std::uint32_t* sizes, std::uint32_t frame_count, int slots,
                                bool threaded, DecodeJob* jobs, const DecodeSink& sink,
                                bool* stopped) {
    FileResult result = FileResult::ok;
    for (std::uint32_t first = 0; first < frame_count;) {
        const int group = static_cast<int>(std::min<std::uint32_t>(slots, frame_count - first));
        int started = 0;
        Stop stop = Stop::none;
        for (int j = 0; j < group; ++j) {
            Slot& s = slot_buffers.slots[j];
            const std::uint32_t index = first + static_cast<std::uint32_t>(j);
            std::uint32_t record_bytes = 0;
            stop = read_record(s, sizes[index], &record_bytes);
            if (stop != Stop::none)
                break;
            s.position = 0;
            jobs[j] = DecodeJob{pthread_t{}, s.input, record_bytes, sizes[index], j, index, true};
            if (!threaded) {
                run_decode_job(&jobs[j]);
            } else if (pthread_create(&jobs[j].thread, nullptr, run_decode_job, &jobs[j]) != 0) {
                stop = Stop::thread_error;
                break;
            }
            ++started;
        }
        if (threaded) {
            for (int j = 0; j < started; ++j)
                pthread_join(jobs[j].thread, nullptr);
        }
        // The frames decoded before a stop are handed on all the same.
        for (int j = 0; j < started; ++j) {
            const Slot& s = slot_buffers.slots[j];
            if (!jobs[j].intact)
                result = FileResult::damaged;
            if (!sink.write(sink.context, s.output, s.position))
                return FileResult::failed;
        }
        if (stop != Stop::none) {
            *stopped = true;
            print_stop(stop, first + static_cast<std::uint32_t>(started));
            const bool damage = stop == Stop::cut_short || stop == Stop::bad_length;
            return damage ? FileResult::damaged : FileResult::failed;
        }
        first += static_cast<std::uint32_t>(group);
    }
    return result;
}

// Hands everything left in input_stream to sink.
static FileResult copy_trailing_bytes(const DecodeSink& sink) {
    std::uint8_t chunk[copy_chunk_bytes];
    for (;;) {
        const std::size_t got = std::fread(chunk, 1, sizeof chunk, input_stream);
        if (got != 0 && !sink.write(sink.context, chunk, static_cast<std::uint32_t>(got)))
            return FileResult::failed;
        if (got < sizeof chunk)
            break;
    }
    if (std::ferror(input_stream)) {
        print_line("TORVA file could not be read!");
        return FileResult::failed;
    }
    return FileResult::ok;
}

FileResult decode_records(const DecodeSink& sink) {
    const bool threaded = thread_count >= 2;
    const std::uint8_t mode = stream_info.mode;
    auto* sizes = static_cast<std::uint32_t*>(std::malloc(max_frames * sizeof(std::uint32_t)));
    const std::uint32_t frame_count =
        sizes != nullptr ? cut_frames(stream_info.data_size, sizes) : 0;
    const int slots = count_slots(frame_count);
    auto* jobs = static_cast<DecodeJob*>(std::malloc(sizeof(DecodeJob) * std::max(slots, 1)));

    FileResult result = FileResult::ok;
    if (sizes == nullptr || jobs == nullptr) {
        result = FileResult::failed;
    } else {
        // Every frame but the last has frame_bytes bytes; the last may be larger.
        const std::uint32_t largest = std::max(sizes[0], sizes[frame_count - 1]);
        if (!allocate_slot_buffers(slots, record_bound(largest, mode) - 4, largest,
                                   decode_work_bytes()))
            result = FileResult::failed;
    }
    if (result == FileResult::failed) {
        print_line("Not enough memory!");
    } else {
        bool stopped = false;
        result = decode_frames(sizes, frame_count, slots, threaded, jobs, sink, &stopped);
        free_slot_buffers();
        // After a stop the rest of the file is not a trailer.
        if (result != FileResult::failed && !stopped &&
            copy_trailing_bytes(sink) == FileResult::failed)
            result = FileResult::failed;
    }
    std::free(jobs);
    std::free(sizes);
    if (input_stream != nullptr)
        std::fclose(input_stream);
    input_stream = nullptr;
    return result;
}

static bool write_to_output(void* /*context*/, const std::uint8_t* bytes, std::uint32_t count) {
    if (std::fwrite(bytes, 1, count, output_stream) == count)
        return true;
    print_line("WAV file could not be written!");
    return false;
}

FileResult decode_file() {
    FileResult result = decode_records(DecodeSink{write_to_output, nullptr});
    // Closing flushes the last buffered bytes: a full disk may show only here.
    if (!close_streams() && result != FileResult::failed) {
        print_line("WAV file could not be written!");
        result = FileResult::failed;
    }
    return result;
}
