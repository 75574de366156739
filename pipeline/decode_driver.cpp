// The decode driver: records are read, decoded and checked on the run's
// workers and handed on in frame order (frame_runner.h), then the trailer
// is copied and the file's sizes are checked against its RIFF size.
#include "pipeline/decode_driver.h"

#include <algorithm>
#include <cassert>
#include <cstdlib>

#include "codec/block_codec.h"
#include "codec/block_decode.h"
#include "common/byte_order.h"
#include "container/torva_header.h"
#include "container/wav_header.h"
#include "format/cut_rule.h"
#include "format/frame_record.h"
#include "pipeline/frame_runner.h"

namespace torva {

FileResult write_wav_header(RunContext& run) {
    std::uint8_t header[max_wav_header_bytes];
    const std::uint32_t size = build_wav_header(run.stream_info, header);
    return write_or_report(run, header, size, Event::wav_write_failed) ? FileResult::ok
                                                                       : FileResult::failed;
}

// True when the samples of a frame give the check value its record begins
// with.
static bool samples_meet_check(const std::uint8_t* samples, std::uint32_t bytes,
                               const std::uint8_t* record) {
    return frame_check_value(samples, bytes) == read_le32(record);
}

bool decode_frame(const std::uint8_t* record, std::uint32_t record_bytes, std::uint32_t frame_size,
                  Slot& slot, std::uint8_t mode, const DecodeKernels& kernels) {
    assert(slot.position == 0 && frame_size <= max_frame_bytes &&
           frame_size <= slot.output_capacity);
    // A record too short for its check value is damaged through and through.
    if (record_bytes < check_value_bytes)
        return false;
    std::uint32_t pairs[max_blocks_per_frame];
    const std::uint32_t count = cut_block_pairs(frame_size, mode, pairs);
    std::uint32_t position = check_value_bytes; // the blocks follow the check value
    const bool intact =
        decode_blocks(record, record_bytes, pairs, count, slot, &position, mode, kernels);
    return intact && samples_meet_check(slot.output, slot.position, record);
}

namespace {

// Whether and why the records ended early, noted by read (or by the handing
// on, for a record the input lost) for the driver.
struct DecodeState {
    bool stopped = false;
    Event stop_event = Event::record_cut_short; // why, once stopped
    std::uint32_t stop_frame = 0;
    bool record_lost = false; // the handing on stopped at a lost record
    bool damaged = false;
};

} // namespace

// Where each part's blocks start in the record (found from the lengths the
// streams hold, as the decoding would find them) and in the samples.
static void place_parts(FrameTask& task, std::uint8_t mode) {
    std::uint32_t position = check_value_bytes; // the blocks follow the check value
    std::uint32_t output_at = 0;
    std::uint32_t block = 0;
    for (std::uint32_t p = 0; p < task.part_count; ++p) {
        FramePart& part = task.parts[p];
        skip_blocks(task.input, task.input_bytes, task.pairs + block, part.first_block - block,
                    &position, mode);
        for (; block < part.first_block; ++block)
            output_at += pair_bytes * task.pairs[block];
        part.input_at = position;
        part.output_at = output_at;
    }
}

// Why a read of the .torva file came back short: it failed, or the file
// ends there.
static Event short_read_event(const RunContext& run) {
    return run.input.failed ? Event::torva_read_failed : Event::record_cut_short;
}

// Reads the record of task.frame into the task's input buffer, without its
// length word, after checking that length against the frame's bound. When
// the record cannot be had, tells why in *why and returns false.
static bool take_record(RunContext& run, FrameTask& task, Event* why) {
    std::uint8_t length[record_length_bytes];
    if (read_source(run.input, length, sizeof length) != sizeof length) {
        *why = short_read_event(run);
        return false;
    }
    const std::uint32_t bytes = read_le32(length);
    if (!record_length_fits(bytes, task.frame_size, run.stream_info.mode)) {
        *why = Event::record_length_damaged;
        return false;
    }
    task.input_bytes = bytes - record_length_bytes;
    // A mapped input is decoded where it stands; any other is copied into
    // the task's buffer.
    task.input = view_source(run.input, task.input_bytes);
    if (task.input != nullptr)
        return true;
    task.input = task.slot.input;
    prefault_input_pages(task, 0, task.input_bytes);
    if (read_source(run.input, task.slot.input, task.input_bytes) != task.input_bytes) {
        *why = short_read_event(run);
        return false;
    }
    return true;
}

// Part 0 takes the whole record and places the parts; the other parts have
// nothing left to read.
static bool read_record(const FrameJob& job, FrameTask& task, std::uint32_t part) {
    if (part > 0)
        return true;
    RunContext& run = *job.run;
    auto* state = static_cast<DecodeState*>(job.context);
    if (!take_record(run, task, &state->stop_event)) {
        state->stopped = true;
        state->stop_frame = task.frame;
        return false;
    }
    share_blocks(task, run.stream_info.mode);
    place_parts(task, run.stream_info.mode);
    return true;
}

static void decode_part(const FrameJob& job, FrameTask& task, FramePart& part) {
    std::uint32_t bytes = 0;
    for (std::uint32_t b = part.first_block; b < part.end_block; ++b)
        bytes += pair_bytes * task.pairs[b];
    prepare_output_for_overwrite(task, part.output_at, part.output_at + bytes);
    std::uint32_t position = part.input_at;
    part.intact = decode_blocks(task.input, task.input_bytes, task.pairs + part.first_block,
                                part.end_block - part.first_block, part.slot, &position,
                                job.run->stream_info.mode, job.run->decode_kernels);
}

// The frame holds the samples of all its parts; it is intact when every
// part is and the samples meet the check value.
static void check_frame(const FrameJob&, FrameTask& task) {
    bool intact = true;
    for (std::uint32_t p = 0; p < task.part_count; ++p)
        intact &= task.parts[p].intact;
    task.slot.position = task.parts[task.part_count - 1].slot.position;
    task.intact = intact && samples_meet_check(task.slot.output, task.slot.position, task.input);
}

// Whether the frame's record is still the file's: a mapped input that
// shrank while its frames were decoded gave the guard's zeros for what it
// lost (container/byte_stream.h). The records end there, as they would in a
// file cut before its decoding began: nothing of the frame is handed on.
static bool record_held(const FrameJob& job, const FrameTask& task) {
    if (mapped_bytes_held(job.run->input, task.input, task.input_bytes))
        return true;
    auto* state = static_cast<DecodeState*>(job.context);
    state->stopped = true;
    state->record_lost = true;
    state->stop_event = Event::record_cut_short;
    state->stop_frame = task.frame;
    return false;
}

// Writes the frame's samples from task.handed_on up to end.
static bool hand_on_samples(const RunContext& run, FrameTask& task, std::uint32_t end) {
    if (!write_or_report(run, task.slot.output + task.handed_on, end - task.handed_on,
                         Event::wav_write_failed))
        return false;
    task.handed_on = end;
    return true;
}

// The samples of a part, once it is decoded: every block of a part fills its
// share of the frame, damaged or not, so the parts' samples follow each
// other without a gap. Whether the frame meets its check is known only when
// it is finished: a damaged frame is written whole all the same, and its
// report follows (hand_on_frame).
static bool hand_on_part(const FrameJob& job, FrameTask& task, std::uint32_t part) {
    assert(task.parts[part].output_at == task.handed_on);
    return record_held(job, task) &&
           hand_on_samples(*job.run, task, task.parts[part].slot.position);
}

static bool hand_on_frame(const FrameJob& job, FrameTask& task) {
    RunContext& run = *job.run;
    auto* state = static_cast<DecodeState*>(job.context);
    if (!record_held(job, task))
        return false;
    if (!task.intact) {
        state->damaged = true;
        report_event(run, Report{Event::frame_damaged, task.frame, task.frame * task.frame_size});
    }
    if (!hand_on_samples(run, task, task.slot.position))
        return false;
    const std::uint64_t done = std::uint64_t{task.frame} * frame_bytes + task.frame_size;
    if (run.progress.report != nullptr && !run.progress.report(run.progress.context, done)) {
        report_event(run, Report{Event::cancelled});
        return false;
    }
    return true;
}

// How many of the frames' records the rest of the input can hold at most,
// each at least as long as its record floor; all of them when the input's
// size cannot be known (a pipe).
static std::uint32_t frames_the_input_holds(RunContext& run, const std::uint32_t* sizes,
                                            std::uint32_t frame_count) {
    const std::int64_t left = remaining_bytes(run.input);
    if (left < 0)
        return frame_count;
    std::uint64_t needed = 0;
    std::uint32_t frames = 0;
    while (frames < frame_count) {
        needed += record_floor(sizes[frames], run.stream_info.mode);
        if (needed > static_cast<std::uint64_t>(left))
            break;
        ++frames;
    }
    // The first record is read to find out, even when it cannot be there.
    return std::max<std::uint32_t>(frames, 1);
}

// Runs the frames; reports why they stopped early, if they did.
static FileResult decode_frames(RunContext& run, DecodeState& state, const std::uint32_t* sizes,
                                std::uint32_t frame_count) {
    FrameJob job;
    job.run = &run;
    job.frame_sizes = sizes;
    job.frame_count = frame_count;
    job.frames_possible = frames_the_input_holds(run, sizes, frame_count);
    const std::uint32_t largest = largest_frame(sizes, frame_count);
    job.input_capacity = record_bound(largest, run.stream_info.mode) - record_length_bytes;
    job.output_capacity = largest;
    job.work_bytes = decode_work_bytes();
    job.read = read_record;
    job.code = decode_part;
    job.finish = check_frame;
    job.deliver = hand_on_frame;
    job.deliver_part = hand_on_part;
    job.context = &state;
    const FrameStop stop = run_frames(job);
    if (stop == FrameStop::none)
        return state.damaged ? FileResult::damaged : FileResult::ok;
    // A record the input lost stops the handing on (record_held).
    const bool lost = stop == FrameStop::deliver && state.record_lost;
    if (stop != FrameStop::read && !lost)
        return report_stop(run, stop);
    report_event(run, Report{state.stop_event, state.stop_frame});
    return state.stop_event == Event::torva_read_failed ? FileResult::failed : FileResult::damaged;
}

FileResult decode_file(RunContext& run) {
    const StreamInfo& info = run.stream_info;
    auto* sizes = static_cast<std::uint32_t*>(std::malloc(max_frames * sizeof(std::uint32_t)));
    if (sizes == nullptr) {
        report_event(run, Report{Event::out_of_memory});
        return FileResult::failed;
    }
    DecodeState state;
    FileResult result = decode_frames(run, state, sizes, cut_frames(info.data_size, sizes));
    std::free(sizes);
    // After a stop the rest of the file is not a trailer.
    if (result == FileResult::failed || state.stopped)
        return result;

    // Only whole sample pairs are coded: the last 1 to 3 bytes of such a
    // data size were never stored, whatever the check value says.
    if (info.data_size % pair_bytes != 0) {
        report_event(run, Report{Event::partial_pair, 0, 0, info.data_size % pair_bytes});
        result = FileResult::damaged;
    }
    std::uint64_t trailer = 0;
    if (copy_rest(run, Event::torva_read_failed, Event::wav_write_failed, &trailer) ==
        FileResult::failed)
        return FileResult::failed;
    // What the file holds against what its RIFF size announces.
    const std::uint64_t held = std::uint64_t{wav_header_bytes(info)} + info.data_size + trailer;
    const std::uint64_t announced = std::uint64_t{info.riff_size} + 8;
    if (held < announced) {
        report_event(run, Report{Event::trailer_cut_short, 0, 0, announced - held});
        result = FileResult::damaged;
    }
    return result;
}

} // namespace torva
