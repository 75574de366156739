// tests/unit/kit/runnable_levels.h: the processor levels this machine runs,
// from the baseline up to cpu_level(), for tests that run every build of a
// coder: each lower level is forced by passing it.
#pragma once

#include <vector>

#include "common/cpu_features.h"

namespace torva {

inline std::vector<CpuLevel> runnable_levels() {
    std::vector<CpuLevel> levels;
    for (unsigned i = 0; i <= static_cast<unsigned>(cpu_level()); ++i)
        levels.push_back(static_cast<CpuLevel>(i));
    return levels;
}

} // namespace torva
