// kit/fse_internal.h: FSE pieces that the Huff0 coder reuses for its tree
// description (the list of Huffman weights, symbols 0 to 12). Not part of the
// kit's public face; nothing outside kit/ includes this.
#pragma once

#include <cstddef>
#include <cstdint>

// Compresses `count` weights (each 0 to 12) as an FSE section the way the
// Huffman tree description does: table log chosen with a maximum of 6, no
// "too small to be worth it" tests. Returns the section size, or 0 when FSE
// gives up (count <= 1, all weights equal, every weight distinct, or the
// section does not fit in `capacity`).
std::size_t fse_compress_weights(std::uint8_t* dst, std::size_t capacity,
                                 const std::uint8_t* weights, std::size_t count);

// Decodes an FSE section whose symbol count is not known, stopping where the
// bitstream ends (the decoder updates its state after every symbol; when an
// update would read below the first bit it emits one last symbol from the
// other chain and stops). Table logs above max_table_log are rejected.
// Returns the number of symbols written (at most capacity), or an error code
// (test with FSE_isError).
std::size_t fse_decompress_unknown_count(std::uint8_t* dst, std::size_t capacity,
                                         const std::uint8_t* src, std::size_t size,
                                         unsigned max_table_log);

// Largest table log of an FSE-compressed Huffman tree description.
constexpr unsigned fse_weights_table_log = 6;
