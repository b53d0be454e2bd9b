/*
 * Reduces a typed update priority to one of three upper-case words: " high " becomes "HIGH", while
 * "urgent" or blanks fail.
 */
#include "commands/dataset/priority.h"

#include "base/fmt.h"
#include "base/strings.h"

namespace commands {

base::Result<std::string> normalizeUpdatePriority(std::string_view value) {
  std::string p = base::ToUpperText(base::TrimSpace(value));
  if (p == "LOW" || p == "MEDIUM" || p == "HIGH") return p;
  return base::Fail(base::Errorf("--priority 取值无效: %q，可选: LOW/MEDIUM/HIGH", value));
}

}  // namespace commands
