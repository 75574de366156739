// library/wav_image.h: the WAV image that wavexport hands its host.
//
// The image is riff_size + 8 bytes, allocated once per file at its final
// size and zeroed, so a byte the file does not hold reads as 0 (calloc:
// pages never written stay unmapped, so an image larger than what the file
// holds costs memory only where it is filled). libtorva's torva_decode_wav
// fills it in file order and never writes past its end.
#pragma once

#include <cstdint>

namespace torva {

struct WavImage {
    std::uint8_t* bytes = nullptr; // null before the first image
};

// Largest image: its size must fit the 32-bit result of EXPORT_SIZE.
constexpr std::uint64_t max_image_bytes = 0xffffffffu;

// Size of the image of a WAV file of wav_bytes bytes (riff_size + 8): the
// same, or 0 when that does not fit 32 bits.
std::uint32_t image_size_of(std::uint64_t wav_bytes);

// Allocates a zeroed image of size bytes (not 0) into *image. Returns false
// when the memory cannot be had.
bool create_wav_image(std::uint32_t size, WavImage* image);

// Releases the image's bytes and forgets them.
void release_wav_image(WavImage* image);

} // namespace torva
