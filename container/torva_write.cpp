// The .torva header builder.
#include <cstring>

#include "common/byte_order.h"
#include "container/torva_header.h"

// Lays the header out at fixed offsets up to the extra body, whose length then decides where
// data_size goes and what length is returned.
std::uint32_t build_container_header(const StreamInfo& info, std::uint8_t* out) {
    // Copies 11 characters without the terminating zero; the mode byte follows directly.
    std::memcpy(out, torva_magic, torva_magic_bytes);
    out[torva_mode_at] = info.mode;
    write_le32(out + torva_riff_size_at, info.riff_size);
    std::memcpy(out + torva_wave_fmt_at, info.wave_fmt, sizeof info.wave_fmt);
    write_le16(out + torva_channels_at, info.channels);
    write_le32(out + torva_sample_rate_at, info.sample_rate);
    std::memcpy(out + torva_rate_align_at, info.rate_align, sizeof info.rate_align);
    write_le16(out + torva_bits_per_sample_at, info.bits_per_sample);
    // The WAV reader never lets extra_length past the area that holds the body.
    const std::uint32_t extra =
        info.extra_length <= extra_body_capacity ? info.extra_length : extra_body_capacity;
    write_le32(out + torva_extra_length_at, extra);
    std::memcpy(out + torva_extra_body_at, info.extra_body, extra);
    // With 10 extra bytes data_size lands at 58 and the header is 62 bytes long.
    write_le32(out + torva_extra_body_at + extra, info.data_size);
    return container_header_bytes + extra;
}
