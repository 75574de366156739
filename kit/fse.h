// kit/fse.h: the FSE (tANS) coder for one byte plane.
//
// The data written by FSE_compress is the public FSE section format: a
// normalized-count header followed by one backward bitstream carrying two
// interleaved state chains. Maximum symbol value 255, table log at most 11.
//
// Results of FSE_compress:
//   0       the plane does not compress (also every plane of 0 or 1 bytes):
//           nothing is written, store the plane raw
//   1       all n bytes are equal (n >= 2): nothing is written
//   >= 2    that many bytes were written to dst; always < n - 1
//   error   only when capacity < FSE_compressBound(n) and the data does not
//           fit; test with FSE_isError
//
// FSE_decompress decodes a section into exactly `capacity` bytes when it is
// well formed and the plane has `capacity` bytes, and returns the count.
// Any bytes at all may be passed in: a damaged section never makes it read
// outside [src, src + size), write outside [dst, dst + capacity) or loop
// without end; it then returns an error code.
//
// No call keeps state between calls; all working storage is on the stack
// (a few KiB), so the functions may run concurrently on any threads.
#pragma once

#include <cstddef>

std::size_t FSE_compressBound(std::size_t n);
std::size_t FSE_compress(void* dst, std::size_t capacity, const void* src, std::size_t n);
std::size_t FSE_decompress(void* dst, std::size_t capacity, const void* src, std::size_t size);

// True for the error results of the functions above.
unsigned FSE_isError(std::size_t code);
