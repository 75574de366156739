// kit/error.h: the results of the kit's coders that are errors, and the
// test for them.
//
// Every coder returns a size: the bytes or symbols it produced, or, when
// something went wrong, one of the codes below. Each code is a small number
// negated (as a size_t), the convention of the public FSE and Huff0
// libraries, whose values these are; FSE_isError and HUF_isError (fse.h,
// huf.h) are is_kit_error under their public names.
#pragma once

#include <cstddef>

namespace torva {

// A section that cannot be read: a bad header or tree description, a
// stream that runs out or has bits left over, a capacity of 0.
constexpr std::size_t kit_error_corrupt = static_cast<std::size_t>(-20);
// An FSE header whose table log is above the largest allowed.
constexpr std::size_t kit_error_table_log = static_cast<std::size_t>(-44);
// The output does not fit in the capacity given.
constexpr std::size_t kit_error_capacity = static_cast<std::size_t>(-70);
// The largest code: results above -kit_error_max_code (as sizes) are
// errors, and no size a coder returns comes near them.
constexpr std::size_t kit_error_max_code = 120;

constexpr bool is_kit_error(std::size_t result) {
    return result > static_cast<std::size_t>(0) - kit_error_max_code;
}

} // namespace torva
