// Fuzz target: libtorva's handle calls (library/torva.h) on any file, in any
// order, as a host makes them.
//
// Input: one byte (bits 0-5: L, the count of control bytes; bit 6: the file
// is flush against a guard page before its start rather than after its
// end; bit 7: the file is read through a host's stream, torva_open_io,
// rather than from memory), L control bytes, then a .torva file. A host's
// stream is seekable when L is even, and gives its bytes in pieces of 1 to
// 256 times 97 bytes (from the last control byte); read forward only when L
// is odd, it is read to its end in pieces the control bytes give and must
// deliver what a handle from memory delivers for the same reads. Otherwise
// the control bytes are played as calls on the handle, each a byte
// (bits 0-2 the call, bits 3-7 its flags) and the argument bytes it takes:
//
//   0 seek, u16 v   flags 0-1: to v/65536 of the audio; near a frame edge
//                   (frame v >> 8, moved by (int8) v); v frames before
//                   the end; v % 256 frames at or past the end
//   1 read, u16 v   flags 0-1: v % 256, v, 4v frames or none (a null
//                   buffer); flag 2: no frames_read (tell gives the count);
//                   flag 3: the buffer flush against its start guard
//   2 tell          3 get_info
//   4 verify        flag 0: two threads; flag 1: no damage callback
//   5 decode_wav    flag 0: two threads; flag 1: a buffer one byte short;
//                   flag 2: a buffer 100 bytes larger than the image
//   6 seek by (int8) a, from the position
//   7 read to the end, a byte a: chunks of (a + 1) * 64 frames, as a host's
//                   reading loop does (at most 64 calls)
//
// What must hold: no call reads outside the file or writes outside the
// caller's buffers (all guarded); a read delivers at most what was asked,
// writes nothing past what it delivers and never goes past sample_frames;
// it gives everything asked for (up to the end) when it says TORVA_OK,
// stops at the end of the damaged frame (or sooner, with all it was asked
// for) when it says TORVA_ERROR_DAMAGED, and at the first frame whose
// record is missing when it says TORVA_ERROR_UNREACHABLE; a seek in range
// moves the position there, one past the end fails and moves nothing; tell
// follows the seeks and the counts read; get_info never changes; whole-file
// calls keep the position. After the calls: the samples every read
// delivered are those torva_decode_wav writes at the same place of the WAV
// image; every torva_verify and torva_decode_wav, whatever its thread
// count, gives the same status and damage list (decode_wav adds its overrun
// notice, exactly when what it writes is longer than the image) and the
// same image, except bytes the file does not hold; the damage list is in
// file order and fits the file; a frame a read called damaged is in it and
// one a read delivered as intact is not; and an intact verdict means every
// read returned TORVA_OK and the sizes add up.
//
// Whole-file calls are made only for files of at most 4 MiB of audio and
// image, at most 3 of them per input. When reads delivered samples and no
// image was made, or no whole-file call was made at all, one
// torva_decode_wav is made at the end.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <vector>

#include "library/torva.h"
#include "tests/fuzz/fuzz_support.h"

using namespace torva;

namespace {

// torva.h: "coded frames of 262,144 sample frames each".
constexpr std::uint64_t frame_samples = 262144;
// Whole-file calls decode everything, which is slow under the sanitizers:
// only for files whose audio and image stay below this (4 frames), as a
// careful host limits what it decodes, and at most this many per input
// (more are passed over).
constexpr std::uint64_t whole_file_limit = 4u << 20;
constexpr int max_whole_file_calls = 3;
constexpr std::uint8_t read_filler = 0x5a;

// A failed check names its line, then aborts (a finding).
[[noreturn]] void fail(int line, const char* what) {
    std::fprintf(stderr, "torva_handle_fuzz.cpp:%d: check failed: %s\n", line, what);
    std::abort();
}
#define CHECK(condition) ((condition) ? (void)0 : fail(__LINE__, #condition))

bool same_damages(const std::vector<torva_damage>& a, const std::vector<torva_damage>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const auto& x, const auto& y) {
        return x.kind == y.kind && x.frame == y.frame && x.frame_bytes == y.frame_bytes &&
               x.data_offset == y.data_offset && x.file_offset == y.file_offset &&
               x.count == y.count;
    });
}

bool same_info(const torva_info& a, const torva_info& b) {
    return a.sample_rate == b.sample_rate && a.channels == b.channels &&
           a.bits_per_sample == b.bits_per_sample && a.sample_frames == b.sample_frames &&
           a.mode == b.mode && a.frame_count == b.frame_count &&
           a.readable_frames == b.readable_frames && a.wav_header_bytes == b.wav_header_bytes &&
           a.trailer_bytes == b.trailer_bytes && a.data_bytes == b.data_bytes &&
           a.wav_bytes == b.wav_bytes && a.file_bytes == b.file_bytes;
}

void keep_damage(void* context, const torva_damage* damage) {
    static_cast<std::vector<torva_damage>*>(context)->push_back(*damage);
}

// What one torva_verify or torva_decode_wav gave.
struct WholeFile {
    int status;
    std::vector<torva_damage> damages; // in the order reported
};

// Samples one read delivered, from position at.
struct Delivered {
    std::uint64_t at;
    std::vector<std::int16_t> samples;
};

struct Session {
    torva_handle* handle = nullptr;
    torva_info info{};
    std::uint64_t position = 0; // where the calls so far must have left it
    std::vector<int> read_statuses;
    std::vector<Delivered> delivered;
    std::set<std::uint32_t> read_intact, read_damaged; // frames, as the reads found them
    std::vector<WholeFile> verifies, decodes;
    std::vector<int> unlisted_verifies; // statuses of verifies without a damage callback
    // The first image decode_wav made, with the filler of its buffer.
    std::vector<std::uint8_t> image;
    std::uint8_t image_filler = 0;
    int whole_file_calls_made = 0;

    std::uint64_t end() const { return info.sample_frames; }
    std::uint32_t frame_of(std::uint64_t p) const {
        return static_cast<std::uint32_t>(
            std::min<std::uint64_t>(p / frame_samples, info.frame_count - 1));
    }
    std::uint64_t frame_end(std::uint32_t frame) const {
        return frame + 1 >= info.frame_count ? end() : (frame + 1) * frame_samples;
    }
    bool whole_file_calls() const {
        return info.wav_bytes <= whole_file_limit && info.data_bytes <= whole_file_limit;
    }
    void expect_position() const {
        std::uint64_t p = ~std::uint64_t{0};
        CHECK(torva_tell(handle, &p) == TORVA_OK && p == position);
    }
};

void seek(Session& s, std::uint64_t target) {
    const int status = torva_seek(s.handle, target);
    if (target <= s.end()) {
        CHECK(status == TORVA_OK);
        s.position = target;
    } else {
        CHECK(status == TORVA_ERROR_RANGE);
    }
    s.expect_position();
}

// One torva_read of `asked` frames into a guarded buffer; returns its status.
int read(Session& s, std::size_t asked, bool null_buffer, bool count_by_tell, Guard guard) {
    const std::uint64_t before = s.position;
    GuardedBuffer buffer(4 * asked, guard);
    std::memset(buffer.data(), read_filler, buffer.size());
    auto* samples = null_buffer ? nullptr : reinterpret_cast<std::int16_t*>(buffer.data());
    std::size_t got = 12345;
    const int status = torva_read(s.handle, samples, asked, count_by_tell ? nullptr : &got);
    std::uint64_t after = 0;
    CHECK(torva_tell(s.handle, &after) == TORVA_OK);
    if (count_by_tell)
        got = static_cast<std::size_t>(after - before);
    CHECK(buffer.intact());
    if (null_buffer) {
        // Null samples are refused unless nothing is asked for.
        CHECK(got == 0 && after == before &&
              status == (asked == 0 ? TORVA_OK : TORVA_ERROR_ARGUMENT));
        return status;
    }
    CHECK(status == TORVA_OK || status == TORVA_ERROR_DAMAGED || status == TORVA_ERROR_UNREACHABLE);
    CHECK(after >= before && after - before == got && got <= asked && after <= s.end());
    // Nothing written past what was delivered.
    for (std::size_t i = 4 * got; i < buffer.size(); ++i)
        CHECK(buffer.data()[i] == read_filler);
    s.position = after;
    s.read_statuses.push_back(status);

    const std::uint64_t wanted = std::min<std::uint64_t>(asked, s.end() - before);
    if (status == TORVA_OK)
        CHECK(got == wanted);
    if (status == TORVA_ERROR_DAMAGED)
        CHECK(got > 0 && (got == asked || after == s.frame_end(s.frame_of(after - 1))));
    if (status == TORVA_ERROR_UNREACHABLE) {
        const std::uint64_t first_missing = s.info.readable_frames * frame_samples;
        CHECK(s.info.readable_frames < s.info.frame_count && got < wanted &&
              after == std::max(before, first_missing));
    }
    if (got > 0) {
        const std::uint32_t last = s.frame_of(after - 1);
        for (std::uint32_t f = s.frame_of(before); f <= last; ++f)
            (status == TORVA_ERROR_DAMAGED && f == last ? s.read_damaged : s.read_intact).insert(f);
        if (s.whole_file_calls()) {
            const auto* first = reinterpret_cast<const std::int16_t*>(buffer.data());
            s.delivered.push_back(Delivered{before, {first, first + 2 * got}});
        }
    }
    return status;
}

void verify(Session& s, int threads, bool with_callback) {
    WholeFile result;
    result.status = torva_verify(s.handle, threads, with_callback ? keep_damage : nullptr,
                                 with_callback ? &result.damages : nullptr);
    s.expect_position();
    if (with_callback)
        s.verifies.push_back(result);
    else
        s.unlisted_verifies.push_back(result.status);
}

void decode_wav(Session& s, int threads, std::int64_t extra) {
    const std::uint8_t filler = threads == 1 ? 0xa5 : 0x3c;
    const std::size_t capacity =
        static_cast<std::size_t>(static_cast<std::int64_t>(s.info.wav_bytes) + extra);
    GuardedBuffer buffer(capacity);
    std::memset(buffer.data(), filler, capacity);
    WholeFile result;
    result.status =
        torva_decode_wav(s.handle, buffer.data(), capacity, threads, keep_damage, &result.damages);
    s.expect_position();
    CHECK(buffer.intact());
    if (extra < 0) {
        // Too small: refused before anything is written.
        CHECK(result.status == TORVA_ERROR_BUFFER && result.damages.empty());
        for (std::size_t i = 0; i < capacity; ++i)
            CHECK(buffer.data()[i] == filler);
        return;
    }
    // Nothing past the image.
    for (std::size_t i = s.info.wav_bytes; i < capacity; ++i)
        CHECK(buffer.data()[i] == filler);
    s.decodes.push_back(result);
    if (result.status != TORVA_OK && result.status != TORVA_ERROR_DAMAGED)
        return;
    std::vector<std::uint8_t> image(buffer.data(), buffer.data() + s.info.wav_bytes);
    if (s.image.empty() && !image.empty()) {
        s.image = std::move(image);
        s.image_filler = filler;
        return;
    }
    // The same bytes, except those the file does not hold: left as they
    // were in each buffer.
    for (std::size_t i = 0; i < image.size(); ++i)
        CHECK(image[i] == s.image[i] || (image[i] == filler && s.image[i] == s.image_filler));
}

// Plays the control bytes.
void play(Session& s, const std::uint8_t* control, std::size_t size) {
    std::size_t i = 0;
    const auto take = [&](std::size_t count, std::uint32_t* value) {
        if (size - i < count)
            return false;
        *value = 0;
        for (std::size_t k = 0; k < count; ++k)
            *value |= std::uint32_t{control[i + k]} << (8 * k);
        i += count;
        return true;
    };
    while (i < size) {
        const std::uint8_t call = control[i] & 7;
        const std::uint32_t flags = control[i] >> 3;
        ++i;
        std::uint32_t v = 0;
        switch (call) {
        case 0: { // seek
            if (!take(2, &v))
                return;
            std::uint64_t target = 0;
            switch (flags & 3) {
            case 0:
                target = (std::uint64_t{v} * (s.end() + 1)) >> 16;
                break;
            case 1: {
                const std::int64_t edge = std::int64_t((v >> 8) % (s.info.frame_count + 1)) *
                                              std::int64_t{frame_samples} +
                                          static_cast<std::int8_t>(v & 255);
                target = static_cast<std::uint64_t>(std::max<std::int64_t>(edge, 0));
                break;
            }
            case 2:
                target = s.end() >= v ? s.end() - v : 0;
                break;
            default:
                target = s.end() + (v & 255);
                break;
            }
            seek(s, target);
            break;
        }
        case 1: { // read
            if (!take(2, &v))
                return;
            const std::size_t asked = (flags & 3) == 0 ? v & 255 : (flags & 3) == 1 ? v : 4 * v;
            read(s, (flags & 3) == 3 ? v & 1 : asked, (flags & 3) == 3, (flags & 4) != 0,
                 (flags & 8) != 0 ? Guard::start : Guard::end);
            break;
        }
        case 2:
            s.expect_position();
            CHECK(torva_tell(s.handle, nullptr) == TORVA_ERROR_ARGUMENT);
            break;
        case 3: {
            torva_info again;
            CHECK(torva_get_info(s.handle, &again) == TORVA_OK && same_info(again, s.info));
            CHECK(torva_get_info(s.handle, nullptr) == TORVA_ERROR_ARGUMENT);
            break;
        }
        case 4:
            if (s.whole_file_calls() && s.whole_file_calls_made++ < max_whole_file_calls)
                verify(s, 1 + (flags & 1), (flags & 2) == 0);
            break;
        case 5:
            if (s.whole_file_calls() && s.whole_file_calls_made++ < max_whole_file_calls)
                decode_wav(s, 1 + (flags & 1),
                           (flags & 2) != 0 && s.info.wav_bytes > 0 ? -1
                           : (flags & 4)                            ? 100
                                                                    : 0);
            break;
        case 6: { // seek from the position
            if (!take(1, &v))
                return;
            const std::int64_t target =
                static_cast<std::int64_t>(s.position) + static_cast<std::int8_t>(v);
            seek(s, static_cast<std::uint64_t>(std::max<std::int64_t>(target, 0)));
            break;
        }
        default: { // read to the end
            if (!take(1, &v))
                return;
            const std::size_t chunk = (v + 1) * 64;
            for (int calls = 0; calls < 64; ++calls) {
                const std::uint64_t before = s.position;
                if (read(s, chunk, false, false, Guard::end) != TORVA_OK || s.position == before)
                    break;
            }
            break;
        }
        }
    }
}

// The damage list of a file, on its own: in file order, of the file's frames.
void check_damages(const Session& s, const std::vector<torva_damage>& damages) {
    const torva_info& info = s.info;
    std::int64_t last_frame = -1;
    bool records_end = false;
    for (const torva_damage& d : damages) {
        switch (d.kind) {
        case TORVA_DAMAGE_FRAME:
        case TORVA_DAMAGE_RECORD:
        case TORVA_DAMAGE_CUT_SHORT: {
            CHECK(!records_end && std::int64_t{d.frame} > last_frame && d.frame < info.frame_count);
            last_frame = d.frame;
            const std::uint64_t first = std::uint64_t{d.frame} * 4 * frame_samples;
            CHECK(d.data_offset == first);
            CHECK(d.frame_bytes ==
                  (d.frame + 1 == info.frame_count ? info.data_bytes - first : 4 * frame_samples));
            CHECK(d.file_offset <= info.file_bytes);
            if (d.kind == TORVA_DAMAGE_FRAME) {
                CHECK(d.frame < info.readable_frames);
            } else {
                CHECK(d.frame == info.readable_frames);
                records_end = true;
            }
            break;
        }
        case TORVA_DAMAGE_TRAILER:
            // After the records end the rest of the file is not a trailer.
            CHECK(!records_end && d.count > 0);
            break;
        case TORVA_DAMAGE_PARTIAL_PAIR:
            CHECK(!records_end && d.count == info.data_bytes % 4 && d.count > 0);
            break;
        default:
            CHECK(false);
        }
        // The line fits the room given and ends with a NUL.
        GuardedBuffer line(24);
        const std::size_t length =
            torva_damage_line(&d, reinterpret_cast<char*>(line.data()), line.size());
        CHECK(length > 0 && std::strlen(reinterpret_cast<char*>(line.data())) ==
                                std::min<std::size_t>(length, line.size() - 1));
    }
    CHECK(records_end == (info.readable_frames < info.frame_count));
}

void check_after_calls(Session& s) {
    // An image to compare the reads with, or a verdict.
    if (s.whole_file_calls() && s.image.empty() &&
        (!s.delivered.empty() || (s.verifies.empty() && s.decodes.empty())))
        decode_wav(s, 1, 0);
    if (s.verifies.empty() && s.decodes.empty())
        return; // nothing to compare with
    const torva_info& info = s.info;

    // One verdict: every verify's, and every decode's less its overrun
    // notice, which it gives exactly when what it writes does not fit the
    // image.
    std::vector<WholeFile> verdicts = s.verifies;
    const bool records_end = info.readable_frames < info.frame_count;
    // What decode_wav writes: the WAV header, the samples of the readable
    // frames (only full frames when the records end early) and the trailer,
    // which follows only when they do not.
    const std::uint64_t content =
        info.wav_header_bytes + (records_end ? 4 * info.readable_frames * frame_samples
                                             : 4 * info.sample_frames + info.trailer_bytes);
    for (const WholeFile& decode : s.decodes) {
        WholeFile verdict{decode.status, {}};
        bool overrun = false;
        for (const torva_damage& d : decode.damages) {
            if (d.kind == TORVA_DAMAGE_OVERRUN) {
                CHECK(!overrun && d.count == info.wav_bytes);
                overrun = true;
            } else {
                verdict.damages.push_back(d);
            }
        }
        if (decode.status == TORVA_OK || decode.status == TORVA_ERROR_DAMAGED)
            CHECK(overrun == (content > info.wav_bytes));
        if (overrun)
            verdict.status = verdict.damages.empty() ? TORVA_OK : TORVA_ERROR_DAMAGED;
        verdicts.push_back(verdict);
    }
    const WholeFile& verdict = verdicts.front();
    for (const WholeFile& other : verdicts)
        CHECK(other.status == verdict.status && same_damages(other.damages, verdict.damages));
    CHECK(verdict.status == TORVA_OK || verdict.status == TORVA_ERROR_DAMAGED);
    CHECK((verdict.status == TORVA_OK) == verdict.damages.empty());
    for (const int status : s.unlisted_verifies)
        CHECK(status == verdict.status);
    check_damages(s, verdict.damages);

    // The reads against the verdict.
    std::set<std::uint32_t> damaged_frames;
    for (const torva_damage& d : verdict.damages)
        if (d.kind == TORVA_DAMAGE_FRAME)
            damaged_frames.insert(d.frame);
    for (const std::uint32_t f : s.read_damaged)
        CHECK(damaged_frames.count(f) == 1);
    for (const std::uint32_t f : s.read_intact)
        CHECK(damaged_frames.count(f) == 0);
    if (verdict.status == TORVA_OK) {
        for (const int status : s.read_statuses)
            CHECK(status == TORVA_OK);
        // Every frame readable, no partial pair, and the file holds at least
        // what its RIFF size announces (more only with the overrun notice).
        CHECK(!records_end && info.data_bytes % 4 == 0 &&
              info.sample_frames * 4 == info.data_bytes &&
              std::uint64_t{info.wav_header_bytes} + info.data_bytes + info.trailer_bytes >=
                  info.wav_bytes);
    }

    // The samples of the reads against the image, as far as it holds them.
    if (s.image.empty())
        return;
    for (const Delivered& d : s.delivered) {
        for (std::size_t k = 0; k < d.samples.size(); ++k) {
            const std::uint64_t at = s.info.wav_header_bytes + 4 * d.at + 2 * k;
            if (at + 2 > s.image.size())
                break;
            const auto value = static_cast<std::uint16_t>(d.samples[k]);
            CHECK(s.image[at] == (value & 255) && s.image[at + 1] == value >> 8);
        }
    }
}

// A host's stream over the guarded file, giving at most `piece` bytes a read.
struct HostStream {
    const std::uint8_t* bytes;
    std::size_t size;
    std::size_t position = 0;
    std::size_t piece;
};

std::int64_t read_host(void* context, void* buffer, std::size_t count) {
    auto& host = *static_cast<HostStream*>(context);
    const std::size_t got = std::min({count, host.size - host.position, host.piece});
    if (got != 0)
        std::memcpy(buffer, host.bytes + host.position, got);
    host.position += got;
    return static_cast<std::int64_t>(got);
}

int seek_host(void* context, std::uint64_t offset) {
    auto& host = *static_cast<HostStream*>(context);
    if (offset > host.size)
        return -1;
    host.position = static_cast<std::size_t>(offset);
    return 0;
}

std::int64_t tell_host(void* context) {
    return static_cast<std::int64_t>(static_cast<HostStream*>(context)->position);
}

std::int64_t size_host(void* context) {
    return static_cast<std::int64_t>(static_cast<HostStream*>(context)->size);
}

// A forward-only stream read to its end in pieces of frames the control
// bytes give: statuses, counts and samples as a handle from memory gives
// them for the same reads.
void compare_forward_reads(GuardedBuffer& file, const std::uint8_t* control, std::size_t count) {
    torva_handle* memory = nullptr;
    if (torva_open_memory(file.data(), file.size(), &memory) != TORVA_OK)
        return;
    HostStream host{file.data(), file.size(), 0, 1 + 97 * static_cast<std::size_t>(control[0])};
    torva_io io{};
    io.struct_size = sizeof io;
    io.read = read_host;
    torva_handle* forward = nullptr;
    CHECK(torva_open_io(&io, &host, &forward) == TORVA_OK);
    torva_info a{};
    torva_info b{};
    CHECK(torva_get_info(memory, &a) == TORVA_OK && torva_get_info(forward, &b) == TORVA_OK);
    CHECK(a.sample_frames == b.sample_frames && a.frame_count == b.frame_count &&
          b.readable_frames == 0 && b.file_bytes == 0);
    std::vector<std::int16_t> one;
    std::vector<std::int16_t> other;
    for (std::size_t call = 0; call < 64; ++call) {
        const std::size_t frames = 1 + 4096 * static_cast<std::size_t>(control[call % count]);
        one.assign(2 * frames, 0);
        other.assign(2 * frames, 0);
        std::size_t got_one = 0;
        std::size_t got_other = 0;
        const int status_one = torva_read(memory, one.data(), frames, &got_one);
        const int status_other = torva_read(forward, other.data(), frames, &got_other);
        CHECK(status_one == status_other && got_one == got_other);
        CHECK(std::equal(one.begin(), one.begin() + 2 * static_cast<long>(got_one), other.begin()));
        if (status_one == TORVA_ERROR_UNREACHABLE || status_one == TORVA_ERROR_READ ||
            (status_one == TORVA_OK && got_one == 0))
            break;
    }
    std::uint64_t position = 0;
    CHECK(torva_tell(forward, &position) == TORVA_OK);
    CHECK(position == 0 || torva_seek(forward, 0) == TORVA_ERROR_NOT_SEEKABLE);
    torva_close(memory);
    torva_close(forward);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1)
        return 0;
    const std::size_t control_bytes = data[0] & 63;
    if (size < 1 + control_bytes)
        return 0;
    const Guard guard = (data[0] & 64) != 0 ? Guard::start : Guard::end;
    GuardedBuffer file(data + 1 + control_bytes, size - 1 - control_bytes, guard);

    const bool through_host = (data[0] & 128) != 0;
    if (through_host && control_bytes % 2 == 1) {
        compare_forward_reads(file, data + 1, control_bytes);
        return 0;
    }
    Session s;
    HostStream host{file.data(), file.size(), 0,
                    1 + 97 * static_cast<std::size_t>(control_bytes > 0 ? data[control_bytes] : 0)};
    torva_io io{};
    io.struct_size = sizeof io;
    io.read = read_host;
    io.seek = seek_host;
    io.tell = tell_host;
    io.size = size_host;
    const int opened = through_host ? torva_open_io(&io, &host, &s.handle)
                                    : torva_open_memory(file.data(), file.size(), &s.handle);
    if (opened != TORVA_OK) {
        CHECK(s.handle == nullptr &&
              (opened == TORVA_ERROR_NOT_TORVA || opened == TORVA_ERROR_INCOMPLETE ||
               opened == TORVA_ERROR_HEADER));
        return 0;
    }
    CHECK(torva_get_info(s.handle, &s.info) == TORVA_OK);
    const torva_info& info = s.info;
    CHECK(info.channels == 2 && info.bits_per_sample == 16 && info.file_bytes == file.size() &&
          info.sample_frames == info.data_bytes / 4 && info.frame_count >= 1 &&
          info.readable_frames <= info.frame_count && info.wav_bytes >= 8);
    s.expect_position();

    play(s, data + 1, control_bytes);
    check_after_calls(s);
    torva_close(s.handle);
    return 0;
}
