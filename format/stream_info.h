// format/stream_info.h: what a .torva file keeps of a WAV file's header.
//
// The WAV reader fills it on the encoder side, the .torva reader on the
// decoder side; the writers rebuild the headers from it. It belongs to one
// run (a program run, a library call or handle) and is only read while that
// run's workers code frames.
#pragma once

#include <cstdint>

namespace torva {

constexpr std::uint32_t extra_body_capacity = 4096;

struct StreamInfo {
    std::uint32_t riff_size = 0;
    std::uint8_t wave_fmt[14] = {}; // form type, "fmt ", fmt chunk size, format tag: raw
    std::uint16_t channels = 0;
    std::uint32_t sample_rate = 0;
    std::uint8_t rate_align[6] = {}; // byte rate, block align: raw
    std::uint16_t bits_per_sample = 0;
    std::uint16_t bytes_per_sample = 0;
    std::uint32_t extra_length = 0; // 0 when "data" follows "fmt " directly
    std::uint8_t extra_body[extra_body_capacity] = {};
    std::uint32_t data_size = 0;
    std::uint8_t mode = 0; // mode_normal or mode_fast (format/cut_rule.h)
};

// Bytes of the WAV header that the decoder writes back: 44 without an extra
// chunk, 52 + extra_length with one.
inline std::uint32_t wav_header_bytes(const StreamInfo& info) {
    return info.extra_length == 0 ? 44 : 52 + info.extra_length;
}

} // namespace torva
