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

}  // namespace testsupport
