#include "climain/main.h"

namespace {
constexpr const char* kVersion = "0.1.34";
}

int main(int argc, char** argv) { return climain::Main(kVersion, argc, argv); }
