// Reading a whole file that someone else may have put in our way: only a
// regular file is read, so a pipe or a device planted at the path (or a
// link to one) fails at once instead of blocking or never ending.
#pragma once

#include <string>

#include "base/error.h"

namespace base {

enum class ReadStatus { kOK, kMissing, kFailed };

// kMissing when nothing exists at `path`; kFailed with `err` set ("open
// <path>: <reason>", "read <path>: is a directory", "read <path>: not a
// regular file") when it can't be read.
ReadStatus ReadRegularFile(const std::string& path, std::string& out, Error& err);

// Opens `path` for reading by the same rule, for callers that stream the
// file; `fd` is theirs to close. kMissing sets `err` too ("open <path>: no
// such file or directory").
ReadStatus OpenRegularFile(const std::string& path, int& fd, Error& err);

// The C library's text for an errno value, lower-cased at its start as the
// system's error texts are ("no such file or directory").
std::string ErrnoText(int e);

}  // namespace base
