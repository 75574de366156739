// tests/support/kit_vectors.h: the reference planes of the entropy coders.
//
// The folder is TORVA_KIT_VECTORS when that environment variable is set,
// else the default folder configured at build time. Each case is one plane
// with the result and output of the reference FSE and Huff0 compressors.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace torva {

struct KitVector {
    std::string name;
    std::vector<std::uint8_t> plane;
    std::size_t fse_result = 0;
    std::size_t huf_result = 0;
    std::vector<std::uint8_t> fse; // fse_result bytes when fse_result >= 2
    std::vector<std::uint8_t> huf; // huf_result bytes (>= 2), or the one byte (1)
};

// The vector folder in use.
std::string kit_vector_folder();

// Reads every case of the folder's MANIFEST. On failure returns an empty list
// and sets *error to a one-line reason.
std::vector<KitVector> load_kit_vectors(std::string* error);

} // namespace torva
