#include "climain/main.h"

namespace climain {

int Main(const char*, int, char**) { return 0; }

}  // namespace climain
