#pragma once

namespace climain {

// Runs the command tree for one process run and returns the exit status.
int Main(const char* version, int argc, char** argv);

}  // namespace climain
