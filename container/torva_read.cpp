// The .torva header reader and the record bound.
#include <cstring>

#include "common/byte_order.h"
#include "common/status_table.h"
#include "container/torva_header.h"
#include "format/channel_stream.h"
#include "format/cut_rule.h"

namespace torva {

namespace {

constexpr StatusLine<TorvaStatus> torva_status_lines[] = {
    {TorvaStatus::ok, nullptr},
    {TorvaStatus::cannot_open, "TORVA file could not read!"},
    {TorvaStatus::not_torva, "Only TORVA file type is supported for input!"},
    {TorvaStatus::incomplete, "TORVA file is incomplete!"},
    {TorvaStatus::damaged, "TORVA header is damaged!"},
};
// A status added after damaged needs its own row in the table and must take the place of damaged
// in this check.
static_assert(covers_enum(torva_status_lines, TorvaStatus::damaged),
              "one line per TorvaStatus, in its order");

} // namespace

const char* torva_status_line(TorvaStatus status) { return line_for(torva_status_lines, status); }

// Reads the first `wanted` header bytes into header (magic first) and makes
// the tests that those bytes allow.
static TorvaStatus read_prefix(ByteSource& source, std::uint8_t* header, std::size_t wanted) {
    const std::size_t got = read_source(source, header, wanted);
    // The length is tested first, so memcmp never looks at bytes that were not read; an empty or
    // very short source is therefore not_torva, not incomplete.
    if (got < torva_checked_magic_bytes ||
        std::memcmp(header, torva_magic, torva_checked_magic_bytes) != 0)
        return TorvaStatus::not_torva;
    if (got < wanted)
        return TorvaStatus::incomplete;
    return TorvaStatus::ok;
}

TorvaStatus read_container_riff_size(ByteSource& source, std::uint32_t* riff_size) {
    // The buffer ends with the last byte of riff_size, so a file cut further on still answers the
    // query.
    std::uint8_t header[torva_riff_size_at + 4];
    const TorvaStatus status = read_prefix(source, header, sizeof header);
    if (status == TorvaStatus::ok)
        *riff_size = read_le32(header + torva_riff_size_at);
    return status;
}

TorvaStatus read_container_header(ByteSource& source, StreamInfo* info) {
    std::uint8_t header[max_container_header_bytes];
    // The fixed part comes first because it holds the length of what follows.
    TorvaStatus status = read_prefix(source, header, torva_extra_body_at);
    if (status != TorvaStatus::ok)
        return status;
    // From here on info is overwritten even if a later test refuses the header, so its fields
    // count only when ok is returned.
    info->mode = header[torva_mode_at];
    info->riff_size = read_le32(header + torva_riff_size_at);
    take_format_fields(header + torva_format_fields_at, info);
    // Stays local until checked: the bound keeps the copy inside extra_body and the 32-bit sum
    // below from wrapping (0xFFFFFFFE + 4 would give 2).
    const std::uint32_t extra_length = read_le32(header + torva_extra_length_at);
    // The encoder only writes what its WAV reader accepts.
    if (info->channels != 2 || info->bits_per_sample != 16 || extra_length > extra_body_capacity)
        return TorvaStatus::damaged;
    info->extra_length = extra_length;
    std::uint8_t* rest = header + torva_extra_body_at;
    // One read takes the body and the data_size behind it: with extra_length 10 it asks for 14
    // bytes, and data_size lies at rest + 10.
    if (read_source(source, rest, extra_length + 4) != extra_length + 4)
        return TorvaStatus::incomplete;
    std::memcpy(info->extra_body, rest, extra_length);
    info->data_size = read_le32(rest + extra_length);
    return TorvaStatus::ok;
}

} // namespace torva
