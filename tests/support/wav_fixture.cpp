/*
 * Turns a field-by-field description into the bytes of a WAV file, generates 16-bit stereo samples
 * to put in it, and moves whole files to and from disk. build_wav appends the chunks in file order
 * through the little-endian helpers and fills in the RIFF size last, when the total is known.
 * wav_data_offset works out the same layout by arithmetic alone, so a change to the header must be
 * made in both.
 */
#include "tests/support/wav_fixture.h"

#include <cmath>
#include <cstdio>
#include <numbers>

namespace torva {

// Writes exactly four bytes whatever the length of id: a short one is filled with spaces and a
// long one is cut, so later offsets do not move.
static void put_id(Bytes& out, const std::string& id) {
    for (std::size_t i = 0; i < 4; ++i)
        out.push_back(i < id.size() ? static_cast<std::uint8_t>(id[i]) : ' ');
}

static void put_le16(Bytes& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

static void put_le32(Bytes& out, std::uint32_t v) {
    put_le16(out, v & 0xffff);
    put_le16(out, v >> 16);
}

static void put_le32_at(Bytes& out, std::size_t at, std::uint32_t v) {
    for (std::size_t i = 0; i < 4; ++i)
        out[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

Bytes build_wav(const WavFixture& wav) {
    Bytes out;
    put_id(out, wav.riff_id);
    put_le32(out, 0); // riff size, set below
    put_id(out, wav.form);
    put_id(out, wav.fmt_id);
    put_le32(out, wav.fmt_bytes);
    // Bytes per frame: 2 channels of 16 bits give 2 * 2 = 4, and at 44,100 Hz the byte rate below
    // is 176,400.
    const std::uint32_t align = wav.channels * (wav.bits_per_sample / 8u);
    put_le16(out, wav.format_tag);
    put_le16(out, wav.channels);
    put_le32(out, wav.sample_rate);
    put_le32(out, wav.sample_rate * align);
    put_le16(out, align);
    put_le16(out, wav.bits_per_sample);
    // The 16 standard bytes are already written, so a fmt_bytes below 16 alters the size field but
    // not the body.
    for (std::uint32_t i = 16; i < wav.fmt_bytes; ++i)
        out.push_back(0);
    if (wav.extra) {
        put_id(out, wav.extra->id);
        put_le32(out, wav.extra->size.value_or(static_cast<std::uint32_t>(wav.extra->body.size())));
        out.insert(out.end(), wav.extra->body.begin(), wav.extra->body.end());
        // The pad byte depends on the real body length, even when the size field is set to
        // something else.
        if (wav.extra->pad && wav.extra->body.size() % 2 == 1)
            out.push_back(0);
    }
    put_id(out, wav.data_id);
    put_le32(out, wav.data_size.value_or(static_cast<std::uint32_t>(wav.pcm.size())));
    out.insert(out.end(), wav.pcm.begin(), wav.pcm.end());
    out.insert(out.end(), wav.tail.begin(), wav.tail.end());
    // Offset 4 follows the four-byte id. With default fields and 100 bytes of pcm the file has 144
    // bytes and the field reads 136.
    put_le32_at(out, 4, wav.riff_size.value_or(static_cast<std::uint32_t>(out.size() - 8)));
    return out;
}

std::uint32_t wav_data_offset(const WavFixture& wav) {
    // 12 bytes of RIFF header, 8 of fmt chunk header and 8 of data chunk header make 28; a 16-byte
    // fmt body gives 44. Needs fmt_bytes of at least 16, since build_wav writes no shorter body.
    std::uint32_t offset = 28 + wav.fmt_bytes;
    if (wav.extra) {
        const std::size_t body = wav.extra->body.size();
        offset += static_cast<std::uint32_t>(8 + body + (wav.extra->pad && body % 2 == 1));
    }
    return offset;
}

WavFixture canonical_wav(Bytes pcm) {
    WavFixture wav;
    wav.pcm = std::move(pcm);
    return wav;
}

static void put_sample(Bytes& out, std::size_t at, std::int32_t v) {
    // Keeps the low 16 bits in two's complement: -2 is stored as the bytes 254, 255.
    const auto u = static_cast<std::uint16_t>(v);
    out[at] = static_cast<std::uint8_t>(u);
    out[at + 1] = static_cast<std::uint8_t>(u >> 8);
}

Bytes noise_pcm(std::uint32_t bytes, std::uint32_t seed, std::int32_t amplitude) {
    Bytes out(bytes);
    // Xorshift stays at zero once its state is zero. A 32-bit seed cannot clear the upper half of
    // the constant, so the state starts nonzero for every seed.
    std::uint64_t state = 0x9e3779b97f4a7c15ull ^ seed;
    // Counts the values from -amplitude to amplitude: 200 gives 401, so the remainder is 0 to 400
    // and the sample -200 to 200.
    const std::uint64_t span = 2 * static_cast<std::uint64_t>(amplitude) + 1;
    for (std::size_t at = 0; at + 2 <= out.size(); at += 2) {
        state ^= state << 13; // xorshift64
        state ^= state >> 7;
        state ^= state << 17;
        put_sample(out, at, static_cast<std::int32_t>((state >> 16) % span) - amplitude);
    }
    return out;
}

Bytes sine_pcm(std::uint32_t bytes, double period, std::int32_t amplitude) {
    Bytes out(bytes);
    // Runs over whole pairs only; the bytes of a partial last pair keep their initial zeros.
    for (std::size_t pair = 0; pair * 4 + 4 <= out.size(); ++pair) {
        const double phase = 2 * std::numbers::pi * static_cast<double>(pair) / period;
        put_sample(out, pair * 4,
                   static_cast<std::int32_t>(std::lround(amplitude * std::sin(phase))));
        put_sample(out, pair * 4 + 2,
                   static_cast<std::int32_t>(std::lround(amplitude * std::cos(phase))));
    }
    return out;
}

Bytes music_pcm(std::uint32_t bytes, std::uint32_t seed) {
    Bytes out = sine_pcm(bytes, 100.5, 8000);
    const Bytes hiss = noise_pcm(bytes, seed, 200);
    for (std::size_t at = 0; at + 2 <= out.size(); at += 2) {
        // The cast to 16 bits brings the sign back: bytes 254, 255 join to 65534, which becomes
        // -2.
        const auto a = static_cast<std::int16_t>(out[at] | out[at + 1] << 8);
        const auto b = static_cast<std::int16_t>(hiss[at] | hiss[at + 1] << 8);
        // The sum peaks at 8000 + 200 = 8200, well within 16 bits.
        put_sample(out, at, a + b);
    }
    return out;
}

Bytes generated_pcm(const std::string& kind, std::uint32_t bytes, std::uint32_t seed) {
    if (kind == "silence")
        return Bytes(bytes, 0);
    if (kind == "sine")
        return sine_pcm(bytes, 100.5, 12000);
    if (kind == "noise")
        return noise_pcm(bytes, seed, 32767);
    if (kind == "music")
        return music_pcm(bytes, seed);
    return {};
}

bool write_bytes(const std::string& path, const Bytes& bytes) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        return false;
    // An empty vector may have a null data(), so fwrite is skipped for it.
    const bool written =
        bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // fclose comes first in the expression so that the file is closed even after a short write.
    // Its result counts too, because buffered bytes may fail to reach the disk only then.
    return std::fclose(file) == 0 && written;
}

Bytes read_bytes(const std::string& path) {
    Bytes bytes;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    // A file that cannot be opened gives the same empty result as an empty file.
    if (file == nullptr)
        return bytes;
    std::uint8_t chunk[65536];
    std::size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0)
        bytes.insert(bytes.end(), chunk, chunk + got);
    std::fclose(file);
    return bytes;
}

} // namespace torva
