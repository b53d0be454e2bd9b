// Linked into the unit tests of sanitizer builds only: see jsc_sanitizer.h.
#include "jsc_sanitizer.h"

extern "C" const char* __lsan_default_suppressions() { return testsupport::kInterpreterLeakSuppressions; }
extern "C" const char* __asan_default_options() { return testsupport::kInterpreterSanitizerOptions; }

namespace {
const bool configured = (testsupport::RunInterpreterSingleThreaded(), true);
}  // namespace
