// The WAV header builder: the header the decoder writes in front of the
// samples, and the library at the start of its image.
#include <cstring>

#include "common/byte_order.h"
#include "container/wav_header.h"

namespace torva {

std::uint32_t build_wav_header(const StreamInfo& info, std::uint8_t* out) {
    std::memcpy(out, "RIFF", 4);
    write_le32(out + wav_riff_size_at, info.riff_size);
    put_format_fields(info, out + wav_format_fields_at);
    std::uint8_t* p = out + wav_first_chunk_at;
    // The readers never let extra_length past the area that holds the body.
    const std::uint32_t extra =
        info.extra_length <= extra_body_capacity ? info.extra_length : extra_body_capacity;
    if (extra != 0) {
        std::memcpy(p, "LIST", 4);
        write_le32(p + 4, extra);
        std::memcpy(p + 8, info.extra_body, extra);
        p += 8 + extra;
    }
    std::memcpy(p, "data", 4);
    write_le32(p + 4, info.data_size);
    p += 8;
    return static_cast<std::uint32_t>(p - out);
}

} // namespace torva
