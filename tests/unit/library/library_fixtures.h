// tests/unit/library/library_fixtures.h: .torva files for the library tests.
//
// The WAV files come from tests/support/wav_fixture.h; each is encoded with
// the encoder side linked into the test program, and damaged variants are
// made by patching the encoded bytes.
#pragma once

#include <cstdint>
#include <string>

#include "tests/support/file_walk.h"
#include "tests/support/wav_fixture.h"

namespace torva {

// Encodes wav_path into torva_path (mode 0 Normal, 1 Fast). Returns false and
// sets *error when the encoder refused or failed.
bool encode_wav(const std::string& wav_path, const std::string& torva_path, std::uint8_t mode,
                std::string* error);

std::uint32_t load_le32(const Bytes& bytes, std::size_t offset);
void store_le32(Bytes& bytes, std::size_t offset, std::uint32_t value);

} // namespace torva
