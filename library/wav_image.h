// library/wav_image.h: the WAV image that the library decodes into.
//
// The image is riff_size + 8 bytes (unsigned 32-bit sum), allocated once per
// file at its final size and left uninitialised. It is filled in file order:
// the WAV header rebuilt from stream_info, the decoded samples of every frame,
// then the trailer. Every write goes through one bounds-checked append, so a
// damaged or hand-made file whose content is longer than its image stops at
// the image's end; the first byte that does not fit prints one line, and the
// bytes already written stay.
#pragma once

#include <cstdint>

#include "pipeline/file_result.h"

struct WavImage {
    std::uint8_t* bytes;    // the current image; null before the first one
    std::uint32_t size;     // its length in bytes
    std::uint32_t position; // bytes written so far; the next write goes here
    bool overrun;           // content was cut at the image's end (reported once)
};

extern constinit WavImage wav_image;

// Allocates a new image of riff_size + 8 bytes, makes it the current one (an
// earlier image is not released) and writes the WAV header into it, leaving
// position after the header. Prints one line and returns false, with no image
// made and the current one unchanged, when the memory cannot be had.
bool create_wav_image();

// Decodes the frame records of input_stream (standing at the first record)
// into the current image after the header, then the trailer; closes
// input_stream. Damage is reported as the decoder program reports it.
FileResult decode_file_to_image();

// Releases the current image, if any, and forgets its address.
void release_wav_image();
