// Replacing a file so that readers see either the old or the new text, never
// a part of it, even when the process dies half-way.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace usagestats {

// Returned by WriteFileAtomic when `stillCurrent` said no; compare with Is.
extern const base::Error ErrFileChanged;

// Writes `data` to a temporary file beside `path` (with the mode of the file
// it replaces, or `newFileMode`), flushes it to disk and renames it over
// `path`. A symbolic link at `path` is followed, so the link stays; only a
// regular file is ever replaced (a link to a device, say, is refused).
// `beforeRename` runs between the flush and the rename; then, when given,
// `stillCurrent` is asked whether the file is still the one the data was
// made from, and on false nothing is replaced (ErrFileChanged).
base::Result<void> WriteFileAtomic(const std::string& path, std::string_view data, mode_t newFileMode,
                                   const std::function<void()>& beforeRename = {},
                                   const std::function<bool()>& stillCurrent = {});

// Creates a directory and its missing parents with `mode`.
base::Result<void> MakeDirs(const std::string& dir, mode_t mode);

}  // namespace usagestats
