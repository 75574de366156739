// The WAV scanner: walks the chunks of a RIFF or RF64 file, judges its fmt
// chunk, finds its data chunk and a LIST INFO chunk before or after it, and
// describes the plain file that keeps the samples.
//
// Outline of scan_wav:
//   1. the RIFF header (12 bytes), and for RF64 the ds64 chunk;
//   2. the chunks up to the data chunk's header: fmt judged at once, the
//      first LIST INFO that fits stored, every other chunk listed and skipped;
//   3. the data size: as announced, cut at the end of the file, or to the
//      end when the size fields say it is unknown;
//   4. on a seekable source, the chunks after the data (a LIST INFO is kept
//      when none came before), then back to the first sample byte;
//   5. the plain StreamInfo.
#include "container/wav_scan.h"

#include <algorithm>
#include <cstring>

#include "common/byte_order.h"
#include "common/console.h"
#include "format/cut_rule.h"

namespace torva {

namespace {

constexpr std::uint32_t riff_header_bytes = 12; // "RIFF", size, form type
constexpr std::uint32_t chunk_header_bytes = 8; // id, size
constexpr std::uint32_t list_type_bytes = 4;
constexpr std::uint32_t unknown_size32 = 0xffffffff;
// ds64 body: RIFF size (u64), data size (u64), sample count (u64), then a
// table count and the table; only the first two are used.
constexpr std::uint32_t min_ds64_bytes = 24;
constexpr std::uint32_t ds64_riff_size_at = 0;
constexpr std::uint32_t ds64_data_size_at = 8;
// fmt body: format tag, channels, sample rate, byte rate, block align,
// bits per sample (16 bytes); extensible: cbSize, valid bits, channel mask,
// sub-format GUID (24 bytes more).
constexpr std::uint32_t min_fmt_bytes = 16;
constexpr std::uint32_t extensible_fmt_bytes = 40;
constexpr std::uint32_t fmt_channels_at = 2;
constexpr std::uint32_t fmt_sample_rate_at = 4;
constexpr std::uint32_t fmt_bits_at = 14;
constexpr std::uint32_t fmt_subformat_at = 24;
constexpr std::uint16_t tag_pcm = 0x0001;
constexpr std::uint16_t tag_extensible = 0xfffe;
// Bytes 2 to 15 of every sub-format GUID of the form
// xxxxxxxx-0000-0010-8000-00aa00389b71, as stored (bytes 0 and 1 hold the tag).
constexpr std::uint8_t guid_base[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                        0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71};
constexpr std::uint32_t max_sample_rate = 0xffffffffu / pair_bytes;
// The plain header: "WAVE", the fmt chunk (8 + 16), the data chunk's header (8).
constexpr std::uint32_t plain_riff_overhead = 36;
constexpr std::uint32_t skip_buffer_bytes = 4096;

const std::uint8_t list_id[4] = {'L', 'I', 'S', 'T'};

// The file being scanned: offsets from its start, and what the source can do.
struct Cursor {
    ByteSource* source = nullptr;
    std::uint64_t start = 0; // source offset of the file's first byte
    std::uint64_t at = 0;    // next byte to read
    std::uint64_t total = 0; // the file's size, when sized
    bool sized = false;      // the size is known
    bool seekable = false;   // sized, and the source can move anywhere
    int held = -1;           // a byte read ahead from a source that cannot seek, given next
};

bool is_id(const std::uint8_t* bytes, const char* id) { return std::memcmp(bytes, id, 4) == 0; }

std::uint64_t bytes_left(const Cursor& c) { return c.at < c.total ? c.total - c.at : 0; }

bool failed(const Cursor& c) { return c.source->failed; }

// Reads up to count bytes; returns how many came.
std::size_t take(Cursor& c, std::uint8_t* bytes, std::size_t count) {
    std::size_t got = 0;
    if (c.held >= 0 && count > 0) {
        bytes[0] = static_cast<std::uint8_t>(c.held);
        c.held = -1;
        got = 1;
    }
    got += read_source(*c.source, bytes + got, count - got);
    c.at += got;
    return got;
}

// Moves count bytes on. False when the input ends first (a sized input is
// then left where it was), or a seek or a read fails.
bool skip(Cursor& c, std::uint64_t count) {
    if (c.sized && count > bytes_left(c))
        return false;
    if (c.seekable) {
        c.at += count;
        return seek_source(*c.source, c.start + c.at);
    }
    std::uint8_t scratch[skip_buffer_bytes];
    while (count > 0) {
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(count, sizeof scratch));
        if (take(c, scratch, n) < n)
            return false;
        count -= n;
    }
    return true;
}

// Reads a source that cannot seek to its end; returns the bytes read.
std::uint64_t drain(Cursor& c) {
    std::uint8_t scratch[skip_buffer_bytes];
    std::uint64_t count = 0;
    std::size_t got;
    while ((got = take(c, scratch, sizeof scratch)) > 0)
        count += got;
    return count;
}

// The pad byte after an odd-sized body. A file may end without it, and
// some writers leave it out: a printable byte where it should stand is
// taken as the first byte of the next chunk's id (a pad byte is zero).
bool skip_pad(Cursor& c, std::uint64_t size) {
    if (size % 2 == 0 || (c.sized && bytes_left(c) == 0))
        return true;
    std::uint8_t pad = 0;
    if (take(c, &pad, 1) < 1)
        return !c.sized && !failed(c);
    if (pad < 0x20 || pad > 0x7e)
        return true;
    c.at -= 1;
    if (c.seekable)
        return seek_source(*c.source, c.start + c.at);
    c.held = pad;
    return true;
}

bool skip_body(Cursor& c, std::uint64_t size) { return skip(c, size) && skip_pad(c, size); }

bool move_to(Cursor& c, std::uint64_t offset) {
    if (!seek_source(*c.source, c.start + offset))
        return false;
    c.at = offset;
    return true;
}

// Four characters a writer would use as a chunk id. After the data, any
// other bytes (zeros, most often) end the chunks.
bool is_printable_id(const std::uint8_t* id) {
    return std::all_of(id, id + 4, [](std::uint8_t b) { return b >= 0x20 && b <= 0x7e; });
}

void list_chunk(WavScan* scan, const std::uint8_t* id, const std::uint8_t* list_type,
                std::uint64_t at, std::uint64_t size, ChunkFate fate) {
    if (scan->chunk_count == max_listed_chunks) {
        ++scan->unlisted_count;
        return;
    }
    // In file order: only a LIST given up late (no_room) lands before others.
    std::uint32_t slot = scan->chunk_count;
    while (slot > 0 && scan->chunks[slot - 1].at > at) {
        scan->chunks[slot] = scan->chunks[slot - 1];
        --slot;
    }
    ScannedChunk& chunk = scan->chunks[slot];
    chunk = ScannedChunk{};
    std::memcpy(chunk.id, id, 4);
    if (list_type != nullptr)
        std::memcpy(chunk.list_type, list_type, 4);
    chunk.at = at;
    chunk.size = size;
    chunk.fate = fate;
    ++scan->chunk_count;
}

// A chunk that is neither fmt, data nor LIST: skipped, then listed. Returns
// false when the input ends inside it (it is not listed then).
bool take_other(Cursor& c, const std::uint8_t* id, std::uint64_t at, std::uint64_t size,
                WavScan* scan) {
    if (!skip_body(c, size))
        return false;
    const bool redundant = is_id(id, "fact") || is_id(id, "JUNK") || is_id(id, "junk") ||
                           is_id(id, "PAD ") || is_id(id, "FLLR");
    list_chunk(scan, id, nullptr, at, size, redundant ? ChunkFate::redundant : ChunkFate::dropped);
    return true;
}

// A LIST chunk whose header was read: stored as info's extra chunk when it
// is the first LIST INFO that fits and `may_keep`, listed otherwise; its
// list type goes to `type`. Returns false when the input ends inside it
// (nothing is kept or listed then).
bool take_list(Cursor& c, std::uint64_t at, std::uint64_t size, bool may_keep, StreamInfo* info,
               WavScan* scan, std::uint8_t* type) {
    if (size < list_type_bytes) {
        if (!skip_body(c, size))
            return false;
        list_chunk(scan, list_id, nullptr, at, size, ChunkFate::not_info);
        return true;
    }
    if (take(c, type, list_type_bytes) < list_type_bytes)
        return false;
    const bool info_list = is_id(type, "INFO");
    const std::uint64_t padded = size + size % 2;
    if (!info_list || !may_keep || scan->list_kept || padded > extra_body_capacity) {
        if (!skip_body(c, size - list_type_bytes))
            return false;
        const ChunkFate fate = !info_list                     ? ChunkFate::not_info
                               : scan->list_kept              ? ChunkFate::second_list
                               : padded > extra_body_capacity ? ChunkFate::too_large
                                                              : ChunkFate::after_data;
        list_chunk(scan, list_id, type, at, size, fate);
        return true;
    }
    std::memcpy(info->extra_body, type, list_type_bytes);
    const auto rest = static_cast<std::size_t>(size - list_type_bytes);
    if (take(c, info->extra_body + list_type_bytes, rest) < rest || !skip_pad(c, size))
        return false;
    if (size % 2 == 1)
        info->extra_body[size] = 0; // the plain file's chunk holds its pad byte
    info->extra_length = static_cast<std::uint32_t>(padded);
    scan->list_kept = true;
    scan->list_at = at;
    return true;
}

// Walks the chunks after the data from the cursor, keeping a LIST INFO when
// `may_keep`. Chunks stop at `end` when it is not 0 (the RIFF size's end),
// at a header cut short or an id that is no chunk's; what is left from there
// is stray. A chunk that runs past the input's end is listed as cut.
// Returns false when a read or a seek fails.
bool walk_after_data(Cursor& c, std::uint64_t end, bool may_keep, StreamInfo* info, WavScan* scan) {
    for (;;) {
        if (end != 0 && c.at + chunk_header_bytes > end)
            break;
        const std::uint64_t at = c.at;
        std::uint8_t header[chunk_header_bytes];
        const std::size_t got = take(c, header, sizeof header);
        if (failed(c))
            return false;
        if (got < sizeof header || !is_printable_id(header)) {
            scan->stray_bytes += got;
            break;
        }
        const std::uint32_t size = read_le32(header + 4);
        std::uint8_t type[list_type_bytes] = {};
        const bool whole = is_id(header, "LIST")
                               ? take_list(c, at, size, may_keep, info, scan, type)
                               : take_other(c, header, at, size, scan);
        if (failed(c))
            return false;
        if (!whole) {
            // The rest of the input belongs to this chunk.
            list_chunk(scan, header, is_id(header, "LIST") ? type : nullptr, at, size,
                       ChunkFate::cut);
            return true;
        }
    }
    scan->stray_bytes += c.sized ? bytes_left(c) : drain(c);
    return !failed(c);
}

// The fmt chunk's verdict on the coding, the width, the channels and the rate.
ScanStatus judge_format(const WavFormat& f) {
    if (f.format_tag != tag_pcm)
        return ScanStatus::not_pcm;
    if (f.bits_per_sample != 16)
        return ScanStatus::not_16bit;
    if (f.channels != 2)
        return ScanStatus::not_stereo;
    if (f.sample_rate == 0 || f.sample_rate > max_sample_rate)
        return ScanStatus::bad_sample_rate;
    return ScanStatus::ok;
}

ScanStatus end_status(const Cursor& c) {
    return failed(c) ? ScanStatus::read_failed : ScanStatus::incomplete;
}

// Reads the fmt chunk's body (the cursor at its first byte) into the scan
// and judges it.
ScanStatus take_format(Cursor& c, std::uint32_t size, WavScan* scan) {
    std::uint8_t body[extensible_fmt_bytes] = {};
    const std::uint32_t want = std::min(size, extensible_fmt_bytes);
    if (take(c, body, want) < want)
        return end_status(c);
    WavFormat& f = scan->format;
    f.fmt_bytes = size;
    if (size < min_fmt_bytes)
        return ScanStatus::bad_format_chunk;
    f.format_tag = read_le16(body);
    f.channels = read_le16(body + fmt_channels_at);
    f.sample_rate = read_le32(body + fmt_sample_rate_at);
    f.bits_per_sample = read_le16(body + fmt_bits_at);
    if (f.format_tag == tag_extensible) {
        f.extensible = true;
        if (size < extensible_fmt_bytes)
            return ScanStatus::bad_format_chunk;
        f.known_subformat =
            std::memcmp(body + fmt_subformat_at + 2, guid_base, sizeof guid_base) == 0;
        if (f.known_subformat)
            f.format_tag = read_le16(body + fmt_subformat_at);
    }
    const ScanStatus verdict = judge_format(f);
    if (verdict != ScanStatus::ok)
        return verdict;
    return skip_body(c, size - want) ? ScanStatus::ok : end_status(c);
}

void fill_plain_info(const WavScan& scan, std::uint32_t data_size, StreamInfo* info) {
    const std::uint32_t extra = info->extra_length;
    info->riff_size =
        plain_riff_overhead + (extra != 0 ? chunk_header_bytes + extra : 0) + data_size;
    std::memcpy(info->wave_fmt, "WAVEfmt ", 8);
    write_le32(info->wave_fmt + 8, min_fmt_bytes);
    write_le16(info->wave_fmt + 12, tag_pcm);
    info->channels = 2;
    info->sample_rate = scan.format.sample_rate;
    write_le32(info->rate_align, scan.format.sample_rate * pair_bytes);
    write_le16(info->rate_align + 4, pair_bytes);
    info->bits_per_sample = 16;
    info->bytes_per_sample = 2;
    info->data_size = data_size;
}

// Drops the kept LIST when the samples fit only without it; false when they
// do not fit at all.
bool make_room(std::uint64_t data_bytes, StreamInfo* info, WavScan* scan) {
    if (data_bytes <= max_plain_data_size(info->extra_length))
        return true;
    if (data_bytes > max_plain_data_size(0))
        return false;
    list_chunk(scan, list_id, info->extra_body, scan->list_at, info->extra_length,
               ChunkFate::no_room);
    info->extra_length = 0;
    scan->list_kept = false;
    return true;
}

// Step 1. Fills riff_end (0 when unknown) and, for RF64, ds64's data size.
ScanStatus read_riff_header(Cursor& c, WavScan* scan, std::uint64_t* ds64_data) {
    std::uint8_t header[riff_header_bytes];
    const std::size_t got = take(c, header, sizeof header);
    if (failed(c))
        return ScanStatus::read_failed;
    if (got >= 4 && (is_id(header, "RIFX") || is_id(header, "FFIR")))
        return ScanStatus::big_endian;
    const bool rf64 = got >= 4 && (is_id(header, "RF64") || is_id(header, "BW64"));
    if (got < 4 || (!is_id(header, "RIFF") && !rf64))
        return ScanStatus::not_wav;
    if (got < sizeof header)
        return ScanStatus::incomplete;
    std::memcpy(scan->form, header + 8, 4);
    if (std::memcmp(scan->form, "WAVE", 4) != 0)
        return ScanStatus::not_wav;
    const std::uint32_t riff_size = read_le32(header + 4);
    if (riff_size != 0 && riff_size != unknown_size32)
        scan->riff_end = std::uint64_t{chunk_header_bytes} + riff_size;
    if (!rf64)
        return ScanStatus::ok;

    std::uint8_t chunk[chunk_header_bytes];
    if (take(c, chunk, sizeof chunk) < sizeof chunk)
        return end_status(c);
    const std::uint32_t size = read_le32(chunk + 4);
    if (!is_id(chunk, "ds64") || size < min_ds64_bytes)
        return ScanStatus::no_ds64;
    std::uint8_t body[min_ds64_bytes];
    if (take(c, body, sizeof body) < sizeof body || !skip_body(c, size - min_ds64_bytes))
        return end_status(c);
    scan->rf64 = true;
    *ds64_data = load_le64(body + ds64_data_size_at);
    // The 32-bit field is a marker; the ds64 chunk gives the RIFF size.
    const std::uint64_t riff64 = load_le64(body + ds64_riff_size_at);
    if (riff_size == unknown_size32 && riff64 != 0 && riff64 <= ~std::uint64_t{0} - 8)
        scan->riff_end = chunk_header_bytes + riff64;
    return ScanStatus::ok;
}

// Step 2: the chunks before the data, up to its header (read into
// data_header).
ScanStatus walk_to_data(Cursor& c, StreamInfo* info, WavScan* scan, std::uint8_t* data_header) {
    for (;;) {
        std::uint8_t* header = data_header;
        const std::uint64_t at = c.at;
        if (take(c, header, chunk_header_bytes) < chunk_header_bytes)
            return end_status(c);
        const std::uint32_t size = read_le32(header + 4);
        if (is_id(header, "data"))
            return scan->format.fmt_bytes == 0 ? ScanStatus::no_format : ScanStatus::ok;
        if (is_id(header, "fmt ") && scan->format.fmt_bytes == 0) {
            const ScanStatus status = take_format(c, size, scan);
            if (status != ScanStatus::ok)
                return status;
            continue;
        }
        std::uint8_t type[list_type_bytes] = {};
        const bool whole = is_id(header, "LIST") ? take_list(c, at, size, true, info, scan, type)
                                                 : take_other(c, header, at, size, scan);
        if (!whole || failed(c))
            return end_status(c); // no data chunk can follow
    }
}

} // namespace

std::uint64_t max_plain_data_size(std::uint32_t extra_length) {
    const std::uint64_t header =
        plain_riff_overhead +
        (extra_length != 0 ? chunk_header_bytes + std::uint64_t{extra_length} : 0);
    return (0xffffffffull - header) / pair_bytes * pair_bytes;
}

ScanStatus scan_wav(ByteSource& source, StreamInfo* info, WavScan* scan) {
    *scan = WavScan{};
    info->extra_length = 0;
    Cursor c;
    c.source = &source;
    const std::int64_t offset = source_offset(source);
    const std::int64_t left = remaining_bytes(source);
    c.start = offset >= 0 ? static_cast<std::uint64_t>(offset) : 0;
    c.sized = left >= 0;
    c.total = c.sized ? static_cast<std::uint64_t>(left) : 0;
    c.seekable = c.sized && offset >= 0 && source_can_seek(source);

    std::uint64_t ds64_data = 0;
    ScanStatus status = read_riff_header(c, scan, &ds64_data);
    if (status != ScanStatus::ok)
        return status;
    std::uint8_t data_header[chunk_header_bytes];
    status = walk_to_data(c, info, scan, data_header);
    if (status != ScanStatus::ok)
        return status;

    // Step 3. A data size of 0xFFFFFFFF is RF64's marker for ds64's entry,
    // and a stream's "unknown" elsewhere; 0 is "unknown" when the RIFF size
    // is too.
    scan->data_at = c.at;
    const std::uint32_t size32 = read_le32(data_header + 4);
    std::uint64_t announced = size32;
    if (size32 == unknown_size32)
        announced = scan->rf64 ? ds64_data : 0;
    scan->size_unknown = announced == 0 && scan->riff_end == 0;
    if (size32 == unknown_size32 && !scan->rf64)
        scan->size_unknown = true;
    if (scan->size_unknown)
        announced = 0;
    scan->announced_bytes = announced;

    std::uint64_t data_bytes = announced;
    if (c.sized) {
        const std::uint64_t held = bytes_left(c);
        if (scan->size_unknown || announced > held) {
            data_bytes = held;
            if (!scan->size_unknown)
                scan->missing_bytes = announced - held;
        }
        scan->length_known = true;
    }
    // Step 4: what follows the data.
    const bool rest_follows = !scan->size_unknown && scan->missing_bytes == 0;
    if (c.seekable && rest_follows) {
        const std::uint64_t data_end = scan->data_at + data_bytes;
        const std::uint64_t end =
            scan->riff_end >= data_end && scan->riff_end <= c.total ? scan->riff_end : 0;
        if (!skip_body(c, data_bytes) || !walk_after_data(c, end, true, info, scan) ||
            !move_to(c, scan->data_at))
            return ScanStatus::read_failed;
    } else if (rest_follows) {
        scan->rest_unseen = !c.sized || data_bytes < bytes_left(c);
    }

    // Step 5.
    const std::uint64_t whole = data_bytes / pair_bytes * pair_bytes;
    if (!make_room(whole, info, scan))
        return ScanStatus::too_large;
    if (!scan->length_known) {
        scan->read_limit = scan->size_unknown ? max_plain_data_size(info->extra_length) : announced;
        fill_plain_info(*scan, 0, info);
        return ScanStatus::ok;
    }
    scan->partial_bytes = static_cast<std::uint32_t>(data_bytes - whole);
    fill_plain_info(*scan, static_cast<std::uint32_t>(whole), info);
    return ScanStatus::ok;
}

ScanStatus finish_wav_scan(ByteSource& source, std::uint64_t sample_bytes, StreamInfo* info,
                           WavScan* scan) {
    Cursor c;
    c.source = &source;
    c.at = scan->data_at + sample_bytes;
    if (!scan->length_known) {
        std::uint64_t data_bytes = sample_bytes;
        if (scan->size_unknown && sample_bytes >= scan->read_limit) {
            // 1 to 3 bytes more are a partial pair; a whole pair more is too much.
            std::uint8_t more[pair_bytes];
            const std::size_t got = take(c, more, sizeof more);
            if (failed(c))
                return ScanStatus::read_failed;
            if (got == sizeof more)
                return ScanStatus::too_large;
            data_bytes += got;
        }
        if (!scan->size_unknown && sample_bytes < scan->announced_bytes) {
            scan->missing_bytes = scan->announced_bytes - sample_bytes;
            scan->rest_unseen = false; // the input ended inside the data
        }
        const std::uint64_t whole = data_bytes / pair_bytes * pair_bytes;
        if (!make_room(whole, info, scan))
            return ScanStatus::too_large;
        scan->partial_bytes = static_cast<std::uint32_t>(data_bytes - whole);
        fill_plain_info(*scan, static_cast<std::uint32_t>(whole), info);
        scan->length_known = true;
    }
    if (!scan->rest_unseen)
        return ScanStatus::ok;
    scan->rest_unseen = false;
    // The rest of the data chunk (a partial pair, the pad byte), then the
    // chunks after it, which can only be listed now.
    const std::uint64_t announced = scan->announced_bytes;
    const std::uint64_t rest = announced - std::min(sample_bytes, announced);
    if (!skip(c, rest) || !skip_pad(c, announced)) {
        if (failed(c))
            return ScanStatus::read_failed;
        return ScanStatus::ok; // the input ends inside the data chunk
    }
    const std::uint64_t end = scan->riff_end >= c.at ? scan->riff_end : 0;
    return walk_after_data(c, end, false, info, scan) ? ScanStatus::ok : ScanStatus::read_failed;
}

// ----- Lines ----------------------------------------------------------------

namespace {

std::string number(std::uint64_t n) { return std::to_string(n); }

std::string byte_count(std::uint64_t n) { return number(n) + (n == 1 ? " byte" : " bytes"); }

// A chunk id as printed: printable characters as they are, others as \xNN,
// trailing spaces left out ("cue " is "cue").
std::string printed_id(const char* id) {
    int length = 4;
    while (length > 1 && id[length - 1] == ' ')
        --length;
    return printable_id(std::string_view(id, static_cast<std::size_t>(length)));
}

std::string coding_name(const WavFormat& f) {
    const std::string bits = number(f.bits_per_sample) + "-bit ";
    if (f.extensible && !f.known_subformat)
        return "an unknown extensible sub-format";
    switch (f.format_tag) {
    case 0x0001:
        return bits + "PCM";
    case 0x0002:
        return "Microsoft ADPCM";
    case 0x0003:
        return bits + "float";
    case 0x0006:
        return "A-law";
    case 0x0007:
        return "mu-law";
    case 0x0011:
        return "IMA ADPCM";
    case 0x0031:
        return "GSM 6.10";
    case 0x0050:
        return "MPEG audio";
    case 0x0055:
        return "MP3";
    default:
        break;
    }
    const char* digits = "0123456789ABCDEF";
    std::string tag = "format tag 0x";
    for (int shift = 12; shift >= 0; shift -= 4)
        tag += digits[(f.format_tag >> shift) & 15];
    return tag;
}

std::string chunk_name(const ScannedChunk& chunk) {
    std::string name = printed_id(chunk.id);
    if (std::memcmp(chunk.id, "LIST", 4) != 0)
        return chunk.fate == ChunkFate::cut ? name + " (cut short)" : name;
    const bool typed = std::any_of(chunk.list_type, chunk.list_type + 4, [](char b) { return b; });
    if (typed) {
        name += ' '; // one append at a time: g++ 12 -O3 warns (-Wrestrict) on " " + string
        name += printed_id(chunk.list_type);
    }
    switch (chunk.fate) {
    case ChunkFate::second_list:
        return name + " (a second one)";
    case ChunkFate::too_large:
        return name + " (" + number(chunk.size) + " bytes, above 4096)";
    case ChunkFate::no_room:
        return name + " (no room beside the samples)";
    case ChunkFate::after_data:
        return name + " (after the data, which a stream cannot go back to)";
    case ChunkFate::cut:
        return name + " (cut short)";
    default:
        return name;
    }
}

} // namespace

std::string describe_wav_format(const WavFormat& format) {
    std::string layout;
    if (format.channels == 1)
        layout = "mono";
    else if (format.channels == 2)
        layout = "stereo";
    else
        layout = number(format.channels) + " channels";
    return coding_name(format) + ", " + layout;
}

std::string scan_refusal_line(ScanStatus status, const WavScan& scan) {
    switch (status) {
    case ScanStatus::ok:
        return {};
    case ScanStatus::read_failed:
        return "the file could not be read";
    case ScanStatus::not_wav:
        if (scan.form[0] != 0 && std::memcmp(scan.form, "WAVE", 4) != 0)
            return "a RIFF file of form " + printed_id(scan.form) + ", not a WAV file";
        return "not a WAV file (no RIFF header)";
    case ScanStatus::big_endian:
        return "a big-endian (RIFX) WAV file: only little-endian WAV files can be encoded";
    case ScanStatus::no_ds64:
        return "an RF64 file without its ds64 chunk";
    case ScanStatus::incomplete:
        return scan.format.fmt_bytes == 0 ? "the file ends before its fmt chunk"
                                          : "the file ends before its data chunk";
    case ScanStatus::no_format:
        return "the data chunk comes before any fmt chunk";
    case ScanStatus::bad_format_chunk:
        return (scan.format.extensible ? "an extensible fmt chunk of " : "a fmt chunk of ") +
               number(scan.format.fmt_bytes) + " bytes";
    case ScanStatus::not_pcm:
    case ScanStatus::not_16bit:
    case ScanStatus::not_stereo:
        return describe_wav_format(scan.format) + ": only 16-bit stereo integer PCM can be encoded";
    case ScanStatus::bad_sample_rate:
        return "a sample rate of " + number(scan.format.sample_rate) + " Hz: only 1 to " +
               number(max_sample_rate) + " Hz can be encoded";
    case ScanStatus::too_large:
        return "more samples than a .torva file holds (at most " + number(max_plain_data_size(0)) +
               " bytes)";
    }
    return {};
}

std::string scan_notes_line(const WavScan& scan) {
    std::string kept_out;
    auto add = [&](const std::string& item) {
        kept_out += kept_out.empty() ? "not kept: " : ", ";
        kept_out += item;
    };
    // Runs of chunks of one name are named once, with their count.
    std::string run;
    std::uint32_t run_length = 0;
    auto end_run = [&] {
        if (run_length > 1)
            add(run + " (" + number(run_length) + " times)");
        else if (run_length == 1)
            add(run);
        run_length = 0;
    };
    for (std::uint32_t i = 0; i < scan.chunk_count; ++i) {
        if (scan.chunks[i].fate == ChunkFate::redundant)
            continue;
        std::string name = chunk_name(scan.chunks[i]);
        if (run_length > 0 && name != run)
            end_run();
        run = std::move(name);
        ++run_length;
    }
    end_run();
    if (scan.unlisted_count > 0)
        add(number(scan.unlisted_count) +
            (scan.unlisted_count == 1 ? " more chunk" : " more chunks"));
    if (scan.partial_bytes > 0)
        add(byte_count(scan.partial_bytes) + " of a partial sample pair");
    if (scan.stray_bytes > 0)
        add(byte_count(scan.stray_bytes) + " after the last chunk");
    if (scan.missing_bytes == 0)
        return kept_out;
    const std::uint64_t held = scan.announced_bytes - scan.missing_bytes;
    std::string cut = "the file holds " + number(held) + " of the " + number(scan.announced_bytes) +
                      " sample bytes its data chunk announces";
    return kept_out.empty() ? cut : kept_out + "; " + cut;
}

} // namespace torva
