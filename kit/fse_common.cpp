// kit/fse_common.cpp: what the FSE compressor (fse_compress.cpp) and
// decompressor (fse_decompress.cpp) share: the symbol spread that both
// sides of a table must agree on.
#include <cassert>

#include "common/byte_order.h"
#include "kit/fse_format.h"

namespace torva {

void fse_spread_symbols(std::uint8_t* cell, const std::int16_t* norm, unsigned m, unsigned t) {
    const unsigned size = 1u << t;
    const unsigned mask = size - 1;
    const unsigned step = (size >> 1) + (size >> 3) + 3;

    // The symbols of positive count, in order, each repeated count times,
    // stored 8 at a time (up to 7 bytes too many). Wide alphabets have many
    // symbols of count -1, 0, 1 or 2, mixed: the first 8 copies are stored
    // whatever the count (the next symbol's copies overwrite what is not
    // needed), and only counts above 8 loop.
    std::uint8_t run[fse_max_table_size + 8];
    unsigned placed = 0;
    unsigned low_cells = 0;
    for (unsigned s = 0; s <= m; ++s) {
        const int count = norm[s];
        const std::uint64_t repeated = s * 0x0101010101010101u;
        store_le64(run + placed, repeated);
        for (int i = 8; i < count; i += 8)
            store_le64(run + placed + i, repeated);
        placed += count > 0 ? static_cast<unsigned>(count) : 0;
        low_cells += count == -1;
    }
    assert(placed + low_cells == size);
    store_le64(run + placed, 0);

    if (low_cells == 0) {
        // The walk visits every cell once (the step is odd), so the k-th
        // symbol of the run lands in cell k * step mod 2^t.
        for (unsigned k = 0, pos = 0; k < size; k += 4, pos = (pos + 4 * step) & mask) {
            cell[pos] = run[k];
            cell[(pos + step) & mask] = run[k + 1];
            cell[(pos + 2 * step) & mask] = run[k + 2];
            cell[(pos + 3 * step) & mask] = run[k + 3];
        }
        return;
    }

    if (placed == 0) { // only symbols of count -1 (a header may say so)
        for (unsigned s = 0, top = size - 1; s <= m; ++s)
            if (norm[s] == -1)
                cell[top--] = static_cast<std::uint8_t>(s);
        return;
    }

    // The walk still visits every cell once, but the top low_cells cells are
    // skipped: the run advances only on the cells below them. What lands on
    // a skipped cell is overwritten just after.
    {
        const unsigned high = placed - 1;
        unsigned k = 0;
        for (unsigned i = 0, pos = 0; i < size; i += 2, pos = (pos + 2 * step) & mask) {
            const unsigned next = (pos + step) & mask;
            cell[pos] = run[k];
            k += pos <= high;
            cell[next] = run[k];
            k += next <= high;
        }
    }
    // Again without a branch per symbol: every symbol is written at the
    // current top, which only moves down past a symbol of count -1. The
    // last write lands at the top of the walk's cells and is put back.
    unsigned top = size - 1;
    const std::uint8_t below = cell[top - low_cells];
    for (unsigned s = 0; s <= m; ++s) {
        cell[top] = static_cast<std::uint8_t>(s);
        top -= norm[s] == -1;
    }
    cell[top] = below;
}

} // namespace torva
