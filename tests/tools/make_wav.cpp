// tests/tools/make_wav.cpp: writes 16-bit stereo test WAV files, so that no
// audio needs to be kept in the repository.
//
//   make_wav OUTPUT KIND DATA_BYTES [--list=N] [--trailer=N] [--seed=S]
//
// KIND is the content of the data chunk, from the test generators:
//   silence  all zero
//   sine     a tone on each channel
//   noise    full-scale white noise
//   music    a tone under a little noise, like real audio
// DATA_BYTES is the size of the data chunk; any count, odd ones included.
// --list=N puts a "LIST" chunk of N bytes between "fmt " and "data";
// --trailer=N appends N bytes after the data chunk; --seed picks the noise.
// The RIFF size field counts everything after it, as in a well-formed file.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/support/wav_fixture.h"

using namespace torva;

static bool read_count(const char* text, std::uint64_t* value) {
    char* end = nullptr;
    const unsigned long long v = std::strtoull(text, &end, 10);
    if (end == text || *end != '\0' || v > 0xffffffffULL)
        return false;
    *value = v;
    return true;
}

int main(int argc, char** argv) {
    std::uint64_t data_bytes = 0;
    if (argc < 4 || !read_count(argv[3], &data_bytes)) {
        std::fputs("usage: make_wav OUTPUT silence|sine|noise|music DATA_BYTES [--list=N] "
                   "[--trailer=N] [--seed=S]\n",
                   stderr);
        return 2;
    }
    std::uint64_t list_bytes = 0, trailer_bytes = 0, seed = 1;
    bool has_list = false;
    for (int i = 4; i < argc; i++) {
        const std::string arg = argv[i];
        const std::size_t eq = arg.find('=');
        std::uint64_t v = 0;
        const std::string name = eq == std::string::npos ? arg : arg.substr(0, eq);
        if (eq == std::string::npos || !read_count(arg.c_str() + eq + 1, &v)) {
            std::fprintf(stderr, "make_wav: bad option %s\n", arg.c_str());
            return 2;
        }
        if (name == "--list") {
            list_bytes = v;
            has_list = true;
        } else if (name == "--trailer") {
            trailer_bytes = v;
        } else if (name == "--seed") {
            seed = v;
        } else {
            std::fprintf(stderr, "make_wav: unknown option %s\n", arg.c_str());
            return 2;
        }
    }
    const auto kind_seed = static_cast<std::uint32_t>(seed);
    WavFixture wav =
        canonical_wav(generated_pcm(argv[2], static_cast<std::uint32_t>(data_bytes), kind_seed));
    if (wav.pcm.size() != data_bytes) {
        std::fprintf(stderr, "make_wav: unknown kind %s\n", argv[2]);
        return 2;
    }
    if (has_list) {
        WavChunk list;
        for (std::uint64_t i = 0; i < list_bytes; i++)
            list.body.push_back(static_cast<std::uint8_t>('a' + i % 26));
        wav.extra = list;
    }
    wav.tail = noise_pcm(static_cast<std::uint32_t>(trailer_bytes), kind_seed + 1, 32767);
    if (!write_bytes(argv[1], build_wav(wav))) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
