// library/wav_image.h: the WAV image that wavexport decodes into.
//
// The image is riff_size + 8 bytes, allocated once per file at its final
// size and zeroed, so a byte that was not decoded reads as 0. It is filled
// in file order: the WAV header rebuilt from the file's StreamInfo, the
// decoded samples of every frame, then the trailer. Every write goes through
// one bounds-checked append, so a damaged or hand-made file whose content is
// longer than its image stops at the image's end; the first byte that does
// not fit prints one line, and the bytes already written stay.
#pragma once

#include <cstdint>

#include "container/byte_stream.h"
#include "container/stream_info.h"

struct WavImage {
    std::uint8_t* bytes = nullptr; // null before the first image
    std::uint32_t size = 0;        // its length in bytes
    std::uint32_t position = 0;    // bytes written so far; the next write goes here
    bool overrun = false;          // content was cut at the image's end (reported once)
};

// Largest image: its size must fit the 32-bit result of EXPORT_SIZE.
constexpr std::uint64_t max_image_bytes = 0xffffffffu;

// Size of the image of a file with this riff_size: riff_size + 8, or 0 when
// that does not fit 32 bits.
std::uint32_t image_size_of(std::uint32_t riff_size);

// Allocates a zeroed image of image_size_of(info.riff_size) bytes (not 0)
// into *image and writes the WAV header into it. Returns false when the
// memory cannot be had.
bool create_wav_image(const StreamInfo& info, WavImage* image);

// A sink that appends to the image (bounds-checked, see above).
ByteSink image_sink(WavImage* image);

// Releases the image's bytes and forgets them.
void release_wav_image(WavImage* image);
