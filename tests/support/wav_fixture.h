// tests/support/wav_fixture.h: WAV files built in memory for tests, and
// generated 16-bit stereo samples.
//
// WavFixture describes a file field by field; build_wav turns it into bytes.
// The defaults give a canonical 44-byte-header WAV of 16-bit stereo PCM at
// 44,100 Hz whose size fields match its content. Every field can be set to a
// value a real file might carry, consistent or not, to test how readers
// treat it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace torva {

using Bytes = std::vector<std::uint8_t>;

struct WavChunk {
    std::string id = "LIST"; // four characters
    Bytes body;
    // Size field written for the chunk; the body's size when not set.
    std::optional<std::uint32_t> size;
    // Writes a zero pad byte after an odd-sized body, as RIFF asks.
    bool pad = false;
};

struct WavFixture {
    std::string riff_id = "RIFF";
    std::string form = "WAVE";
    std::string fmt_id = "fmt ";
    std::uint16_t format_tag = 1;
    std::uint16_t channels = 2;
    std::uint32_t sample_rate = 44100;
    std::uint16_t bits_per_sample = 16;
    // Size of the fmt chunk body; bytes past the first 16 are zeros.
    std::uint32_t fmt_bytes = 16;
    // The chunk between "fmt " and "data", when there is one.
    std::optional<WavChunk> extra;
    std::string data_id = "data";
    Bytes pcm;
    // Size field of the data chunk; the size of pcm when not set.
    std::optional<std::uint32_t> data_size;
    // Bytes after the data chunk.
    Bytes tail;
    // RIFF size field; the file size minus 8 when not set.
    std::optional<std::uint32_t> riff_size;
};

// The file's bytes.
Bytes build_wav(const WavFixture& wav);

// Offset of the first sample byte in build_wav's output.
std::uint32_t wav_data_offset(const WavFixture& wav);

// A canonical WAV holding pcm.
WavFixture canonical_wav(Bytes pcm);

// Interleaved 16-bit little-endian left/right samples, bytes long (a
// multiple of 4 for whole pairs; a shorter last pair is cut).
// Uniform noise in [-amplitude, amplitude], repeatable for a given seed.
Bytes noise_pcm(std::uint32_t bytes, std::uint32_t seed, std::int32_t amplitude);
// A sine of period samples per cycle on the left, a cosine on the right.
Bytes sine_pcm(std::uint32_t bytes, double period, std::int32_t amplitude);
// A sine under noise: audio-like, neither silent nor full of escapes.
Bytes music_pcm(std::uint32_t bytes, std::uint32_t seed);
// One of the generators above by name: "silence", "sine" (a tone on each
// channel), "noise" (full-scale white noise) or "music"; empty for another name.
Bytes generated_pcm(const std::string& kind, std::uint32_t bytes, std::uint32_t seed);

// Whole files.
bool write_bytes(const std::string& path, const Bytes& bytes);
Bytes read_bytes(const std::string& path);

} // namespace torva
