// The processor features and levels: the reading agrees with the
// compiler's own, the levels nest, and the rule of each level is exactly the
// list its compiler flags come from (cmake/cpu_variants.cmake, handed in as
// TORVA_VARIANT_TABLE).
#include "common/cpu_features.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

using namespace torva;

namespace {

std::set<std::string> names_of(const CpuFeatures& f) {
    std::set<std::string> names;
    for (const CpuFeatureName& feature : cpu_feature_names)
        if (f.*feature.member)
            names.insert(feature.name);
    return names;
}

CpuLevel level_named(const std::string& name) {
    for (unsigned i = 0; i < cpu_level_count; ++i)
        if (name == cpu_level_name(static_cast<CpuLevel>(i)))
            return static_cast<CpuLevel>(i);
    ADD_FAILURE() << "no level " << name;
    return CpuLevel::baseline;
}

TEST(CpuFeatures, ReadingAgreesWithTheCompilersOwn) {
#if defined(__x86_64__)
    __builtin_cpu_init();
    const CpuFeatures f = read_cpu_features();
    struct Case {
        const char* name;
        bool ours;
        bool compilers;
    };
    const std::vector<Case> cases = {
        {"sse2", f.sse2, __builtin_cpu_supports("sse2") != 0},
        {"sse3", f.sse3, __builtin_cpu_supports("sse3") != 0},
        {"ssse3", f.ssse3, __builtin_cpu_supports("ssse3") != 0},
        {"sse4.1", f.sse4_1, __builtin_cpu_supports("sse4.1") != 0},
        {"sse4.2", f.sse4_2, __builtin_cpu_supports("sse4.2") != 0},
        {"popcnt", f.popcnt, __builtin_cpu_supports("popcnt") != 0},
        {"avx", f.avx, __builtin_cpu_supports("avx") != 0},
        {"avx2", f.avx2, __builtin_cpu_supports("avx2") != 0},
        {"fma", f.fma, __builtin_cpu_supports("fma") != 0},
        {"bmi", f.bmi, __builtin_cpu_supports("bmi") != 0},
        {"bmi2", f.bmi2, __builtin_cpu_supports("bmi2") != 0},
#if !defined(__clang__) // Clang 14 has no name for it
        {"f16c", f.f16c, __builtin_cpu_supports("f16c") != 0},
#endif
        {"avx512f", f.avx512f, __builtin_cpu_supports("avx512f") != 0},
        {"avx512bw", f.avx512bw, __builtin_cpu_supports("avx512bw") != 0},
        {"avx512dq", f.avx512dq, __builtin_cpu_supports("avx512dq") != 0},
        {"avx512vl", f.avx512vl, __builtin_cpu_supports("avx512vl") != 0},
        {"avx512cd", f.avx512cd, __builtin_cpu_supports("avx512cd") != 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.ours, c.compilers) << c.name;
    EXPECT_TRUE(f.sse2);
#else
    GTEST_SKIP() << "x86-64 only";
#endif
}

TEST(CpuFeatures, ReadOnceAndKept) {
    EXPECT_EQ(&cpu_features(), &cpu_features());
    EXPECT_EQ(names_of(cpu_features()), names_of(read_cpu_features()));
    EXPECT_EQ(cpu_level(), highest_cpu_level(read_cpu_features()));
    EXPECT_GE(cpu_level(), portable_cpu_level);
}

TEST(CpuLevels, NestAndAreTheirOwnHighestLevel) {
    for (unsigned i = 0; i < cpu_level_count; ++i) {
        const auto level = static_cast<CpuLevel>(i);
        const CpuFeatures f = cpu_level_features(level);
        EXPECT_STREQ(cpu_level_name(highest_cpu_level(f)), cpu_level_name(level));
        if (i + 1 < cpu_level_count) {
            const CpuFeatures above = cpu_level_features(static_cast<CpuLevel>(i + 1));
            EXPECT_TRUE(has_cpu_features(above, f)) << cpu_level_name(level);
            EXPECT_FALSE(has_cpu_features(f, above)) << cpu_level_name(level);
        }
        // Without any one of the extensions it adds, a level falls to the
        // one below.
        const CpuFeatures below = i > 0 ? cpu_level_features(static_cast<CpuLevel>(i - 1)) : f;
        for (const CpuFeatureName& feature : cpu_feature_names) {
            if (!(f.*feature.member) || below.*feature.member)
                continue;
            CpuFeatures missing = f;
            missing.*feature.member = false;
            EXPECT_STREQ(cpu_level_name(highest_cpu_level(missing)),
                         cpu_level_name(static_cast<CpuLevel>(i - 1)))
                << cpu_level_name(level) << " without " << feature.name;
        }
    }
    EXPECT_EQ(highest_cpu_level(CpuFeatures{}), CpuLevel::baseline);
}

TEST(CpuLevels, NamesAreDistinct) {
    std::set<std::string> names;
    for (unsigned i = 0; i < cpu_level_count; ++i)
        names.insert(cpu_level_name(static_cast<CpuLevel>(i)));
    EXPECT_EQ(names.size(), cpu_level_count);
}

// Every variant of the CMake table: a level's flags are -m and each
// extension of cpu_level_features(level), no more and no less; a variant
// that is part of a level uses only extensions of it.
TEST(CpuLevels, CompilerFlagsComeFromTheSameLists) {
    std::istringstream table(TORVA_VARIANT_TABLE);
    std::string row;
    std::set<std::string> levels_seen;
    while (std::getline(table, row, '|')) {
        std::istringstream fields(row);
        std::string variant, level_name, flag;
        fields >> variant >> level_name;
        std::set<std::string> features;
        while (fields >> flag) {
            ASSERT_EQ(flag.rfind("-m", 0), 0u) << variant << ": " << flag;
            features.insert(flag.substr(2));
        }
        const CpuLevel level = level_named(level_name);
        const std::set<std::string> rule = names_of(cpu_level_features(level));
        if (variant == level_name) {
            EXPECT_EQ(features, rule) << variant;
            levels_seen.insert(variant);
        } else {
            for (const std::string& f : features)
                EXPECT_TRUE(rule.count(f) == 1)
                    << variant << " uses " << f << ", not in " << level_name;
        }
    }
    // Every level but the baseline has its flags in the table.
    EXPECT_EQ(levels_seen.size(), cpu_level_count - 1);
}

} // namespace
