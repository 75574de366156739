// kit/fse.h: the FSE (tANS) coder for one byte plane.
//
// The data written by FSE_compress is the public FSE section format: a
// normalized-count header followed by one backward bitstream carrying two
// interleaved state chains. Maximum symbol value 255, table log at most 11.
//
// Results of FSE_compress:
//   0       the plane does not compress (also every plane of 0 or 1 bytes,
//           and of 2^32 bytes or more): nothing is written, store it raw
//   1       all n bytes are equal (n >= 2): nothing is written
//   >= 2    that many bytes were written to dst; always < n - 1
//   error   only when capacity < FSE_compressBound(n) and the data does not
//           fit; test with FSE_isError
// The sections are byte for byte those of the public FSE library with the
// same settings.
//
// A section does not record its plane's size: FSE_decompress decodes exactly
// `capacity` symbols, so the caller passes the plane size n as capacity. It
// returns n when the section decodes to n symbols using every bit of its
// stream, and an error code for the damage it sees (a bad header, a stream
// that runs out or has bits left over, capacity 0); dst then holds zeros.
// Any bytes at all may be passed in: a damaged section never makes it read
// outside [src, src + size), write outside [dst, dst + capacity) or loop
// without end.
//
// No call keeps state between calls; all working storage is on the stack
// (at most about 40 KiB, 72 KiB for fse_decompress_pair unless its caller
// hands it room for its tables), so the functions may run concurrently on
// any threads.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/cpu_features.h"

namespace torva {

std::size_t FSE_compressBound(std::size_t n);
std::size_t FSE_compress(void* dst, std::size_t capacity, const void* src, std::size_t n);
std::size_t FSE_decompress(void* dst, std::size_t capacity, const void* src, std::size_t size);

// FSE_compress of a plane whose first `head` bytes the caller has counted
// already: head_count[v] is the number of bytes v among them. The same
// result; the counting of those bytes is saved (a head longer than the
// plane is not used).
std::size_t fse_compress_with_head_counts(void* dst, std::size_t capacity, const void* src,
                                          std::size_t n, const std::uint32_t* head_count,
                                          std::size_t head);

// ---- Two sections at once ------------------------------------------------------
//
// A section's decoding is one long chain of dependent steps; two independent
// sections decoded in one loop overlap their chains. fse_decompress_pair
// decodes first and second as FSE_decompress(dst, capacity, src, size) would
// one after the other, and sets each job's result to what that call
// returns: the same bytes, the same result and error codes, whatever the
// other section holds. The buffers of the two jobs may not overlap.
// The two sections' decoding tables go in `tables`, fse_pair_tables_bytes
// of the caller's memory aligned for 32-bit values, or, when it is null, on
// the calling thread's stack (64 KiB more of it).
struct FseSectionJob {
    void* dst;
    std::size_t capacity;
    const void* src;
    std::size_t size;
    std::size_t result; // set by the call
};
constexpr std::size_t fse_pair_tables_bytes = 2 * (std::size_t{2} << 12) * 4 + 16;
void fse_decompress_pair(FseSectionJob& first, FseSectionJob& second, void* tables = nullptr);

// ---- Builds for processor levels ----------------------------------------------
//
// The functions above run on every processor of the target: no BMI2, and
// the byte counts of portable_cpu_level (common/cpu_features.h). The same
// coders built for a level, with the same contracts, results and bytes:
// below avx2 the plain build with that level's byte counts, from avx2 on the
// BMI2 build with AVX2 byte counts. Call them with cpu_level() or any level
// below it (a test can force every lower one); a level above the
// processor's may run instructions it does not have.
std::size_t fse_compress_at(CpuLevel level, void* dst, std::size_t capacity, const void* src,
                            std::size_t n, const std::uint32_t* head_count = nullptr,
                            std::size_t head = 0);
std::size_t fse_decompress_at(CpuLevel level, void* dst, std::size_t capacity, const void* src,
                              std::size_t size);
void fse_decompress_pair_at(CpuLevel level, FseSectionJob& first, FseSectionJob& second,
                            void* tables = nullptr);

// The avx2 level's builds under names of their own, for tables of plain
// function pointers (the codec's kernels): fse_compress_at(CpuLevel::avx2,
// ...), fse_decompress_at(CpuLevel::avx2, ...) and
// fse_decompress_pair_at(CpuLevel::avx2, ...). Like all of this
// section, only in the programs' build of the kit (the variant sources,
// kit/CMakeLists.txt), and only for processors of the avx2 level.
std::size_t fse_compress_bmi2(void* dst, std::size_t capacity, const void* src, std::size_t n);
std::size_t fse_compress_with_head_counts_bmi2(void* dst, std::size_t capacity, const void* src,
                                               std::size_t n, const std::uint32_t* head_count,
                                               std::size_t head);
std::size_t fse_decompress_bmi2(void* dst, std::size_t capacity, const void* src, std::size_t size);
void fse_decompress_pair_bmi2(FseSectionJob& first, FseSectionJob& second, void* tables = nullptr);

// True for the error results of the functions above (kit/error.h).
unsigned FSE_isError(std::size_t code);

// ---- Two planes in one pass ---------------------------------------------------
//
// One plane of fse_compress_two: the arguments of
// fse_compress_with_head_counts (head_count may be null when head is 0).
struct FsePlane {
    void* dst;
    std::size_t capacity;
    const void* src;
    std::size_t n;
    const std::uint32_t* head_count;
    std::size_t head;
};

// Compresses planes[0] and planes[1] as two calls of
// fse_compress_with_head_counts would: result[i] is the result of the call
// for planes[i], and its dst receives the same bytes. The two planes'
// encoding loops run side by side (bench/NOTES.md, "Encode: two planes in
// one loop", has what that measured against two calls). The outputs must
// not overlap each other or the inputs. Working storage on the stack: about
// 48 KiB. fse_compress_two counts bytes as FSE_compress does; the builds for
// a level as above.
void fse_compress_two(const FsePlane* planes, std::size_t* result);
void fse_compress_two_at(CpuLevel level, const FsePlane* planes, std::size_t* result);
void fse_compress_two_bmi2(const FsePlane* planes, std::size_t* result);

} // namespace torva
