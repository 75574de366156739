// Inputs read through a mapping of the file (open_mapped_source) against
// the plain reads beside them: the same .torva and WAV bytes, for every
// thread count, and a file that shrinks while it is mapped is refused
// instead of ending the process. The first suite also runs under
// ThreadSanitizer (label `threads`).
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <unistd.h>

#include "container/byte_stream.h"
#include "container/torva_header.h"
#include "container/wav_header.h"
#include "format/cut_rule.h"
#include "pipeline/decode_driver.h"
#include "pipeline/encode_driver.h"
#include "tests/support/file_walk.h"
#include "tests/support/temp_folder.h"
#include "tests/unit/pipeline/pipeline_runs.h"

using namespace torva;

namespace {

void write_file(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

bool append_bytes(void* context, const std::uint8_t* bytes, std::size_t count) {
    static_cast<Bytes*>(context)->insert(static_cast<Bytes*>(context)->end(), bytes, bytes + count);
    return true;
}

void record_line(void* context, const Report& report) {
    char line[128];
    format_report_line(report, line);
    static_cast<std::vector<std::string>*>(context)->push_back(line);
}

// Encodes (or decodes) the file at path, read plainly or through a mapping,
// on `threads` threads. *mapped tells whether the mapping was made. progress,
// when given, is the run's.
FileRun code_file(const std::string& path, bool encoding, bool use_mapping, int threads,
                  std::uint8_t mode, bool* mapped, Progress progress = {}) {
    FileRun file;
    RunContext run;
    run.thread_count = threads;
    run.progress = progress;
    run.output = ByteSink{append_bytes, &file.output};
    run.reporter = Reporter{record_line, &file.lines};
    run.stream_info.mode = mode;
    const bool opened =
        use_mapping ? open_mapped_source(path, &run.input) : open_file_source(path, &run.input);
    *mapped = run.input.mapped;
    if (opened) {
        file.accepted = encoding
                            ? read_wav_header(run.input, &run.stream_info) == WavStatus::ok
                            : read_container_header(run.input, &run.stream_info) == TorvaStatus::ok;
        if (file.accepted) {
            file.result = encoding ? write_container_header(run) : write_wav_header(run);
            if (file.result != FileResult::failed)
                file.result = encoding ? encode_file(run) : decode_file(run);
        }
    }
    close_source(&run.input);
    end_run(run);
    return file;
}

class ThreadsMappedInput : public TempFolderTest {
  protected:
    void SetUp() override {
        TempFolderTest::SetUp();
        prepare_mapping_guard();
    }
};

// Files of several frames, one whose size is a whole number of pages (its
// last frame ends where the mapping does: nothing may be read past it), and
// one with a trailer.
TEST_F(ThreadsMappedInput, GivesTheBytesOfPlainReads) {
    const long page = sysconf(_SC_PAGESIZE);
    struct Case {
        const char* name;
        std::uint32_t pcm_bytes;
        std::uint32_t tail_bytes;
    };
    const std::uint32_t whole_pages =
        static_cast<std::uint32_t>((3 * frame_bytes + 44) / page * page - 44);
    for (const Case& c :
         {Case{"frames", 5 * frame_bytes + 4096, 0}, Case{"whole pages", whole_pages, 0},
          Case{"trailer", 3 * frame_bytes, 999}}) {
        WavFixture wav = canonical_wav(music_pcm(c.pcm_bytes, 5));
        if (c.tail_bytes > 0)
            wav.tail = noise_pcm(c.tail_bytes, 2, 300);
        const Bytes input = build_wav(wav);
        const std::string wav_path = path("in.wav");
        write_file(wav_path, input);
        for (const std::uint8_t mode : {std::uint8_t{0}, std::uint8_t{1}}) {
            for (const int threads : {1, 3, 8}) {
                SCOPED_TRACE(testing::Message()
                             << c.name << ", mode " << int(mode) << ", T " << threads);
                bool mapped = false;
                const FileRun plain = code_file(wav_path, true, false, threads, mode, &mapped);
                EXPECT_FALSE(mapped);
                const FileRun in_place = code_file(wav_path, true, true, threads, mode, &mapped);
                EXPECT_TRUE(mapped);
                ASSERT_EQ(plain.result, FileResult::ok);
                ASSERT_EQ(in_place.result, FileResult::ok);
                EXPECT_EQ(in_place.output, plain.output);
                EXPECT_TRUE(in_place.lines.empty());

                const std::string torva_path = path("in.torva");
                write_file(torva_path, plain.output);
                const FileRun back = code_file(torva_path, false, false, threads, 0, &mapped);
                const FileRun back_in_place =
                    code_file(torva_path, false, true, threads, 0, &mapped);
                EXPECT_TRUE(mapped);
                EXPECT_EQ(back.result, FileResult::ok);
                EXPECT_EQ(back_in_place.result, FileResult::ok);
                EXPECT_EQ(back_in_place.output, input);
                EXPECT_EQ(back.output, input);
            }
        }
    }
}

// Only a regular file is mapped: a pipe or a device is read as before.
TEST_F(ThreadsMappedInput, ReadsWhatCannotBeMapped) {
    ByteSource source;
    ASSERT_TRUE(open_mapped_source("/dev/zero", &source));
    EXPECT_FALSE(source.mapped);
    std::uint8_t bytes[16] = {1};
    EXPECT_EQ(read_source(source, bytes, sizeof bytes), sizeof bytes);
    EXPECT_EQ(bytes[0], 0);
    EXPECT_EQ(view_source(source, 4), nullptr);
    close_source(&source);
}

// The .torva file of a music WAV of `frames` whole frames and a trailer.
Bytes torva_of_frames(std::uint32_t frames) {
    WavFixture wav = canonical_wav(music_pcm(frames * frame_bytes, 11));
    wav.tail = noise_pcm(5000, 2, 300);
    const FileRun encoded = encode_bytes(build_wav(wav), 1, 0);
    EXPECT_EQ(encoded.result, FileResult::ok);
    return encoded.output;
}

// Intact, cut and damaged files decode to the same bytes and lines, with
// the same result, whether they are read or mapped.
TEST_F(ThreadsMappedInput, DamageReadsAlikeMappedOrNot) {
    const Bytes intact = torva_of_frames(5);
    const std::size_t record_2 = record_offset(intact, 2);
    const std::size_t record_4 = record_offset(intact, 4);
    struct Case {
        const char* name;
        std::size_t keep;  // bytes of the file kept (0: all)
        std::size_t flip;  // offset of a byte flipped (0: none)
        std::size_t zeros; // offset of a zeroed length field (0: none)
    };
    const Case cases[] = {
        {"intact", 0, 0, 0},
        {"cut in a length field", record_2 + 2, 0, 0},
        {"cut in a record", record_2 + 9000, 0, 0},
        {"cut at a page in the last record", (record_4 + 4096 + 8) / 4096 * 4096, 0, 0},
        {"cut in the trailer", intact.size() - 100, 0, 0},
        {"a record's byte flipped", 0, record_2 + 5000, 0},
        {"a damaged record length", 0, 0, record_4},
    };
    for (const Case& c : cases) {
        Bytes bytes = intact;
        if (c.keep != 0)
            bytes.resize(c.keep);
        if (c.flip != 0)
            bytes[c.flip] ^= 0x40;
        if (c.zeros != 0)
            std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(c.zeros), 4, std::uint8_t{0});
        const std::string torva_path = path("in.torva");
        write_file(torva_path, bytes);
        for (const int threads : {1, 3, 8}) {
            SCOPED_TRACE(testing::Message() << c.name << ", T " << threads);
            bool mapped = false;
            const FileRun plain = code_file(torva_path, false, false, threads, 0, &mapped);
            const FileRun in_place = code_file(torva_path, false, true, threads, 0, &mapped);
            EXPECT_TRUE(mapped);
            EXPECT_EQ(in_place.result, plain.result);
            EXPECT_EQ(in_place.lines, plain.lines);
            EXPECT_EQ(in_place.output, plain.output);
            EXPECT_EQ(plain.result == FileResult::ok, c.keep == 0 && c.flip == 0 && c.zeros == 0);
        }
    }
}

// Cuts the file at `path` to `keep` bytes once the first frame was handed on.
struct CutLater {
    std::string path;
    off_t keep;
    bool done = false;
};

bool cut_after_first_frame(void* context, std::uint64_t) {
    auto& cut = *static_cast<CutLater*>(context);
    if (!cut.done) {
        EXPECT_EQ(truncate(cut.path.c_str(), cut.keep), 0);
    }
    cut.done = true;
    return true;
}

// A mapped file cut while it is decoded, frames of it perhaps read and in
// flight already: what it lost reads as zeros instead of raising SIGBUS,
// and the decoding ends as the decoding of the file cut beforehand does
// (the frames before the cut handed on, then the cut reported), for every
// thread count.
TEST_F(ThreadsMappedInput, FileCutWhileDecodedEndsAsACutFile) {
    const Bytes intact = torva_of_frames(6);
    const std::string torva_path = path("in.torva");
    for (const std::size_t keep :
         {record_offset(intact, 1) + 9000, record_offset(intact, 3) + 2, intact.size() - 100}) {
        write_file(torva_path, Bytes(intact.begin(), intact.begin() + static_cast<long>(keep)));
        bool mapped = false;
        const FileRun cut_before = code_file(torva_path, false, false, 1, 0, &mapped);
        ASSERT_EQ(cut_before.result, FileResult::damaged);
        for (const int threads : {1, 2, 4, 8}) {
            SCOPED_TRACE(testing::Message() << "kept " << keep << ", T " << threads);
            write_file(torva_path, intact);
            CutLater cut{torva_path, static_cast<off_t>(keep)};
            const FileRun in_place = code_file(torva_path, false, true, threads, 0, &mapped,
                                               Progress{cut_after_first_frame, &cut});
            EXPECT_TRUE(mapped);
            EXPECT_TRUE(cut.done);
            EXPECT_EQ(in_place.result, cut_before.result);
            EXPECT_EQ(in_place.lines, cut_before.lines);
            EXPECT_EQ(in_place.output, cut_before.output);
        }
    }
}

using MappedInput = ThreadsMappedInput;

// The source itself: bytes handed out in place stop being held once the
// file loses them, and later reads end where the file now ends, the lost
// bytes never read.
TEST_F(MappedInput, SourceEndsWhereTheShrunkFileEnds) {
    const long page = sysconf(_SC_PAGESIZE);
    Bytes bytes(static_cast<std::size_t>(8 * page));
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 7 + 1);
    const std::string name = path("in.bin");
    write_file(name, bytes);
    ByteSource source;
    ASSERT_TRUE(open_mapped_source(name, &source));
    ASSERT_TRUE(source.mapped);
    const std::uint8_t* first = view_source(source, static_cast<std::size_t>(2 * page));
    ASSERT_NE(first, nullptr);
    const std::uint8_t* second = view_source(source, static_cast<std::size_t>(2 * page));
    ASSERT_NE(second, nullptr);
    const auto keep = static_cast<std::size_t>(5 * page + 100);
    ASSERT_EQ(truncate(name.c_str(), static_cast<off_t>(keep)), 0);
    EXPECT_TRUE(mapped_source_shrank(source));
    EXPECT_TRUE(mapped_bytes_held(source, first, static_cast<std::size_t>(2 * page)));
    EXPECT_TRUE(mapped_bytes_held(source, second, static_cast<std::size_t>(2 * page)));
    // Past the new end: not handed out in place, read up to the end only.
    EXPECT_EQ(view_source(source, static_cast<std::size_t>(2 * page)), nullptr);
    std::vector<std::uint8_t> rest(static_cast<std::size_t>(4 * page));
    const std::size_t left = keep - static_cast<std::size_t>(4 * page);
    EXPECT_EQ(read_source(source, rest.data(), rest.size()), left);
    EXPECT_TRUE(std::equal(rest.data(), rest.data() + left, bytes.data() + 4 * page));
    EXPECT_EQ(remaining_bytes(source), 0);
    // Lost after they were handed out: no longer held, and reading them
    // gives zeros, not a bus error.
    ASSERT_EQ(truncate(name.c_str(), page), 0);
    EXPECT_FALSE(mapped_bytes_held(source, second, static_cast<std::size_t>(2 * page)));
    EXPECT_TRUE(mapped_bytes_held(source, first, static_cast<std::size_t>(page)));
    EXPECT_EQ(second[page], 0);
    EXPECT_FALSE(mapped_bytes_held(source, first, static_cast<std::size_t>(2 * page)));
    close_source(&source);
}

// The file loses its second half after it was mapped: what it lost reads as
// zeros instead of raising SIGBUS, the source tells, and encoding it fails
// the file (the bytes it codes are not the file's).
TEST_F(MappedInput, FileThatShrinksIsRefusedNotFatal) {
    const Bytes input = build_wav(canonical_wav(music_pcm(4 * frame_bytes, 9)));
    const std::string wav_path = path("in.wav");
    write_file(wav_path, input);
    for (const int threads : {1, 4}) {
        SCOPED_TRACE(testing::Message() << "T " << threads);
        write_file(wav_path, input);
        FileRun file;
        RunContext run;
        run.thread_count = threads;
        run.output = ByteSink{append_bytes, &file.output};
        run.reporter = Reporter{record_line, &file.lines};
        ASSERT_TRUE(open_mapped_source(wav_path, &run.input));
        ASSERT_TRUE(run.input.mapped);
        ASSERT_EQ(read_wav_header(run.input, &run.stream_info), WavStatus::ok);
        EXPECT_FALSE(mapped_source_shrank(run.input));
        ASSERT_EQ(truncate(wav_path.c_str(), static_cast<off_t>(input.size() / 2)), 0);
        ASSERT_EQ(write_container_header(run), FileResult::ok);
        EXPECT_EQ(encode_file(run), FileResult::failed);
        EXPECT_TRUE(mapped_source_shrank(run.input));
        EXPECT_EQ(file.lines, std::vector<std::string>{"WAV file is incomplete!"});
        // The lost bytes stand as zeros.
        EXPECT_EQ(run.input.memory[input.size() - 1], 0);
        close_source(&run.input);
        end_run(run);
    }
}

} // namespace
