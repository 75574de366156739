// kit/table_log.cpp: see table_log.h.
#include "kit/table_log.h"

#include <algorithm>

#include "common/byte_order.h"
#include "kit/fse_format.h"

namespace torva {

unsigned choose_table_log(std::size_t n, unsigned m, unsigned max_log, unsigned size_margin) {
    // Wraps to a huge value when n - 1 is below 2^size_margin, which leaves
    // max_log in place.
    const unsigned from_size = highest_bit(n - 1) - size_margin;
    const unsigned needed = std::min(highest_bit(n) + 1, highest_bit(std::max(m, 1u)) + 2);
    const unsigned t = std::max(std::min(max_log, from_size), needed);
    return std::clamp(t, fse_min_table_log, fse_max_table_log);
}

} // namespace torva
