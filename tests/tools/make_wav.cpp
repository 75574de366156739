// tests/tools/make_wav.cpp: writes 16-bit stereo test WAV files, so that no
// audio needs to be kept in the repository.
//
//   make_wav OUTPUT KIND DATA_BYTES [--list=N] [--trailer=N] [--seed=S]
//
// KIND is the content of the data chunk:
//   silence  all zero
//   sine     a tone on each channel (different pitches)
//   noise    full-scale white noise
//   music    two tones with a slow sweep and a little noise, like real audio
// DATA_BYTES is the size of the data chunk; any count, odd ones included.
// --list=N puts a "LIST" chunk of N bytes between "fmt " and "data";
// --trailer=N appends N bytes after the data chunk; --seed picks the noise.
// The RIFF size field counts everything after it, as in a well-formed file.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

struct Options {
    const char* path = nullptr;
    std::string kind;
    std::uint32_t data_bytes = 0;
    std::uint32_t list_bytes = 0;
    bool has_list = false;
    std::uint32_t trailer_bytes = 0;
    std::uint64_t seed = 1;
};

// xorshift64*: a fixed, portable sequence for the noise.
static std::uint64_t next_random(std::uint64_t* state) {
    std::uint64_t x = *state;
    x ^= x >> 12;
    x ^= x << 25;
    x ^= x >> 27;
    *state = x;
    return x * 0x2545F4914F6CDD1DULL;
}

static void append_le16(std::vector<std::uint8_t>* out, std::uint32_t v) {
    out->push_back(static_cast<std::uint8_t>(v));
    out->push_back(static_cast<std::uint8_t>(v >> 8));
}

static void append_le32(std::vector<std::uint8_t>* out, std::uint32_t v) {
    append_le16(out, v & 0xffff);
    append_le16(out, v >> 16);
}

static void append_text(std::vector<std::uint8_t>* out, const char* text) {
    out->insert(out->end(), text, text + std::strlen(text));
}

static std::int16_t clamp_sample(double v) {
    if (v > 32767.0) {
        return 32767;
    }
    if (v < -32768.0) {
        return -32768;
    }
    return static_cast<std::int16_t>(std::lround(v));
}

// Sample value number i (left and right interleaved) of the chosen kind.
static std::int16_t make_sample(const Options& options, std::uint32_t i, std::uint64_t* random) {
    const double pi = 3.14159265358979323846;
    const double t = static_cast<double>(i / 2) / 44100.0;
    const bool right = (i % 2) != 0;
    if (options.kind == "silence") {
        return 0;
    }
    if (options.kind == "sine") {
        const double pitch = right ? 660.0 : 440.0;
        return clamp_sample(12000.0 * std::sin(2.0 * pi * pitch * t));
    }
    const double noise =
        static_cast<double>(static_cast<std::int64_t>(next_random(random) >> 48) - 32768);
    if (options.kind == "noise") {
        return clamp_sample(noise);
    }
    const double sweep = 220.0 + 110.0 * std::sin(2.0 * pi * 0.25 * t);
    const double tone = 8000.0 * std::sin(2.0 * pi * sweep * t) +
                        4000.0 * std::sin(2.0 * pi * (right ? 330.0 : 335.0) * t);
    return clamp_sample(tone + noise / 256.0);
}

static bool read_count(const char* text, std::uint64_t* value) {
    char* end = nullptr;
    const unsigned long long v = std::strtoull(text, &end, 10);
    if (end == text || *end != '\0' || v > 0xffffffffULL) {
        return false;
    }
    *value = v;
    return true;
}

static bool read_options(int argc, char** argv, Options* options) {
    if (argc < 4) {
        return false;
    }
    options->path = argv[1];
    options->kind = argv[2];
    if (options->kind != "silence" && options->kind != "sine" && options->kind != "noise" &&
        options->kind != "music") {
        return false;
    }
    std::uint64_t v = 0;
    if (!read_count(argv[3], &v)) {
        return false;
    }
    options->data_bytes = static_cast<std::uint32_t>(v);
    for (int i = 4; i < argc; i++) {
        const std::string arg = argv[i];
        const std::size_t eq = arg.find('=');
        if (eq == std::string::npos || !read_count(arg.c_str() + eq + 1, &v)) {
            return false;
        }
        const std::string name = arg.substr(0, eq);
        if (name == "--list") {
            options->list_bytes = static_cast<std::uint32_t>(v);
            options->has_list = true;
        } else if (name == "--trailer") {
            options->trailer_bytes = static_cast<std::uint32_t>(v);
        } else if (name == "--seed") {
            options->seed = v == 0 ? 1 : v;
        } else {
            return false;
        }
    }
    return true;
}

int main(int argc, char** argv) {
    Options options;
    if (!read_options(argc, argv, &options)) {
        std::fputs("usage: make_wav OUTPUT silence|sine|noise|music DATA_BYTES [--list=N] "
                   "[--trailer=N] [--seed=S]\n",
                   stderr);
        return 2;
    }
    std::uint64_t random = options.seed;

    std::vector<std::uint8_t> file;
    const std::uint32_t list_chunk = options.has_list ? 8 + options.list_bytes : 0;
    append_text(&file, "RIFF");
    append_le32(&file, 36 + list_chunk + options.data_bytes + options.trailer_bytes);
    append_text(&file, "WAVEfmt ");
    append_le32(&file, 16);
    append_le16(&file, 1);         // PCM
    append_le16(&file, 2);         // channels
    append_le32(&file, 44100);     // sample rate
    append_le32(&file, 44100 * 4); // byte rate
    append_le16(&file, 4);         // block align
    append_le16(&file, 16);        // bits per sample
    if (options.has_list) {
        append_text(&file, "LIST");
        append_le32(&file, options.list_bytes);
        for (std::uint32_t i = 0; i < options.list_bytes; i++) {
            file.push_back(static_cast<std::uint8_t>('a' + i % 26));
        }
    }
    append_text(&file, "data");
    append_le32(&file, options.data_bytes);
    for (std::uint32_t i = 0; i < options.data_bytes / 2; i++) {
        append_le16(&file, static_cast<std::uint16_t>(make_sample(options, i, &random)));
    }
    if (options.data_bytes % 2 != 0) {
        file.push_back(0x5a);
    }
    for (std::uint32_t i = 0; i < options.trailer_bytes; i++) {
        file.push_back(static_cast<std::uint8_t>(next_random(&random) >> 56));
    }

    std::FILE* out = std::fopen(options.path, "wb");
    if (out == nullptr) {
        std::perror(options.path);
        return 1;
    }
    const bool written = std::fwrite(file.data(), 1, file.size(), out) == file.size();
    if (std::fclose(out) != 0 || !written) {
        std::perror(options.path);
        return 1;
    }
    return 0;
}
