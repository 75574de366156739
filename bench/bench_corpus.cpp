/*
 * Finds the corpus folder from the arguments or the environment, keeps it in one process-wide
 * string, and turns the WAV files there into byte vectors for the benchmarks. take_corpus_folder
 * has to run first, since the path, file list and sample functions only read that string. The
 * music, the sampled PCM and the speech planes all come through read_wav_data, which reports
 * trouble as text in its result instead of throwing. The speech planes then go through the
 * encoder's own steps, so the bytes have the statistics the entropy coders meet.
 */
#include "bench/bench_corpus.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "codec/block_encode.h"
#include "codec/encode_kernels.h"
#include "codec/reference/reference_forms.h"
#include "codec/transforms.h"
#include "common/byte_order.h"
#include "format/channel_stream.h"
#include "format/cut_rule.h"

namespace torva {

// The header's extern declaration gives this pointer external linkage; a const at namespace scope
// would otherwise be private to this file.
const char* const no_corpus_text =
    "no corpus: pass --corpus=DIR (or the folder as the first argument) or set TORVA_CORPUS";

// The one copy of the folder name, built on first call, so it does not depend on the order in
// which static objects are initialised.
static std::string& folder() {
    static std::string path;
    return path;
}

// Removes argv[i], moving the arguments after it down.
static void remove_argument(int* argc, char** argv, int i) {
    for (int j = i; j + 1 < *argc; ++j)
        argv[j] = argv[j + 1];
    --*argc;
}

bool take_corpus_folder(int* argc, char** argv) {
    const char* flag = "--corpus=";
    const std::size_t flag_length = std::strlen(flag);
    bool flagged = false;
    // i stays put after a removal, because the next argument has just moved into its place.
    for (int i = 1; i < *argc;) {
        if (std::strncmp(argv[i], flag, flag_length) == 0) {
            folder() = argv[i] + flag_length;
            flagged = true;
            remove_argument(argc, argv, i);
        } else {
            ++i;
        }
    }
    // Runs only when no flag was seen, and setting flagged ends it after one removal, so further
    // plain arguments stay in argv. Only a leading "--" marks a flag here: "-x" would be taken as
    // the folder.
    for (int i = 1; !flagged && i < *argc; ++i) {
        if (std::strncmp(argv[i], "--", 2) != 0) {
            folder() = argv[i];
            remove_argument(argc, argv, i);
            flagged = true;
        }
    }
    if (!flagged) {
        const char* env = std::getenv("TORVA_CORPUS");
        folder() = env != nullptr ? env : "";
    }
    // An empty "--corpus=" still counts as flagged: TORVA_CORPUS is then not consulted and the
    // result is false.
    return !folder().empty();
}

bool take_required_corpus_folder(int* argc, char** argv) {
    if (take_corpus_folder(argc, argv))
        return true;
    std::fprintf(stderr, "%s (make one with ../shared/corpus/make-corpus.sh).\n", no_corpus_text);
    return false;
}

const std::string& corpus_folder() { return folder(); }

// SkipWithError only marks the run and does not leave the benchmark function, so the caller must
// return on false.
bool check_corpus_folder(benchmark::State& state) {
    if (!folder().empty())
        return true;
    state.SkipWithError(no_corpus_text);
    return false;
}

std::string corpus_path(const std::string& name) { return folder() + "/" + name; }

std::vector<std::string> corpus_wav_files() {
    std::vector<std::string> files;
    std::error_code error;
    // With the error_code overload, a folder that cannot be opened gives an empty list, not an
    // exception. The extension test is case-sensitive, so "A.WAV" is passed over.
    for (const auto& entry : std::filesystem::directory_iterator(folder(), error))
        if (entry.path().extension() == ".wav")
            files.push_back(entry.path().string());
    // Directory order is unspecified; sorting makes the sampled bytes come in the same order on
    // each run.
    std::sort(files.begin(), files.end());
    return files;
}

// Walks the chunks after the 12-byte RIFF header up to "data", and reads
// only the bytes wanted from it.
WavData read_wav_data(const std::string& path, std::size_t limit, std::size_t multiple) {
    WavData out;
    std::error_code error;
    const std::uintmax_t file_size = std::filesystem::file_size(path, error);
    std::ifstream in(path, std::ios::binary);
    if (error || !in) {
        out.error = "cannot read " + path;
        return out;
    }
    std::uintmax_t at = 12;
    // A whole chunk header must fit, which also keeps file_size - at - 8 below from wrapping under
    // zero.
    while (at + 8 <= file_size) {
        std::uint8_t chunk[8];
        in.seekg(static_cast<std::streamoff>(at));
        if (!in.read(reinterpret_cast<char*>(chunk), sizeof chunk))
            break;
        const std::uint32_t size = read_le32(chunk + 4);
        if (std::memcmp(chunk, "data", 4) == 0) {
            std::uintmax_t bytes = std::min<std::uintmax_t>(size, file_size - at - 8);
            // Dividing and multiplying back rounds down: 10 bytes with multiple 4 give 8, and 3
            // bytes give 0, which is reported as an error below.
            bytes = std::min<std::uintmax_t>(bytes, limit) / multiple * multiple;
            out.bytes.resize(bytes);
            if (bytes == 0 || !in.read(reinterpret_cast<char*>(out.bytes.data()),
                                       static_cast<std::streamsize>(bytes))) {
                // resize has already filled the vector, so a failed read must empty it to keep the
                // rule that either bytes or error is set.
                out.bytes.clear();
                out.error = (multiple > 1 ? "fewer than " + std::to_string(multiple) +
                                                " bytes of samples in "
                                          : std::string("no samples in ")) +
                            path;
            }
            return out;
        }
        // Chunks are padded to even length: size 5 advances by 8 + 5 + 1 = 14. The sum is made in
        // uintmax_t so that a size near 4 GiB does not wrap.
        at += 8 + std::uintmax_t{size} + (size & 1);
    }
    out.error = "no \"data\" chunk in " + path;
    return out;
}

WavData read_bench_music(std::size_t multiple) {
    const char* file = std::getenv("TORVA_BENCH_FILE");
    return read_wav_data(
        corpus_path(file != nullptr && file[0] != '\0' ? file : "rock-hedgewars.wav"), 32u << 20,
        multiple);
}

std::vector<std::vector<std::uint8_t>> speech_high_planes(std::string* error) {
    using Bytes = std::vector<std::uint8_t>;
    constexpr const char* speech_file = "speech-espeak-list.wav";
    constexpr std::size_t planes_wanted = 48;
    if (folder().empty()) {
        *error = no_corpus_text;
        return {};
    }
    // SIZE_MAX lifts the limit, so the bytes are cut only to whole blocks.
    const WavData speech = read_wav_data(corpus_path(speech_file), SIZE_MAX, normal_block_bytes);
    if (!speech.error.empty()) {
        *error = speech.error;
        return {};
    }
    const Bytes& pcm = speech.bytes;
    constexpr std::uint32_t n = normal_block_bytes / pair_bytes;
    std::vector<std::int32_t> side(n), mid(n), d(n), r(n);
    std::vector<Bytes> all;
    for (std::size_t at = 0; at + normal_block_bytes <= pcm.size(); at += normal_block_bytes) {
        // Both channels come out of the split, but only mid is used from here on.
        split_channels(pcm.data() + at, n, side.data(), mid.data());
        const bool second_order = choose_second_order(mid.data(), n);
        apply_difference(mid.data(), n, second_order, d.data());
        double a[normal_order];
        lpc_analyse(d.data(), n, normal_order, a);
        std::uint8_t b[normal_order];
        for (std::uint32_t k = 0; k < normal_order; ++k)
            b[k] = quantise_coefficient(a[k]);
        compute_residuals(d.data(), n, b, normal_order, r.data());
        const std::uint32_t width = width_of(zigzag_codes(r.data(), n));
        if (width <= max_one_plane_width || width > max_two_plane_width)
            continue;
        Bytes high(n), low(n);
        // Reading int32_t storage through a uint32_t pointer is allowed by the aliasing rules, so
        // the codes need no copy.
        split_planes(reinterpret_cast<const std::uint32_t*>(r.data()), n, high.data(), low.data());
        if (std::all_of(high.begin(), high.end(), [&](std::uint8_t v) { return v == high[0]; }))
            continue;
        all.push_back(std::move(high));
    }
    if (all.empty()) {
        *error = "no two-plane blocks in " + corpus_path(speech_file);
        return {};
    }
    std::vector<Bytes> picked;
    const std::size_t wanted = std::min(planes_wanted, all.size());
    // Spreads the picks evenly: with 100 planes and 48 wanted, k = 0, 1, 2 ... 47 take 0, 2, 4 ...
    // 97. As wanted never exceeds all.size(), the indices are distinct and no plane is moved from
    // twice.
    for (std::size_t k = 0; k < wanted; ++k)
        picked.push_back(std::move(all[k * all.size() / wanted]));
    return picked;
}

std::vector<std::uint8_t> sample_corpus_pcm(std::size_t unit) {
    constexpr std::size_t sample_bytes = 1u << 20;
    constexpr std::size_t sample_stride = 8u << 20;
    std::vector<std::uint8_t> out;
    for (const std::string& path : corpus_wav_files()) {
        // A file that cannot be read gives empty bytes and so adds nothing; its error text is
        // dropped.
        const std::vector<std::uint8_t> data = read_wav_data(path, SIZE_MAX, 1).bytes;
        for (std::size_t from = 0; from < data.size(); from += sample_stride) {
            // The last piece may be short: 16.5 MiB of data gives pieces at 0, 8 and 16 MiB, the
            // third of 0.5 MiB before it is cut to whole units. unit must not be 0.
            const std::size_t bytes = std::min(sample_bytes, data.size() - from) / unit * unit;
            const auto first = data.begin() + static_cast<std::ptrdiff_t>(from);
            out.insert(out.end(), first, first + static_cast<std::ptrdiff_t>(bytes));
        }
    }
    return out;
}

bool check_corpus_samples(benchmark::State& state, const std::vector<std::uint8_t>& pcm) {
    if (pcm.empty()) {
        state.SkipWithError(("no samples in the .wav files of " + corpus_folder()).c_str());
        return false;
    }
    return true;
}

} // namespace torva
