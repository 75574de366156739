// Handles: open (header and frame index), info, streaming read and seek.
//
// Outline of a read: the position names a frame (every frame but the last
// holds frame_bytes of PCM); that frame's record is read at its indexed
// offset and decoded on the calling thread into the handle's slot, once;
// the samples are copied out from there. A seek only moves the position.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "codec/block_codec.h"
#include "common/byte_order.h"
#include "container/torva_header.h"
#include "container/wav_header.h"
#include "library/handle.h"
#include "library/status_codes.h"
#include "pipeline/decode_driver.h"

// The calls of the public header are defined at global scope, where it
// declares them, over the library's own code in namespace torva.
using namespace torva;

// Reads the record length at offset into *length. Returns false when the
// read fails.
// Whether the source is bytes in memory, read in place.
static bool in_memory(const ByteSource& source) {
    return source.file == nullptr && source.calls.read == nullptr;
}

static bool read_length_at(torva_handle& handle, std::uint64_t offset, std::uint32_t* length) {
    ByteSource& source = handle.run.input;
    if (in_memory(source)) {
        *length = read_le32(source.memory + offset);
        return true;
    }
    std::uint8_t bytes[record_length_bytes];
    if (!seek_source(source, offset) || read_source(source, bytes, sizeof bytes) != sizeof bytes)
        return false;
    *length = read_le32(bytes);
    return true;
}

// Walks the record lengths from the first record on, without reading any
// payload: every length is checked against its frame's bound and against
// the end of the file, and the walk stops at the first that fails.
static int build_index(torva_handle& handle) {
    const StreamInfo& info = handle.run.stream_info;
    handle.frame_sizes =
        static_cast<std::uint32_t*>(std::malloc(max_frames * sizeof(std::uint32_t)));
    handle.record_offsets =
        static_cast<std::uint64_t*>(std::malloc((max_frames + 1) * sizeof(std::uint64_t)));
    if (handle.frame_sizes == nullptr || handle.record_offsets == nullptr)
        return TORVA_ERROR_MEMORY;
    handle.frame_count = cut_frames(info.data_size, handle.frame_sizes);
    handle.record_offsets[0] = handle.header_bytes;
    // A forward-only stream is indexed as its reads go (reach_next_record).
    if (!handle.seekable)
        return TORVA_OK;
    std::uint64_t offset = handle.header_bytes;
    std::uint32_t frame = 0;
    for (; frame < handle.frame_count; ++frame) {
        handle.record_offsets[frame] = offset;
        std::uint32_t length = 0;
        if (offset + record_length_bytes > handle.file_bytes)
            break;
        if (!read_length_at(handle, offset, &length))
            return TORVA_ERROR_READ;
        if (!record_length_fits(length, handle.frame_sizes[frame], info.mode) ||
            offset + length > handle.file_bytes)
            break;
        offset += length;
    }
    handle.readable_frames = frame;
    handle.record_offsets[frame] = offset;
    return TORVA_OK;
}

// Opens a handle over source; a host stream (host, when not null) is copied
// into the handle first, so that the source's calls reach it there.
static int open_source(const ByteSource& source, const HostStream* host, torva_handle** result) {
    auto* handle = new (std::nothrow) torva_handle;
    if (handle == nullptr)
        return TORVA_ERROR_MEMORY;
    handle->run.input = source;
    if (host != nullptr) {
        handle->host = *host;
        handle->run.input.calls.context = &handle->host;
    }
    handle->run.decode_kernels = library_decode_kernels();
    int status = code_of(read_container_header(handle->run.input, &handle->run.stream_info));
    // A host's stream whose reads fail says nothing of what it holds. (A
    // path keeps the programs' verdict: a folder is "not a TORVA file".)
    if (status != TORVA_OK && host != nullptr && handle->run.input.failed)
        status = TORVA_ERROR_READ;
    if (status == TORVA_OK) {
        handle->header_bytes = container_header_size(handle->run.stream_info);
        const std::int64_t left = remaining_bytes(handle->run.input);
        if (left >= 0 && source_can_seek(handle->run.input))
            handle->file_bytes = handle->header_bytes + static_cast<std::uint64_t>(left);
        else if (host != nullptr)
            handle->seekable = false; // read forward only
        else
            status = TORVA_ERROR_READ; // a file that cannot be seeked (a pipe)
    }
    if (status == TORVA_OK)
        status = build_index(*handle);
    if (status != TORVA_OK) {
        torva_close(handle);
        return status;
    }
    *result = handle;
    return TORVA_OK;
}

extern "C" int torva_open_file(const char* path, torva_handle** handle) {
    if (handle == nullptr)
        return TORVA_ERROR_ARGUMENT;
    *handle = nullptr;
    if (path == nullptr)
        return TORVA_ERROR_ARGUMENT;
    ByteSource source;
    if (!open_file_source(path, &source))
        return TORVA_ERROR_OPEN;
    return open_source(source, nullptr, handle);
}

extern "C" int torva_open_memory(const void* data, size_t size, torva_handle** handle) {
    if (handle == nullptr)
        return TORVA_ERROR_ARGUMENT;
    *handle = nullptr;
    if (data == nullptr && size != 0)
        return TORVA_ERROR_ARGUMENT;
    // An empty memory source still needs an address to read from.
    static const std::uint8_t nothing = 0;
    const auto* bytes = data != nullptr ? static_cast<const std::uint8_t*>(data) : &nothing;
    return open_source(memory_source(bytes, size), nullptr, handle);
}

// The host's callbacks as a source's: offsets count from where the stream
// stood when the handle opened.
static std::int64_t read_host(void* context, void* buffer, std::size_t count) {
    const auto& host = *static_cast<const HostStream*>(context);
    return host.io.read(host.context, buffer, count);
}

static int seek_host(void* context, std::uint64_t offset) {
    const auto& host = *static_cast<const HostStream*>(context);
    return host.io.seek(host.context, host.base + offset);
}

static std::int64_t size_host(void* context) {
    const auto& host = *static_cast<const HostStream*>(context);
    const std::int64_t size = host.io.size(host.context);
    if (size < 0 || static_cast<std::uint64_t>(size) < host.base)
        return -1;
    return size - static_cast<std::int64_t>(host.base);
}

extern "C" int torva_open_io(const torva_io* io, void* context, torva_handle** handle) {
    if (handle == nullptr)
        return TORVA_ERROR_ARGUMENT;
    *handle = nullptr;
    if (io == nullptr || io->struct_size < sizeof(torva_io) || io->read == nullptr)
        return TORVA_ERROR_ARGUMENT;
    HostStream host;
    host.io = *io;
    host.context = context;
    // Seeking needs all three: where the stream stands, how to move and how
    // far it goes.
    const bool can_seek = io->seek != nullptr && io->tell != nullptr && io->size != nullptr;
    if (can_seek) {
        const std::int64_t here = io->tell(context);
        if (here < 0)
            return TORVA_ERROR_READ;
        host.base = static_cast<std::uint64_t>(here);
    }
    SourceCalls calls;
    calls.read = read_host;
    calls.seek = can_seek ? seek_host : nullptr;
    calls.size = can_seek ? size_host : nullptr;
    return open_source(calls_source(calls, 0), &host, handle);
}

extern "C" void torva_close(torva_handle* handle) {
    if (handle == nullptr)
        return;
    close_source(&handle->run.input);
    end_run(handle->run);
    std::free(handle->frame_sizes);
    std::free(handle->record_offsets);
    std::free(handle->slot.input);
    std::free(handle->slot.output);
    std::free(handle->slot.work);
    delete handle;
}

extern "C" int torva_get_info(const torva_handle* handle, torva_info* info) {
    if (handle == nullptr || info == nullptr)
        return TORVA_ERROR_ARGUMENT;
    const StreamInfo& stream = handle->run.stream_info;
    *info = torva_info{};
    info->sample_rate = stream.sample_rate;
    info->channels = stream.channels;
    info->bits_per_sample = stream.bits_per_sample;
    info->sample_frames = stream.data_size / pair_bytes;
    info->mode = stream.mode == mode_fast ? TORVA_MODE_FAST : TORVA_MODE_NORMAL;
    info->frame_count = handle->frame_count;
    info->readable_frames = handle->readable_frames;
    info->wav_header_bytes = wav_header_bytes(stream);
    if (handle->seekable && handle->readable_frames == handle->frame_count)
        info->trailer_bytes = handle->file_bytes - handle->record_offsets[handle->frame_count];
    info->data_bytes = stream.data_size;
    info->wav_bytes = std::uint64_t{stream.riff_size} + 8;
    info->file_bytes = handle->file_bytes;
    return TORVA_OK;
}

extern "C" int torva_get_wav_header(const torva_handle* handle, void* header, size_t capacity,
                                    size_t* size) {
    if (handle == nullptr || header == nullptr)
        return TORVA_ERROR_ARGUMENT;
    const StreamInfo& stream = handle->run.stream_info;
    if (capacity < wav_header_bytes(stream))
        return TORVA_ERROR_BUFFER;
    std::uint8_t built[max_wav_header_bytes];
    const std::uint32_t length = build_wav_header(stream, built);
    std::memcpy(header, built, length);
    if (size != nullptr)
        *size = length;
    return TORVA_OK;
}

// Buffers for decoding one frame at a time, made on the first read: room
// for the largest record (files only: memory records are decoded in place)
// and the largest frame of this file.
static bool allocate_slot(torva_handle& handle) {
    if (handle.slot.output != nullptr)
        return true;
    const std::uint32_t largest = largest_frame(handle.frame_sizes, handle.frame_count);
    const std::uint8_t mode = handle.run.stream_info.mode;
    const bool records_in_place = in_memory(handle.run.input);
    if (!records_in_place) {
        handle.input_capacity = record_bound(largest, mode) - record_length_bytes;
        handle.slot.input = static_cast<std::uint8_t*>(std::malloc(handle.input_capacity));
    }
    handle.slot.output =
        static_cast<std::uint8_t*>(std::malloc(std::max<std::uint32_t>(largest, 1)));
    handle.slot.output_capacity = largest;
    handle.slot.work = static_cast<std::uint8_t*>(std::malloc(decode_work_bytes()));
    if ((!records_in_place && handle.slot.input == nullptr) || handle.slot.output == nullptr ||
        handle.slot.work == nullptr) {
        std::free(handle.slot.input);
        std::free(handle.slot.output);
        std::free(handle.slot.work);
        handle.slot = Slot{};
        return false;
    }
    return true;
}

// Decodes frame (a readable one) into the handle's slot.
static int decode_frame_at(torva_handle& handle, std::uint32_t frame) {
    if (!allocate_slot(handle))
        return TORVA_ERROR_MEMORY;
    handle.decoded_frame = -1;
    const std::uint64_t offset = handle.record_offsets[frame];
    const auto record_bytes =
        static_cast<std::uint32_t>(handle.record_offsets[frame + 1] - offset - record_length_bytes);
    ByteSource& source = handle.run.input;
    const std::uint8_t* record = nullptr;
    if (in_memory(source)) {
        record = source.memory + offset + record_length_bytes;
    } else {
        // A forward-only stream stands right after the length word already.
        if (handle.seekable && !seek_source(source, offset + record_length_bytes))
            return TORVA_ERROR_READ;
        if (read_source(source, handle.slot.input, record_bytes) != record_bytes) {
            if (source.failed || handle.seekable)
                return TORVA_ERROR_READ;
            // The stream ends inside the record: the records end before it.
            handle.readable_frames = frame;
            handle.records_ended = true;
            return TORVA_ERROR_UNREACHABLE;
        }
        record = handle.slot.input;
    }
    handle.slot.position = 0;
    handle.decoded_intact =
        decode_frame(record, record_bytes, handle.frame_sizes[frame], handle.slot,
                     handle.run.stream_info.mode, handle.run.decode_kernels);
    handle.decoded_frame = frame;
    return TORVA_OK;
}

// A forward-only stream: reads the length word of the next record, where
// the stream stands, and indexes the record when the length can be right.
// Returns TORVA_OK, TORVA_ERROR_UNREACHABLE when the records end there, or
// TORVA_ERROR_READ.
static int reach_next_record(torva_handle& handle) {
    if (handle.records_ended)
        return TORVA_ERROR_UNREACHABLE;
    const std::uint32_t frame = handle.readable_frames;
    ByteSource& source = handle.run.input;
    std::uint8_t bytes[record_length_bytes];
    const std::size_t got = read_source(source, bytes, sizeof bytes);
    if (source.failed)
        return TORVA_ERROR_READ;
    const std::uint32_t length = got == sizeof bytes ? read_le32(bytes) : 0;
    if (got != sizeof bytes ||
        !record_length_fits(length, handle.frame_sizes[frame], handle.run.stream_info.mode)) {
        handle.records_ended = true;
        return TORVA_ERROR_UNREACHABLE;
    }
    handle.record_offsets[frame + 1] = handle.record_offsets[frame] + length;
    handle.readable_frames = frame + 1;
    return TORVA_OK;
}

extern "C" int torva_read(torva_handle* handle, int16_t* samples, size_t frames,
                          size_t* frames_read) {
    if (frames_read != nullptr)
        *frames_read = 0;
    if (handle == nullptr || (samples == nullptr && frames != 0))
        return TORVA_ERROR_ARGUMENT;
    handle->read_damaged = false;
    if (handle->consumed)
        return TORVA_ERROR_NOT_SEEKABLE;
    const std::uint64_t end = handle->run.stream_info.data_size / pair_bytes;
    int status = TORVA_OK;
    std::size_t delivered = 0;
    while (delivered < frames && handle->position < end) {
        const std::uint64_t byte = handle->position * pair_bytes;
        const auto frame = static_cast<std::uint32_t>(
            std::min<std::uint64_t>(byte / frame_bytes, handle->frame_count - 1));
        if (frame >= handle->readable_frames && !handle->seekable &&
            frame == handle->readable_frames) {
            status = reach_next_record(*handle);
            if (status != TORVA_OK)
                break;
        }
        if (frame >= handle->readable_frames) {
            status = TORVA_ERROR_UNREACHABLE;
            break;
        }
        if (handle->decoded_frame != frame) {
            status = decode_frame_at(*handle, frame);
            if (status != TORVA_OK)
                break;
        }
        // Only whole pairs are decoded, so the slot ends on a pair.
        const std::uint64_t at = byte - frame_data_offset(frame);
        const std::uint64_t available = (handle->slot.position - at) / pair_bytes;
        const std::size_t count =
            static_cast<std::size_t>(std::min<std::uint64_t>(available, frames - delivered));
        std::memcpy(samples + 2 * delivered, handle->slot.output + at, count * pair_bytes);
        delivered += count;
        handle->position += count;
        // Samples of a damaged frame end the read at that frame's end, so
        // the host knows which samples the status speaks of.
        if (!handle->decoded_intact) {
            // A damaged frame that decoded short has no samples past what it
            // gave: once those are read the position moves on to the next
            // frame, so that the next read goes on there.
            const std::uint64_t next_frame =
                (frame_data_offset(frame) + handle->frame_sizes[frame]) / pair_bytes;
            if (count == available)
                handle->position = std::min(std::max(handle->position, next_frame), end);
            handle->read_damaged = true;
            status = TORVA_ERROR_DAMAGED;
            break;
        }
        if (count == 0)
            break;
    }
    if (frames_read != nullptr)
        *frames_read = delivered;
    return status;
}

extern "C" int torva_read_damage(const torva_handle* handle, torva_damage* damage) {
    if (handle == nullptr || damage == nullptr || !handle->read_damaged)
        return TORVA_ERROR_ARGUMENT;
    const auto frame = static_cast<std::uint32_t>(handle->decoded_frame);
    *damage = torva_damage{};
    damage->kind = TORVA_DAMAGE_FRAME;
    damage->frame = frame;
    damage->frame_bytes = handle->frame_sizes[frame];
    damage->data_offset = frame_data_offset(frame);
    damage->file_offset = handle->record_offsets[frame];
    return TORVA_OK;
}

extern "C" int torva_seek(torva_handle* handle, uint64_t position) {
    if (handle == nullptr)
        return TORVA_ERROR_ARGUMENT;
    if (position > handle->run.stream_info.data_size / pair_bytes)
        return TORVA_ERROR_RANGE;
    if (!handle->seekable && position != handle->position)
        return TORVA_ERROR_NOT_SEEKABLE;
    handle->position = position;
    return TORVA_OK;
}

extern "C" int torva_tell(const torva_handle* handle, uint64_t* position) {
    if (handle == nullptr || position == nullptr)
        return TORVA_ERROR_ARGUMENT;
    *position = handle->position;
    return TORVA_OK;
}

extern "C" int torva_wav_size_file(const char* path, uint64_t* wav_bytes) {
    if (path == nullptr || wav_bytes == nullptr)
        return TORVA_ERROR_ARGUMENT;
    ByteSource source;
    if (!open_file_source(path, &source))
        return TORVA_ERROR_OPEN;
    std::uint32_t riff_size = 0;
    const TorvaStatus status = read_container_riff_size(source, &riff_size);
    close_source(&source);
    if (status != TorvaStatus::ok)
        return code_of(status);
    *wav_bytes = std::uint64_t{riff_size} + 8;
    return TORVA_OK;
}
