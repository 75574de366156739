// common/console.h: the lines the programs and the wavexport library print.
//
// Every message is one line on standard output followed by a line end and a
// flush; nothing goes to standard error.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace torva {

// Prints line and a line end, then flushes standard output.
void print_line(const char* line);

// A file name as lines print it: control characters (bytes below 0x20, and
// 0x7f) escaped as \n, \r, \t or \xHH, so that no name can end a line or
// forge one; every other byte as it is.
std::string printable_name(std::string_view name);

// A chunk or tag id (four bytes, or fewer) as lines print it: printable
// ASCII as it is, every other byte and the backslash as \xHH.
std::string printable_id(std::string_view id);

// Milliseconds of a steady clock of elapsed real time.
std::int64_t read_clock_ms();

// Prints "Total Time: <seconds> seconds" for the time from start_ms to
// end_ms: (end - start) x 0.001 in general notation with at most six
// significant digits (1,234 ms give 1.234, 0 ms give 0), with a decimal
// point whatever locale a host program has set.
void print_time_line(std::int64_t start_ms, std::int64_t end_ms);

} // namespace torva
