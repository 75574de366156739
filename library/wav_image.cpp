#include "library/wav_image.h"

#include <algorithm>
#include <cassert>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/byte_order.h"
#include "container/stream_info.h"
#include "pipeline/decode_driver.h"

constinit WavImage wav_image{};

// Copies what fits of count bytes to the image at position. Only the calling
// thread writes into the image; workers never see it.
static void append_to_image(const std::uint8_t* bytes, std::uint32_t count) {
    const std::uint32_t room = wav_image.size - wav_image.position;
    const std::uint32_t fitting = std::min(count, room);
    if (fitting != 0)
        std::memcpy(wav_image.bytes + wav_image.position, bytes, fitting);
    wav_image.position += fitting;
    if (fitting < count && !wav_image.overrun) {
        wav_image.overrun = true;
        char line[80];
        std::snprintf(line, sizeof line,
                      "The decoded file does not fit its WAV image! (image of %u bytes)",
                      wav_image.size);
        print_line(line);
    }
}

static void append_text(const char* four_characters) {
    append_to_image(reinterpret_cast<const std::uint8_t*>(four_characters), 4);
}

static void append_le16(std::uint16_t value) {
    std::uint8_t bytes[2];
    write_le16(bytes, value);
    append_to_image(bytes, 2);
}

static void append_le32(std::uint32_t value) {
    std::uint8_t bytes[4];
    write_le32(bytes, value);
    append_to_image(bytes, 4);
}

bool create_wav_image() {
    const std::uint32_t size = stream_info.riff_size + 8u;
    // A zero-byte image still gets an address of its own to hand out.
    auto* bytes = static_cast<std::uint8_t*>(std::malloc(std::max<std::uint32_t>(size, 1)));
    if (bytes == nullptr) {
        print_line("Not enough memory for the WAV image!");
        return false;
    }
    wav_image = WavImage{bytes, size, 0, false};

    // The same header as the decoder program writes to its WAV file.
    append_text("RIFF");
    append_le32(stream_info.riff_size);
    append_to_image(stream_info.wave_fmt, sizeof stream_info.wave_fmt);
    append_le16(stream_info.channels);
    append_le32(stream_info.sample_rate);
    append_to_image(stream_info.rate_align, sizeof stream_info.rate_align);
    append_le16(stream_info.bits_per_sample);
    if (stream_info.extra_length != 0) {
        assert(stream_info.extra_length <= extra_body_capacity); // the header reader refuses more
        append_text("LIST");
        append_le32(stream_info.extra_length);
        append_to_image(stream_info.extra_body, stream_info.extra_length);
    }
    append_text("data");
    append_le32(stream_info.data_size);
    return true;
}

static bool write_to_image(void* /*context*/, const std::uint8_t* bytes, std::uint32_t count) {
    // Content past the image's end is dropped (and reported once); decoding
    // goes on so that every damaged frame is still reported.
    append_to_image(bytes, count);
    return true;
}

FileResult decode_file_to_image() { return decode_records(DecodeSink{write_to_image, nullptr}); }

void release_wav_image() {
    std::free(wav_image.bytes);
    wav_image = WavImage{};
}
