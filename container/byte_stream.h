// container/byte_stream.h: where the bytes of a file come from and go to.
//
// A ByteSource reads from an open file or from memory; a ByteSink hands
// bytes to a file or to any receiver. The header readers and the drivers
// read and write only through these, so a run can work on files, on memory
// (the library) or on both.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace torva {

// A host's stream, read through its own functions (libtorva's torva_io):
// read returns the count read, 0 at the end, -1 on failure; seek (null
// when the stream cannot seek) returns 0 or -1; size (may be null) gives
// the stream's size or -1.
struct SourceCalls {
    std::int64_t (*read)(void* context, void* buffer, std::size_t count) = nullptr;
    int (*seek)(void* context, std::uint64_t offset) = nullptr;
    std::int64_t (*size)(void* context) = nullptr;
    void* context = nullptr;
};

struct ByteSource {
    std::FILE* file = nullptr;            // reading from this file, or
    const std::uint8_t* memory = nullptr; // from these bytes, or
    SourceCalls calls;                    // through these (calls.read set)
    std::uint64_t size = 0;               // memory: their count
    std::uint64_t position = 0;           // memory and calls: the next byte to read
    bool failed = false;                  // a read failed (not the end of the data)
    // file is read through a mapping of its bytes: memory and mapped_bytes
    // are the mapping, undone at close, size what of it is still the file's
    // (less once the file shrank) and position the offset in the file; the
    // mapping's entry with the bus error guard (see open_mapped_source).
    bool mapped = false;
    std::uint64_t mapped_bytes = 0;
    int guard_entry = -1;
};

// A source over count bytes at bytes (which outlive the source).
ByteSource memory_source(const std::uint8_t* bytes, std::uint64_t count);

// A source read through calls, standing at offset `position` of the stream.
ByteSource calls_source(const SourceCalls& calls, std::uint64_t position);

// Whether the source can move to any offset.
bool source_can_seek(const ByteSource& source);

// True when both names lead to one file (links followed): the same device
// and inode. A name that leads nowhere is not the other one.
bool same_file(const char* a, const char* b);

// Opens path for reading ("rb") as source. Returns false when it cannot be
// opened; source is then closed.
bool open_file_source(const std::string& path, ByteSource* source);

// Mapped files. A file that shrinks while it is mapped makes every read of
// its lost pages raise SIGBUS, which would end the process. The guard is a
// SIGBUS handler that puts zero pages in place of the lost ones of a
// mapping it knows and notes where they begin, so that the source ends
// there as a cut file would (mapped_bytes_held, read_source) instead; any
// other SIGBUS goes on to what the process had before. A signal handler is
// the process's, so only a program sets it up (prepare_mapping_guard, once,
// before its first file); without it, as in the library's calls,
// open_mapped_source does not map.
void prepare_mapping_guard();

// Opens path for reading as open_file_source does, and maps a regular file's
// bytes so that view_source can hand out frames in place; anything else
// (a pipe, a device, an empty file, a failed mapping, no guard) is read as
// open_file_source reads it. Both give the same bytes, and a file that
// shrinks while it is read ends for both where it ends now: read_source and
// view_source never hand out bytes the file lost.
bool open_mapped_source(const std::string& path, ByteSource* source);

// Whether a mapped source's file shrank since it was mapped. False for any
// other source.
bool mapped_source_shrank(const ByteSource& source);

// Whether bytes [bytes, bytes + count) that view_source handed out are still
// the file's: the file has not shrunk below their end (where the guard's
// zeros may have been read in their place). True for bytes of any other
// source. A thread that read them earlier read the file's own bytes when
// this holds afterwards.
bool mapped_bytes_held(const ByteSource& source, const std::uint8_t* bytes, std::size_t count);

// A mapped source's next count bytes in place, or null when the source is
// not mapped or holds fewer, the file having shrunk perhaps (read_source
// then tells why). The position
// moves past them. The bytes are brought in (from the disk when they are
// not in memory yet) by this call, so that the threads that read them later
// only read memory. They stay valid until close_source.
const std::uint8_t* view_source(ByteSource& source, std::size_t count);

// Closes a file source (nothing to do for memory); safe to call twice.
void close_source(ByteSource* source);

// Reads up to count bytes; returns how many came. Fewer than count means
// the end of the data, or a failure (source.failed is then set).
std::size_t read_source(ByteSource& source, std::uint8_t* bytes, std::size_t count);

// Bytes from the current position to the end, or -1 when that cannot be
// known (a pipe).
std::int64_t remaining_bytes(ByteSource& source);

// Moves to offset from the start. Returns false when that fails.
bool seek_source(ByteSource& source, std::uint64_t offset);

// Current offset from the start, or -1 when it cannot be known.
std::int64_t source_offset(ByteSource& source);

struct ByteSink {
    // Stores count bytes; returns false when they could not be stored.
    bool (*write)(void* context, const std::uint8_t* bytes, std::size_t count) = nullptr;
    void* context = nullptr;
};

// A sink writing to an open file.
ByteSink file_sink(std::FILE* file);

inline bool write_sink(const ByteSink& sink, const std::uint8_t* bytes, std::size_t count) {
    return count == 0 || sink.write(sink.context, bytes, count);
}

} // namespace torva
