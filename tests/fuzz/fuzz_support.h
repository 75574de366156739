// tests/fuzz/fuzz_support.h: what the fuzz targets share.
//
// GuardedBuffer places a buffer flush against an inaccessible page, so that
// reading or writing one byte past its end faults at once, with or without
// the address sanitizer. The page before the buffer is not guarded.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

// What every target defines: one input, any bytes; returns 0.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

class GuardedBuffer {
  public:
    explicit GuardedBuffer(std::size_t size) : size_(size) {
        const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        const std::size_t body = (size + page - 1) / page * page;
        mapped_ = body + page;
        void* base =
            mmap(nullptr, mapped_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (base == MAP_FAILED)
            std::abort();
        base_ = static_cast<std::uint8_t*>(base);
        if (mprotect(base_ + body, page, PROT_NONE) != 0)
            std::abort();
        data_ = base_ + body - size;
    }
    // A guarded copy of bytes[0 .. size).
    GuardedBuffer(const std::uint8_t* bytes, std::size_t size) : GuardedBuffer(size) {
        if (size > 0)
            std::memcpy(data_, bytes, size);
    }
    ~GuardedBuffer() { munmap(base_, mapped_); }
    GuardedBuffer(const GuardedBuffer&) = delete;
    GuardedBuffer& operator=(const GuardedBuffer&) = delete;

    std::uint8_t* data() { return data_; }
    std::size_t size() const { return size_; }

  private:
    std::uint8_t* base_ = nullptr;
    std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t mapped_ = 0;
};

// The little-endian u16 at the start of a fuzz input (0 when it is shorter).
inline std::size_t read_input_u16(const std::uint8_t* data, std::size_t size) {
    return size >= 2 ? static_cast<std::size_t>(data[0] | data[1] << 8) : 0;
}
