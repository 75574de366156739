// Tables keyed by a status enum: one entry per enumerator, in the enum's
// order, each starting with its `status`. A table written this way can be
// checked at compile time for a missing or misplaced entry, which a lookup
// table otherwise loses against a switch's warnings.
#pragma once

#include <cstddef>

// Whether entry k of the table is the one for enumerator k, for every k.
template <typename Entry, std::size_t count>
constexpr bool in_enum_order(const Entry (&table)[count]) {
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
