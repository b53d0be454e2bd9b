#include "climain/main.h"
#include "usagestats/usagestats.h"

namespace {
constexpr const char* kVersion = "0.1.34";
}

// A usage post may still run in the background: end without tearing down
// what it uses.
int main(int argc, char** argv) { usagestats::ExitProcess(climain::Main(kVersion, argc, argv)); }
