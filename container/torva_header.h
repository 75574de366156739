// container/torva_header.h: the .torva header builder (encoder) and reader
// (decoder and libraries); the layout is format/file_header.h's.
//
// Refusals of the reader, first failing test first:
//   cannot_open   "TORVA file could not read!"
//   not_torva     "Only TORVA file type is supported for input!"  no "TORVA" at 0
//   incomplete    "TORVA file is incomplete!"                     header cut short
//   damaged       "TORVA header is damaged!"   channels or bits other than 2
//                 and 16, or extra_length above 4,096: values the encoder
//                 never writes
#pragma once

#include <cstdint>

#include "container/byte_stream.h"
#include "format/file_header.h"
#include "format/frame_record.h"
#include "format/stream_info.h"

namespace torva {

enum class TorvaStatus {
    ok,
    cannot_open,
    not_torva,
    incomplete,
    damaged,
};

// The line printed for a refusal (nullptr for ok).
const char* torva_status_line(TorvaStatus status);

// Writes the header for info (its mode included) to out (room for
// max_container_header_bytes); returns its length.
std::uint32_t build_container_header(const StreamInfo& info, std::uint8_t* out);

// Reads the header at the source's start into info, leaving the source at
// the first frame record.
TorvaStatus read_container_header(ByteSource& source, StreamInfo* info);

// Reads only what a size query needs: the magic, the mode byte and
// riff_size (the same tests, in the same order, as far as they go).
TorvaStatus read_container_riff_size(ByteSource& source, std::uint32_t* riff_size);

} // namespace torva
