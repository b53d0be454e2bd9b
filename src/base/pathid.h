// Checks for an ID that is put into a request path as one segment.
#pragma once

#include <string_view>

#include "base/error.h"
#include "base/strings.h"  // IsUnicodeSpace, the white space trimmed here

namespace base {

// Refuses an ID that is empty after trimming ("%s 不能为空"), padded with
// white space ("%s 不能包含首尾空白字符"), or that could leave or split its
// path segment: any of "/?&#%", or the whole values "." and ".."
// ("%s 包含非法字符"). `label` names the ID in the message.
Result<void> CheckPathSegment(std::string_view label, std::string_view id);

}  // namespace base
