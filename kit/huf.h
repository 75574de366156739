// kit/huf.h: the Huff0 coder for one byte plane, four streams.
//
// The data written by HUF_compress is the public Huff0 section format: a
// tree description (direct 4-bit weights or FSE-compressed weights), a 6-byte
// jump table and four backward bitstreams for the four quarters of the
// plane. Maximum symbol value 255, code lengths at most 11.
//
// Results of HUF_compress:
//   0       the plane does not compress (also n = 0): store it raw. Planes
//           above 128 KiB, which the 16-bit stream lengths cannot describe,
//           give only 0 or 1
//   1       all n bytes are equal (n >= 1): dst[0] holds that byte
//   >= 2    that many bytes were written to dst; always < n - 1. Bytes of
//           dst past them, up to capacity, may be overwritten (the stream
//           writer stores whole 8-byte words when it has room to).
//   error   only when capacity < HUF_compressBound(n) and the data does not
//           fit; test with HUF_isError
// The bytes are those of the public Huff0 coder for the same plane.
//
// HUF_decompress(dst, n, src, size) fills exactly n bytes. size == 1 fills
// dst with src[0]; size == n copies src; otherwise src is a Huff0 section.
// Any bytes at all may be passed in: a damaged section never makes it read
// outside [src, src + size), write outside [dst, dst + n) or loop without
// end; it then returns an error code. On success it returns n.
//
// No call keeps state between calls; all working storage is on the stack
// (about 20 KiB), so the functions may run concurrently on any threads.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/cpu_features.h"

namespace torva {

std::size_t HUF_compressBound(std::size_t n);
std::size_t HUF_compress(void* dst, std::size_t capacity, const void* src, std::size_t n);
std::size_t HUF_decompress(void* dst, std::size_t n, const void* src, std::size_t size);

// HUF_compress of a plane whose first quarter, its first (n + 3) / 4 bytes,
// the caller has counted already: head_count[v] is the number of bytes v
// among the first `head` bytes. The same result; a head of that length
// saves the counting of the quarter, any other head is not used.
std::size_t huf_compress_with_head_counts(void* dst, std::size_t capacity, const void* src,
                                          std::size_t n, const std::uint32_t* head_count,
                                          std::size_t head);

// ---- Builds for processor levels ----------------------------------------------
//
// As for FSE (kit/fse.h): the functions above run on every processor of the
// target; these are the same coders built for a level, with the same
// contracts, results and bytes, for cpu_level() or any level below it.
std::size_t huf_compress_at(CpuLevel level, void* dst, std::size_t capacity, const void* src,
                            std::size_t n, const std::uint32_t* head_count = nullptr,
                            std::size_t head = 0);
std::size_t huf_decompress_at(CpuLevel level, void* dst, std::size_t n, const void* src,
                              std::size_t size);

// The avx2 level's builds under names of their own, for tables of plain
// function pointers: huf_compress_at(CpuLevel::avx2, ...) and
// huf_decompress_at(CpuLevel::avx2, ...). Like all of this section, only in
// the programs' build of the kit, and only for processors of the avx2 level.
std::size_t huf_compress_bmi2(void* dst, std::size_t capacity, const void* src, std::size_t n);
std::size_t huf_compress_with_head_counts_bmi2(void* dst, std::size_t capacity, const void* src,
                                               std::size_t n, const std::uint32_t* head_count,
                                               std::size_t head);
std::size_t huf_decompress_bmi2(void* dst, std::size_t n, const void* src, std::size_t size);

// True for the error results of the functions above (kit/error.h).
unsigned HUF_isError(std::size_t code);

} // namespace torva
