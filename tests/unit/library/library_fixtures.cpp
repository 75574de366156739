#include "tests/unit/library/library_fixtures.h"

#include "common/byte_order.h"
#include "container/stream_info.h"
#include "container/torva_header.h"
#include "container/wav_header.h"
#include "pipeline/encode_driver.h"
#include "pipeline/slot_buffers.h"

bool encode_wav(const std::string& wav_path, const std::string& torva_path, std::uint8_t mode,
                std::string* error) {
    thread_count = 2;
    if (!read_wav_header(wav_path)) {
        *error = "the encoder refused " + wav_path;
        return false;
    }
    stream_info.mode = mode;
    if (!write_container_header(torva_path)) {
        close_streams();
        *error = "cannot create " + torva_path;
        return false;
    }
    if (encode_file() != FileResult::ok) {
        *error = "encoding " + wav_path + " failed";
        return false;
    }
    return true;
}

std::size_t frame_record_offset(const Bytes& torva, std::uint32_t frame) {
    std::size_t offset = container_header_bytes + load_le32(torva, 44); // with the extra body
    for (std::uint32_t i = 0; i < frame; ++i)
        offset += load_le32(torva, offset);
    return offset;
}

std::uint32_t load_le32(const Bytes& bytes, std::size_t offset) {
    return read_le32(bytes.data() + offset);
}

void store_le32(Bytes& bytes, std::size_t offset, std::uint32_t value) {
    write_le32(bytes.data() + offset, value);
}
