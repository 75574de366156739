// The encode driver: frames are read, coded on the run's workers and written
// in frame order (frame_runner.h), then the bytes after the data chunk are
// copied.
#include "pipeline/encode_driver.h"

#include <algorithm>
#include <cassert>
#include <cstdlib>
#include <xxhash.h>

#include "codec/best_search.h"
#include "codec/block_codec.h"
#include "codec/encode_kernels.h"
#include "common/byte_order.h"
#include "common/cut_rule.h"
#include "container/torva_header.h"
#include "pipeline/frame_runner.h"

FileResult write_container_header(RunContext& run) {
    std::uint8_t header[max_container_header_bytes];
    const std::uint32_t size = build_container_header(run.stream_info, header);
    return write_or_report(run, header, size, Event::torva_write_failed) ? FileResult::ok
                                                                         : FileResult::failed;
}

void encode_frame(const std::uint8_t* input, std::uint32_t frame_size, Slot& slot,
                  std::uint8_t mode, const EncodeKernels& kernels, int level) {
    assert(frame_size <= max_frame_bytes && record_bound(frame_size, mode) <= slot.output_capacity);
    assert(level == 0 || mode == mode_normal);
    // The check value covers the frame's bytes exactly as they stand in the WAV.
    write_le32(slot.output + 4, static_cast<std::uint32_t>(XXH3_64bits(input, frame_size)));
    slot.position = record_prefix_bytes;

    std::uint32_t blocks[max_blocks_per_frame];
    const std::uint32_t count = cut_blocks(frame_size, mode, blocks);
    std::uint32_t offset = 0;
    if (level == 0) {
        for (std::uint32_t i = 0; i < count; ++i) {
            encode_block(input + offset, blocks[i] / pair_bytes, slot, mode, kernels);
            offset += blocks[i];
        }
    } else {
        const SearchPlan plan = search_plan(level);
        for (std::uint32_t i = 0; i < count; ++i) {
            encode_block_best(input + offset, blocks[i] / pair_bytes, slot, plan, kernels);
            offset += blocks[i];
        }
    }
    write_le32(slot.output, slot.position);
}

static bool read_frame(const FrameJob& job, FrameTask& task) {
    RunContext& run = *job.run;
    if (read_source(run.input, task.slot.input, task.frame_size) != task.frame_size) {
        report_event(run, Report{Event::wav_read_failed});
        return false;
    }
    task.input_bytes = task.frame_size;
    return true;
}

static void code_frame(const FrameJob& job, FrameTask& task) {
    encode_frame(task.slot.input, task.frame_size, task.slot, job.run->stream_info.mode,
                 *job.run->encode_kernels, job.run->encode_level);
}

static bool write_record(const FrameJob& job, FrameTask& task) {
    return write_or_report(*job.run, task.slot.output, task.slot.position,
                           Event::torva_write_failed);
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
    // Every frame but the last has frame_bytes bytes; the last may be larger.
    const std::uint32_t largest = std::max(sizes[0], sizes[job.frame_count - 1]);
    job.input_capacity = largest;
    job.output_capacity = record_bound(largest, mode);
    job.work_bytes = run.encode_level == 0 ? encode_work_bytes() : best_work_bytes();
    job.read = read_frame;
    job.code = code_frame;
    job.deliver = write_record;
    FileResult result = report_stop(run, run_frames(job));
    std::free(sizes);
    std::uint64_t trailer = 0;
    if (result == FileResult::ok)
        result = copy_rest(run, Event::wav_read_failed, Event::torva_write_failed, &trailer);
    return result;
}
