#include "container/byte_stream.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/types.h>

namespace torva {

ByteSource memory_source(const std::uint8_t* bytes, std::uint64_t count) {
    ByteSource source;
    source.memory = bytes;
    source.size = count;
    return source;
}

ByteSource calls_source(const SourceCalls& calls, std::uint64_t position) {
    ByteSource source;
    source.calls = calls;
    source.position = position;
    return source;
}

bool source_can_seek(const ByteSource& source) {
    return source.calls.read == nullptr || source.calls.seek != nullptr;
}

// Reads from the host's stream until count bytes came, the stream ends or
// a read fails. A read that claims more than it was asked for is a failure.
static std::size_t read_calls(ByteSource& source, std::uint8_t* bytes, std::size_t count) {
    std::size_t done = 0;
    while (done < count) {
        const std::int64_t got =
            source.calls.read(source.calls.context, bytes + done, count - done);
        if (got < 0 || static_cast<std::uint64_t>(got) > count - done) {
            source.failed = true;
            break;
        }
        if (got == 0)
            break;
        done += static_cast<std::size_t>(got);
    }
    source.position += done;
    return done;
}

bool open_file_source(const std::string& path, ByteSource* source) {
    *source = ByteSource{};
    source->file = std::fopen(path.c_str(), "rb");
    return source->file != nullptr;
}

// ----- The bus error guard ---------------------------------------------------
//
// Each mapping in use has an entry: its first and end address, and where
// the handler's zero pages begin when it filled lost pages of it. An entry is filled with its end
// before its start and emptied start first, all with release stores, so a
// handler that finds a start sees the end that goes with it. A mapping is
// only read between its entry's filling and emptying, so a bus error inside
// one comes while its entry stands.

namespace {

constexpr int guard_entries = 64; // mapped files open at once, at most

struct GuardEntry {
    std::atomic<bool> taken{false};
    std::atomic<std::uintptr_t> start{0};
    std::atomic<std::uintptr_t> end{0};
    std::atomic<std::uintptr_t> zeros_from{0}; // 0: nothing filled
};

constinit GuardEntry entries[guard_entries]; // zeroes, with no code run at start
std::atomic<bool> guard_ready{false};
std::atomic<std::uintptr_t> guard_page_bytes{4096};
struct sigaction bus_before {};

} // namespace

// A bus error inside a known mapping: zero pages from the faulting page to
// the mapping's end (the file ended there), and the read is retried on them.
// mmap is a plain system call on Linux, which a handler may make. Any other
// bus error is handed back to the handler the process had before, by
// restoring it: the faulting read runs again and raises it anew. Files
// mapped from then on are read plainly, as no guard stands any more.
static void on_bus_error(int, siginfo_t* info, void*) {
    const auto at = reinterpret_cast<std::uintptr_t>(info->si_addr);
    const std::uintptr_t page = guard_page_bytes.load(std::memory_order_relaxed);
    for (GuardEntry& entry : entries) {
        const std::uintptr_t start = entry.start.load(std::memory_order_acquire);
        const std::uintptr_t end = entry.end.load(std::memory_order_acquire);
        if (start == 0 || at < start || at >= end)
            continue;
        const std::uintptr_t from = at / page * page;
        void* zeros = mmap(reinterpret_cast<void*>(from), end - from, PROT_READ,
                           MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
        if (zeros != MAP_FAILED) {
            // The lowest start wins when threads fault at once.
            std::uintptr_t seen = entry.zeros_from.load(std::memory_order_acquire);
            while ((seen == 0 || from < seen) &&
                   !entry.zeros_from.compare_exchange_weak(seen, from, std::memory_order_acq_rel)) {
            }
            return;
        }
        break;
    }
    guard_ready.store(false, std::memory_order_release);
    sigaction(SIGBUS, &bus_before, nullptr);
}

void prepare_mapping_guard() {
    if (guard_ready.load(std::memory_order_acquire))
        return;
    const long page = sysconf(_SC_PAGESIZE);
    if (page > 0)
        guard_page_bytes.store(static_cast<std::uintptr_t>(page), std::memory_order_relaxed);
    struct sigaction action {};
    action.sa_sigaction = on_bus_error;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    if (sigaction(SIGBUS, &action, &bus_before) == 0)
        guard_ready.store(true, std::memory_order_release);
}

// Takes an entry for [start, start + bytes); -1 when all are taken.
static int guard_mapping(const void* start, std::size_t bytes) {
    const auto first = reinterpret_cast<std::uintptr_t>(start);
    const std::uintptr_t page = guard_page_bytes.load(std::memory_order_relaxed);
    for (int i = 0; i < guard_entries; ++i) {
        GuardEntry& entry = entries[i];
        bool expected = false;
        if (!entry.taken.compare_exchange_strong(expected, true, std::memory_order_acq_rel))
            continue;
        entry.zeros_from.store(0, std::memory_order_relaxed);
        entry.end.store((first + bytes + page - 1) / page * page, std::memory_order_release);
        entry.start.store(first, std::memory_order_release);
        return i;
    }
    return -1;
}

static void release_guard_entry(int index) {
    GuardEntry& entry = entries[index];
    entry.start.store(0, std::memory_order_release);
    entry.end.store(0, std::memory_order_release);
    entry.taken.store(false, std::memory_order_release);
}

bool open_mapped_source(const std::string& path, ByteSource* source) {
    if (!open_file_source(path, source))
        return false;
    if (!guard_ready.load(std::memory_order_acquire))
        return true;
    struct stat status {};
    const int descriptor = fileno(source->file);
    if (fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size <= 0)
        return true;
    const auto bytes = static_cast<std::size_t>(status.st_size);
    void* mapping = mmap(nullptr, bytes, PROT_READ, MAP_SHARED, descriptor, 0);
    if (mapping == MAP_FAILED)
        return true;
    const int entry = guard_mapping(mapping, bytes);
    if (entry < 0) {
        munmap(mapping, bytes);
        return true;
    }
    // Read front to back, each part once.
    madvise(mapping, bytes, MADV_SEQUENTIAL);
    source->memory = static_cast<const std::uint8_t*>(mapping);
    source->size = bytes;
    source->mapped_bytes = bytes;
    source->position = 0;
    source->mapped = true;
    source->guard_entry = entry;
    return true;
}

// How many bytes from the start of a mapped source are still the file's:
// the file's size now, and never past the guard's zero pages.
static std::uint64_t held_bytes(const ByteSource& source) {
    std::uint64_t held = source.size;
    const std::uintptr_t zeros =
        entries[source.guard_entry].zeros_from.load(std::memory_order_acquire);
    const auto start = reinterpret_cast<std::uintptr_t>(source.memory);
    if (zeros != 0)
        held = std::min<std::uint64_t>(held, zeros - start);
    struct stat status {};
    if (fstat(fileno(source.file), &status) != 0)
        return 0;
    return std::min<std::uint64_t>(held, static_cast<std::uint64_t>(status.st_size));
}

// A mapped file that shrank ends where it ends now, for the reads to come.
static void follow_shrinking(ByteSource& source) {
    source.size = std::min(source.size, held_bytes(source));
}

bool mapped_source_shrank(const ByteSource& source) {
    if (!source.mapped)
        return false;
    if (entries[source.guard_entry].zeros_from.load(std::memory_order_acquire) != 0)
        return true;
    struct stat status {};
    return fstat(fileno(source.file), &status) != 0 ||
           static_cast<std::uint64_t>(status.st_size) < source.mapped_bytes;
}

bool mapped_bytes_held(const ByteSource& source, const std::uint8_t* bytes, std::size_t count) {
    if (!source.mapped || bytes < source.memory || bytes >= source.memory + source.mapped_bytes)
        return true;
    return static_cast<std::uint64_t>(bytes - source.memory) + count <= held_bytes(source);
}

const std::uint8_t* view_source(ByteSource& source, std::size_t count) {
    if (!source.mapped || source.size - std::min(source.position, source.size) < count)
        return nullptr;
    const std::uint8_t* bytes = source.memory + source.position;
#ifdef MADV_POPULATE_READ
    // The whole pages that hold the bytes; madvise takes a page-aligned start.
    // It fails with EFAULT for pages the file no longer has; any other
    // failure leaves the pages to be brought in when they are read.
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const auto first = reinterpret_cast<std::uintptr_t>(bytes) / page * page;
    const auto end = reinterpret_cast<std::uintptr_t>(bytes) + count;
    if (count > 0 &&
        madvise(reinterpret_cast<void*>(first), end - first, MADV_POPULATE_READ) != 0 &&
        errno == EFAULT) {
        follow_shrinking(source);
        return nullptr;
    }
#endif
    // Bytes the file lost are not handed out: read_source then ends where
    // the file ends.
    if (!mapped_bytes_held(source, bytes, count)) {
        follow_shrinking(source);
        return nullptr;
    }
    source.position += count;
    return bytes;
}

void close_source(ByteSource* source) {
    if (source->mapped) {
        release_guard_entry(source->guard_entry);
        munmap(const_cast<std::uint8_t*>(source->memory), source->mapped_bytes);
    }
    if (source->file != nullptr)
        std::fclose(source->file);
    if (source->mapped)
        source->memory = nullptr;
    source->file = nullptr;
    source->mapped = false;
    source->guard_entry = -1;
}

std::size_t read_source(ByteSource& source, std::uint8_t* bytes, std::size_t count) {
    if (count == 0)
        return 0;
    if (source.calls.read != nullptr)
        return read_calls(source, bytes, count);
    if (source.file != nullptr && !source.mapped) {
        const std::size_t got = std::fread(bytes, 1, count, source.file);
        if (got < count && std::ferror(source.file))
            source.failed = true;
        return got;
    }
    const std::uint64_t left = source.size - std::min(source.position, source.size);
    auto got = static_cast<std::size_t>(std::min<std::uint64_t>(count, left));
    if (got != 0)
        std::memcpy(bytes, source.memory + source.position, got);
    // Bytes the file lost, before or while they were copied, were the
    // guard's zeros: the read ends before them, where the file now ends.
    if (source.mapped && got != 0 &&
        !mapped_bytes_held(source, source.memory + source.position, got)) {
        follow_shrinking(source);
        got = static_cast<std::size_t>(
            std::min<std::uint64_t>(got, source.size - std::min(source.position, source.size)));
    }
    source.position += got;
    return got;
}

std::int64_t source_offset(ByteSource& source) {
    if (source.file == nullptr || source.mapped)
        return static_cast<std::int64_t>(source.position); // memory and calls
    return ftello(source.file);
}

std::int64_t remaining_bytes(ByteSource& source) {
    if (source.calls.read != nullptr) {
        const std::int64_t size =
            source.calls.size != nullptr ? source.calls.size(source.calls.context) : -1;
        if (size < 0 || static_cast<std::uint64_t>(size) < source.position)
            return -1;
        return size - static_cast<std::int64_t>(source.position);
    }
    if (source.file == nullptr || source.mapped)
        return static_cast<std::int64_t>(source.size - std::min(source.position, source.size));
    const off_t here = ftello(source.file);
    if (here < 0 || fseeko(source.file, 0, SEEK_END) != 0)
        return -1;
    const off_t end = ftello(source.file);
    if (fseeko(source.file, here, SEEK_SET) != 0 || end < here)
        return -1;
    return end - here;
}

bool seek_source(ByteSource& source, std::uint64_t offset) {
    if (source.calls.read != nullptr) {
        if (source.calls.seek == nullptr || source.calls.seek(source.calls.context, offset) != 0)
            return false;
        source.position = offset;
        return true;
    }
    if (source.file == nullptr || source.mapped) {
        if (offset > source.size)
            return false;
        source.position = offset;
        return true;
    }
    return fseeko(source.file, static_cast<off_t>(offset), SEEK_SET) == 0;
}

static bool write_to_file(void* context, const std::uint8_t* bytes, std::size_t count) {
    return std::fwrite(bytes, 1, count, static_cast<std::FILE*>(context)) == count;
}

// The sink only borrows the file; closing it stays with the caller.
ByteSink file_sink(std::FILE* file) { return ByteSink{write_to_file, file}; }

bool same_file(const char* a, const char* b) {
    // Inode numbers are unique only within one device, so both fields must match.
    struct stat sa {};
    struct stat sb {};
    return stat(a, &sa) == 0 && stat(b, &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

} // namespace torva
