// wavexport's decoder kernels: those of the build's own flags (SSE2 in the
// baseline build, AVX in the AVX build), chosen when it is built.
#include "library/handle.h"

namespace torva {

DecodeKernels library_decode_kernels() { return portable_decode_kernels(); }

} // namespace torva
