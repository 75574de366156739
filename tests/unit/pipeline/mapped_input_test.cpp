// Inputs read through a mapping of the file (open_mapped_source) against
// the plain reads beside them: the same .torva and WAV bytes, for every
// thread count, and a file that shrinks while it is mapped is refused
// instead of ending the process. The first suite also runs under
// ThreadSanitizer (label `threads`).
#include <gtest/gtest.h>

#include <fstream>
#include <unistd.h>

#include "container/byte_stream.h"
#include "container/torva_header.h"
#include "container/wav_header.h"
#include "format/cut_rule.h"
#include "pipeline/decode_driver.h"
#include "pipeline/encode_driver.h"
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
// on `threads` threads. *mapped tells whether the mapping was made.
FileRun code_file(const std::string& path, bool encoding, bool use_mapping, int threads,
                  std::uint8_t mode, bool* mapped) {
    FileRun file;
    RunContext run;
    run.thread_count = threads;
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

using MappedInput = ThreadsMappedInput;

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
