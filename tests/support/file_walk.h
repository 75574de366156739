// Walks through the files the tests make and read: the frame records of a
// .torva file, the data chunk of a WAV file, and the recordings of the
// corpus.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <vector>

#include "tests/support/wav_fixture.h"

namespace torva {

struct Record {
    std::size_t offset;   // of its length field in the file
    std::uint32_t length; // as the length field says
};

// The frame records of a .torva file, from the first on, by their length
// fields: as many as the header's data size cuts frames, up to the last
// whose length field the file holds. The lengths are not checked.
std::vector<Record> find_records(const Bytes& torva);

// Offset of frame `frame`'s record (the frame must be one find_records finds).
std::size_t record_offset(const Bytes& torva, std::uint32_t frame);

// The bytes of a WAV file's data chunk, its other chunks skipped, cut to
// the bytes the file holds (empty when it has none).
Bytes read_data_chunk(const std::filesystem::path& path);

// The .wav files of the folder TORVA_CORPUS names, sorted; empty when it is
// unset or holds none.
std::vector<std::filesystem::path> corpus_wav_files();

// Whether a test that needs the corpus fails without it instead of being
// skipped: when the environment sets CI, where the corpus is built first.
bool corpus_required();

} // namespace torva
