// kit/table_log.h: how large a table a plane gets, the one rule of both
// compressors: the table log of an FSE table, the longest code of a Huffman
// code.
#pragma once

#include <cstddef>

namespace torva {

// The table log for n symbols (n >= 2) whose largest value is m: at most
// max_log, and no more than the plane's size supports (highest_bit(n - 1)
// - size_margin: FSE tables use a margin of 2, Huffman codes 1), but at
// least what the alphabet needs (the smaller of highest_bit(n) + 1 and
// highest_bit(m) + 2); always within fse_min_table_log ... fse_max_table_log
// (5 ... 12). The compressors make the choice the public libraries make, so
// their sections are the same bytes; a decoder needs none of it.
unsigned choose_table_log(std::size_t n, unsigned m, unsigned max_log, unsigned size_margin);

} // namespace torva
