// The WAV header reader and writer. The reader copies the header fields that
// a .torva file keeps into stream_info, raw wherever their value is not
// needed, so that the writer can rebuild the header byte for byte.
#include "container/wav_header.h"

#include <cstring>
#include <sys/types.h>

#include "common/byte_order.h"
#include "container/stream_info.h"

// Offsets in a WAV file of the fields that stream_info keeps.
constexpr int wav_riff_size_at = 4;
constexpr int wav_fields_at = 8; // wave_fmt, channels, sample_rate, rate_align, bits_per_sample
constexpr int wav_fields_bytes = 28;
constexpr std::uint32_t required_fmt_bytes = 16;
constexpr std::uint32_t min_riff_size = 1024;
constexpr std::uint32_t pcm_pair_bytes = 4;

static bool read_exactly(std::FILE* file, std::uint8_t* bytes, std::size_t count) {
    return std::fread(bytes, 1, count, file) == count;
}

static bool is_id(const std::uint8_t* bytes, const char* id) {
    return std::memcmp(bytes, id, 4) == 0;
}

// Bytes from the current position to the end of the file, or -1 when the
// stream cannot seek (then the encode driver's own read check is all there is).
static off_t bytes_left(std::FILE* file) {
    const off_t here = ftello(file);
    if (here < 0 || fseeko(file, 0, SEEK_END) != 0)
        return -1;
    const off_t end = ftello(file);
    if (fseeko(file, here, SEEK_SET) != 0 || end < here)
        return -1;
    return end - here;
}

// Splits the 28 bytes from offset 8 into the stream_info fields.
static void copy_wav_fields(const std::uint8_t* fields) {
    std::memcpy(stream_info.wave_fmt, fields, 14);
    stream_info.channels = read_le16(fields + 14);
    stream_info.sample_rate = read_le32(fields + 16);
    std::memcpy(stream_info.rate_align, fields + 20, 6);
    stream_info.bits_per_sample = read_le16(fields + 26);
    stream_info.bytes_per_sample = static_cast<std::uint16_t>(stream_info.bits_per_sample / 8);
}

// The checks after the three classic ones; returns the refusal line, or
// nullptr when the file is usable and stands at its first sample byte.
static const char* read_wav_layout(std::FILE* file) {
    constexpr const char* incomplete = "WAV file is incomplete!";
    constexpr const char* unsupported = "Unsupported .wav layout!";

    std::uint8_t fields[wav_fields_bytes];
    if (!read_exactly(file, fields, sizeof fields))
        return incomplete;
    // fields[0..3] form type, [4..7] "fmt ", [8..11] fmt size, [12..13] format tag.
    if (!is_id(fields, "WAVE") || !is_id(fields + 4, "fmt "))
        return unsupported;
    copy_wav_fields(fields);
    if (stream_info.channels != 2 || stream_info.bits_per_sample != 16)
        return "Only 16 bit, 2 channels .wav types are supported for input!";
    if (read_le32(fields + 8) != required_fmt_bytes)
        return unsupported;

    // Offset 36: "data", or the one extra chunk followed by "data".
    std::uint8_t chunk[8];
    if (!read_exactly(file, chunk, sizeof chunk))
        return incomplete;
    stream_info.extra_length = 0;
    if (!is_id(chunk, "data")) {
        const std::uint32_t extra_length = read_le32(chunk + 4);
        if (extra_length > extra_body_capacity)
            return unsupported;
        stream_info.extra_length = extra_length;
        if (!read_exactly(file, stream_info.extra_body, extra_length) ||
            !read_exactly(file, chunk, sizeof chunk))
            return incomplete;
        if (!is_id(chunk, "data"))
            return unsupported;
    }
    stream_info.data_size = read_le32(chunk + 4);
    if (stream_info.data_size % pcm_pair_bytes != 0)
        return unsupported;
    const off_t left = bytes_left(file);
    if (left >= 0 && left < static_cast<off_t>(stream_info.data_size))
        return incomplete;
    return nullptr;
}

bool read_wav_header(std::string path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        print_line("WAV file could not read!");
        return false;
    }
    std::uint8_t riff[8];
    const char* refusal = nullptr;
    const std::size_t got = std::fread(riff, 1, sizeof riff, file);
    if (got < 4 || !is_id(riff, "RIFF")) {
        refusal = "Only WAV file type is supported for input!";
    } else if (got < sizeof riff) {
        refusal = "WAV file is incomplete!";
    } else {
        stream_info.riff_size = read_le32(riff + wav_riff_size_at);
        if (stream_info.riff_size < min_riff_size)
            refusal = "Minimum file size must be largen than 1kb!";
        else
            refusal = read_wav_layout(file);
    }
    if (refusal != nullptr) {
        std::fclose(file);
        print_line(refusal);
        return false;
    }
    input_stream = file;
    return true;
}

bool write_wav_header(std::string path) {
    // "RIFF", riff_size, the 28 kept bytes, optional "LIST" chunk, "data", data_size.
    std::uint8_t header[8 + wav_fields_bytes + 8 + extra_body_capacity + 8];
    std::uint8_t* p = header;
    std::memcpy(p, "RIFF", 4);
    write_le32(p + 4, stream_info.riff_size);
    p += 8;
    std::memcpy(p, stream_info.wave_fmt, 14);
    write_le16(p + 14, stream_info.channels);
    write_le32(p + 16, stream_info.sample_rate);
    std::memcpy(p + 20, stream_info.rate_align, 6);
    write_le16(p + 26, stream_info.bits_per_sample);
    p += wav_fields_bytes;
    // extra_length is at most extra_body_capacity once a reader has passed it.
    const std::uint32_t extra = stream_info.extra_length <= extra_body_capacity
                                    ? stream_info.extra_length
                                    : extra_body_capacity;
    if (extra != 0) {
        std::memcpy(p, "LIST", 4);
        write_le32(p + 4, extra);
        std::memcpy(p + 8, stream_info.extra_body, extra);
        p += 8 + extra;
    }
    std::memcpy(p, "data", 4);
    write_le32(p + 4, stream_info.data_size);
    p += 8;

    return create_output_stream(path, header, static_cast<std::size_t>(p - header),
                                "WAV file could not be created!", "WAV file could not be written!");
}
