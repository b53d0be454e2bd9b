/*
 * Builds web links and flattens a JSON array of folder names into one path text. BaseURL picks the
 * address from the bridge client or the environment, and join puts it together with a section and
 * an id passed through escapeSegment. join trims the base itself, so it also takes an address that
 * did not come from BaseURL.
 */
#include "biurl/biurl.h"

#include <cstdlib>

#include "base/strings.h"
#include "clifetch/identity.h"

namespace biurl {
namespace {

std::string withoutTrailingSlashes(std::string_view s) {
  while (!s.empty() && s.back() == '/') s.remove_suffix(1);
  return std::string(s);
}

std::string trimmedEnv(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(base::TrimSpace(v)) : std::string();
}

bool keptInSegment(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  switch (c) {
    case '@': case '-': case '_': case '.': case '~': case '$': case '&': case '+': case ':': case '=':
      return true;
    default:
      return false;
  }
}

}  // namespace

std::string BaseURL(const clifetch::APIClient* client) {
  // The cast gives null for a null client too. A bridge client whose address is empty yields an
  // empty result and does not fall back to the environment.
  if (const auto* bridge = dynamic_cast<const clifetch::Client*>(client))
    return withoutTrailingSlashes(base::TrimSpace(clifetch::GetEnvironmentIdentity(*bridge).baseURL));
  std::string base = trimmedEnv("VEXOCLI_BASE_URL");
  // A variable holding only white space counts as unset here, because it was trimmed first.
  if (base.empty()) base = trimmedEnv("CLIFETCH_BASE_URL");
  return withoutTrailingSlashes(base);
}

std::string join(std::string_view base, std::string_view section, std::string_view id, std::string_view suffix) {
  std::string b = withoutTrailingSlashes(base::TrimSpace(base));
  std::string_view i = base::TrimSpace(id);
  if (b.empty() || i.empty()) return "";
  std::string link = b + "/" + std::string(section) + "/" + escapeSegment(i);
  if (!suffix.empty()) link += "/" + std::string(suffix);
  return link;
}

std::string escapeSegment(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  // Works on bytes, so "é" becomes "%C3%A9". A "%" becomes "%25", so escaping twice changes the
  // result.
  for (unsigned char c : s) {
    if (keptInSegment(c))
      out += static_cast<char>(c);
    else
      base::AppendPercentByte(out, c);
  }
  return out;
}

std::string DirPath(const base::json::Value& v) {
  if (!v.IsArray()) return "";
  std::string path;
  for (const base::json::Value& e : v.AsArray()) {
    if (!e.IsObject()) continue;
    const std::string dirName = base::json::GetString(e.AsObject(), "dirName");
    // A view into dirName, which therefore has to live until the name is appended.
    std::string_view name = base::TrimSpace(dirName);
    if (name.empty()) continue;
    if (!path.empty()) path += '>';
    path += name;
  }
  return path;
}

}  // namespace biurl
