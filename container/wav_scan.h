// container/wav_scan.h: the reader of every 16-bit stereo integer PCM WAV,
// for files whose samples are kept under a plain header (--samples-only).
//
// The strict reader (container/wav_header.h) takes one layout, the one a
// .torva file gives back byte for byte. scan_wav takes what writers of
// 16-bit stereo WAVs actually produce:
//   - "RIFF" files, and "RF64"/"BW64" files whose ds64 chunk (first after
//     the form type) gives the 64-bit sizes;
//   - a fmt chunk of 16 bytes or more: format tag 1 (integer PCM), or
//     0xFFFE (WAVE_FORMAT_EXTENSIBLE, 40 bytes or more) whose sub-format is
//     PCM's GUID;
//   - any chunks before and after the data chunk, odd sizes with their pad
//     byte (or without it: a printable byte where the pad byte stands is
//     taken as the start of the next chunk, since a pad byte is zero);
//   - the sizes of a stream written to a pipe: a data size of 0xFFFFFFFF
//     (RF64: its ds64 entry), or of 0 when the RIFF size is 0 or 0xFFFFFFFF
//     too, mean "unknown": the samples run to the end of the input;
//   - a data chunk that announces more bytes than the file holds (a cut
//     file, or a stream written to a pipe and saved): the samples run to the
//     end of the file, and the scan says how many bytes were missing.
// Above 4 GiB minus the plain header no file is taken (too_large). A file
// that knows its size is judged by what it holds; a stream (no size) by
// what its data chunk announces, at once, since it cannot know it will end
// sooner: it gives up a LIST INFO that such an announcement leaves no room
// for, and when its size is unknown, finish_wav_scan refuses it once more
// than the limit has come.
// It fills a StreamInfo for the plain file that the decoder then writes:
//   RIFF, "WAVE", a 16-byte fmt chunk (tag 1, 2 channels, the file's sample
//   rate, byte rate 4 x rate, block align 4, 16 bits), then the body of the
//   file's first LIST chunk of list type INFO as the extra chunk (padded to
//   an even size with a zero byte; kept when it fits the 4,096-byte area),
//   then "data" with the whole sample pairs,
// with riff_size and data_size computed for that plain file (the mode is
// left untouched). No size floor applies: a plain file of fewer than 1,024
// bytes is taken (the .torva format and the decoder have none; only the
// strict reader asks for it), a data chunk of 0 bytes included.
//
// What the plain layout has no place for is listed in the WavScan: chunks
// (bext, iXML, cue , smpl, acid, a LIST that is not INFO, a second LIST
// INFO, ...), the 1 to 3 bytes of a last partial sample pair, bytes after
// the last chunk. fact, JUNK, junk, PAD  and FLLR chunks are listed as
// redundant: they hold nothing the plain file lacks.
//
// No read or allocation follows a size the file gives: chunk bodies are
// skipped by seeking, or read in pieces of a fixed buffer on a source that
// cannot seek, and only a LIST INFO body of up to 4,096 bytes is stored.
#pragma once

#include <cstdint>
#include <string>

#include "container/byte_stream.h"
#include "format/stream_info.h"

namespace torva {

// Refusals, in the order the tests are made (the first failing one decides;
// the fmt chunk is judged as soon as it is read). scan_refusal_line gives
// the line to print.
enum class ScanStatus {
    ok,
    read_failed,      // a read of the source failed
    not_wav,          // no "RIFF", "RF64" or "BW64" at the start, or a form other than "WAVE"
    big_endian,       // "RIFX" (or "FFIR"): a big-endian RIFF file
    no_ds64,          // an RF64/BW64 file whose first chunk is not a ds64 of 24 bytes or more
    incomplete,       // the input ends before the fmt chunk or the data chunk's header
    no_format,        // the data chunk stands before any fmt chunk
    bad_format_chunk, // a fmt chunk below 16 bytes, or an extensible one below 40
    not_pcm,          // a coding other than integer PCM: float, A-law, mu-law, ADPCM, ...
    not_16bit,        // integer PCM of another sample width (8, 24, 32 bits, ...)
    not_stereo,       // 16-bit integer PCM with other than 2 channels
    bad_sample_rate,  // 0 Hz, or above 1,073,741,823 Hz (the byte rate would not fit 32 bits)
    too_large,        // more samples than a .torva file holds (max_plain_data_size)
};

// The fmt chunk as the file gives it.
struct WavFormat {
    std::uint32_t fmt_bytes = 0;  // the chunk's size; 0 until a fmt chunk was read
    std::uint16_t format_tag = 0; // extensible: its sub-format's tag when the GUID has
                                  // the standard base, else 0xFFFE
    bool extensible = false;      // format tag 0xFFFE
    bool known_subformat = false; // extensible: the GUID has the standard base
    std::uint16_t channels = 0;
    std::uint32_t sample_rate = 0;
    std::uint16_t bits_per_sample = 0;
};

// Why a chunk the scan met is not in the plain file.
enum class ChunkFate : std::uint8_t {
    dropped,     // no place in the plain layout (bext, iXML, cue , a second fmt or data, ...)
    redundant,   // fact, JUNK, junk, PAD , FLLR: nothing the plain file lacks
    not_info,    // a LIST of another list type (adtl, ...), or without one
    second_list, // a LIST INFO after the one kept
    too_large,   // a LIST INFO whose body (padded to even) is above 4,096 bytes
    no_room,     // a LIST INFO that would take the plain file past 4 GiB
    after_data,  // a LIST INFO after the data of a source that cannot seek back to it
    cut,         // a chunk after the data that runs past the end of the file
};

struct ScannedChunk {
    char id[4] = {};
    char list_type[4] = {}; // a LIST chunk's list type (zeros when it has none)
    std::uint64_t at = 0;   // offset of its header from the file's start
    std::uint64_t size = 0; // its size field
    ChunkFate fate = ChunkFate::dropped;
};

// How many of the chunks not kept are listed; later ones are only counted.
constexpr std::uint32_t max_listed_chunks = 32;

struct WavScan {
    WavFormat format;
    char form[4] = {}; // bytes 8 to 11 ("WAVE" for a WAV file)
    bool rf64 = false; // "RF64" or "BW64" with a ds64 chunk
    // Sizes. All offsets count from the file's start (the source's offset
    // when scan_wav was called).
    std::uint64_t riff_end = 0;        // 8 + the RIFF size (RF64: ds64's); 0 when unknown
    std::uint64_t data_at = 0;         // the first sample byte
    bool size_unknown = false;         // the size fields say "unknown": samples to the end
    std::uint64_t announced_bytes = 0; // the data chunk's size (RF64: ds64's); 0 when unknown
    // True when info->data_size is final: the input's size is known, so the
    // samples are info->data_size bytes (and partial_bytes after them). When
    // false (a pipe), read up to read_limit bytes as samples, to the end of
    // the input, and call finish_wav_scan with the count read.
    bool length_known = false;
    std::uint64_t read_limit = 0; // the announced size, or max_plain_data_size when unknown
    // True when the bytes after the data chunk were not looked at (a source
    // that cannot seek): finish_wav_scan reads and lists them.
    bool rest_unseen = false;
    std::uint64_t missing_bytes = 0; // announced bytes the input does not hold (a cut file)
    std::uint32_t partial_bytes = 0; // 1 to 3 bytes of a last partial pair, not kept
    std::uint64_t stray_bytes = 0;   // bytes after the last chunk that are not a chunk
    bool list_kept = false;          // info's extra chunk is the file's LIST INFO
    std::uint64_t list_at = 0;       // its header's offset
    // The chunks not kept, in file order (fmt, data and ds64 are never listed).
    ScannedChunk chunks[max_listed_chunks];
    std::uint32_t chunk_count = 0;    // listed
    std::uint32_t unlisted_count = 0; // not kept beyond the list
};

// The most sample bytes a plain file can hold with an extra chunk of
// extra_length bytes (0: none): its RIFF size, 36 + data (+ 8 + extra),
// must fit 32 bits, in whole pairs. 4,294,967,256 without an extra chunk.
std::uint64_t max_plain_data_size(std::uint32_t extra_length);

// Reads the header of the WAV file at the source's position and fills info
// for its plain file (see above) and scan. On ok the source stands at the
// first sample byte; on a refusal info and the source's position are
// unspecified and scan says what was found (scan_refusal_line).
ScanStatus scan_wav(ByteSource& source, StreamInfo* info, WavScan* scan);

// Completes a scan whose length was not known or whose rest was not seen,
// once the samples are read: the source stands right after the
// sample_bytes read (at most scan->read_limit bytes when the length was
// not known; info->data_size bytes otherwise). Sets info's data_size
// (whole pairs) and riff_size, scan's partial_bytes and missing_bytes; when
// the size was unknown and the input holds more than read_limit bytes of
// samples, returns too_large. Then reads the rest of the input when it was
// unseen (the data chunk's partial pair and pad byte, the chunks after it,
// up to the RIFF size), listing its chunks. Returns ok, too_large or
// read_failed. A scan that needs neither is left as it is.
ScanStatus finish_wav_scan(ByteSource& source, std::uint64_t sample_bytes, StreamInfo* info,
                           WavScan* scan);

// The format in words: "24-bit PCM, stereo", "32-bit float, mono",
// "16-bit PCM, 6 channels", "A-law, stereo", "format tag 0x0161, stereo".
std::string describe_wav_format(const WavFormat& format);

// The line for a refusal (empty for ok), without the file's name, e.g.
//   "24-bit PCM, stereo: only 16-bit stereo integer PCM can be encoded"
//   "a big-endian (RIFX) WAV file: only little-endian WAV files can be encoded"
std::string scan_refusal_line(ScanStatus status, const WavScan& scan);

// What the plain file does not keep, as one line (empty when nothing but
// redundant chunks was left out), e.g.
//   "not kept: bext, iXML, LIST adtl, 2 bytes of a partial sample pair"
//   "not kept: cue (3 times); the file holds 17640 of the 2147479552 sample bytes its data
//    chunk announces"
// (consecutive chunks of one name are named once, with their count).
std::string scan_notes_line(const WavScan& scan);

} // namespace torva
