// Tables keyed by a status enum: one entry per enumerator, in the enum's
// order, each starting with its `status`. A table written this way can be
// checked at compile time for a missing or misplaced entry, which a lookup
// table otherwise loses against a switch's warnings:
//   static_assert(covers_enum(lines, Status::last_value));
#pragma once

#include <cstddef>

namespace torva {

// The usual entry: a status and the line printed for it.
template <typename Status> struct StatusLine {
    Status status;
    const char* line;
};

// Whether the table has exactly one entry per enumerator up to `last`, entry
// k being the one for enumerator k.
template <typename Entry, std::size_t count, typename Status>
constexpr bool covers_enum(const Entry (&table)[count], Status last) {
    if (count != static_cast<std::size_t>(last) + 1)
        return false;
    for (std::size_t k = 0; k < count; ++k) {
        if (static_cast<std::size_t>(table[k].status) != k)
            return false;
    }
    return true;
}

// The entry for status, or nullptr when the value is out of the enum's range.
template <typename Entry, std::size_t count, typename Status>
constexpr const Entry* entry_for(const Entry (&table)[count], Status status) {
    const auto k = static_cast<std::size_t>(status);
    return k < count ? &table[k] : nullptr;
}

// The line of a StatusLine table for status, or `none` out of range.
template <typename Status, std::size_t count>
constexpr const char* line_for(const StatusLine<Status> (&table)[count], Status status,
                               const char* none = nullptr) {
    const StatusLine<Status>* entry = entry_for(table, status);
    return entry != nullptr ? entry->line : none;
}

} // namespace torva
