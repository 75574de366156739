// A driver for counting the instructions of FSE decoding under valgrind
// (perf's instruction counter is not available on every machine): decodes
// the sections of the named reference planes (folder TORVA_KIT_VECTORS,
// else ../shared/kit-vectors beside the source tree) 20 times, two by two,
// either as two single decodes or as one pair decode, with the builds of
// this processor's level. Divide a function's inclusive count by the
// symbols printed:
//
//   valgrind --tool=callgrind --callgrind-out-file=cg.out
//       build/rel/bench/fse_instructions pair audio_music_N4096_side_W15_hi
//       audio_music_N4096_mid_W15_hi          (one command line)
//   callgrind_annotate --inclusive=yes cg.out | grep fse_
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "common/cpu_features.h"
#include "kit/fse.h"

using namespace torva;

namespace {

using Bytes = std::vector<std::uint8_t>;

} // namespace

int main(int argc, char** argv) {
    if (argc < 4 || (std::strcmp(argv[1], "single") != 0 && std::strcmp(argv[1], "pair") != 0)) {
        std::fprintf(stderr, "usage: fse_instructions single|pair PLANE PLANE [PLANE PLANE ...]\n");
        return 2;
    }
    const bool pair = std::strcmp(argv[1], "pair") == 0;
    std::vector<Bytes> sections, planes;
    for (int i = 2; i < argc; ++i) {
        sections.push_back(read_kit_vector(std::string(argv[i]) + ".fse"));
        planes.push_back(read_kit_vector(std::string(argv[i]) + ".plane"));
        if (sections.back().size() < 2) {
            std::fprintf(stderr, "%s: no FSE section\n", argv[i]);
            return 1;
        }
    }
    const CpuLevel level = cpu_level();
    Bytes out[2] = {Bytes(16384), Bytes(16384)};
    std::size_t symbols = 0, wrong = 0;
    for (int round = 0; round < 20; ++round) {
        for (std::size_t i = 0; i + 2 <= sections.size(); i += 2) {
            FseSectionJob job[2];
            for (std::size_t k = 0; k < 2; ++k)
                job[k] = {out[k].data(), planes[i + k].size(), sections[i + k].data(),
                          sections[i + k].size(), 0};
            if (pair) {
                fse_decompress_pair_at(level, job[0], job[1]);
            } else {
                for (FseSectionJob& j : job)
                    j.result = fse_decompress_at(level, j.dst, j.capacity, j.src, j.size);
            }
            for (std::size_t k = 0; k < 2; ++k) {
                wrong += job[k].result != planes[i + k].size() ||
                         !std::equal(planes[i + k].begin(), planes[i + k].end(), out[k].begin());
                symbols += planes[i + k].size();
            }
        }
    }
    std::printf("%zu symbols decoded (%s, %s), %zu wrong\n", symbols, pair ? "pairs" : "singly",
                cpu_level_name(level), wrong);
    return wrong == 0 ? 0 : 1;
}
