// Fuzz target: the block decoder on any bytes.
//
// Input: one byte of settings (bit 0: Fast mode; bits 1-3: blocks - 1), a
// little-endian u16 (the pairs of each block, modulo max_block_pairs + 1),
// then the record the blocks are read from. The blocks are decoded one by
// one with the plain loops and, as a frame, in batches with every kernel
// this processor runs: all must agree on every byte, the read position and
// the verdict, read nothing outside the record and write nothing outside
// the 4n bytes of each block. skip_blocks must end where the decoding ends,
// without reading outside the record either. The record is read flush
// against a guard page after its end and before its start (see below); the
// output is flush against a guard page after its end and must keep its
// filler before.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "codec/block_codec.h"
#include "codec/block_decode.h"
#include "codec/decode_kernels.h"
#include "codec/decode_variants.h"
#include "tests/fuzz/fuzz_support.h"

using namespace torva;

namespace {

struct Decoded {
    std::vector<std::uint8_t> pcm;
    std::uint32_t position = 0;
    bool intact = false;
};

// The blocks one at a time (kernels null) or as one frame.
Decoded decode(const GuardedBuffer& record, std::uint32_t blocks, std::uint32_t n,
               std::uint8_t mode, const DecodeKernels* kernels) {
    GuardedBuffer output(std::size_t{4} * n * blocks);
    // One work area for every call, as a worker keeps one: what an earlier
    // block left in it must not matter.
    static std::vector<std::uint8_t> work(decode_work_bytes());
    Slot slot;
    slot.output = output.data(); // the decoded PCM
    slot.output_capacity = static_cast<std::uint32_t>(output.size());
    slot.work = work.data();
    Decoded out;
    const auto size = static_cast<std::uint32_t>(record.size());
    if (kernels == nullptr) {
        out.intact = true;
        for (std::uint32_t b = 0; b < blocks; ++b)
            out.intact &= decode_block(record.data(), size, n, slot, &out.position, mode,
                                       plain_decode_kernels());
    } else {
        std::uint32_t pairs[8];
        for (std::uint32_t b = 0; b < blocks; ++b)
            pairs[b] = n;
        out.intact =
            decode_blocks(record.data(), size, pairs, blocks, slot, &out.position, mode, *kernels);
    }
    if (slot.position != output.size() || out.position > size || !output.intact())
        std::abort();
    out.pcm.assign(output.data(), output.data() + output.size());
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3)
        return 0;
    const std::uint8_t mode = data[0] & 1;
    const std::uint32_t blocks = 1 + ((data[0] >> 1) & 7);
    const auto n =
        static_cast<std::uint32_t>(read_input_u16(data + 1, size - 1) % (max_block_pairs + 1));
    // Memory bounds: a batch of 8 of the largest blocks is 393 KiB of PCM.
    std::uint32_t pairs[8];
    for (std::uint32_t b = 0; b < blocks; ++b)
        pairs[b] = n;
    // The record against each guard page. The block-by-block decoding and
    // skip_blocks read both; the kernels take them in turn (kernel k the
    // one of k + size), which costs less than reading both with each and,
    // over a few inputs, still gives every kernel both.
    const GuardedBuffer records[2] = {GuardedBuffer(data + 3, size - 3, both_guards[0]),
                                      GuardedBuffer(data + 3, size - 3, both_guards[1])};
    Decoded plain;
    for (std::size_t g = 0; g < 2; ++g) {
        const Decoded first = decode(records[g], blocks, n, mode, nullptr);
        if (g == 0)
            plain = first;
        else if (first.pcm != plain.pcm || first.position != plain.position ||
                 first.intact != plain.intact)
            std::abort();
        std::uint32_t skipped = 0;
        skip_blocks(records[g].data(), static_cast<std::uint32_t>(records[g].size()), pairs, blocks,
                    &skipped, mode);
        if (skipped != plain.position)
            std::abort();
    }
    DecodeKernels kernels[max_decode_variants];
    const std::uint32_t count = list_decode_kernels(kernels);
    for (std::uint32_t k = 0; k < count; ++k) {
        const Decoded other = decode(records[(k + size) % 2], blocks, n, mode, &kernels[k]);
        if (other.pcm != plain.pcm || other.position != plain.position ||
            other.intact != plain.intact)
            std::abort();
    }
    return 0;
}
