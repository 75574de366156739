// tests/unit/codec/codec_test_util.h: buffers and round trips for the codec tests.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "codec/block_codec.h"
#include "codec/decode_kernels.h"
#include "codec/encode_kernels.h"
#include "codec/slot.h"

namespace torva {

using Bytes = std::vector<std::uint8_t>;

// One worker's buffers: an output buffer of the given size and a work area.
// The work area is shared by all of them (the tests run on one thread), so
// that damage tests decoding thousands of blocks need not clear a fresh one
// each time; the coders must not depend on what it holds.
inline std::uint8_t* shared_work_area() {
    static std::vector<std::uint8_t> work(std::max(encode_work_bytes(), decode_work_bytes()), 0xa5);
    return work.data();
}

// Interleaved 16-bit samples as the little-endian bytes the coders take
// (the host is little-endian).
inline const std::uint8_t* pcm_of(const std::int16_t* samples) {
    return reinterpret_cast<const std::uint8_t*>(samples);
}

struct TestSlot {
    std::vector<std::uint8_t> output;
    Slot slot;

    explicit TestSlot(std::size_t output_bytes) : output(output_bytes) {
        // The record an encoder builds, or the PCM a decoder writes.
        slot.output = output.data();
        slot.output_capacity = static_cast<std::uint32_t>(output.size());
        slot.work = shared_work_area();
    }
    Bytes written() const { return Bytes(output.begin(), output.begin() + slot.position); }
};

// Codes one block of interleaved pairs; the result is its two channel streams.
inline Bytes encode_pairs(const std::vector<std::int16_t>& pcm, std::uint8_t mode,
                          const EncodeKernels& kernels = portable_encode_kernels()) {
    const auto n = static_cast<std::uint32_t>(pcm.size() / 2);
    TestSlot s(block_bound(n, mode));
    encode_block(pcm_of(pcm.data()), n, s.slot, mode, kernels);
    return s.written();
}

// A record copied into an allocation of exactly its size, so that any read
// past its end is a heap overflow (reported by AddressSanitizer).
struct FlushRecord {
    std::unique_ptr<std::uint8_t[]> bytes;
    std::uint32_t size;
    FlushRecord(const std::uint8_t* data, std::uint32_t n) : bytes(new std::uint8_t[n]), size(n) {
        if (n > 0)
            std::memcpy(bytes.get(), data, n);
    }
};

struct Decoded {
    Bytes pcm;              // everything decode_block wrote
    bool intact;            // its result
    std::uint32_t position; // read position after the block
};

// Decodes one block of n pairs from the first `size` bytes of record.
inline Decoded decode_pairs(const std::uint8_t* record, std::uint32_t size, std::uint32_t n,
                            std::uint8_t mode) {
    FlushRecord flush(record, size);
    // Exactly 4n bytes of room: a write past them is a heap overflow too.
    TestSlot s(4 * std::size_t{n});
    std::uint32_t position = 0;
    const bool intact =
        decode_block(flush.bytes.get(), size, n, s.slot, &position, mode, plain_decode_kernels());
    return {s.written(), intact, position};
}

inline Decoded decode_pairs(const Bytes& record, std::uint32_t n, std::uint8_t mode) {
    return decode_pairs(record.data(), static_cast<std::uint32_t>(record.size()), n, mode);
}

// The little-endian bytes of interleaved 16-bit samples.
inline Bytes pcm_bytes(const std::vector<std::int16_t>& pcm) {
    Bytes out(pcm.size() * 2);
    for (std::size_t i = 0; i < pcm.size(); ++i) {
        const auto u = static_cast<std::uint16_t>(pcm[i]);
        out[2 * i] = static_cast<std::uint8_t>(u);
        out[2 * i + 1] = static_cast<std::uint8_t>(u >> 8);
    }
    return out;
}

} // namespace torva
