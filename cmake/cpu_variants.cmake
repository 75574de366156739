# The variants that sources built for particular processors are compiled
# as, each with the instruction-set extensions its code may use, in the
# compilers' names. The flags of a variant are derived from its list: -m and
# each name (TORVA_VARIANT_FLAGS_<variant>).
#
# The variants sse2, avx, avx2 and avx512 are the processor levels of
# common/cpu_features.h, whose cpu_level_features() gives the same lists
# (tests/unit/common checks it): code of a level runs only where the
# processor has all of them. A variant that is part of a level (bmi2) is
# chosen at that level (TORVA_VARIANT_LEVEL_<variant>), so it needs no test
# of its own.
#
# Include this file in a CMakeLists.txt and set a source's flags with
# torva_compile_for_variant(<variant> <source>...).
set(TORVA_VARIANTS sse2 avx avx2 avx512 bmi2)

set(TORVA_VARIANT_FEATURES_sse2 sse2)
# -mavx turns the SSE extensions below it and POPCNT on anyway.
set(TORVA_VARIANT_FEATURES_avx ${TORVA_VARIANT_FEATURES_sse2} sse3 ssse3 sse4.1 sse4.2 popcnt avx)
set(TORVA_VARIANT_FEATURES_avx2 ${TORVA_VARIANT_FEATURES_avx} avx2 fma bmi bmi2)
# Clang's -mavx512f turns F16C on.
set(TORVA_VARIANT_FEATURES_avx512 ${TORVA_VARIANT_FEATURES_avx2}
    f16c avx512f avx512bw avx512dq avx512vl avx512cd)
set(TORVA_VARIANT_FEATURES_bmi2 bmi2)

foreach(variant sse2 avx avx2 avx512)
    set(TORVA_VARIANT_LEVEL_${variant} ${variant})
endforeach()
set(TORVA_VARIANT_LEVEL_bmi2 avx2)

foreach(variant ${TORVA_VARIANTS})
    list(TRANSFORM TORVA_VARIANT_FEATURES_${variant} PREPEND "-m"
         OUTPUT_VARIABLE TORVA_VARIANT_FLAGS_${variant})
endforeach()

# Compiles the sources with the flags of the variant (in the directory that
# calls this, like set_source_files_properties).
function(torva_compile_for_variant variant)
    if(NOT DEFINED TORVA_VARIANT_FLAGS_${variant})
        message(FATAL_ERROR "no processor variant '${variant}' (cmake/cpu_variants.cmake)")
    endif()
    set_source_files_properties(${ARGN} PROPERTIES COMPILE_OPTIONS
                                "${TORVA_VARIANT_FLAGS_${variant}}")
endfunction()
