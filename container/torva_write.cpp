// The .torva header builder.
#include <cstring>

#include "common/byte_order.h"
#include "container/torva_header.h"

namespace torva {

std::uint32_t build_container_header(const StreamInfo& info, std::uint8_t* out) {
    std::memcpy(out, torva_magic, torva_magic_bytes);
    out[torva_mode_at] = info.mode;
    write_le32(out + torva_riff_size_at, info.riff_size);
    put_format_fields(info, out + torva_format_fields_at);
    // The WAV reader never lets extra_length past the area that holds the body.
    const std::uint32_t extra =
        info.extra_length <= extra_body_capacity ? info.extra_length : extra_body_capacity;
    write_le32(out + torva_extra_length_at, extra);
    std::memcpy(out + torva_extra_body_at, info.extra_body, extra);
    write_le32(out + torva_extra_body_at + extra, info.data_size);
    return container_header_bytes + extra;
}

} // namespace torva
