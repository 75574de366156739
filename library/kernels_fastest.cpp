// libtorva's decoder kernels: the fastest this processor runs.
#include "codec/decode_variants.h"
#include "library/handle.h"

namespace torva {

DecodeKernels library_decode_kernels() { return fastest_decode_kernels(); }

} // namespace torva
