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

}  // namespace base
