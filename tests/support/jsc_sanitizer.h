// JavaScriptCore in sanitizer builds (the unit tests, the fuzz target).
//
// The interpreter's helper threads (JIT compilers, parallel and concurrent
// collectors) use dynamic TLS that LeakSanitizer's thread scan cannot read
// (it crashes, and the process fails however clean it was), so sanitized
// runs keep the interpreter on the calling thread. Its JIT off also spares
// the sanitizers code they cannot see.
//
// The interpreter keeps memory it allocated with malloc reachable only from
// its own collected heap (interned strings, caches), which LeakSanitizer
// does not scan; those reports are suppressed. Its stack frames carry no
// frame pointers, so only the library's name can tell them apart: leaks of
// our own allocations are still reported.
#pragma once

#include <cstdlib>

namespace testsupport {

// Call before the first script runs; a value already in the environment wins.
inline void RunInterpreterSingleThreaded() {
  setenv("JSC_useJIT", "0", 0);
  setenv("JSC_useConcurrentGC", "0", 0);
  setenv("JSC_numberOfGCMarkers", "1", 0);
}

inline constexpr char kInterpreterLeakSuppressions[] = "leak:libjavascriptcoregtk-4.1.so\n";

// LeakSanitizer guesses the extent of a dynamic TLS block (the interpreter's
// own, on the calling thread) from the words before it, and when the block
// happens to start 16 bytes into a page it reads a bogus range and crashes
// scanning it; which run does so depends only on where the allocator put the
// block. Left untracked, those blocks are not scanned at all: what only they
// point to would be reported, never hidden, and the interpreter's is
// suppressed above.
inline constexpr char kInterpreterSanitizerOptions[] = "intercept_tls_get_addr=0";

}  // namespace testsupport
