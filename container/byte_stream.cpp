#include "container/byte_stream.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <sys/types.h>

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

void close_source(ByteSource* source) {
    if (source->file != nullptr)
        std::fclose(source->file);
    source->file = nullptr;
}

std::size_t read_source(ByteSource& source, std::uint8_t* bytes, std::size_t count) {
    if (count == 0)
        return 0;
    if (source.calls.read != nullptr)
        return read_calls(source, bytes, count);
    if (source.file != nullptr) {
        const std::size_t got = std::fread(bytes, 1, count, source.file);
        if (got < count && std::ferror(source.file))
            source.failed = true;
        return got;
    }
    const std::uint64_t left = source.size - std::min(source.position, source.size);
    const auto got = static_cast<std::size_t>(std::min<std::uint64_t>(count, left));
    if (got != 0)
        std::memcpy(bytes, source.memory + source.position, got);
    source.position += got;
    return got;
}

std::int64_t source_offset(ByteSource& source) {
    if (source.file == nullptr)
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
    if (source.file == nullptr)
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
    if (source.file == nullptr) {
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

ByteSink file_sink(std::FILE* file) { return ByteSink{write_to_file, file}; }

bool same_file(const char* a, const char* b) {
    struct stat sa {};
    struct stat sb {};
    return stat(a, &sa) == 0 && stat(b, &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}
