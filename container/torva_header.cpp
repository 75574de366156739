// The .torva header writer and reader, and the frame cut rule.
#include "container/torva_header.h"

#include <cassert>
#include <cstring>

#include "codec/block_codec.h"
#include "common/byte_order.h"
#include "container/stream_info.h"

// The array has a twelfth byte, the terminator, which is not part of the file; magic_bytes leaves
// it out.
constexpr char torva_magic[] = "TORVA 0.2.7";
constexpr std::size_t magic_bytes = 11;
constexpr std::size_t checked_magic_bytes = 5; // "TORVA"; the version is not compared
// mode, riff_size, wave_fmt, channels, sample_rate, rate_align, bits_per_sample, extra_length
constexpr std::size_t fixed_fields_bytes = 1 + 4 + 14 + 2 + 4 + 6 + 2 + 4;

// Builds the whole header in memory and hands it over in one write. Without an extra body it takes
// 11 + 1 + 32 + 4 + 4 = 52 bytes. The field order must match read_container_fields exactly, as
// nothing in the file marks where a field starts.
bool write_container_header(std::string path) {
    std::uint8_t header[container_header_bytes + extra_body_capacity];
    std::uint8_t* p = header;
    std::memcpy(p, torva_magic, magic_bytes);
    p += magic_bytes;
    *p++ = stream_info.mode;
    // The offsets count from riff_size, just after the mode byte: 4 + 14 = 18, + 2 = 20, + 4 = 24,
    // + 6 = 30, + 2 = 32.
    write_le32(p, stream_info.riff_size);
    std::memcpy(p + 4, stream_info.wave_fmt, 14);
    write_le16(p + 18, stream_info.channels);
    write_le32(p + 20, stream_info.sample_rate);
    std::memcpy(p + 24, stream_info.rate_align, 6);
    write_le16(p + 30, stream_info.bits_per_sample);
    p += 32;
    // extra_length is at most extra_body_capacity once a reader has passed it.
    const std::uint32_t extra = stream_info.extra_length <= extra_body_capacity
                                    ? stream_info.extra_length
                                    : extra_body_capacity;
    // Stores the limited length, so it agrees with the number of body bytes that follow.
    write_le32(p, extra);
    std::memcpy(p + 4, stream_info.extra_body, extra);
    p += 4 + extra;
    write_le32(p, stream_info.data_size);
    p += 4;

    return create_output_stream(path, header, static_cast<std::size_t>(p - header),
                                "TORVA file could not be created!",
                                "TORVA file could not be written!");
}

// Reads the header after the magic; returns the refusal line, or nullptr.
static const char* read_container_fields(std::FILE* file) {
    // The 37 bytes up to and including extra_length have a fixed size and are read at once; what
    // follows depends on that length.
    std::uint8_t fields[fixed_fields_bytes];
    if (std::fread(fields, 1, sizeof fields, file) != sizeof fields)
        return "TORVA file is incomplete!";
    const std::uint8_t* p = fields;
    stream_info.mode = *p++;
    stream_info.riff_size = read_le32(p);
    std::memcpy(stream_info.wave_fmt, p + 4, 14);
    stream_info.channels = read_le16(p + 18);
    stream_info.sample_rate = read_le32(p + 20);
    std::memcpy(stream_info.rate_align, p + 24, 6);
    stream_info.bits_per_sample = read_le16(p + 30);
    // Not stored in the file but derived: 16 bits give 2 bytes.
    stream_info.bytes_per_sample = static_cast<std::uint16_t>(stream_info.bits_per_sample / 8);
    // Kept in a local until it has been checked, because it sets how many bytes are read into the
    // fixed-size extra_body.
    const std::uint32_t extra_length = read_le32(p + 32);
    // The encoder only writes what its WAV reader accepts.
    if (stream_info.channels != 2 || stream_info.bits_per_sample != 16 ||
        extra_length > extra_body_capacity)
        return "TORVA header is damaged!";
    stream_info.extra_length = extra_length;
    std::uint8_t data_size[4];
    // With a length of 0 the first read returns 0, which matches, and data_size follows directly.
    if (std::fread(stream_info.extra_body, 1, extra_length, file) != extra_length ||
        std::fread(data_size, 1, sizeof data_size, file) != sizeof data_size)
        return "TORVA file is incomplete!";
    stream_info.data_size = read_le32(data_size);
    return nullptr;
}

// On success the file stays open in input_stream, positioned at the first byte after data_size,
// and close_streams closes it later. On refusal it is closed here, but stream_info may already
// hold some of the refused header's fields.
bool read_container_header(std::string path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        print_line("TORVA file could not read!");
        return false;
    }
    std::uint8_t magic[magic_bytes];
    const char* refusal = nullptr;
    const std::size_t got = std::fread(magic, 1, sizeof magic, file);
    // Fewer than 5 bytes, or 5 that differ, mean another file type; a matching start with only 5
    // to 10 bytes counts as a truncated file.
    if (got < checked_magic_bytes || std::memcmp(magic, torva_magic, checked_magic_bytes) != 0)
        refusal = "Only TORVA file type is supported for input!";
    else if (got < magic_bytes)
        refusal = "TORVA file is incomplete!";
    else
        refusal = read_container_fields(file);
    if (refusal != nullptr) {
        std::fclose(file);
        print_line(refusal);
        return false;
    }
    input_stream = file;
    return true;
}

// Adds up the worst case of each block, using the same cut as the coders, on top of 8 bytes for
// the record itself. A Normal frame of 1048576 bytes gives 64 blocks of 4096 pairs, so 8 + 64 *
// block_bound(4096, mode).
std::uint32_t record_bound(std::uint32_t byte_count, std::uint8_t mode) {
    // Keeps the cut within the array below: max_frame_bytes gives 96 Normal blocks.
    assert(byte_count <= max_frame_bytes);
    std::uint32_t blocks[max_blocks_per_frame];
    const std::uint32_t count = cut_blocks(byte_count, mode, blocks);
    std::uint32_t bound = 8;
    for (std::uint32_t i = 0; i < count; ++i)
        bound += block_bound(blocks[i] / 4, mode);
    return bound;
}
