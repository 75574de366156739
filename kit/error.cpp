// kit/error.cpp: the public names of the error test (kit/error.h).
#include "kit/error.h"

#include "kit/fse.h"
#include "kit/huf.h"

namespace torva {

unsigned FSE_isError(std::size_t code) { return is_kit_error(code) ? 1 : 0; }

unsigned HUF_isError(std::size_t code) { return is_kit_error(code) ? 1 : 0; }

} // namespace torva
