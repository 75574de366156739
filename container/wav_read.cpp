// The WAV header reader. It copies the header fields that a .torva file
// keeps into a StreamInfo, raw wherever their value is not needed, so that
// the builder can rebuild the header byte for byte.
#include <cstring>

#include "common/byte_order.h"
#include "common/status_table.h"
#include "container/wav_header.h"
#include "format/cut_rule.h"

namespace torva {

constexpr std::uint32_t required_fmt_bytes = 16;
constexpr std::uint32_t min_riff_size = 1024;

namespace {

constexpr StatusLine<WavStatus> wav_status_lines[] = {
    {WavStatus::ok, nullptr},
    {WavStatus::cannot_open, "WAV file could not read!"},
    {WavStatus::not_riff, "Only WAV file type is supported for input!"},
    {WavStatus::too_small, "Minimum file size must be largen than 1kb!"},
    {WavStatus::incomplete, "WAV file is incomplete!"},
    {WavStatus::not_16bit_stereo, "Only 16 bit, 2 channels .wav types are supported for input!"},
    {WavStatus::unsupported_layout, "Unsupported .wav layout!"},
};
static_assert(covers_enum(wav_status_lines, WavStatus::unsupported_layout),
              "one line per WavStatus, in its order");

} // namespace

const char* wav_status_line(WavStatus status) { return line_for(wav_status_lines, status); }

static bool read_exactly(ByteSource& source, std::uint8_t* bytes, std::size_t count) {
    return read_source(source, bytes, count) == count;
}

static bool is_id(const std::uint8_t* bytes, const char* id) {
    return std::memcmp(bytes, id, 4) == 0;
}

// The checks after the first three, from offset 8 on; header holds the
// first 8 bytes and receives the next 28 (at[k] is WAV byte k).
static WavStatus read_wav_layout(ByteSource& source, std::uint8_t* at, StreamInfo* info) {
    if (!read_exactly(source, at + wav_format_fields_at, format_fields_bytes))
        return WavStatus::incomplete;
    // at[8..11] form type, [12..15] "fmt ", [16..19] fmt size, [20..21] format tag.
    if (!is_id(at + 8, "WAVE") || !is_id(at + 12, "fmt "))
        return WavStatus::unsupported_layout;
    take_format_fields(at + wav_format_fields_at, info);
    if (info->channels != 2 || info->bits_per_sample != 16)
        return WavStatus::not_16bit_stereo;
    if (read_le32(at + 16) != required_fmt_bytes)
        return WavStatus::unsupported_layout;

    // Offset 36: "data", or the one extra chunk followed by "data". The
    // extra chunk comes back as "LIST" and is left out when empty, so only
    // a non-empty "LIST" chunk can be restored.
    std::uint8_t chunk[8];
    if (!read_exactly(source, chunk, sizeof chunk))
        return WavStatus::incomplete;
    info->extra_length = 0;
    if (!is_id(chunk, "data")) {
        const std::uint32_t extra_length = read_le32(chunk + 4);
        if (!is_id(chunk, "LIST") || extra_length == 0 || extra_length > extra_body_capacity)
            return WavStatus::unsupported_layout;
        info->extra_length = extra_length;
        if (!read_exactly(source, info->extra_body, extra_length) ||
            !read_exactly(source, chunk, sizeof chunk))
            return WavStatus::incomplete;
        if (!is_id(chunk, "data"))
            return WavStatus::unsupported_layout;
    }
    info->data_size = read_le32(chunk + 4);
    if (info->data_size % pair_bytes != 0)
        return WavStatus::unsupported_layout;
    // A file shorter than its RIFF size announces has lost its end: its
    // .torva file could never give back the whole of it.
    const std::int64_t here = source_offset(source);
    const std::int64_t left = remaining_bytes(source);
    if (left >= 0 && left < static_cast<std::int64_t>(info->data_size))
        return WavStatus::incomplete;
    if (here >= 0 && left >= 0 && here + left < std::int64_t{info->riff_size} + 8)
        return WavStatus::incomplete;
    return WavStatus::ok;
}

WavStatus read_wav_header(ByteSource& source, StreamInfo* info) {
    std::uint8_t header[wav_first_chunk_at];
    const std::size_t got = read_source(source, header, wav_format_fields_at);
    if (got < 4 || !is_id(header, "RIFF"))
        return WavStatus::not_riff;
    if (got < wav_format_fields_at)
        return WavStatus::incomplete;
    info->riff_size = read_le32(header + wav_riff_size_at);
    if (info->riff_size < min_riff_size)
        return WavStatus::too_small;
    return read_wav_layout(source, header, info);
}

} // namespace torva
