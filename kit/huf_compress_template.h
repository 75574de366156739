// kit/huf_compress_template.h: the Huff0 compressor, compiled once per
// instruction set into the sources that include it: the plain build
// (huf_compress.cpp, HUF_compress) and the BMI2 build
// (x86/huf_compress_bmi2.cpp, huf_compress_bmi2). Everything defined here
// has internal linkage, so the linker never swaps one build's copy for the
// other's. The including source passes the processor level whose byte
// counts the compressor uses (kit/histogram.h). Not part of the kit's public
// face; nothing outside kit/ includes this.
//
// A plane becomes a tree description, a jump table and four backward
// bitstreams, one per quarter of the plane.
//
// Outline of HUF_compress:
//   1. count the bytes, one set of tables per quarter (the stream sizes come
//      from these counts, so the whole section size is known before a single
//      stream bit is written);
//   2. give up early on planes that are constant or too flat to pay;
//   3. Huffman code lengths with a length limit, canonical codes;
//   4. the tree description: FSE-compressed weights when that is shorter,
//      else 4-bit weights;
//   5. the four streams, written side by side into their known places.
// Every choice (tie order, limit repair, description form, give-up tests) is
// made the way the public Huff0 coder makes it, so a plane gives the same
// bytes as that coder, not just bytes it can read.
#pragma once

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstdint>
#include <cstring>

#include "common/byte_order.h"
#include "common/cpu_features.h"
#include "kit/bitstream.h"
#include "kit/error.h"
#include "kit/fse_internal.h"
#include "kit/histogram.h"
#include "kit/huf_internal.h"

namespace torva {

// --- code lengths --------------------------------------------------------

namespace {

constexpr int none = -1;

// The present symbols in decreasing count order, equal counts by increasing
// symbol value.
struct SortedSymbols {
    uint8_t symbol[256];
    uint32_t count[256];
    int last; // position of the last (smallest) present symbol
};

} // namespace

// Small counts go through exact buckets (already in symbol order); the few
// counts of 256 and more are kept in an insertion-sorted list in front.
static void sort_symbols(const uint32_t* count, unsigned m, SortedSymbols* out) {
    constexpr uint32_t bucket_count = 256;
    uint32_t bucket_start[bucket_count] = {};
    int big = 0;
    uint32_t top = 0; // largest small count
    for (unsigned s = 0; s <= m; ++s) {
        const uint32_t c = count[s];
        if (c >= bucket_count) {
            int i = big++;
            while (i > 0 && out->count[i - 1] < c) {
                out->count[i] = out->count[i - 1];
                out->symbol[i] = out->symbol[i - 1];
                --i;
            }
            out->count[i] = c;
            out->symbol[i] = static_cast<uint8_t>(s);
        } else {
            ++bucket_start[c];
            top = std::max(top, c);
        }
    }
    // Buckets in decreasing count order after the big ones; bucket 0 (absent
    // symbols) is not placed.
    uint32_t position = static_cast<uint32_t>(big);
    for (uint32_t c = top; c > 0; --c) {
        const uint32_t size = bucket_start[c];
        bucket_start[c] = position;
        position += size;
    }
    for (unsigned s = 0; s <= m; ++s) {
        const uint32_t c = count[s];
        if (c != 0 && c < bucket_count) {
            const uint32_t p = bucket_start[c]++;
            out->count[p] = c;
            out->symbol[p] = static_cast<uint8_t>(s);
        }
    }
    out->last = static_cast<int>(position) - 1;
}

// Leaf depths of the Huffman tree built with two queues (leaves from the
// smallest up, internal nodes in creation order; on equal counts the node is
// taken). Depths never decrease along the sorted order. (A branch-free pick,
// with sentinels for the empty queues, was slower: each pick then waits for
// the previous one.)
static void build_tree_depths(const SortedSymbols& sorted, uint8_t* depth) {
    const int last = sorted.last;
    uint32_t node_count[256];
    uint8_t node_parent[256];
    uint8_t node_depth[256];
    uint8_t leaf_parent[256];
    // Guards stand for the empty queues: leaf_count[0] below the first leaf
    // (leaf i is at i + 1), and the node being built. Both lose every
    // comparison, and the two are never empty together.
    constexpr uint32_t guard = 0xffffffff;
    uint32_t leaf_count[257];
    leaf_count[0] = guard;
    std::memcpy(leaf_count + 1, sorted.count, sizeof(uint32_t) * static_cast<size_t>(last + 1));

    node_count[0] = sorted.count[last] + sorted.count[last - 1];
    leaf_parent[last] = leaf_parent[last - 1] = 0;
    int leaf = last - 2;
    int next_node = 0;
    for (int created = 1; created < last; ++created) {
        uint32_t sum = 0;
        node_count[created] = guard;
        for (int pick = 0; pick < 2; ++pick) {
            if (leaf_count[leaf + 1] < node_count[next_node]) {
                leaf_parent[leaf] = static_cast<uint8_t>(created);
                sum += leaf_count[1 + leaf--];
            } else {
                node_parent[next_node] = static_cast<uint8_t>(created);
                sum += node_count[next_node++];
            }
        }
        node_count[created] = sum;
    }
    node_depth[last - 1] = 0;
    for (int j = last - 2; j >= 0; --j)
        node_depth[j] = static_cast<uint8_t>(node_depth[node_parent[j]] + 1);
    for (int i = 0; i <= last; ++i)
        depth[i] = static_cast<uint8_t>(node_depth[leaf_parent[i]] + 1);
}

// Brings every depth down to `limit`. The code space freed by cutting the
// deep leaves is paid back by lengthening shorter codes, cheapest first
// (the last symbol of a depth class, preferring one level over two when the
// counts say so); any overshoot is then returned by shortening codes at the
// limit.
static void limit_depths(const SortedSymbols& sorted, unsigned limit, uint8_t* depth) {
    const int last = sorted.last;
    const unsigned big = depth[last];
    int64_t cost = 0;
    int q = last;
    while (q >= 0 && depth[q] > limit) {
        cost += (int64_t{1} << (big - limit)) - (int64_t{1} << (big - depth[q]));
        depth[q] = static_cast<uint8_t>(limit);
        --q;
    }
    while (q >= 0 && depth[q] == limit)
        --q;
    cost >>= big - limit; // in units of 2^-limit

    // rank_last[k]: the last position (up to q) whose depth is limit - k.
    int rank_last[16];
    std::fill(rank_last, rank_last + 16, none);
    for (int i = q; i >= 0; --i) {
        const unsigned k = limit - depth[i];
        if (rank_last[k] == none)
            rank_last[k] = i;
    }

    while (cost > 0) {
        unsigned k = highest_bit(static_cast<uint64_t>(cost)) + 1;
        for (; k > 1; --k) {
            const int high = rank_last[k];
            const int low = rank_last[k - 1];
            if (high == none)
                continue;
            if (low == none)
                break;
            if (uint64_t{sorted.count[high]} <= 2 * uint64_t{sorted.count[low]})
                break;
        }
        while (k <= 12 && rank_last[k] == none)
            ++k;
        assert(k <= 12);
        cost -= int64_t{1} << (k - 1);
        if (rank_last[k - 1] == none)
            rank_last[k - 1] = rank_last[k];
        const int p = rank_last[k];
        ++depth[p];
        if (p == 0 || depth[p - 1] != limit - k)
            rank_last[k] = none;
        else
            rank_last[k] = p - 1;
    }
    while (cost < 0) {
        if (rank_last[1] == none) {
            while (q >= 0 && depth[q] == limit)
                --q;
            --depth[q + 1];
            rank_last[1] = q + 1;
        } else {
            --depth[rank_last[1] + 1];
            ++rank_last[1];
        }
        ++cost;
    }
}

static unsigned build_code_lengths(const uint32_t* count, unsigned m, unsigned limit,
                                   uint8_t* lengths) {
    SortedSymbols sorted;
    sort_symbols(count, m, &sorted);
    assert(sorted.last >= 1);
    uint8_t depth[256];
    build_tree_depths(sorted, depth);
    if (depth[sorted.last] > limit)
        limit_depths(sorted, limit, depth);

    std::memset(lengths, 0, m + 1);
    unsigned longest = 0;
    for (int i = 0; i <= sorted.last; ++i) {
        lengths[sorted.symbol[i]] = depth[i];
        longest = std::max(longest, unsigned{depth[i]});
    }
    return longest;
}

// --- tree description ----------------------------------------------------

// Largest description: a header byte and 128 bytes of FSE data or 64 bytes
// of nibbles.
constexpr size_t max_description = 1 + 128;

// Writes the weights of symbols 0 .. m-1 (the weight of m follows from them)
// and returns the description size, or 0 when no form can hold them.
static size_t write_description(uint8_t* out, const uint8_t* lengths, unsigned m,
                                unsigned longest) {
    uint8_t weight[256];
    for (unsigned s = 0; s < m; ++s)
        weight[s] = lengths[s] == 0 ? 0 : static_cast<uint8_t>(longest + 1 - lengths[s]);

    // FSE only pays when it takes fewer than half the nibble bytes.
    uint8_t fse[256];
    const size_t h = fse_compress_weights(fse, sizeof fse, weight, m);
    if (h > 1 && h < m / 2) {
        out[0] = static_cast<uint8_t>(h);
        std::memcpy(out + 1, fse, h);
        return 1 + h;
    }
    if (m > 128)
        return 0;
    out[0] = static_cast<uint8_t>(127 + m);
    weight[m] = 0; // unused low nibble of an odd count
    for (unsigned i = 0; i < m; i += 2)
        out[1 + i / 2] = static_cast<uint8_t>(weight[i] << 4 | weight[i + 1]);
    return 1 + (m + 1) / 2;
}

// --- streams ---------------------------------------------------------------

// The codes are kept as placed code entries (kit/bitstream.h): the code in
// the top bits, its length in the low byte, so that the stream loop puts
// each with one shift. The few codes outside that loop go through the
// writer itself.
static inline void put_table_code(BitWriter& w, uint64_t entry) {
    put_bits(w, code_of_placed(entry), static_cast<uint8_t>(entry));
}

// End mark, then the partial last byte: the stream fills its window.
static inline void close_stream(BitWriter& w) {
    put_bits(w, 1, 1);
    pad_bits(w);
    flush_bits_within(w);
    assert(w.pos == w.limit);
}

// Codes two segments of `count` symbols side by side (two independent
// chains keep the shifter busy), each from its last symbol to its first,
// `per_flush` symbols per stream between flushes: per_flush x longest code
// <= 50, so with the 7 bits a flush may leave at most 57 are pending. The
// pending bits stay at the top of their registers meanwhile.
template <unsigned per_flush, bool unbounded>
static void write_two_streams(BitWriter& wa, BitWriter& wb, const uint8_t* sa, const uint8_t* sb,
                              size_t count, const uint64_t* table) {
    uint64_t a = pending_at_top(wa);
    uint64_t b = pending_at_top(wb);
    unsigned a_count = wa.count;
    unsigned b_count = wb.count;
    uint8_t* a_ptr = wa.out + wa.pos;
    uint8_t* b_ptr = wb.out + wb.pos;
    uint8_t* const a_end = wa.out + wa.limit;
    uint8_t* const b_end = wb.out + wb.limit;
    size_t i = count;
    for (size_t r = i % per_flush; r > 0; --r) {
        --i;
        put_placed_code(a, a_count, table[sa[i]]);
        put_placed_code(b, b_count, table[sb[i]]);
    }
    flush_placed_codes<unbounded>(a, a_count, a_ptr, a_end);
    flush_placed_codes<unbounded>(b, b_count, b_ptr, b_end);
    while (i > 0) {
        i -= per_flush;
#pragma GCC unroll 2
        for (int j = per_flush - 1; j >= 0; --j) {
            put_placed_code(a, a_count, table[sa[i + static_cast<size_t>(j)]]);
            put_placed_code(b, b_count, table[sb[i + static_cast<size_t>(j)]]);
        }
        flush_placed_codes<unbounded, true>(a, a_count, a_ptr, a_end);
        flush_placed_codes<unbounded, true>(b, b_count, b_ptr, b_end);
    }
    wa.bits = pending_at_bottom(a, a_count);
    wa.count = a_count;
    wa.pos = static_cast<size_t>(a_ptr - wa.out);
    wb.bits = pending_at_bottom(b, b_count);
    wb.count = b_count;
    wb.pos = static_cast<size_t>(b_ptr - wb.out);
    close_stream(wa);
    close_stream(wb);
}

// The symbols of a segment past `seg4` (the first three segments may be up to
// 3 symbols longer than the fourth), coded first, one by one.
static void write_extra_symbols(BitWriter& w, const uint8_t* s, size_t seg, size_t seg4,
                                const uint64_t* table) {
    for (size_t i = seg; i > seg4;) {
        --i;
        put_table_code(w, table[s[i]]);
        flush_bits_within(w);
    }
}

// The four segments, streams 0 and 2 first, then 1 and 3. Unbounded stores
// (every stream at least 8 bytes, 8 bytes of room after the last) spill
// zeros into the start of the next stream: streams 1 and 3 are written
// later, and the start of stream 2 is put back after stream 1.
template <unsigned per_flush, bool unbounded>
static void write_streams(BitWriter* w, const uint8_t* src, size_t seg, size_t seg4,
                          const uint64_t* table) {
    write_extra_symbols(w[0], src, seg, seg4, table);
    write_extra_symbols(w[2], src + 2 * seg, seg, seg4, table);
    write_two_streams<per_flush, unbounded>(w[0], w[2], src, src + 2 * seg, seg4, table);
    uint8_t* const start2 = w[1].out + w[1].limit;
    uint64_t saved = 0;
    if constexpr (unbounded)
        saved = load_le64(start2);
    write_extra_symbols(w[1], src + seg, seg, seg4, table);
    write_two_streams<per_flush, unbounded>(w[1], w[3], src + seg, src + 3 * seg, seg4, table);
    if constexpr (unbounded)
        store_le64(start2, saved);
}

template <unsigned per_flush>
static void write_streams(BitWriter* w, const uint8_t* src, size_t seg, size_t seg4,
                          const uint64_t* table, bool unbounded) {
    if (unbounded)
        write_streams<per_flush, true>(w, src, seg, seg4, table);
    else
        write_streams<per_flush, false>(w, src, seg, seg4, table);
}

// Canonical codes: the longest codes start at 0, each shorter length starts
// at half the next code of the length above, symbols in increasing order.
static void build_code_table(const uint8_t* lengths, unsigned m, unsigned longest,
                             uint64_t* table) {
    // Four tallies: long runs of one length would otherwise wait on a
    // single counter.
    uint32_t tally[4][16] = {};
    unsigned s = 0;
    for (; s + 4 <= m + 1; s += 4) {
        ++tally[0][lengths[s]];
        ++tally[1][lengths[s + 1]];
        ++tally[2][lengths[s + 2]];
        ++tally[3][lengths[s + 3]];
    }
    for (; s <= m; ++s)
        ++tally[0][lengths[s]];
    uint32_t per_length[16];
    for (unsigned len = 0; len < 16; ++len)
        per_length[len] = tally[0][len] + tally[1][len] + tally[2][len] + tally[3][len];
    uint32_t next[16] = {};
    for (unsigned len = longest; len >= 2; --len)
        next[len - 1] = (next[len] + per_length[len]) / 2;
    for (s = 0; s <= m; ++s) {
        const unsigned len = lengths[s];
        if (len != 0)
            table[s] = placed_code(next[len]++, len);
    }
}

// --- the whole section -----------------------------------------------------

// Planes too short for a section, or too long for its jump table: only the
// constant plane has a non-raw form.
static size_t compress_without_section(uint8_t* dst, size_t capacity, const uint8_t* src,
                                       size_t n) {
    for (size_t i = 1; i < n; ++i)
        if (src[i] != src[0])
            return 0;
    if (capacity < 1)
        return kit_error_capacity;
    dst[0] = src[0];
    return 1;
}

// HUF_compress of the build that includes this header, with the byte counts
// of `level`. When head is the length of the first quarter, (n + 3) / 4,
// head_count holds its counts and only the other three are counted; any
// other head is not used.
static size_t huf_compress_plane(CpuLevel level, void* dst_, size_t capacity, const void* src_,
                                 size_t n, const uint32_t* head_count, size_t head) {
    auto* dst = static_cast<uint8_t*>(dst_);
    const auto* src = static_cast<const uint8_t*>(src_);
    // The smallest section is 12 bytes and must stay below n - 1.
    constexpr size_t min_section_plane = 15;
    if (n == 0)
        return 0;
    if (n < min_section_plane || n > huf_max_plane)
        return compress_without_section(dst, capacity, src, n);

    // 1. Counts per quarter (the stream sizes come from them).
    const size_t seg = (n + 3) / 4;
    const size_t seg4 = n - 3 * seg;
    uint32_t quarter[4][256];
    const unsigned first = head > 0 && head == seg ? 1 : 0;
    if (first == 1)
        std::memcpy(quarter[0], head_count, sizeof quarter[0]);
    static_assert(huf_max_plane <= max_segmented_plane);
    count_four_segments(level, src, seg, seg4, first, quarter);
    uint32_t count[256];
    const ByteCountExtent extent = add_four_segments(quarter, count);
    const uint32_t largest = extent.largest_count;
    const unsigned m = extent.largest_value;

    // 2. Constant plane, or one whose commonest byte is too rare to pay.
    if (largest == n) {
        if (capacity < 1)
            return kit_error_capacity;
        dst[0] = src[0];
        return 1;
    }
    if (largest <= n / 128 + 4)
        return 0;

    // 3. Code lengths and codes.
    uint8_t lengths[256];
    const unsigned longest = build_code_lengths(count, m, huf_code_length_limit(n, m), lengths);
    uint64_t table[256];
    build_code_table(lengths, m, longest, table);

    // 4. Tree description.
    uint8_t description[max_description];
    const size_t description_size = write_description(description, lengths, m, longest);
    if (description_size == 0 || description_size + 12 >= n)
        return 0;

    // 5. Stream sizes from the quarter counts: the bits, the end mark, the
    //    padding to a byte.
    size_t stream_size[4];
    size_t total = description_size + 6;
    uint32_t bits[4] = {}; // below 2^32: n <= huf_max_plane, codes <= 11 bits
    for (unsigned c = 0; c <= m; ++c) {
        bits[0] += quarter[0][c] * lengths[c];
        bits[1] += quarter[1][c] * lengths[c];
        bits[2] += quarter[2][c] * lengths[c];
        bits[3] += quarter[3][c] * lengths[c];
    }
    for (int k = 0; k < 4; ++k) {
        stream_size[k] = bits[k] / 8 + 1;
        total += stream_size[k];
    }
    if (total >= n - 1 || std::max({stream_size[0], stream_size[1], stream_size[2]}) > 0xffff)
        return 0;
    if (total > capacity)
        return kit_error_capacity;

    std::memcpy(dst, description, description_size);
    uint8_t* jump = dst + description_size;
    for (int k = 0; k < 3; ++k) {
        jump[2 * k] = static_cast<uint8_t>(stream_size[k]);
        jump[2 * k + 1] = static_cast<uint8_t>(stream_size[k] >> 8);
    }
    BitWriter w[4];
    uint8_t* p = jump + 6;
    for (int k = 0; k < 4; ++k) {
        w[k] = start_bit_writer(p, stream_size[k]);
        p += stream_size[k];
    }
    const bool unbounded =
        total + 8 <= capacity && stream_size[1] >= 8 && stream_size[2] >= 8 && stream_size[3] >= 8;
    if (longest <= 6)
        write_streams<8>(w, src, seg, seg4, table, unbounded);
    else if (longest <= 8)
        write_streams<6>(w, src, seg, seg4, table, unbounded);
    else if (longest <= 10)
        write_streams<5>(w, src, seg, seg4, table, unbounded);
    else
        write_streams<4>(w, src, seg, seg4, table, unbounded);
    return total;
}

} // namespace torva
