// tests/support/guarded_buffer.h: a buffer between two inaccessible pages.
//
// GuardedBuffer maps its bytes between two pages that cannot be read or
// written, and places them flush against one of the two (the caller's
// choice): against the end guard, the first byte read or written past the
// end faults at once; against the start guard, the first byte before the
// start does. This works in every build, with or without a sanitizer. The
// bytes between the data and the other guard (less than a page) are filled
// with a known value, which intact() checks, so that a write there is seen
// too; under the address sanitizer they are also poisoned, so that a read
// there is reported (all but up to 7 bytes before the data: the sanitizer
// cannot poison the start of an 8-byte granule and keep its end).
//
// Readers that walk a stream forwards overrun it when they go wrong, those
// that walk it backwards (the FSE and Huff0 bit readers) underrun it: a
// buffer that outside bytes are read from is best checked both ways.
// Header only, without GoogleTest: the fuzz targets use it too.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TORVA_GUARDED_BUFFER_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define TORVA_GUARDED_BUFFER_ASAN 1
#endif
#if defined(TORVA_GUARDED_BUFFER_ASAN)
#include <sanitizer/asan_interface.h>
#endif

namespace torva {

// Which guard page the bytes touch.
enum class Guard {
    end,   // the last byte is followed by the guard page: overruns fault
    start, // the first byte follows the guard page: underruns fault
};

class GuardedBuffer {
  public:
    static constexpr std::uint8_t filler = 0xa5;

    explicit GuardedBuffer(std::size_t size, Guard guard = Guard::end) : size_(size) {
        const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        body_bytes_ = (size + page - 1) / page * page;
        mapped_ = body_bytes_ + 2 * page;
        void* base = mmap(nullptr, mapped_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (base == MAP_FAILED)
            std::abort();
        base_ = static_cast<std::uint8_t*>(base);
        body_ = base_ + page;
        if (body_bytes_ > 0 && mprotect(body_, body_bytes_, PROT_READ | PROT_WRITE) != 0)
            std::abort();
        data_ = guard == Guard::start ? body_ : body_ + body_bytes_ - size;
        // The slack: [body_, data_) or [data_ + size, body_ + body_bytes_).
        slack_ = guard == Guard::start ? data_ + size : body_;
        slack_bytes_ = body_bytes_ - size;
        std::memset(slack_, filler, slack_bytes_);
        poison(true);
    }
    // A guarded copy of bytes[0 .. size).
    GuardedBuffer(const std::uint8_t* bytes, std::size_t size, Guard guard = Guard::end)
        : GuardedBuffer(size, guard) {
        if (size > 0)
            std::memcpy(data_, bytes, size);
    }
    explicit GuardedBuffer(const std::vector<std::uint8_t>& bytes, Guard guard = Guard::end)
        : GuardedBuffer(bytes.data(), bytes.size(), guard) {}
    ~GuardedBuffer() {
        poison(false);
        munmap(base_, mapped_);
    }
    GuardedBuffer(const GuardedBuffer&) = delete;
    GuardedBuffer& operator=(const GuardedBuffer&) = delete;

    std::uint8_t* data() { return data_; }
    const std::uint8_t* data() const { return data_; }
    std::size_t size() const { return size_; }
    std::vector<std::uint8_t> contents() const { return {data_, data_ + size_}; }

    // False when something wrote between the data and the unguarded side's
    // guard page.
    bool intact() const {
        poison(false);
        const bool untouched =
            std::all_of(slack_, slack_ + slack_bytes_, [](std::uint8_t b) { return b == filler; });
        poison(true);
        return untouched;
    }

  private:
    void poison(bool on) const {
#if defined(TORVA_GUARDED_BUFFER_ASAN)
        if (on)
            ASAN_POISON_MEMORY_REGION(slack_, slack_bytes_);
        else
            ASAN_UNPOISON_MEMORY_REGION(slack_, slack_bytes_);
#else
        (void)on;
#endif
    }

    std::uint8_t* base_ = nullptr;
    std::uint8_t* body_ = nullptr;
    std::uint8_t* data_ = nullptr;
    std::uint8_t* slack_ = nullptr;
    std::size_t size_ = 0;
    std::size_t body_bytes_ = 0;
    std::size_t slack_bytes_ = 0;
    std::size_t mapped_ = 0;
};

// Both placements, for a check to run once with each.
constexpr Guard both_guards[] = {Guard::end, Guard::start};

} // namespace torva
