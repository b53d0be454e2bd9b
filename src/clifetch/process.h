// Child processes for the bridge: an explicit argument vector and
// environment (never a shell), standard input from a buffer, both outputs
// drained concurrently, and a bounded wait for the outputs once the child
// has gone.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "base/error.h"
#include "clifetch/client.h"

namespace clifetch {

struct ProcessSpec {
  std::string path;               // the executable, run as it is (no search)
  std::vector<std::string> args;  // arguments after the executable's own name
  std::vector<std::string> env;   // the child's whole environment, NAME=value
  std::string stdinData;          // empty: the child reads end of input at once
  bool discardStdout = false;     // standard output to the null device
  // Once the child has exited or been cancelled, how long its output
  // streams may stay open (held by a grandchild, say) before they are
  // closed and the run counts as failed.
  std::chrono::milliseconds waitDelay{2000};
};

struct ProcessResult {
  std::string out;
  std::string err;
  bool started = false;
  bool exited = false;  // exited normally; exitCode holds its status
  int exitCode = -1;
  int signal = 0;       // the signal that ended the child, or 0
  bool waitDelayExpired = false;
  // Empty when the child started, exited with status 0 and its outputs
  // were read to their end; otherwise what went wrong, in the platform's
  // words ("exit status 1", "signal: killed").
  base::Error error;

  bool Ok() const { return error.Empty(); }
};

// Runs one child to its end. A cancelled token kills the child.
ProcessResult RunProcess(const ProcessSpec& spec, const CancelToken* cancel = nullptr);

}  // namespace clifetch
