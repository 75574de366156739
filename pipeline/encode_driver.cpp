// The encode driver: frames are read, coded on the run's workers and written
// in frame order (frame_runner.h), then the bytes after the data chunk are
// copied.
#include "pipeline/encode_driver.h"

#include <algorithm>
#include <cassert>
#include <cstdlib>
#include <cstring>

#include "codec/block_codec.h"
#include "codec/encode_kernels.h"
#include "codec/search/best_search.h"
#include "common/byte_order.h"
#include "container/torva_header.h"
#include "format/cut_rule.h"
#include "format/frame_record.h"
#include "pipeline/frame_runner.h"

namespace torva {

FileResult write_container_header(RunContext& run) {
    std::uint8_t header[max_container_header_bytes];
    const std::uint32_t size = build_container_header(run.stream_info, header);
    return write_or_report(run, header, size, Event::torva_write_failed) ? FileResult::ok
                                                                         : FileResult::failed;
}

// Codes blocks [first, end) of pairs from input into slot at slot.position.
static void encode_blocks(const std::uint8_t* input, const std::uint32_t* pairs,
                          std::uint32_t first, std::uint32_t end, Slot& slot, std::uint8_t mode,
                          const EncodeKernels& kernels, int level) {
    assert(level == 0 || mode == mode_normal);
    const SearchPlan plan = level == 0 ? SearchPlan{} : search_plan(level);
    for (std::uint32_t i = first; i < end; ++i) {
        if (level == 0)
            encode_block(input, pairs[i], slot, mode, kernels);
        else
            encode_block_best(input, pairs[i], slot, plan, kernels);
        input += pair_bytes * pairs[i];
    }
}

// Part 0 cuts the frame into parts, each with its PCM and the share of the
// record its blocks may fill at most, so that parts never overlap. Every
// part then reads its own PCM: the first can be coded while the rest is
// read.
static bool read_frame(const FrameJob& job, FrameTask& task, std::uint32_t p) {
    RunContext& run = *job.run;
    const std::uint8_t mode = run.stream_info.mode;
    if (p == 0) {
        share_blocks(task, mode);
        std::uint32_t input_at = 0;
        std::uint32_t output_at = record_prefix_bytes;
        std::uint32_t block = 0;
        for (std::uint32_t q = 0; q < task.part_count; ++q) {
            FramePart& part = task.parts[q];
            for (; block < part.first_block; ++block) {
                input_at += pair_bytes * task.pairs[block];
                output_at += block_bound(task.pairs[block], mode);
            }
            part.input_at = input_at;
            part.output_at = output_at;
        }
    }
    // The last part also takes the 1 to 3 bytes of a last pair that is not
    // whole, which only the check value covers.
    const std::uint32_t start = task.parts[p].input_at;
    const std::uint32_t end =
        p + 1 < task.part_count ? task.parts[p + 1].input_at : task.frame_size;
    const std::uint32_t bytes = end - start;
    // A mapped input is coded where it stands; any other is copied into the
    // task's buffer.
    if (const std::uint8_t* in_place = view_source(run.input, bytes)) {
        if (p == 0)
            task.input = in_place; // the parts follow each other in the file
        task.input_bytes += bytes;
        return true;
    }
    if (p == 0)
        task.input = task.slot.input;
    prefault_input_pages(task, start, end);
    if (read_source(run.input, task.slot.input + start, bytes) != bytes) {
        report_event(run, Report{run.input.failed ? Event::wav_read_failed : Event::wav_cut_short});
        return false;
    }
    task.input_bytes += bytes;
    // The check value covers the frame's bytes exactly as they stand in the
    // WAV; taken as soon as the last of them is copied, while they are still
    // in this core's caches. Bytes in place are hashed by the thread that
    // finishes the frame instead (take_check_value).
    if (p + 1 == task.part_count)
        write_le32(task.slot.output + record_length_bytes,
                   frame_check_value(task.slot.input, task.frame_size));
    return true;
}

// The check value of a frame coded in place, unless read took it.
static void take_check_value(const FrameTask& task) {
    if (task.input != task.slot.input)
        write_le32(task.slot.output + record_length_bytes,
                   frame_check_value(task.input, task.frame_size));
}

static void encode_part(const FrameJob& job, FrameTask& task, FramePart& part) {
    encode_blocks(task.input + part.input_at, task.pairs, part.first_block, part.end_block,
                  part.slot, job.run->stream_info.mode, *job.run->encode_kernels,
                  job.run->encode_level);
}

// Moves the parts' output together after the prefix and completes the
// record with its length and, for a frame coded in place, its check value.
static void finish_record(const FrameJob&, FrameTask& task) {
    take_check_value(task);
    std::uint8_t* const record = task.slot.output;
    std::uint32_t length = task.parts[0].slot.position;
    for (std::uint32_t p = 1; p < task.part_count; ++p) {
        const FramePart& part = task.parts[p];
        const std::uint32_t bytes = part.slot.position - part.output_at;
        std::memmove(record + length, record + part.output_at, bytes);
        length += bytes;
    }
    write_le32(record, length);
    task.slot.position = length;
}

static bool write_record(const FrameJob& job, FrameTask& task) {
    const RunContext& run = *job.run;
    if (!write_or_report(run, task.slot.output, task.slot.position, Event::torva_write_failed))
        return false;
    const std::uint64_t done = std::uint64_t{task.frame} * frame_bytes + task.frame_size;
    if (run.progress.report != nullptr && !run.progress.report(run.progress.context, done)) {
        report_event(run, Report{Event::cancelled});
        return false;
    }
    return true;
}

// The sizes and steps of an encoding job whose largest frame is `largest`
// bytes: the same for a file and for samples as they come.
static void set_encode_steps(FrameJob& job, std::uint32_t largest, std::uint8_t mode) {
    job.input_capacity = largest;
    job.output_capacity = record_bound(largest, mode);
    job.work_bytes = job.run->encode_level == 0 ? encode_work_bytes() : best_work_bytes();
    job.read = read_frame;
    job.code = encode_part;
    job.finish = finish_record;
    job.deliver = write_record;
}

FileResult encode_file(RunContext& run) {
    if (run.encode_kernels == nullptr)
        run.encode_kernels = &portable_encode_kernels();
    const std::uint8_t mode = run.stream_info.mode;
    auto* sizes = static_cast<std::uint32_t*>(std::malloc(max_frames * sizeof(std::uint32_t)));
    if (sizes == nullptr) {
        report_event(run, Report{Event::out_of_memory});
        return FileResult::failed;
    }
    FrameJob job;
    job.run = &run;
    job.frame_sizes = sizes;
    job.frame_count = cut_frames(run.stream_info.data_size, sizes);
    const std::uint32_t largest = largest_frame(sizes, job.frame_count);
    set_encode_steps(job, largest, mode);
    FileResult result = report_stop(run, run_frames(job));
    std::free(sizes);
    std::uint64_t trailer = 0;
    if (result == FileResult::ok)
        result = copy_rest(run, Event::wav_read_failed, Event::torva_write_failed, &trailer);
    // A mapped input that shrank while it was coded gave zeros for the bytes
    // it lost (container/byte_stream.h).
    if (result == FileResult::ok && mapped_source_shrank(run.input)) {
        report_event(run, Report{Event::wav_cut_short});
        result = FileResult::failed;
    }
    // The input must have held all that its RIFF size announces: a file that
    // shrank while it was read, or a pipe that ended early, would give a
    // .torva file that cannot restore it.
    const StreamInfo& info = run.stream_info;
    const std::uint64_t held = std::uint64_t{wav_header_bytes(info)} + info.data_size + trailer;
    if (result == FileResult::ok && held < std::uint64_t{info.riff_size} + 8) {
        report_event(run, Report{Event::wav_cut_short});
        result = FileResult::failed;
    }
    return result;
}

// ----- Samples as they come ---------------------------------------------------

constexpr std::size_t staging_bytes = max_frame_bytes + frame_bytes;

FileResult begin_sample_stream(RunContext& run, bool known_size, SampleStream* stream) {
    *stream = SampleStream{};
    stream->run = &run;
    stream->known_size = known_size;
    if (run.encode_kernels == nullptr)
        run.encode_kernels = &portable_encode_kernels();
    stream->sizes = static_cast<std::uint32_t*>(std::malloc(max_frames * sizeof(std::uint32_t)));
    stream->staging = static_cast<std::uint8_t*>(std::malloc(staging_bytes));
    if (stream->sizes == nullptr || stream->staging == nullptr) {
        report_event(run, Report{Event::out_of_memory});
        stream->result = FileResult::failed;
        return stream->result;
    }
    FrameJob& job = stream->job;
    job.run = &run;
    job.frame_sizes = stream->sizes;
    // Without the size, any frame may be the last until the end: room for
    // the largest, and as many frames as a file can have.
    const std::uint8_t mode = run.stream_info.mode;
    std::uint32_t largest = max_frame_bytes;
    job.frame_count = max_frames;
    if (known_size) {
        job.frame_count = cut_frames(run.stream_info.data_size, stream->sizes);
        largest = largest_frame(stream->sizes, job.frame_count);
    }
    set_encode_steps(job, largest, mode);
    stream->result = report_stop(run, open_frame_loop(stream->loop, job));
    return stream->result;
}

// Codes the next frame, of `size` bytes from the start of the staging area.
static bool code_staged_frame(SampleStream& stream, std::uint32_t size) {
    RunContext& run = *stream.run;
    stream.sizes[stream.loop.next_read] = size;
    run.input = memory_source(stream.staging, size);
    const bool coded = advance_frame_loop(stream.loop);
    run.input = ByteSource{};
    if (!coded) {
        stream.result = FileResult::failed;
        return false;
    }
    stream.pending -= size;
    std::memmove(stream.staging, stream.staging + size, stream.pending);
    return true;
}

FileResult push_samples(SampleStream& stream, const std::uint8_t* bytes, std::size_t count) {
    while (stream.result == FileResult::ok && count > 0) {
        const std::size_t taken = std::min(count, staging_bytes - stream.pending);
        std::memcpy(stream.staging + stream.pending, bytes, taken);
        stream.pending += taken;
        stream.taken += taken;
        bytes += taken;
        count -= taken;
        // More than the largest last frame waits: the next frame is a whole
        // one, and what stays after it is more than half a frame, so it is
        // not the frame a last remainder would join.
        while (stream.pending > max_frame_bytes && code_staged_frame(stream, frame_bytes)) {
        }
    }
    return stream.result;
}

FileResult end_sample_stream(SampleStream& stream) {
    if (stream.result == FileResult::ok)
        code_staged_frame(stream, static_cast<std::uint32_t>(stream.pending));
    const FrameStop stop = close_frame_loop(stream.loop);
    if (stream.result == FileResult::ok)
        stream.result = report_stop(*stream.run, stop);
    else if (stop == FrameStop::out_of_memory || stop == FrameStop::thread_failed)
        report_stop(*stream.run, stop);
    stream.loop = FrameLoop{}; // nothing left in flight
    return stream.result;
}

void release_sample_stream(SampleStream& stream) {
    if (stream.loop.job != nullptr) {
        stream.loop.stop = FrameStop::deliver; // hand nothing more on
        close_frame_loop(stream.loop);
    }
    std::free(stream.sizes);
    std::free(stream.staging);
    stream = SampleStream{};
}

} // namespace torva
