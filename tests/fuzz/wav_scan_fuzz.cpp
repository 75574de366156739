// Fuzz target: the WAV scanner on any bytes, read three ways: from memory
// (seekable), through a host's read and size calls (no seek), and through
// a host's read alone (a stream), each the way an encoder reads a file:
// scan, read the samples, finish the scan when it asks for that.
//
// Input: a whole WAV file. The input sits flush against a guard page, so a
// read past it faults. Every way must agree on the verdict and, for a file
// taken, on the samples and the data size; the StreamInfo must describe a
// plain file (whole sample pairs, an even extra chunk within 4,096 bytes,
// the RIFF size of that layout), and the tags of a kept LIST INFO must read
// and build back within the area.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/byte_order.h"
#include "container/info_tags.h"
#include "container/wav_scan.h"
#include "format/stream_info.h"
#include "tests/fuzz/fuzz_support.h"

using namespace torva;

namespace {

struct HostBytes {
    const std::uint8_t* bytes;
    std::size_t size;
    std::size_t at;
};

std::int64_t host_read(void* context, void* buffer, std::size_t count) {
    auto* h = static_cast<HostBytes*>(context);
    const std::size_t n = count < h->size - h->at ? count : h->size - h->at;
    if (n > 0)
        std::memcpy(buffer, h->bytes + h->at, n);
    h->at += n;
    return static_cast<std::int64_t>(n);
}

std::int64_t host_size(void* context) {
    return static_cast<std::int64_t>(static_cast<HostBytes*>(context)->size);
}

// Stops on a failed check, naming it.
#define require(condition)                                                                         \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            std::fprintf(stderr, "wav_scan_fuzz: line %d: %s\n", __LINE__, #condition);            \
            std::abort();                                                                          \
        }                                                                                          \
    } while (false)

struct Result {
    ScanStatus status = ScanStatus::ok;
    StreamInfo info;
    WavScan scan;
    std::vector<std::uint8_t> samples;
};

// Reads up to limit bytes; the buffer grows only as bytes come.
std::vector<std::uint8_t> read_up_to(ByteSource& source, std::uint64_t limit) {
    std::vector<std::uint8_t> out;
    std::uint8_t buffer[4096];
    while (out.size() < limit) {
        const std::uint64_t left = limit - out.size();
        const std::size_t want =
            left < sizeof buffer ? static_cast<std::size_t>(left) : sizeof buffer;
        const std::size_t got = read_source(source, buffer, want);
        out.insert(out.end(), buffer, buffer + got);
        if (got < want)
            break;
    }
    return out;
}

void check_plain(const StreamInfo& info, const WavScan& scan) {
    require(info.data_size % 4 == 0);
    require(info.extra_length % 2 == 0 && info.extra_length <= extra_body_capacity);
    const std::uint64_t header =
        info.extra_length == 0 ? 44 : 52 + std::uint64_t{info.extra_length};
    require(std::uint64_t{info.riff_size} == header - 8 + info.data_size);
    require(std::memcmp(info.wave_fmt, "WAVEfmt \x10\0\0\0\x01\0", 14) == 0);
    require(info.channels == 2 && info.bits_per_sample == 16 && info.bytes_per_sample == 2);
    require(read_le32(info.rate_align) == info.sample_rate * 4u);
    require(read_le16(info.rate_align + 4) == 4);
    require(info.sample_rate != 0);
    require(scan.partial_bytes < 4);
    require(scan.chunk_count <= max_listed_chunks);
    require(scan.list_kept == (info.extra_length != 0));
}

Result read_through(ByteSource& source) {
    Result r;
    r.status = scan_wav(source, &r.info, &r.scan);
    if (r.status != ScanStatus::ok) {
        require(!scan_refusal_line(r.status, r.scan).empty());
        return r;
    }
    check_plain(r.info, r.scan);
    if (r.scan.length_known) {
        r.samples = read_up_to(source, r.info.data_size);
        require(r.samples.size() == r.info.data_size);
        if (r.scan.rest_unseen)
            r.status = finish_wav_scan(source, r.samples.size(), &r.info, &r.scan);
    } else {
        r.samples = read_up_to(source, r.scan.read_limit);
        r.status = finish_wav_scan(source, r.samples.size(), &r.info, &r.scan);
        require(r.status != ScanStatus::ok || r.info.data_size <= r.samples.size());
        if (r.status == ScanStatus::ok)
            r.samples.resize(r.info.data_size);
    }
    require(r.status == ScanStatus::ok); // too large cannot come from a small input
    require(r.scan.length_known && !r.scan.rest_unseen);
    check_plain(r.info, r.scan);
    scan_notes_line(r.scan);
    return r;
}

void check_tags(const StreamInfo& info) {
    std::vector<InfoTag> tags;
    if (read_info_tags(info.extra_body, info.extra_length, &tags) != TagStatus::ok)
        return;
    for (const InfoTag& tag : tags)
        info_tag_label(tag);
    GuardedBuffer out(extra_body_capacity);
    std::uint32_t length = 0;
    const TagStatus built = build_info_body(tags, out.data(), &length);
    require(built == TagStatus::ok || built == TagStatus::too_large);
    require(length <= extra_body_capacity);
    if (built == TagStatus::ok)
        require(set_info_tag(&tags, "TITLE=fuzz") != TagStatus::bad_assignment);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    GuardedBuffer file(data, size);

    ByteSource memory = memory_source(file.data(), file.size());
    const Result seekable = read_through(memory);
    if (seekable.status == ScanStatus::ok) {
        require(seekable.scan.data_at + seekable.info.data_size + seekable.scan.partial_bytes <=
                size);
        require(seekable.info.data_size == 0 ||
                std::memcmp(seekable.samples.data(), file.data() + seekable.scan.data_at,
                            seekable.info.data_size) == 0);
        check_tags(seekable.info);
    }

    for (bool sized : {true, false}) {
        HostBytes host{file.data(), file.size(), 0};
        SourceCalls calls;
        calls.read = host_read;
        calls.size = sized ? host_size : nullptr;
        calls.context = &host;
        ByteSource stream = calls_source(calls, 0);
        const Result forward = read_through(stream);
        // A stream cannot know that the file ends before what its data
        // chunk announces: it refuses an announcement above what a .torva
        // file holds, where a source that knows its size takes what it holds.
        if (!sized && forward.status == ScanStatus::too_large) {
            require(seekable.status == ScanStatus::ok &&
                    seekable.scan.announced_bytes > max_plain_data_size(0));
            continue;
        }
        require(forward.status == seekable.status);
        if (forward.status != ScanStatus::ok)
            continue;
        require(forward.scan.data_at == seekable.scan.data_at);
        require(forward.info.data_size == seekable.info.data_size);
        require(forward.scan.partial_bytes == seekable.scan.partial_bytes);
        require(forward.scan.missing_bytes == seekable.scan.missing_bytes);
        require(forward.samples == seekable.samples);
        // Only a LIST INFO after the data, which a stream cannot go back to,
        // or one a stream gave up for an announcement that leaves no room, differs.
        require(forward.info.extra_length == seekable.info.extra_length ||
                (forward.info.extra_length == 0 &&
                 (seekable.scan.list_at >= seekable.scan.data_at ||
                  forward.scan.announced_bytes / 4 * 4 >
                      max_plain_data_size(seekable.info.extra_length))));
    }
    return 0;
}
