// format/format_fields.h: the 28 header bytes that a WAV file and a
// .torva file hold alike, from the form type "WAVE" to the bits per sample
// (WAV bytes 8 to 35, .torva bytes 16 to 43). Both readers take them into a
// StreamInfo and both builders put them back, through the two calls below.
#pragma once

#include <cstdint>
#include <cstring>

#include "common/byte_order.h"
#include "format/stream_info.h"

namespace torva {

constexpr std::uint32_t format_fields_bytes = 28;
// Offsets within the block: the raw form type, "fmt ", fmt chunk size and
// format tag come first (0 to 13), the raw byte rate and block align between
// the sample rate and the bits per sample.
constexpr std::uint32_t format_channels_at = 14;
constexpr std::uint32_t format_sample_rate_at = 16;
constexpr std::uint32_t format_rate_align_at = 20;
constexpr std::uint32_t format_bits_per_sample_at = 26;

inline void put_format_fields(const StreamInfo& info, std::uint8_t* block) {
    std::memcpy(block, info.wave_fmt, sizeof info.wave_fmt);
    write_le16(block + format_channels_at, info.channels);
    write_le32(block + format_sample_rate_at, info.sample_rate);
    std::memcpy(block + format_rate_align_at, info.rate_align, sizeof info.rate_align);
    write_le16(block + format_bits_per_sample_at, info.bits_per_sample);
}

// Takes the fields as they stand; each reader then checks what it requires.
inline void take_format_fields(const std::uint8_t* block, StreamInfo* info) {
    std::memcpy(info->wave_fmt, block, sizeof info->wave_fmt);
    info->channels = read_le16(block + format_channels_at);
    info->sample_rate = read_le32(block + format_sample_rate_at);
    std::memcpy(info->rate_align, block + format_rate_align_at, sizeof info->rate_align);
    info->bits_per_sample = read_le16(block + format_bits_per_sample_at);
    info->bytes_per_sample = static_cast<std::uint16_t>(info->bits_per_sample / 8);
}

} // namespace torva
