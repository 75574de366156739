#include "library/wav_image.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/console.h"
#include "container/wav_header.h"

std::uint32_t image_size_of(std::uint32_t riff_size) {
    const std::uint64_t size = std::uint64_t{riff_size} + 8;
    return size <= max_image_bytes ? static_cast<std::uint32_t>(size) : 0;
}

// Copies what fits of count bytes to the image at position. Only the calling
// thread writes into the image; workers never see it.
static bool append_to_image(void* context, const std::uint8_t* bytes, std::size_t count) {
    auto* image = static_cast<WavImage*>(context);
    const std::size_t room = image->size - image->position;
    const std::size_t fitting = std::min(count, room);
    if (fitting != 0)
        std::memcpy(image->bytes + image->position, bytes, fitting);
    image->position += static_cast<std::uint32_t>(fitting);
    if (fitting < count && !image->overrun) {
        image->overrun = true;
        char line[80];
        std::snprintf(line, sizeof line,
                      "The decoded file does not fit its WAV image! (image of %u bytes)",
                      image->size);
        print_line(line);
    }
    // Content past the image's end is dropped (and reported once); decoding
    // goes on so that every damaged frame is still reported.
    return true;
}

ByteSink image_sink(WavImage* image) { return ByteSink{append_to_image, image}; }

bool create_wav_image(const StreamInfo& info, WavImage* image) {
    const std::uint32_t size = image_size_of(info.riff_size);
    // calloc: zeroed pages that are never written stay unmapped, so an image
    // larger than what the file holds costs memory only where it is filled.
    auto* bytes = static_cast<std::uint8_t*>(std::calloc(std::max<std::uint32_t>(size, 1), 1));
    if (bytes == nullptr) {
        print_line("Not enough memory for the WAV image!");
        return false;
    }
    *image = WavImage{bytes, size, 0, false};
    std::uint8_t header[max_wav_header_bytes];
    append_to_image(image, header, build_wav_header(info, header));
    return true;
}

void release_wav_image(WavImage* image) {
    std::free(image->bytes);
    *image = WavImage{};
}
