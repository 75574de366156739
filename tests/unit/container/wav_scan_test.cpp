// The WAV scanner: the layouts it takes and the plain file it describes,
// what it lists as not kept, its refusals, and the same files read from
// sources that cannot seek or cannot tell their size.
#include "container/wav_scan.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/byte_order.h"
#include "container/info_tags.h"
#include "container/wav_header.h"
#include "format/cut_rule.h"
#include "tests/support/temp_folder.h"
#include "tests/support/wav_fixture.h"

using namespace torva;

namespace {

// ----- Files built chunk by chunk -------------------------------------------

struct Chunk {
    std::string id;
    Bytes body;
    std::optional<std::uint32_t> size; // the size field; the body's size when not set
    bool pad = true;                   // a zero byte after an odd body
};

struct RiffFile {
    std::string riff_id = "RIFF";
    std::optional<std::uint32_t> riff_size; // the file's size - 8 when not set
    std::string form = "WAVE";
    std::vector<Chunk> chunks;
    Bytes tail; // bytes after the chunks, outside the RIFF size when it is not set
};

void put_id(Bytes& out, const std::string& id) {
    for (std::size_t i = 0; i < 4; ++i)
        out.push_back(i < id.size() ? static_cast<std::uint8_t>(id[i]) : ' ');
}

void put_le16(Bytes& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void put_le32(Bytes& out, std::uint32_t v) {
    put_le16(out, v & 0xffff);
    put_le16(out, v >> 16);
}

void put_le64(Bytes& out, std::uint64_t v) {
    put_le32(out, static_cast<std::uint32_t>(v));
    put_le32(out, static_cast<std::uint32_t>(v >> 32));
}

Bytes build(const RiffFile& file) {
    Bytes out;
    put_id(out, file.riff_id);
    put_le32(out, 0);
    put_id(out, file.form);
    for (const Chunk& c : file.chunks) {
        put_id(out, c.id);
        put_le32(out, c.size.value_or(static_cast<std::uint32_t>(c.body.size())));
        out.insert(out.end(), c.body.begin(), c.body.end());
        if (c.pad && c.body.size() % 2 == 1)
            out.push_back(0);
    }
    const auto riff_size = file.riff_size.value_or(static_cast<std::uint32_t>(out.size() - 8));
    out.insert(out.end(), file.tail.begin(), file.tail.end());
    write_le32(out.data() + 4, riff_size);
    return out;
}

struct Fmt {
    std::uint16_t tag = 1;
    std::uint16_t channels = 2;
    std::uint16_t bits = 16;
    std::uint32_t rate = 44100;
    std::uint32_t bytes = 16;    // the chunk's size
    std::uint16_t subformat = 1; // extensible: the GUID's tag
    bool standard_guid = true;   // extensible: the GUID's other 14 bytes are the usual ones
};

Chunk fmt(const Fmt& f) {
    Bytes b;
    const std::uint32_t align = f.channels * (f.bits / 8u);
    put_le16(b, f.tag);
    put_le16(b, f.channels);
    put_le32(b, f.rate);
    put_le32(b, f.rate * align);
    put_le16(b, align);
    put_le16(b, f.bits);
    if (f.bytes >= 18)
        put_le16(b, f.bytes - 18);
    if (f.bytes >= 40) {
        put_le16(b, f.bits);
        put_le32(b, 3);
        put_le16(b, f.subformat);
        const std::uint8_t base[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                       0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71};
        b.insert(b.end(), base, base + 14);
        if (!f.standard_guid)
            b.back() ^= 0xff;
    }
    b.resize(f.bytes, 0);
    return Chunk{"fmt ", b, {}, true};
}

Chunk fmt() { return fmt(Fmt{}); }

Chunk data(const Bytes& pcm, std::optional<std::uint32_t> size = {}) {
    return Chunk{"data", pcm, size, true};
}

// A chunk of `bytes` bytes of noise.
Chunk chunk(const std::string& id, std::uint32_t bytes) {
    return Chunk{id, noise_pcm(bytes, bytes + 1, 100), {}, true};
}

// An INFO body: "INFO" and each (id, text) NUL-terminated, padded to even.
Bytes info_body(const std::vector<std::pair<std::string, std::string>>& tags) {
    Bytes b = {'I', 'N', 'F', 'O'};
    for (const auto& [id, text] : tags) {
        put_id(b, id);
        put_le32(b, static_cast<std::uint32_t>(text.size() + 1));
        b.insert(b.end(), text.begin(), text.end());
        b.push_back(0);
        if (b.size() % 2 == 1)
            b.push_back(0);
    }
    return b;
}

Chunk list(const Bytes& body) { return Chunk{"LIST", body, {}, true}; }

// A LIST of the type and n bytes in all (type included).
Chunk list_of(const std::string& type, std::uint32_t n) {
    Bytes b;
    put_id(b, type);
    const Bytes rest = noise_pcm(n, n, 100);
    b.insert(b.end(), rest.begin(), rest.begin() + (n - 4));
    return Chunk{"LIST", b, {}, true};
}

Chunk ds64(std::uint64_t riff64, std::uint64_t data64) {
    Bytes b;
    put_le64(b, riff64);
    put_le64(b, data64);
    put_le64(b, data64 / 4);
    put_le32(b, 0);
    return Chunk{"ds64", b, {}, true};
}

// ----- Sources -------------------------------------------------------------

enum class Kind {
    memory,        // seekable, sized
    host_seekable, // a host's calls: read, seek, size
    host_sized,    // read and size, no seek
    stream,        // read only (a pipe)
};
const Kind all_kinds[] = {Kind::memory, Kind::host_seekable, Kind::host_sized, Kind::stream};

const char* kind_name(Kind k) {
    switch (k) {
    case Kind::memory:
        return "memory";
    case Kind::host_seekable:
        return "host, seekable";
    case Kind::host_sized:
        return "host, sized";
    case Kind::stream:
        return "stream";
    }
    return "";
}

struct HostBytes {
    const Bytes* bytes;
    std::size_t at = 0;
};

std::int64_t host_read(void* context, void* buffer, std::size_t count) {
    auto* h = static_cast<HostBytes*>(context);
    const std::size_t n = std::min(count, h->bytes->size() - std::min(h->at, h->bytes->size()));
    if (n > 0)
        std::memcpy(buffer, h->bytes->data() + h->at, n);
    h->at += n;
    return static_cast<std::int64_t>(n);
}

int host_seek(void* context, std::uint64_t offset) {
    auto* h = static_cast<HostBytes*>(context);
    if (offset > h->bytes->size())
        return -1;
    h->at = static_cast<std::size_t>(offset);
    return 0;
}

std::int64_t host_size(void* context) {
    return static_cast<std::int64_t>(static_cast<HostBytes*>(context)->bytes->size());
}

ByteSource open_kind(Kind kind, const Bytes& bytes, HostBytes* host) {
    if (kind == Kind::memory)
        return memory_source(bytes.data(), bytes.size());
    *host = HostBytes{&bytes};
    SourceCalls calls;
    calls.read = host_read;
    calls.seek = kind == Kind::host_seekable ? host_seek : nullptr;
    calls.size = kind == Kind::stream ? nullptr : host_size;
    calls.context = host;
    return calls_source(calls, 0);
}

// What an encoder does with a file: scan it, read its samples, finish the
// scan when it asks for that.
struct Outcome {
    ScanStatus status = ScanStatus::ok;
    StreamInfo info;
    WavScan scan;
    Bytes samples; // info.data_size bytes from the first sample byte
};

Bytes read_up_to(ByteSource& source, std::uint64_t limit) {
    Bytes out;
    std::uint8_t buffer[4096];
    while (out.size() < limit) {
        const auto want =
            static_cast<std::size_t>(std::min<std::uint64_t>(sizeof buffer, limit - out.size()));
        const std::size_t got = read_source(source, buffer, want);
        out.insert(out.end(), buffer, buffer + got);
        if (got < want)
            break;
    }
    return out;
}

Outcome encode_side(const Bytes& file, Kind kind) {
    Outcome o;
    HostBytes host{&file};
    ByteSource source = open_kind(kind, file, &host);
    o.status = scan_wav(source, &o.info, &o.scan);
    if (o.status != ScanStatus::ok)
        return o;
    if (o.scan.length_known) {
        o.samples = read_up_to(source, o.info.data_size);
        EXPECT_EQ(o.samples.size(), o.info.data_size);
        if (o.scan.rest_unseen)
            o.status = finish_wav_scan(source, o.samples.size(), &o.info, &o.scan);
        return o;
    }
    o.samples = read_up_to(source, o.scan.read_limit);
    o.status = finish_wav_scan(source, o.samples.size(), &o.info, &o.scan);
    EXPECT_LE(o.info.data_size, o.samples.size());
    o.samples.resize(o.info.data_size);
    return o;
}

// A StreamInfo for a plain file: the fields follow from the sample rate,
// the extra chunk and the data size.
void expect_plain(const StreamInfo& info, std::uint32_t sample_rate) {
    const std::uint8_t wave_fmt[14] = {'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0, 1, 0};
    EXPECT_EQ(0, std::memcmp(info.wave_fmt, wave_fmt, 14));
    EXPECT_EQ(info.channels, 2);
    EXPECT_EQ(info.sample_rate, sample_rate);
    EXPECT_EQ(read_le32(info.rate_align), sample_rate * 4);
    EXPECT_EQ(read_le16(info.rate_align + 4), 4);
    EXPECT_EQ(info.bits_per_sample, 16);
    EXPECT_EQ(info.bytes_per_sample, 2);
    EXPECT_EQ(info.data_size % 4, 0u);
    EXPECT_EQ(info.extra_length % 2, 0u);
    EXPECT_LE(info.extra_length, extra_body_capacity);
    EXPECT_EQ(std::uint64_t{info.riff_size}, wav_header_bytes(info) - 8ull + info.data_size);
}

// ----- Files taken ----------------------------------------------------------

struct Taken {
    const char* name;
    Bytes file;
    Bytes pcm;         // the samples the plain file holds
    Bytes extra;       // its extra chunk's body (empty: none)
    std::string notes; // scan_notes_line
    std::uint32_t rate;
    // From a source that cannot seek (host_sized, stream), when it differs.
    std::optional<Bytes> stream_extra;
    std::optional<std::string> stream_notes;
};

Taken taken(const char* name, Bytes file, Bytes pcm, Bytes extra, std::string notes) {
    return Taken{name,  std::move(file), std::move(pcm), std::move(extra), std::move(notes),
                 44100, std::nullopt,    std::nullopt};
}

Taken at_rate(Taken t, std::uint32_t rate) {
    t.rate = rate;
    return t;
}

// What a source that cannot seek back past the data gives instead.
Taken unseekable(Taken t, Bytes extra, std::string notes) {
    t.stream_extra = std::move(extra);
    t.stream_notes = std::move(notes);
    return t;
}

Bytes padded(Bytes b) {
    if (b.size() % 2 == 1)
        b.push_back(0);
    return b;
}

Bytes cut(const Bytes& b, std::size_t n) { return Bytes(b.data(), b.data() + n); }

std::vector<Taken> taken_files() {
    const Bytes pcm = noise_pcm(4000, 1, 1000);
    const Bytes tags = info_body({{"INAM", "A title"}, {"IART", "Someone"}});
    const Bytes other_tags = info_body({{"ICMT", "later"}});
    auto wav = [](std::vector<Chunk> chunks, std::optional<std::uint32_t> riff_size = {},
                  Bytes tail = {}) {
        return build(RiffFile{"RIFF", riff_size, "WAVE", std::move(chunks), std::move(tail)});
    };
    auto rf64 = [](const std::string& id, std::vector<Chunk> chunks, std::uint64_t data64,
                   bool sizes_known) {
        RiffFile f{id, 0xffffffffu, "WAVE", {}, {}};
        f.chunks.push_back(ds64(0, data64));
        for (Chunk& c : chunks)
            f.chunks.push_back(std::move(c));
        Bytes b = build(f);
        if (sizes_known) // ds64's RIFF size: the file's size - 8
            write_le32(b.data() + 20, static_cast<std::uint32_t>(b.size() - 8));
        return b;
    };
    const auto unknown = std::optional<std::uint32_t>(0xffffffffu);
    // A LIST INFO body of odd size: its last text without a pad byte.
    Bytes odd_tags = {'I', 'N', 'F', 'O', 'I', 'N', 'A', 'M', 5, 0, 0, 0, 't', 'i', 't', 'l', 0};
    Bytes big_tags = info_body({{"ICMT", std::string(4080, 'c')}});
    Bytes largest_tags = info_body({{"ICMT", std::string(4082, 'c')}});
    Bytes odd_largest = largest_tags;
    odd_largest.pop_back(); // 4,095 bytes: padded to 4,096
    Bytes too_big_tags = info_body({{"ICMT", std::string(5000 - 14, 'c')}});
    const Bytes pcm_odd = noise_pcm(4001, 2, 1000);
    const Bytes pcm_4002 = noise_pcm(4002, 3, 1000);
    std::vector<Chunk> forty;
    forty.push_back(fmt());
    for (int i = 0; i < 40; ++i)
        forty.push_back(chunk("cue ", 12));
    forty.push_back(data(pcm));
    const std::string forty_notes = "not kept: cue (32 times), 8 more chunks";
    const std::string after = " (after the data, which a stream cannot go back to)";

    return {
        taken("plain", wav({fmt(), data(pcm)}), pcm, {}, ""),
        taken("fmt of 18 bytes", wav({fmt(Fmt{.bytes = 18}), data(pcm)}), pcm, {}, ""),
        taken("fmt of 20 bytes", wav({fmt(Fmt{.bytes = 20}), data(pcm)}), pcm, {}, ""),
        taken("extensible PCM and fact",
              wav({fmt(Fmt{.tag = 0xfffe, .bytes = 40}), chunk("fact", 4), data(pcm)}), pcm, {},
              ""),
        taken("extensible fmt of 48 bytes", wav({fmt(Fmt{.tag = 0xfffe, .bytes = 48}), data(pcm)}),
              pcm, {}, ""),
        at_rate(taken("48 kHz", wav({fmt(Fmt{.rate = 48000}), data(pcm)}), pcm, {}, ""), 48000),
        taken("LIST INFO before the data", wav({fmt(), list(tags), data(pcm)}), pcm, tags, ""),
        taken("LIST INFO before fmt", wav({list(tags), fmt(), data(pcm)}), pcm, tags, ""),
        taken("odd LIST INFO with its pad byte", wav({fmt(), list(odd_tags), data(pcm)}), pcm,
              padded(odd_tags), ""),
        taken("odd LIST INFO without its pad byte",
              wav({fmt(), Chunk{"LIST", odd_tags, {}, false}, data(pcm)}), pcm, padded(odd_tags),
              ""),
        taken("odd iXML without its pad byte",
              wav({fmt(), Chunk{"iXML", chunk("iXML", 13).body, {}, false}, data(pcm)}), pcm, {},
              "not kept: iXML"),
        taken("LIST INFO of 4,094 bytes", wav({fmt(), list(big_tags), data(pcm)}), pcm, big_tags,
              ""),
        taken("LIST INFO of 4,096 bytes", wav({fmt(), list(largest_tags), data(pcm)}), pcm,
              largest_tags, ""),
        taken("LIST INFO of 4,095 bytes", wav({fmt(), list(odd_largest), data(pcm)}), pcm,
              padded(odd_largest), ""),
        taken("LIST INFO of 5,000 bytes", wav({fmt(), list(too_big_tags), data(pcm)}), pcm, {},
              "not kept: LIST INFO (5000 bytes, above 4096)"),
        taken("bext and LIST INFO (a broadcast WAV)",
              wav({fmt(), chunk("bext", 602), list(tags), data(pcm)}), pcm, tags, "not kept: bext"),
        taken("JUNK before fmt (room for a ds64)", wav({chunk("JUNK", 28), fmt(), data(pcm)}), pcm,
              {}, ""),
        taken("chunks of every kind",
              wav({fmt(), chunk("fact", 4), chunk("cue ", 28), chunk("smpl", 60), chunk("acid", 24),
                   chunk("iXML", 13), chunk("PAD ", 100), list_of("adtl", 30), data(pcm),
                   chunk("id3 ", 31), chunk("_PMX", 9)}),
              pcm, {}, "not kept: cue, smpl, acid, iXML, LIST adtl, id3, _PMX"),
        taken("a second fmt chunk", wav({fmt(), fmt(Fmt{.rate = 8000}), data(pcm)}), pcm, {},
              "not kept: fmt"),
        taken("a LIST without a list type",
              wav({fmt(), Chunk{"LIST", {1, 2}, {}, true}, data(pcm)}), pcm, {}, "not kept: LIST"),
        taken("forty chunks", wav(forty), pcm, {}, forty_notes),
        unseekable(
            taken("LIST INFO after the data", wav({fmt(), data(pcm), list(tags)}), pcm, tags, ""),
            {}, "not kept: LIST INFO" + after),
        taken("LIST INFO before and after the data",
              wav({fmt(), list(tags), data(pcm), list(other_tags)}), pcm, tags,
              "not kept: LIST INFO (a second one)"),
        unseekable(
            taken("a LIST of another type before, LIST INFO after",
                  wav({fmt(), list_of("adtl", 20), data(pcm), chunk("cue ", 16), list(tags)}), pcm,
                  tags, "not kept: LIST adtl, cue"),
            {}, "not kept: LIST adtl, cue, LIST INFO" + after),
        taken("RF64", rf64("RF64", {fmt(), list(tags), data(pcm, 0xffffffffu)}, 4000, true), pcm,
              tags, ""),
        taken("BW64", rf64("BW64", {fmt(), data(pcm, 0xffffffffu)}, 4000, true), pcm, {}, ""),
        taken("RF64 with its data size in place", rf64("RF64", {fmt(), data(pcm)}, 0, true), pcm,
              {}, ""),
        taken("RF64 of a stream (ds64 of zeros)",
              rf64("RF64", {fmt(), data(pcm, 0xffffffffu)}, 0, false), pcm, {}, ""),
        taken("RF64 extensible",
              rf64("RF64", {fmt(Fmt{.tag = 0xfffe, .bytes = 40}), data(pcm, 0xffffffffu)}, 4000,
                   true),
              pcm, {}, ""),
        taken("a stream's sizes: 0xFFFFFFFF",
              wav({fmt(), list(tags), data(pcm, 0xffffffffu)}, unknown), pcm, tags, ""),
        taken("a stream's sizes: 0", wav({fmt(), data(pcm, 0)}, 0u), pcm, {}, ""),
        taken("a stream's sizes, odd bytes at the end",
              wav({fmt(), Chunk{"data", pcm_odd, 0xffffffffu, false}}, unknown), cut(pcm_odd, 4000),
              {}, "not kept: 1 byte of a partial sample pair"),
        taken("data size 0xFFFFFFFF under a RIFF size", wav({fmt(), data(pcm, 0xffffffffu)}), pcm,
              {}, ""),
        taken("an empty data chunk", wav({fmt(), data({})}), {}, {}, ""),
        unseekable(taken("an empty data chunk and LIST INFO after it",
                         wav({fmt(), data({}), list(tags)}), {}, tags, ""),
                   {}, "not kept: LIST INFO" + after),
        unseekable(taken("data of 4,002 bytes", wav({fmt(), data(pcm_4002), list(tags)}),
                         cut(pcm_4002, 4000), tags, "not kept: 2 bytes of a partial sample pair"),
                   {}, "not kept: LIST INFO" + after + ", 2 bytes of a partial sample pair"),
        taken("data of 4,001 bytes, its pad byte and cue",
              wav({fmt(), data(pcm_odd), chunk("cue ", 8)}), cut(pcm_odd, 4000), {},
              "not kept: cue, 1 byte of a partial sample pair"),
        taken("data running past the end of the file", wav({fmt(), data(pcm, 10000)}), pcm, {},
              "the file holds 4000 of the 10000 sample bytes its data chunk announces"),
        taken("sizes of a stream written by sox", wav({fmt(), data(pcm, 0x7ffff000)}, 0x7ffff024),
              pcm, {},
              "the file holds 4000 of the 2147479552 sample bytes its data chunk announces"),
        taken("data running past the end, odd", wav({fmt(), Chunk{"data", pcm_odd, 8000, false}}),
              cut(pcm_odd, 4000), {},
              "not kept: 1 byte of a partial sample pair; the file holds 4001 of the 8000 sample "
              "bytes "
              "its data chunk announces"),
        taken("bytes after the RIFF size", wav({fmt(), data(pcm)}, {}, noise_pcm(100, 9, 50)), pcm,
              {}, "not kept: 100 bytes after the last chunk"),
        taken("zeros after the data",
              wav({fmt(), data(pcm), Chunk{std::string(4, '\0'), Bytes(24, 0), {}, true}}), pcm, {},
              "not kept: 32 bytes after the last chunk"),
        taken("a chunk after the data cut short",
              cut(wav({fmt(), data(pcm), chunk("cue ", 100)}), 4064), pcm, {},
              "not kept: cue (cut short)"),
        taken("a LIST after the data cut short", cut(wav({fmt(), data(pcm), list(tags)}), 4064),
              pcm, {}, "not kept: LIST INFO (cut short)"),
    };
}

TEST(WavScan, TakesEveryLayoutOfStereo16BitPcm) {
    for (const Taken& t : taken_files()) {
        for (Kind kind : all_kinds) {
            SCOPED_TRACE(std::string(t.name) + ", " + kind_name(kind));
            const bool seeks = kind == Kind::memory || kind == Kind::host_seekable;
            const Outcome o = encode_side(t.file, kind);
            ASSERT_EQ(o.status, ScanStatus::ok) << scan_refusal_line(o.status, o.scan);
            expect_plain(o.info, t.rate);
            EXPECT_EQ(o.info.data_size, t.pcm.size());
            EXPECT_EQ(o.samples, t.pcm);
            const Bytes& extra = !seeks && t.stream_extra ? *t.stream_extra : t.extra;
            EXPECT_EQ(Bytes(o.info.extra_body, o.info.extra_body + o.info.extra_length), extra);
            EXPECT_EQ(scan_notes_line(o.scan),
                      !seeks && t.stream_notes ? *t.stream_notes : t.notes);
            EXPECT_TRUE(o.scan.length_known);
            EXPECT_FALSE(o.scan.rest_unseen);
        }
    }
}

// The source stands at the first sample byte; a source that cannot tell
// its size has its length left open.
TEST(WavScan, LeavesTheSourceAtTheFirstSampleByte) {
    const Bytes pcm = noise_pcm(4000, 4, 1000);
    const Bytes file =
        build(RiffFile{"RIFF",
                       {},
                       "WAVE",
                       {fmt(), chunk("bext", 7), data(pcm), list(info_body({{"INAM", "x"}}))},
                       {}});
    for (Kind kind : all_kinds) {
        SCOPED_TRACE(kind_name(kind));
        HostBytes host{&file};
        ByteSource source = open_kind(kind, file, &host);
        StreamInfo info;
        info.mode = mode_fast;
        WavScan scan;
        ASSERT_EQ(scan_wav(source, &info, &scan), ScanStatus::ok);
        EXPECT_EQ(info.mode, mode_fast);
        EXPECT_EQ(scan.data_at, 12u + 24 + 16 + 8);
        EXPECT_EQ(source_offset(source), static_cast<std::int64_t>(scan.data_at));
        EXPECT_EQ(scan.announced_bytes, 4000u);
        EXPECT_EQ(scan.length_known, kind != Kind::stream);
        EXPECT_EQ(scan.rest_unseen, kind == Kind::host_sized || kind == Kind::stream);
        if (kind == Kind::stream) {
            EXPECT_EQ(scan.read_limit, 4000u);
            EXPECT_EQ(info.data_size, 0u);
            EXPECT_EQ(info.riff_size, 36u);
        }
    }
}

// A file that starts further into its source: offsets count from its start.
TEST(WavScan, ReadsAFileThatStartsInsideItsSource) {
    const Bytes pcm = noise_pcm(400, 5, 1000);
    const Bytes wav = build(
        RiffFile{"RIFF", {}, "WAVE", {fmt(), data(pcm), list(info_body({{"INAM", "x"}}))}, {}});
    Bytes file(10, 0x55);
    file.insert(file.end(), wav.begin(), wav.end());
    ByteSource source = memory_source(file.data(), file.size());
    ASSERT_TRUE(seek_source(source, 10));
    StreamInfo info;
    WavScan scan;
    ASSERT_EQ(scan_wav(source, &info, &scan), ScanStatus::ok);
    EXPECT_EQ(scan.data_at, 44u);
    EXPECT_EQ(source.position, 54u);
    EXPECT_EQ(info.data_size, 400u);
    EXPECT_EQ(info.extra_length, 14u);
}

// The plain file made of the header built from the scan and the samples is
// taken by the scanner as it is, and by the strict reader once it is 1 KiB.
TEST(WavScan, ThePlainFileReadsBackAsItself) {
    for (const Taken& t : taken_files()) {
        SCOPED_TRACE(t.name);
        const Outcome o = encode_side(t.file, Kind::memory);
        ASSERT_EQ(o.status, ScanStatus::ok);
        Bytes plain(max_wav_header_bytes);
        plain.resize(build_wav_header(o.info, plain.data()));
        plain.insert(plain.end(), o.samples.begin(), o.samples.end());
        EXPECT_EQ(plain.size(), o.info.riff_size + 8ull);
        const Outcome back = encode_side(plain, Kind::memory);
        ASSERT_EQ(back.status, ScanStatus::ok);
        EXPECT_EQ(scan_notes_line(back.scan), "");
        EXPECT_EQ(back.info.riff_size, o.info.riff_size);
        EXPECT_EQ(back.info.extra_length, o.info.extra_length);
        EXPECT_EQ(back.samples, o.samples);
        if (o.info.riff_size >= 1024) {
            StreamInfo strict;
            ByteSource source = memory_source(plain.data(), plain.size());
            ASSERT_EQ(read_wav_header(source, &strict), WavStatus::ok);
            EXPECT_EQ(strict.riff_size, o.info.riff_size);
            EXPECT_EQ(0, std::memcmp(strict.wave_fmt, o.info.wave_fmt, 14));
            EXPECT_EQ(0, std::memcmp(strict.rate_align, o.info.rate_align, 6));
            EXPECT_EQ(strict.data_size, o.info.data_size);
        }
    }
}

// ----- Refusals -------------------------------------------------------------

struct Refusal {
    const char* name;
    Bytes file;
    ScanStatus status;
    std::string line;
};

std::vector<Refusal> refusals() {
    const Bytes pcm = noise_pcm(400, 6, 1000);
    auto wav = [&](const Fmt& f) {
        return build(RiffFile{"RIFF", {}, "WAVE", {fmt(f), data(pcm)}, {}});
    };
    const Bytes plain = wav(Fmt{});
    const std::string only = ": only 16-bit stereo integer PCM can be encoded";
    Bytes rifx = plain;
    std::memcpy(rifx.data(), "RIFX", 4);
    Bytes rf64_no_ds64 = plain;
    std::memcpy(rf64_no_ds64.data(), "RF64", 4);
    return {
        {"an empty file", {}, ScanStatus::not_wav, "not a WAV file (no RIFF header)"},
        {"three bytes", {'R', 'I', 'F'}, ScanStatus::not_wav, "not a WAV file (no RIFF header)"},
        {"an Ogg file",
         {'O', 'g', 'g', 'S', 0, 2, 0, 0, 0, 0, 0, 0, 0, 0},
         ScanStatus::not_wav,
         "not a WAV file (no RIFF header)"},
        {"a RIFF file of form AVI", build(RiffFile{"RIFF", {}, "AVI ", {}, {}}),
         ScanStatus::not_wav, "a RIFF file of form AVI, not a WAV file"},
        {"big-endian RIFX", rifx, ScanStatus::big_endian,
         "a big-endian (RIFX) WAV file: only little-endian WAV files can be encoded"},
        {"RF64 without a ds64 chunk", rf64_no_ds64, ScanStatus::no_ds64,
         "an RF64 file without its ds64 chunk"},
        {"RF64 with a ds64 chunk of 16 bytes",
         build(RiffFile{"RF64",
                        0xffffffffu,
                        "WAVE",
                        {Chunk{"ds64", Bytes(16, 0), {}, true}, fmt(), data(pcm)},
                        {}}),
         ScanStatus::no_ds64, "an RF64 file without its ds64 chunk"},
        {"the RIFF header cut short", cut(plain, 10), ScanStatus::incomplete,
         "the file ends before its fmt chunk"},
        {"the fmt chunk cut short", cut(plain, 30), ScanStatus::incomplete,
         "the file ends before its fmt chunk"},
        {"no data chunk", cut(plain, 36), ScanStatus::incomplete,
         "the file ends before its data chunk"},
        {"the data chunk's header cut short", cut(plain, 40), ScanStatus::incomplete,
         "the file ends before its data chunk"},
        {"a chunk before the data running past the end",
         build(RiffFile{"RIFF", {}, "WAVE", {fmt(), Chunk{"bext", Bytes(20, 0), 602}}, {}}),
         ScanStatus::incomplete, "the file ends before its data chunk"},
        {"the data before the fmt chunk",
         build(RiffFile{"RIFF", {}, "WAVE", {data(pcm), fmt()}, {}}), ScanStatus::no_format,
         "the data chunk comes before any fmt chunk"},
        {"a fmt chunk of 14 bytes", wav(Fmt{.bytes = 14}), ScanStatus::bad_format_chunk,
         "a fmt chunk of 14 bytes"},
        {"an extensible fmt chunk of 18 bytes", wav(Fmt{.tag = 0xfffe, .bytes = 18}),
         ScanStatus::bad_format_chunk, "an extensible fmt chunk of 18 bytes"},
        {"mono", wav(Fmt{.channels = 1}), ScanStatus::not_stereo, "16-bit PCM, mono" + only},
        {"6 channels", wav(Fmt{.channels = 6}), ScanStatus::not_stereo,
         "16-bit PCM, 6 channels" + only},
        {"no channels", wav(Fmt{.channels = 0}), ScanStatus::not_stereo,
         "16-bit PCM, 0 channels" + only},
        {"8-bit", wav(Fmt{.bits = 8}), ScanStatus::not_16bit, "8-bit PCM, stereo" + only},
        {"24-bit", wav(Fmt{.bits = 24}), ScanStatus::not_16bit, "24-bit PCM, stereo" + only},
        {"24-bit mono", wav(Fmt{.channels = 1, .bits = 24}), ScanStatus::not_16bit,
         "24-bit PCM, mono" + only},
        {"32-bit", wav(Fmt{.bits = 32}), ScanStatus::not_16bit, "32-bit PCM, stereo" + only},
        {"extensible 24-bit", wav(Fmt{.tag = 0xfffe, .bits = 24, .bytes = 40}),
         ScanStatus::not_16bit, "24-bit PCM, stereo" + only},
        {"32-bit float", wav(Fmt{.tag = 3, .bits = 32}), ScanStatus::not_pcm,
         "32-bit float, stereo" + only},
        {"64-bit float, mono", wav(Fmt{.tag = 3, .channels = 1, .bits = 64}), ScanStatus::not_pcm,
         "64-bit float, mono" + only},
        {"extensible float", wav(Fmt{.tag = 0xfffe, .bits = 32, .bytes = 40, .subformat = 3}),
         ScanStatus::not_pcm, "32-bit float, stereo" + only},
        {"A-law", wav(Fmt{.tag = 6, .bits = 8}), ScanStatus::not_pcm, "A-law, stereo" + only},
        {"mu-law", wav(Fmt{.tag = 7, .bits = 8}), ScanStatus::not_pcm, "mu-law, stereo" + only},
        {"Microsoft ADPCM", wav(Fmt{.tag = 2, .bits = 4, .bytes = 50}), ScanStatus::not_pcm,
         "Microsoft ADPCM, stereo" + only},
        {"IMA ADPCM, mono", wav(Fmt{.tag = 0x11, .channels = 1, .bits = 4, .bytes = 20}),
         ScanStatus::not_pcm, "IMA ADPCM, mono" + only},
        {"MP3", wav(Fmt{.tag = 0x55, .bits = 0, .bytes = 30}), ScanStatus::not_pcm,
         "MP3, stereo" + only},
        {"format tag 0x0161", wav(Fmt{.tag = 0x161, .bytes = 18}), ScanStatus::not_pcm,
         "format tag 0x0161, stereo" + only},
        {"extensible, another GUID", wav(Fmt{.tag = 0xfffe, .bytes = 40, .standard_guid = false}),
         ScanStatus::not_pcm, "an unknown extensible sub-format, stereo" + only},
        {"sample rate 0", wav(Fmt{.rate = 0}), ScanStatus::bad_sample_rate,
         "a sample rate of 0 Hz: only 1 to 1073741823 Hz can be encoded"},
        {"sample rate 2^30", wav(Fmt{.rate = 1u << 30}), ScanStatus::bad_sample_rate,
         "a sample rate of 1073741824 Hz: only 1 to 1073741823 Hz can be encoded"},
    };
}

TEST(WavScan, RefusesWhatIsNot16BitStereoPcmAndNamesIt) {
    for (const Refusal& r : refusals()) {
        for (Kind kind : all_kinds) {
            SCOPED_TRACE(std::string(r.name) + ", " + kind_name(kind));
            const Outcome o = encode_side(r.file, kind);
            EXPECT_EQ(o.status, r.status);
            EXPECT_EQ(scan_refusal_line(o.status, o.scan), r.line);
        }
    }
}

TEST(WavScan, DescribesFormats) {
    const std::vector<std::pair<WavFormat, std::string>> cases = {
        {WavFormat{16, 1, false, false, 2, 44100, 16}, "16-bit PCM, stereo"},
        {WavFormat{16, 1, false, false, 1, 8000, 12}, "12-bit PCM, mono"},
        {WavFormat{16, 3, false, false, 8, 48000, 32}, "32-bit float, 8 channels"},
        {WavFormat{40, 3, true, true, 2, 48000, 64}, "64-bit float, stereo"},
        {WavFormat{40, 0xfffe, true, false, 2, 48000, 16},
         "an unknown extensible sub-format, stereo"},
        {WavFormat{18, 0x31, false, false, 1, 8000, 0}, "GSM 6.10, mono"},
        {WavFormat{18, 0x50, false, false, 2, 8000, 0}, "MPEG audio, stereo"},
        {WavFormat{18, 0xabcd, false, false, 2, 8000, 0}, "format tag 0xABCD, stereo"},
    };
    for (const auto& [format, text] : cases)
        EXPECT_EQ(describe_wav_format(format), text);
}

// ----- Sizes at the 4 GiB edge, through sources that cannot seek -----------

TEST(WavScan, SizesAtTheEdgeOfWhatATorvaFileHolds) {
    EXPECT_EQ(max_plain_data_size(0), 4294967256ull);
    EXPECT_EQ(max_plain_data_size(26), 4294967224ull);
    EXPECT_EQ(max_plain_data_size(4096), 4294963152ull);
    const Bytes tags = info_body({{"INAM", "A title"}, {"IART", "Someone"}});
    struct Case {
        const char* name;
        std::uint64_t data64;
        ScanStatus status;
        std::uint32_t extra_length;
        std::string notes;
    };
    const std::uint64_t all = max_plain_data_size(0);
    const Case cases[] = {
        {"the most with the LIST", max_plain_data_size(36), ScanStatus::ok, 36, ""},
        {"fits without the LIST only", all, ScanStatus::ok, 0,
         "not kept: LIST INFO (no room beside the samples)"},
        {"a pair too many", all + 4, ScanStatus::too_large, 0, ""},
        {"5 GB", 5000000000ull, ScanStatus::too_large, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RiffFile f{"RF64", 0xffffffffu, "WAVE", {}, {}};
        f.chunks = {ds64(c.data64 + 100, c.data64), fmt(), list(tags), data({}, 0xffffffffu)};
        const Bytes file = build(f);
        HostBytes host{&file};
        ByteSource source = open_kind(Kind::stream, file, &host);
        StreamInfo info;
        WavScan scan;
        ASSERT_EQ(scan_wav(source, &info, &scan), c.status);
        if (c.status != ScanStatus::ok) {
            EXPECT_EQ(scan_refusal_line(c.status, scan),
                      "more samples than a .torva file holds (at most 4294967256 bytes)");
            continue;
        }
        EXPECT_FALSE(scan.length_known);
        EXPECT_EQ(scan.read_limit, c.data64);
        EXPECT_EQ(info.extra_length, c.extra_length);
        EXPECT_EQ(scan_notes_line(scan), c.notes);
        // The stream ends at once: nothing of what was announced came.
        ASSERT_EQ(finish_wav_scan(source, 0, &info, &scan), ScanStatus::ok);
        EXPECT_EQ(info.data_size, 0u);
        EXPECT_EQ(scan.missing_bytes, c.data64);
        expect_plain(info, 44100);
    }
    // From a file that can tell its size, the data ends with the file.
    RiffFile f{"RF64", 0xffffffffu, "WAVE", {}, {}};
    f.chunks = {ds64(0, 5000000000ull), fmt(), data(noise_pcm(400, 1, 10), 0xffffffffu)};
    const Outcome o = encode_side(build(f), Kind::memory);
    ASSERT_EQ(o.status, ScanStatus::ok);
    EXPECT_EQ(o.info.data_size, 400u);
    EXPECT_EQ(o.scan.missing_bytes, 5000000000ull - 400);
}

// A stream of unknown length may hold up to the most a .torva file holds;
// 1 to 3 bytes more are a partial pair, a whole pair more is too much.
TEST(WavScan, AStreamOfUnknownLengthEndsWithinTheLimit) {
    struct Case {
        std::uint32_t bytes_after_limit;
        ScanStatus status;
        std::uint32_t partial;
    };
    const Case cases[] = {{0, ScanStatus::ok, 0},
                          {2, ScanStatus::ok, 2},
                          {3, ScanStatus::ok, 3},
                          {4, ScanStatus::too_large, 0},
                          {100, ScanStatus::too_large, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes_after_limit);
        RiffFile f{"RIFF", 0xffffffffu, "WAVE", {fmt(), data({}, 0xffffffffu)}, {}};
        f.tail = Bytes(c.bytes_after_limit, 7);
        const Bytes file = build(f);
        HostBytes host{&file};
        ByteSource source = open_kind(Kind::stream, file, &host);
        StreamInfo info;
        WavScan scan;
        ASSERT_EQ(scan_wav(source, &info, &scan), ScanStatus::ok);
        EXPECT_TRUE(scan.size_unknown);
        ASSERT_EQ(scan.read_limit, max_plain_data_size(0));
        // As if read_limit bytes had been read: what the stream still holds follows.
        ASSERT_EQ(finish_wav_scan(source, scan.read_limit, &info, &scan), c.status);
        if (c.status == ScanStatus::ok) {
            EXPECT_EQ(info.data_size, max_plain_data_size(0));
            EXPECT_EQ(scan.partial_bytes, c.partial);
            EXPECT_EQ(info.riff_size, 0xffffffffu - 3);
        }
    }
}

// ----- Read failures --------------------------------------------------------

struct FailingHost {
    const Bytes* bytes;
    std::size_t at = 0;
    std::size_t fail_at; // a read that would reach this offset fails
};

std::int64_t host_size_of_failing(void* context) {
    return static_cast<std::int64_t>(static_cast<FailingHost*>(context)->bytes->size());
}

std::int64_t failing_read(void* context, void* buffer, std::size_t count) {
    auto* h = static_cast<FailingHost*>(context);
    const std::size_t n = std::min(count, h->bytes->size() - h->at);
    if (h->at + n > h->fail_at)
        return -1;
    std::memcpy(buffer, h->bytes->data() + h->at, n);
    h->at += n;
    return static_cast<std::int64_t>(n);
}

// A read that fails is a read failure wherever it happens, never a file cut short.
TEST(WavScan, AReadThatFailsIsAReadFailure) {
    const Bytes pcm = noise_pcm(400, 10, 1000);
    // fmt at 12, bext at 36, the data chunk at 64 (samples from 72), LIST at 472.
    const Bytes file =
        build(RiffFile{"RIFF",
                       {},
                       "WAVE",
                       {fmt(), chunk("bext", 20), data(pcm), list(info_body({{"INAM", "x"}}))},
                       {}});
    struct Case {
        std::size_t fail_at;
        ScanStatus scan;           // what scan_wav gives
        ScanStatus finish;         // then finish_wav_scan, after the samples
        bool samples_fail = false; // the encoder's read of the samples fails: it stops there
    };
    const Case cases[] = {
        {0, ScanStatus::read_failed, ScanStatus::ok},
        {20, ScanStatus::read_failed, ScanStatus::ok},
        {40, ScanStatus::read_failed, ScanStatus::ok},
        {66, ScanStatus::read_failed, ScanStatus::ok},
        {80, ScanStatus::ok, ScanStatus::ok, true},
        {476, ScanStatus::ok, ScanStatus::read_failed},
        {file.size(), ScanStatus::ok, ScanStatus::ok},
    };
    for (bool sized : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(c.fail_at) + (sized ? ", sized" : ""));
            FailingHost host{&file, 0, c.fail_at};
            SourceCalls calls;
            calls.read = failing_read;
            calls.size = sized ? host_size_of_failing : nullptr;
            calls.context = &host;
            ByteSource source = calls_source(calls, 0);
            StreamInfo info;
            WavScan scan;
            const ScanStatus status = scan_wav(source, &info, &scan);
            ASSERT_EQ(status, c.scan);
            if (status != ScanStatus::ok) {
                EXPECT_EQ(scan_refusal_line(status, scan), "the file could not be read");
                continue;
            }
            const std::uint64_t want = scan.length_known ? info.data_size : scan.read_limit;
            const Bytes samples = read_up_to(source, want);
            EXPECT_EQ(source.failed, c.samples_fail);
            if (!c.samples_fail) {
                EXPECT_EQ(finish_wav_scan(source, samples.size(), &info, &scan), c.finish);
            }
        }
    }
}

// ----- Files and pipes ------------------------------------------------------

class WavScanFiles : public TempFolderTest {};

TEST_F(WavScanFiles, ReadsAFileAndAPipe) {
    const Bytes pcm = noise_pcm(4000, 8, 1000);
    const Bytes tags = info_body({{"INAM", "After"}});
    const Bytes file =
        build(RiffFile{"RIFF", {}, "WAVE", {fmt(), chunk("bext", 40), data(pcm), list(tags)}, {}});
    ASSERT_TRUE(write_bytes(path("in.wav"), file));

    ByteSource source;
    ASSERT_TRUE(open_file_source(path("in.wav"), &source));
    StreamInfo info;
    WavScan scan;
    ASSERT_EQ(scan_wav(source, &info, &scan), ScanStatus::ok);
    EXPECT_TRUE(scan.length_known);
    EXPECT_EQ(Bytes(info.extra_body, info.extra_body + info.extra_length), tags);
    EXPECT_EQ(read_up_to(source, info.data_size), pcm);
    EXPECT_EQ(scan_notes_line(scan), "not kept: bext");
    close_source(&source);

    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    ASSERT_EQ(write(ends[1], file.data(), file.size()), static_cast<ssize_t>(file.size()));
    close(ends[1]);
    ByteSource pipe_source;
    pipe_source.file = fdopen(ends[0], "rb");
    ASSERT_NE(pipe_source.file, nullptr);
    ASSERT_EQ(scan_wav(pipe_source, &info, &scan), ScanStatus::ok);
    EXPECT_FALSE(scan.length_known);
    EXPECT_EQ(info.extra_length, 0u);
    const Bytes samples = read_up_to(pipe_source, scan.read_limit);
    ASSERT_EQ(finish_wav_scan(pipe_source, samples.size(), &info, &scan), ScanStatus::ok);
    EXPECT_EQ(samples, pcm);
    EXPECT_EQ(info.data_size, 4000u);
    EXPECT_EQ(scan_notes_line(scan),
              "not kept: bext, LIST INFO (after the data, which a stream cannot go back to)");
    close_source(&pipe_source);
}

// The scanner reads only what it stores and skips the rest: a LIST INFO
// larger than the area and a chunk that announces 4 GiB cost no memory.
TEST(WavScan, SizesInTheFileNeverSizeAnAllocation) {
    const Bytes pcm = noise_pcm(40, 9, 1000);
    const Bytes file =
        build(RiffFile{"RIFF",
                       {},
                       "WAVE",
                       {fmt(), data(pcm), Chunk{"LIST", {'I', 'N', 'F', 'O'}, 0xfffffff0u}},
                       {}});
    for (Kind kind : all_kinds) {
        SCOPED_TRACE(kind_name(kind));
        const Outcome o = encode_side(file, kind);
        ASSERT_EQ(o.status, ScanStatus::ok);
        EXPECT_EQ(o.samples, pcm);
        EXPECT_EQ(o.info.extra_length, 0u);
        EXPECT_EQ(scan_notes_line(o.scan), "not kept: LIST INFO (cut short)");
    }
}

} // namespace
