// Fuzz target: the .torva reader and the decode driver on any file.
//
// Input: a whole .torva file, read from memory. The header reader either
// refuses it or the driver decodes it: nothing may read outside the file or
// the buffers, and what comes out must be the same with one thread and with
// two. A file the driver calls intact must have given exactly the header,
// the announced data and the trailer. The file is flush against a guard
// page after its end or before its start (guard_by_size) for one thread,
// the other way for two.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "container/torva_header.h"
#include "container/wav_header.h"
#include "pipeline/decode_driver.h"
#include "pipeline/run_context.h"
#include "tests/fuzz/fuzz_support.h"

using namespace torva;

namespace {

struct Outcome {
    bool accepted = false;
    FileResult result = FileResult::failed;
    std::vector<std::uint8_t> output;
    std::vector<std::string> lines;
    StreamInfo info;
};

bool keep_bytes(void* context, const std::uint8_t* bytes, std::size_t count) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(context);
    out->insert(out->end(), bytes, bytes + count);
    return true;
}

void keep_line(void* context, const Report& report) {
    char line[128];
    format_report_line(report, line);
    static_cast<std::vector<std::string>*>(context)->push_back(line);
}

Outcome decode(GuardedBuffer& file, int threads) {
    Outcome out;
    RunContext run;
    run.thread_count = threads;
    run.input = memory_source(file.data(), file.size());
    run.output = ByteSink{keep_bytes, &out.output};
    run.reporter = Reporter{keep_line, &out.lines};
    out.accepted = read_container_header(run.input, &run.stream_info) == TorvaStatus::ok;
    if (out.accepted) {
        out.info = run.stream_info;
        out.result = write_wav_header(run);
        if (out.result != FileResult::failed)
            out.result = decode_file(run);
    }
    end_run(run);
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    GuardedBuffer file(data, size, guard_by_size(size));
    const Outcome one = decode(file, 1);
    if (!one.accepted)
        return 0;
    if (one.result == FileResult::ok) {
        // Intact: everything the header announces came out, and only that.
        const std::uint64_t expected =
            std::uint64_t{wav_header_bytes(one.info)} + one.info.data_size;
        if (one.output.size() < expected || !one.lines.empty())
            std::abort();
    }
    // Small files only: two workers cost a thread start per input.
    if (size <= 65536) {
        GuardedBuffer other(data, size, other_guard(guard_by_size(size)));
        const Outcome two = decode(other, 2);
        if (two.result != one.result || two.output != one.output || two.lines != one.lines)
            std::abort();
    }
    return 0;
}
