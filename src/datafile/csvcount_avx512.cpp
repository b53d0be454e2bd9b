// The count's block kernel built for processors with AVX-512 (byte
// compares); csvcount.cpp calls it only where the processor has it.
#if defined(__x86_64__)
#include "datafile/count_kernel.h"

namespace datafile::count_kernel {

const char* CountBlocksAVX512(CountState& st, const char* p, const char* end, bool eof) {
  return CountBlocks(st, p, end, eof);
}

}  // namespace datafile::count_kernel
#endif
