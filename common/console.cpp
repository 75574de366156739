/*
 * Formats text and timings for standard output. The two escaping functions only build strings,
 * leaving the printing to their caller, while the two print functions write and flush at once. Two
 * clock readings taken around a job give print_time_line its arguments.
 */
#include "common/console.h"

#include <charconv>
#include <chrono>
#include <cstdio>

namespace torva {

void print_line(const char* line) {
    std::printf("%s\n", line);
    std::fflush(stdout);
}

std::string printable_name(std::string_view name) {
    static constexpr char hex[] = "0123456789abcdef";
    std::string text;
    text.reserve(name.size());
    for (const char c : name) {
        // Where char is signed, a UTF-8 byte such as 0xc3 would be negative, fail the 0x20 test
        // and index outside hex.
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte != 0x7f) {
            text += c;
        } else if (c == '\n') {
            text += "\\n";
        } else if (c == '\r') {
            text += "\\r";
        } else if (c == '\t') {
            text += "\\t";
        } else {
            text += "\\x";
            text += hex[byte >> 4];
            text += hex[byte & 15];
        }
    }
    return text;
}

std::string printable_id(std::string_view id) {
    static constexpr char hex[] = "0123456789abcdef";
    std::string text;
    for (const char c : id) {
        const auto byte = static_cast<unsigned char>(c);
        // Escaping the backslash, as \x5c, keeps a literal \x in an id distinct from an escape.
        if (byte >= 0x20 && byte <= 0x7e && byte != '\\') {
            text += c;
        } else {
            text += "\\x";
            text += hex[byte >> 4];
            text += hex[byte & 15];
        }
    }
    return text;
}

std::int64_t read_clock_ms() {
    // The clock's starting point is arbitrary, so only differences between readings mean anything.
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
}

void print_time_line(std::int64_t start_ms, std::int64_t end_ms) {
    const double seconds = (static_cast<double>(end_ms) - static_cast<double>(start_ms)) * 0.001;
    // The same digits as printf's %g, but never a decimal comma.
    char number[32];
    // to_chars writes no terminator, so one byte is held back for it; 1,234,567 ms gives 1234.57.
    const auto written =
        std::to_chars(number, number + sizeof number - 1, seconds, std::chars_format::general, 6);
    *written.ptr = '\0';
    std::printf("Total Time: %s seconds\n", number);
    std::fflush(stdout);
}

} // namespace torva
