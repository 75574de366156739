/*
 * Sizes, allocates and frees the zeroed memory behind a WavImage.
 */
#include "library/wav_image.h"

#include <algorithm>
#include <cstdlib>

namespace torva {

std::uint32_t image_size_of(std::uint64_t wav_bytes) {
    return wav_bytes <= max_image_bytes ? static_cast<std::uint32_t>(wav_bytes) : 0;
}

bool create_wav_image(std::uint32_t size, WavImage* image) {
    // Size 0 asks for 1 byte, as calloc may return null for 0, which would look like failure.
    auto* bytes = static_cast<std::uint8_t*>(std::calloc(std::max<std::uint32_t>(size, 1), 1));
    if (bytes == nullptr)
        return false;
    *image = WavImage{bytes};
    return true;
}

void release_wav_image(WavImage* image) {
    // free ignores null, so releasing again does nothing.
    std::free(image->bytes);
    *image = WavImage{};
}

} // namespace torva
