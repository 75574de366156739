// kit/x86/fse_decompress_bmi2.cpp: fse_decompress_bmi2 and
// fse_decompress_pair_bmi2, the decoding loops of fse_decompress_template.h
// built with BMI2 (the bmi2 variant, part of the avx2 level). Its shifts
// take the count from any register, which shortens the chain of dependent
// steps from one state to the next. Header reading and table building are
// shared with FSE_decompress.
#include "kit/fse.h"
#include "kit/fse_decompress_template.h"

namespace torva {

std::size_t fse_decompress_bmi2(void* dst, std::size_t capacity, const void* src,
                                std::size_t size) {
    return fse_decompress_using(dst, capacity, src, size, fse_decode_known_count);
}

void fse_decompress_pair_bmi2(FseSectionJob& first, FseSectionJob& second, void* tables) {
    fse_decompress_pair_using(first, second, tables, fse_decode_known_count,
                              fse_decode_known_count_two);
}

} // namespace torva
