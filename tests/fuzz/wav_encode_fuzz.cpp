// Fuzz target: the WAV reader and the encode driver on any file, and the
// way back.
//
// Input: a whole WAV file; the last byte's lowest bit picks Fast mode, and
// in Normal mode its next two bits the searching level (0, 1 or 2; 3 counts
// as 0). The reader either refuses the file, or the encoder codes it and the
// decoder must then give back every byte of the input (the reader takes only
// what can come back whole), with nothing reported. The WAV file is flush
// against a guard page after its end or before its start (guard_by_size),
// the .torva file the other way.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "container/torva_header.h"
#include "container/wav_header.h"
#include "pipeline/decode_driver.h"
#include "pipeline/encode_driver.h"
#include "pipeline/run_context.h"
#include "tests/fuzz/fuzz_support.h"

using namespace torva;

namespace {

bool keep_bytes(void* context, const std::uint8_t* bytes, std::size_t count) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(context);
    out->insert(out->end(), bytes, bytes + count);
    return true;
}

void refuse_reports(void*, const Report&) { std::abort(); }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    GuardedBuffer wav(data, size, guard_by_size(size));
    RunContext run;
    run.input = memory_source(wav.data(), wav.size());
    run.reporter = Reporter{refuse_reports, nullptr};
    run.stream_info.mode = size > 0 ? data[size - 1] & 1 : 0;
    const int level = size > 0 ? (data[size - 1] >> 1) & 3 : 0;
    if (run.stream_info.mode == 0 && level < 3)
        run.encode_level = level;
    if (read_wav_header(run.input, &run.stream_info) != WavStatus::ok)
        return 0;
    std::vector<std::uint8_t> torva;
    run.output = ByteSink{keep_bytes, &torva};
    if (write_container_header(run) != FileResult::ok || encode_file(run) != FileResult::ok)
        std::abort();

    GuardedBuffer coded(torva.data(), torva.size(), other_guard(guard_by_size(size)));
    std::vector<std::uint8_t> back;
    run.input = memory_source(coded.data(), coded.size());
    run.output = ByteSink{keep_bytes, &back};
    run.stream_info = StreamInfo{};
    if (read_container_header(run.input, &run.stream_info) != TorvaStatus::ok ||
        write_wav_header(run) != FileResult::ok || decode_file(run) != FileResult::ok)
        std::abort();
    if (back.size() != size || (size > 0 && std::memcmp(back.data(), data, size) != 0))
        std::abort();
    end_run(run);
    return 0;
}
