/*
 * Turns a WAV file into a .torva file entirely in memory, then writes the result to disk in one
 * step. Reading, encoding and writing each report their own error text. The two word helpers let
 * tests inspect and patch the encoded bytes in place.
 */
#include "tests/unit/library/library_fixtures.h"

#include "common/byte_order.h"
#include "container/torva_header.h"
#include "container/wav_header.h"
#include "pipeline/encode_driver.h"
#include "pipeline/run_context.h"

namespace torva {

bool encode_wav(const std::string& wav_path, const std::string& torva_path, std::uint8_t mode,
                std::string* error) {
    const Bytes wav = read_bytes(wav_path);
    RunContext run;
    run.thread_count = 2;
    run.input = memory_source(wav.data(), wav.size());
    // Set on the same stream_info that the header reader fills next and the encoder then uses.
    run.stream_info.mode = mode;
    if (read_wav_header(run.input, &run.stream_info) != WavStatus::ok) {
        *error = "the encoder refused " + wav_path;
        return false;
    }
    Bytes torva;
    run.output = ByteSink{[](void* context, const std::uint8_t* bytes, std::size_t count) {
                              auto* out = static_cast<Bytes*>(context);
                              out->insert(out->end(), bytes, bytes + count);
                              return true;
                          },
                          &torva};
    const bool coded =
        write_container_header(run) == FileResult::ok && encode_file(run) == FileResult::ok;
    end_run(run);
    if (!coded) {
        *error = "encoding " + wav_path + " failed";
        return false;
    }
    // Reached only after a complete encode, so a failed one leaves torva_path untouched.
    if (!write_bytes(torva_path, torva)) {
        *error = "cannot write " + torva_path;
        return false;
    }
    return true;
}

std::uint32_t load_le32(const Bytes& bytes, std::size_t offset) {
    return read_le32(bytes.data() + offset);
}

// Overwrites four bytes without resizing, so offset + 4 must not exceed bytes.size().
void store_le32(Bytes& bytes, std::size_t offset, std::uint32_t value) {
    write_le32(bytes.data() + offset, value);
}

} // namespace torva
