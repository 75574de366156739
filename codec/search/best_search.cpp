// The searching levels (best_search.h): candidates per channel, ranked by
// the order-0 entropy of their residual planes.
//
// Outline of one channel:
//   1. encode_channel's choice: its difference order, the autocorrelation
//      of all difference values, the recursion, quantise_coefficient. Its
//      planes are the first best.
//   2. The other order's difference values, and the same choice for them.
//   3. For each order, the plan's analyses of the body (best_analyses.h);
//      their coefficient sets are tried in a fixed order, each set once.
//   4. The best set's planes, still in their regions, are written by
//      write_channel_stream.
// Trying a set costs one residual pass (EncodeKernels::residual_planes) and
// the byte counts of its planes; everything else is a few hundred
// operations.
//
// The parts of each plan are those that gained most on the corpus for
// their time, measured one beside the other (best_bench.cpp has the
// figures): level 1 both orders and sequential quantisation of the body's
// and the windowed autocorrelation, level 2 also the halves and thirds, the
// lower orders 1 ... 4 and the low plane by size. Holding coefficients at
// the range's limits is part of what sequential quantisation gains.
// Left out as gaining too little for their candidates or time: the plain
// recursion on the body's or the windowed autocorrelation (beside
// sequential quantisation), the lower orders 5 ... 7, and coordinate
// descent (steps of one on each byte from the best set).
#include "codec/search/best_search.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <cassert>
#include <cstring>
#include <limits>
#include <utility>

#include "codec/block_codec.h"
#include "codec/block_encode.h"
#include "codec/search/best_analyses.h"
#include "codec/work_area.h"
#include "format/channel_stream.h"

namespace torva {

SearchPlan search_plan(int level) {
    SearchPlan plan;
    plan.both_orders = true;
    plan.body_sequential = true;
    plan.windowed_sequential = true;
    if (level >= 2) {
        plan.partial_windows = true;
        plan.lower_orders = true;
        plan.low_plane_by_size = true;
    }
    return plan;
}

// ---- Entropy of a plane -------------------------------------------------

namespace {

// log2 of an integer c >= 1 to double precision, at compile time: the
// exponent, plus the logarithm of the mantissa m in [1, 2) from the series
// ln m = 2 (u + u^3/3 + u^5/5 + ...), u = (m - 1)/(m + 1) <= 1/3.
constexpr double log2_of(std::uint32_t c) {
    int e = 0;
    while ((c >> (e + 1)) != 0)
        ++e;
    const double m = static_cast<double>(c) / static_cast<double>(1u << e);
    const double u = (m - 1.0) / (m + 1.0);
    const double u2 = u * u;
    double term = u;
    double sum = 0.0;
    for (int k = 0; k < 20; ++k) {
        sum += term / (2 * k + 1);
        term *= u2;
    }
    return e + 2.0 * sum / 0.69314718055994530942;
}

// c log2 c for every count a plane can hold.
struct CountBits {
    std::array<double, max_block_pairs + 1> bits;
};

// c log2 c for c = first ... first + piece_size - 1 (0 for c = 0). The table
// is computed in pieces: each constant evaluation must stay within the
// number of steps a compiler allows one (clang's is the smaller).
constexpr std::uint32_t piece_size = 4096;
constexpr std::uint32_t piece_count = (max_block_pairs + piece_size) / piece_size;
using CountBitsPiece = std::array<double, piece_size>;

constexpr CountBitsPiece make_count_bits_piece(std::uint32_t first) {
    CountBitsPiece piece{};
    for (std::uint32_t i = 0; i < piece_size; ++i) {
        const std::uint32_t c = first + i;
        piece[i] = c == 0 ? 0.0 : static_cast<double>(c) * log2_of(c);
    }
    return piece;
}

// Each piece a constant of its own, so a constant evaluation of its own.
template <std::uint32_t index>
constexpr CountBitsPiece count_bits_piece = make_count_bits_piece(index* piece_size);

template <std::uint32_t... index>
constexpr CountBits make_count_bits(std::integer_sequence<std::uint32_t, index...>) {
    const CountBitsPiece* const pieces[] = {&count_bits_piece<index>...};
    CountBits t{};
    for (std::uint32_t c = 0; c <= max_block_pairs; ++c)
        t.bits[c] = (*pieces[c / piece_size])[c % piece_size];
    return t;
}

constexpr CountBits count_bits =
    make_count_bits(std::make_integer_sequence<std::uint32_t, piece_count>{});

} // namespace

double plane_entropy_bits(const std::uint32_t* counts, std::uint32_t n) {
    assert(n <= max_block_pairs);
    // Four sums side by side; zero counts add 0.
    double sums[4] = {0.0, 0.0, 0.0, 0.0};
    for (std::uint32_t v = 0; v < 256; v += 4)
        for (std::uint32_t j = 0; j < 4; ++j)
            sums[j] += count_bits.bits[counts[v + j]];
    return count_bits.bits[n] - ((sums[0] + sums[1]) + (sums[2] + sums[3]));
}

// ---- Byte counts -----------------------------------------------------------

// The largest byte of the plane.
static std::uint8_t largest_byte(const std::uint8_t* plane, std::uint32_t n) {
    std::uint32_t i = 0;
    std::uint8_t top = 0;
#if defined(__SSE2__)
    __m128i most = _mm_setzero_si128();
    for (; i + 16 <= n; i += 16)
        most = _mm_max_epu8(most, _mm_loadu_si128(reinterpret_cast<const __m128i*>(plane + i)));
    alignas(16) std::uint8_t lanes[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), most);
    for (const std::uint8_t lane : lanes)
        top = std::max(top, lane);
#endif
    for (; i < n; ++i)
        top = std::max(top, plane[i]);
    return top;
}

// Planes whose bytes all lie below this are counted value by value.
static constexpr std::uint32_t small_alphabet = 16;

#if defined(__SSE2__)
// count_bytes for a plane whose bytes are all below `values` (at most
// small_alphabet): four values a pass, each byte compared with all four;
// the matches are summed in byte lanes for up to 255 vectors, then widened.
static void count_small_plane(const std::uint8_t* plane, std::uint32_t n, std::uint32_t values,
                              std::uint32_t* counts) {
    const std::uint32_t vectors = n / 16;
    const __m128i zero = _mm_setzero_si128();
    for (std::uint32_t v = 0; v < values; v += 4) {
        __m128i value[4];
        __m128i total[4];
        for (std::uint32_t q = 0; q < 4; ++q) {
            value[q] = _mm_set1_epi8(static_cast<char>(v + q));
            total[q] = zero;
        }
        for (std::uint32_t i = 0; i < vectors;) {
            __m128i matches[4] = {zero, zero, zero, zero};
            for (const std::uint32_t stop = std::min(vectors, i + 255); i < stop; ++i) {
                const __m128i bytes =
                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(plane + 16 * i));
                // A match is -1: subtracting it counts it.
                for (std::uint32_t q = 0; q < 4; ++q)
                    matches[q] = _mm_sub_epi8(matches[q], _mm_cmpeq_epi8(bytes, value[q]));
            }
            for (std::uint32_t q = 0; q < 4; ++q)
                total[q] = _mm_add_epi64(total[q], _mm_sad_epu8(matches[q], zero));
        }
        for (std::uint32_t q = 0; q < 4; ++q)
            counts[v + q] = static_cast<std::uint32_t>(
                _mm_cvtsi128_si32(total[q]) +
                _mm_cvtsi128_si32(_mm_unpackhi_epi64(total[q], total[q])));
    }
    for (std::uint32_t i = 16 * vectors; i < n; ++i)
        ++counts[plane[i]];
}
#endif

void count_plane(const std::uint8_t* plane, std::uint32_t n, std::uint32_t* counts) {
    assert(n <= max_block_pairs);
#if defined(__SSE2__)
    const std::uint32_t values = largest_byte(plane, n) + 1u;
    if (values <= small_alphabet) {
        std::fill(counts, counts + 256, 0u);
        count_small_plane(plane, n, values, counts);
        return;
    }
#endif
    // Eight tables of 16-bit counts (no table counts more than n / 8 + 8),
    // fed from 8-byte loads: less waiting on the increments of runs of one
    // value than in count_bytes.
    std::uint16_t table[8][256] = {};
    std::uint32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        std::uint64_t w;
        std::memcpy(&w, plane + i, 8);
        for (std::uint32_t t = 0; t < 8; ++t)
            ++table[t][(w >> (8 * t)) & 255];
    }
    for (; i < n; ++i)
        ++table[0][plane[i]];
    for (std::uint32_t v = 0; v < 256; ++v) {
        std::uint32_t sum = 0;
        for (std::uint32_t t = 0; t < 8; ++t)
            sum += table[t][v];
        counts[v] = sum;
    }
}

// ---- The work area --------------------------------------------------------

std::size_t best_work_bytes() { return area_bytes(carve_best_area); }

SearchArea map_search_area(std::uint8_t* work) { return map_area(work, carve_best_area); }

// ---- The search of one channel -------------------------------------------

namespace {

constexpr std::uint32_t P = normal_order;

// One difference order of the channel.
struct OrderData {
    DifferenceValues v;
    double R[max_order + 1]; // encode_channel's autocorrelation
};

// A coefficient set of one order.
struct Candidate {
    std::uint32_t order; // index into Search::orders
    std::uint8_t b[max_order];
};

// Candidates one channel tries at most; later ones are tried without
// being remembered (a set may then be tried twice, which costs only time).
constexpr std::uint32_t max_remembered = 128;

struct Search {
    const EncodeKernels& kernels;
    std::uint32_t n;
    OrderData orders[2];
    std::uint32_t order_count;
    // The best candidate so far, its cost, its residual bits and planes.
    Candidate best;
    double best_cost;
    std::uint32_t best_bits;
    std::uint8_t* best_high;
    std::uint8_t* best_low;
    // Planes of the candidate being tried.
    std::uint8_t* trial_high;
    std::uint8_t* trial_low;
    // The candidates tried so far, so that none is tried twice.
    Candidate* tried;
    std::uint32_t tried_count;
};

bool same_candidate(const Candidate& a, const Candidate& b) {
    return a.order == b.order && std::memcmp(a.b, b.b, P) == 0;
}

// Estimated bits of the planes of the residuals of c (into the trial
// planes): their order-0 entropy. Codes of 65535 and more (a 255 in both
// planes) also cost a 32-bit escape entry; a 255 in the high plane counts as
// one, which is what it nearly always is when the stream needs escapes.
// Below 256 the high plane is all zeros and costs nothing.
double cost_of(Search& s, const Candidate& c, std::uint32_t* bits) {
    const std::uint32_t n = s.n;
    *bits = s.kernels.residual_planes(s.orders[c.order].v, c.b, P, s.trial_high, s.trial_low);
    std::uint32_t counts[256];
    double cost = 0.0;
    if (width_of(*bits) > max_one_plane_width) {
        count_plane(s.trial_high, n, counts);
        cost = plane_entropy_bits(counts, n);
        if (width_of(*bits) > max_two_plane_width)
            cost += 32.0 * counts[255];
    }
    count_plane(s.trial_low, n, counts);
    return cost + plane_entropy_bits(counts, n);
}

// Tries c unless it was tried before; it becomes the best one when its
// planes cost fewer bits. Returns true when it did.
bool try_candidate(Search& s, const Candidate& c) {
    for (std::uint32_t i = 0; i < s.tried_count; ++i)
        if (same_candidate(s.tried[i], c))
            return false;
    if (s.tried_count < max_remembered)
        s.tried[s.tried_count++] = c;
    std::uint32_t bits = 0;
    const double cost = cost_of(s, c, &bits);
    if (!(cost < s.best_cost))
        return false;
    s.best = c;
    s.best_cost = cost;
    s.best_bits = bits;
    std::swap(s.best_high, s.trial_high);
    std::swap(s.best_low, s.trial_low);
    return true;
}

// Sets up order data for x in the given regions: the difference values and
// encode_channel's autocorrelation.
void prepare_order(const Search& s, OrderData& o, const std::int32_t* x, bool second_order,
                   std::int16_t* narrowed, std::uint32_t* chunk_bits) {
    o.v = DifferenceValues{x, second_order, narrowed, chunk_bits, s.n};
    s.kernels.difference_values(o.v);
    s.kernels.autocorrelate(o.v, P, o.R);
}

// encode_channel's coefficient bytes for an order.
Candidate specified_candidate(const Search& s, std::uint32_t order) {
    Candidate c{order, {}};
    coefficient_bytes(s.orders[order].R, P, c.b);
    return c;
}

// The body of an order (its difference values without the head) for the
// analyses: its autocorrelation, and the values in 16 bits for the window.
struct Body {
    const std::int16_t* values; // position first + j at j
    std::uint32_t bits;         // OR of their magnitudes
    double R[max_order + 1];
};

Body prepare_body(const Search& s, const OrderData& o, const SearchArea& more) {
    const DifferenceValues& v = o.v;
    const std::uint32_t first = body_start(v.second_order);
    Body body{};
    const std::uint32_t bits = body_bits(v);
    if (bits < 32768) {
        // The narrow values are the body itself, and no product of it wraps.
        std::int32_t head[max_order + 2];
        for (std::uint32_t i = 0; i < first + P && i < s.n; ++i)
            head[i] = difference_at(v.x, i, v.second_order);
        remove_head_terms(head, first, s.n, P, o.R, body.R);
        body.values = v.narrow + first;
        body.bits = bits;
        return body;
    }
    // A loud body, scaled down into 16 bits.
    apply_difference(v.x, s.n, v.second_order, more.full);
    body.bits = scale_body(more.full, first, s.n, bits, more.loud);
    autocorrelate_small(more.loud, s.n - first, P, body.R);
    body.values = more.loud;
    return body;
}

// Sequential quantisation of order m (neutral bytes after it) for R.
void try_sequential(Search& s, std::uint32_t order, const double* R, std::uint32_t m) {
    Candidate c{order, {}};
    quantise_sequentially(R, m, P, c.b);
    try_candidate(s, c);
}

// The windows of a block for the windowed analyses: the whole block, and
// with partial windows its halves and thirds, each a Tukey window of its
// own: the analyses of a part suit blocks whose sound changes inside them.
struct Window {
    std::uint32_t begin; // positions begin ... end - 1 of the block
    std::uint32_t end;
    const std::int16_t* taper;
};

constexpr std::uint32_t max_windows = 6;
// Parts of fewer values than this are not analysed on their own.
constexpr std::uint32_t min_part_pairs = 4 * P;

struct Windows {
    Window list[max_windows];
    std::uint32_t count;
};

// The windows of a block of n pairs, their tapers written to taper (room
// for 2n weights: each window of m positions takes 2 taper_length(m) <=
// (m + 2) / 2, and together they cover the block three times).
Windows prepare_windows(std::uint32_t n, const SearchPlan& plan, std::int16_t* taper) {
    Windows windows{};
    [[maybe_unused]] const std::int16_t* const start = taper;
    const auto add = [&](std::uint32_t begin, std::uint32_t end) {
        tukey_taper(end - begin, taper);
        windows.list[windows.count++] = Window{begin, end, taper};
        taper += 2 * taper_length(end - begin);
    };
    add(0, n);
    if (plan.partial_windows && n / 3 >= min_part_pairs)
        for (const std::uint32_t parts : {2u, 3u})
            for (std::uint32_t k = 0; k < parts; ++k)
                add(n * k / parts, n * (k + 1) / parts);
    assert(taper <= start + 2 * std::size_t{n});
    return windows;
}

// The orders below P that the lower orders try: 1 ... 4 (the higher ones
// gained too little for their time).
constexpr std::uint32_t highest_lower_order = 4;

void search_channel(const std::int32_t* x, std::uint32_t n, Slot& slot, const SearchPlan& plan,
                    const Windows& windows, const EncodeKernels& kernels) {
    const EncodeArea area = map_encode_area(slot.work);
    const SearchArea more = map_search_area(slot.work);
    Candidate tried[max_remembered];
    Search s{kernels,        n,     {}, 0, {}, 0.0, 0, area.high, area.low, more.planes[0],
             more.planes[1], tried, 0};

    // 1. encode_channel's choice.
    prepare_order(s, s.orders[0], x, kernels.choose_second_order(x, n), area.narrowed,
                  area.chunk_bits);
    s.order_count = 1;
    s.best_cost = std::numeric_limits<double>::infinity();
    try_candidate(s, specified_candidate(s, 0));

    // 2. The other order.
    if (plan.both_orders) {
        prepare_order(s, s.orders[1], x, !s.orders[0].v.second_order, more.narrowed,
                      more.chunk_bits);
        s.order_count = 2;
        try_candidate(s, specified_candidate(s, 1));
    }

    // 3. The analyses of the body, order by order: its own autocorrelation,
    // then the windowed ones.
    const std::uint32_t window_count = plan.windowed_sequential ? windows.count : 0;
    for (std::uint32_t i = 0; i < s.order_count && (plan.body_sequential || window_count > 0);
         ++i) {
        const Body body = prepare_body(s, s.orders[i], more);
        if (plan.body_sequential)
            try_sequential(s, i, body.R, P);
        const std::uint32_t first = body_start(s.orders[i].v.second_order);
        for (std::uint32_t w = 0; w < window_count; ++w) {
            // The window's positions from the first of the body on.
            const Window& window = windows.list[w];
            const std::uint32_t skip = window.begin < first ? first - window.begin : 0;
            const std::uint32_t count =
                window_body(body.values + (window.begin + skip - first), skip,
                            window.end - window.begin, body.bits, window.taper, more.windowed);
            double R[max_order + 1];
            autocorrelate_small(more.windowed, count, P, R);
            try_sequential(s, i, R, P);
            if (w == 0 && plan.lower_orders)
                for (std::uint32_t m = 1; m <= highest_lower_order; ++m)
                    try_sequential(s, i, R, m);
        }
    }

    // 4. The stream of the best candidate.
    write_channel_stream(s.orders[s.best.order].v, s.best.b, s.best_bits, s.best_high, s.best_low,
                         plan.low_plane_by_size ? LowPlaneCoder::smaller
                                                : LowPlaneCoder::by_estimate,
                         slot, mode_normal, kernels);
}

} // namespace

void encode_block_best(const std::uint8_t* pcm, std::uint32_t n, Slot& slot, const SearchPlan& plan,
                       const EncodeKernels& kernels) {
    assert(n <= max_block_pairs);
    const EncodeArea area = map_encode_area(slot.work);
    kernels.split_channels(pcm, n, area.side, area.mid);
    // Both channels and both orders share the windows.
    const Windows windows = plan.windowed_sequential
                                ? prepare_windows(n, plan, map_search_area(slot.work).taper)
                                : Windows{};
    for (const std::int32_t* x : {area.side, area.mid}) {
        // With no predicted value the coefficients change nothing.
        if (n <= P)
            encode_channel(x, n, slot, mode_normal, kernels);
        else
            search_channel(x, n, slot, plan, windows, kernels);
    }
}

} // namespace torva
