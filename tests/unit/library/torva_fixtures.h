// tests/unit/library/torva_fixtures.h: .torva files for the libtorva tests,
// made with libtorva's own encode call from generated WAV files.
#pragma once

#include <cstdint>
#include <string>

#include "library/torva.h"
#include "tests/support/file_walk.h"
#include "tests/support/wav_fixture.h"

namespace torva {

constexpr std::uint32_t test_frame_bytes = 1048576;
constexpr std::uint64_t test_frame_pairs = test_frame_bytes / 4;

// A WAV and the .torva file made from it.
struct TorvaFile {
    Bytes wav;
    std::uint32_t data_offset = 0; // first sample byte in wav
    Bytes torva;
};

// Encodes wav at the given level; fails the test (and returns an empty
// .torva) when the encode call fails.
TorvaFile encode_fixture(const WavFixture& fixture, int level, int threads = 2);

// The files most tests use, made once per process. "long_last": three
// frames, the last holding a remainder (1 MiB + 300,000 bytes), with a LIST
// chunk and a trailer; "extra_frame": three frames, the last of 600,000
// bytes on its own. Level TORVA_MODE_NORMAL or TORVA_MODE_FAST.
const TorvaFile& shared_file(const std::string& name, int level);

// Sample frame i of a WAV file as the int16 pair it holds.
inline std::int16_t sample_at(const TorvaFile& file, std::uint64_t value) {
    const std::size_t at = file.data_offset + 2 * value;
    return static_cast<std::int16_t>(file.wav[at] | (file.wav[at + 1] << 8));
}

// A host's stream over bytes in memory, read through torva_io callbacks:
// seekable (read, seek, tell, size) or forward only (read alone). The
// .torva file may stand after `base` bytes of something else; reads give
// at most `piece` bytes at a time, as a network stream might.
struct HostBytes {
    Bytes bytes;
    std::uint64_t position = 0;
    std::size_t piece = SIZE_MAX;
    bool fail_reads = false;
};
torva_io host_io(bool seekable);

// A handle that closes itself.
struct Handle {
    torva_handle* h = nullptr;
    ~Handle() { torva_close(h); }
};

} // namespace torva
