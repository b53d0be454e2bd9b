/*
 * Decides whether an ID can stand as one segment of a request path.
 */
#include "base/pathid.h"

#include "base/fmt.h"
#include "base/strings.h"

namespace base {

Result<void> CheckPathSegment(std::string_view label, std::string_view id) {
  std::string_view trimmed = TrimSpace(id);
  if (trimmed.empty()) return Fail(Errorf("%s 不能为空", label));
  // Trimming only cuts the ends, so equal sizes mean no padding.
  if (trimmed.size() != id.size()) return Fail(Errorf("%s 不能包含首尾空白字符", label));
  if (id.find_first_of("/?&#%") != std::string_view::npos || id == "." || id == "..")
    return Fail(Errorf("%s 包含非法字符", label));
  return {};
}

}  // namespace base
