/*
 * Answers what kind of failure an error stands for. Codes in an APIError found in the wrap chain
 * take precedence, and zero there means not reported; otherwise the lower-cased error text is
 * searched for known spellings of the code. HasHTTPStatus and HasBusinessStatus do this matching,
 * and the dataset and resource checks add business codes and keyword lists on top. An empty error
 * answers false throughout.
 */
#include "clifetch/classify.h"

#include <re2/re2.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <string>
#include <string_view>

#include "clifetch/apierror.h"

namespace clifetch {
namespace {

const RE2& StatusJSONPattern() {
  // The pattern is compiled on the first call and then shared, as in the three functions below.
  static const RE2 re(R"re("status"\s*:\s*(\d+))re");
  return re;
}
const RE2& StatusEqualsPattern() {
  static const RE2 re(R"(status=(\d+))");
  return re;
}
const RE2& BIAPIErrorPattern() {
  // Callers match against lowered text, so the letters must be lower case here. "BI API 错误 (5001)"
  // is lowered first and then yields 5001.
  static const RE2 re(R"(bi api 错误 \((\d+)\))");
  return re;
}
const RE2& StatusCodePattern() {
  static const RE2 re(R"(status code (\d+))");
  return re;
}

// ContainsAnyFold lowers the text but not the keywords, so entries in both lists must be lower
// case to match.
constexpr std::string_view kDatasetTaskConflictKeywords[] = {"任务正在执行中", "datasettaskconflict",
                                                             "task is currently running"};
constexpr std::string_view kResourceNotExistKeywords[] = {"doesn't exist", "does not exist", "不存在"};

std::string Lower(std::string_view s) {
  std::string out(s);
  // The cast matters for UTF-8 text: where char is signed, bytes above 127 are negative, and
  // passing those to tolower is undefined.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool Contains(std::span<const int> codes, long long v) {
  // The comparison is made in the wider type, so a large value is not cut down to an int that
  // happens to match.
  return std::any_of(codes.begin(), codes.end(), [v](int c) { return c == v; });
}

// The standard reason phrase of an HTTP status, or empty.
std::string_view ReasonPhrase(int code) {
  switch (code) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 102: return "Processing";
    case 103: return "Early Hints";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 203: return "Non-Authoritative Information";
    case 204: return "No Content";
    case 205: return "Reset Content";
    case 206: return "Partial Content";
    case 207: return "Multi-Status";
    case 208: return "Already Reported";
    case 226: return "IM Used";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 305: return "Use Proxy";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Request Entity Too Large";
    case 414: return "Request URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Requested Range Not Satisfiable";
    case 417: return "Expectation Failed";
    case 418: return "I'm a teapot";
    case 421: return "Misdirected Request";
    case 422: return "Unprocessable Entity";
    case 423: return "Locked";
    case 424: return "Failed Dependency";
    case 425: return "Too Early";
    case 426: return "Upgrade Required";
    case 428: return "Precondition Required";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 451: return "Unavailable For Legal Reasons";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    case 506: return "Variant Also Negotiates";
    case 507: return "Insufficient Storage";
    case 508: return "Loop Detected";
    case 510: return "Not Extended";
    case 511: return "Network Authentication Required";
    // An empty phrase makes HasHTTPStatus skip its phrase test for that code; the other spellings
    // are still tried.
    default: return {};
  }
}

// `needle` occurs at the start of `text` or right after a non-digit.
bool ContainsWithDigitBoundary(std::string_view text, std::string_view needle) {
  // A hit preceded by a digit does not end the search, which resumes one character further on.
  // "1404 not found" is refused for "404 not found", while "(404 not found" is accepted.
  for (size_t pos = text.find(needle); pos != std::string_view::npos; pos = text.find(needle, pos + 1))
    if (pos == 0 || !std::isdigit(static_cast<unsigned char>(text[pos - 1]))) return true;
  return false;
}

// Some match of `pattern` in `text` names one of `codes`.
bool TextCodeMatch(std::string_view text, const RE2& pattern, std::span<const int> codes) {
  re2::StringPiece input(text.data(), text.size());
  re2::StringPiece digits;
  // Each match is consumed from input, so later codes are tried as well: with codes {404},
  // "status=500, status=404" fails on the first number and succeeds on the second.
  while (RE2::FindAndConsume(&input, pattern, &digits)) {
    long long v = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
    // Digits too long for a long long set ec and count as no match, and the search goes on.
    if (ec == std::errc() && end == digits.data() + digits.size() && Contains(codes, v)) return true;
  }
  return false;
}

bool ContainsAnyFold(std::string_view text, std::span<const std::string_view> keywords) {
  std::string lower = Lower(text);
  return std::any_of(keywords.begin(), keywords.end(),
                     [&](std::string_view k) { return lower.find(k) != std::string::npos; });
}

// The message to search in a structured error.
std::string StructuredText(const APIError& e) {
  // A blank message falls back to the full text, and then to the summary, so the keyword search
  // has something to look at even when the server sent no message.
  if (!TrimSpace(e.Message).empty()) return e.Message;
  if (!e.FullText().empty()) return e.FullText();
  return e.SummaryText();
}

}  // namespace

bool HasHTTPStatus(const base::Error& err, std::span<const int> codes) {
  if (err.Empty() || codes.empty()) return false;
  // A nonzero structured status is final: when it is not in codes the answer is false, whatever
  // numbers the text contains.
  if (const auto* api = err.FindAs<APIError>(); api && api->StatusCode != 0) return Contains(codes, api->StatusCode);
  const std::string text = Lower(err.Text());
  for (int code : codes) {
    const std::string digits = std::to_string(code);
    // These match the form SummaryText produces: "API 404 Not Found" is lowered to "api 404 not
    // found".
    if (text.find("api " + digits) != std::string::npos || text.find("http " + digits) != std::string::npos)
      return true;
    std::string_view phrase = ReasonPhrase(code);
    if (!phrase.empty() && ContainsWithDigitBoundary(text, digits + " " + Lower(phrase))) return true;
  }
  return TextCodeMatch(text, StatusJSONPattern(), codes) || TextCodeMatch(text, StatusEqualsPattern(), codes) ||
         TextCodeMatch(text, StatusCodePattern(), codes);
}

bool HasBusinessStatus(const base::Error& err, std::span<const int> codes) {
  if (err.Empty() || codes.empty()) return false;
  if (const auto* api = err.FindAs<APIError>(); api && api->BusinessStatus != 0)
    return Contains(codes, api->BusinessStatus);
  const std::string text = Lower(err.Text());
  // The first two patterns also serve HasHTTPStatus. For plain text, "status=1012" does not say
  // which kind of status it is, so only the caller's codes tell them apart.
  return TextCodeMatch(text, StatusJSONPattern(), codes) || TextCodeMatch(text, StatusEqualsPattern(), codes) ||
         TextCodeMatch(text, BIAPIErrorPattern(), codes);
}

bool IsDatasetTaskConflict(const base::Error& err) {
  if (err.Empty()) return false;
  if (const auto* api = err.FindAs<APIError>()) {
    // Zero lets the wording decide alone, and 5001 still needs a keyword. Any other business
    // status rules the conflict out before the text is read.
    if (api->BusinessStatus != 0 && api->BusinessStatus != 5001) return false;
    return ContainsAnyFold(StructuredText(*api), kDatasetTaskConflictKeywords);
  }
  return ContainsAnyFold(err.Text(), kDatasetTaskConflictKeywords);
}

bool IsDatasetTaskConflictCandidate(const base::Error& err) {
  if (err.Empty()) return false;
  // This is looser than IsDatasetTaskConflict: an APIError with business status 5001 and the
  // message "busy" is a candidate but not a conflict, because the code alone is enough here.
  return HasBusinessStatus(err, {5001}) || IsDatasetTaskConflict(err);
}

bool IsResourceNotExist(const base::Error& err) {
  // Code and wording are both required, so 1012 with an unrelated message is false, as is "does
  // not exist" without 1012.
  if (err.Empty() || !HasBusinessStatus(err, {1012})) return false;
  // With a structured error, its own message is searched first, so words added by outer wrapping
  // do not count.
  if (const auto* api = err.FindAs<APIError>()) return ContainsAnyFold(StructuredText(*api), kResourceNotExistKeywords);
  return ContainsAnyFold(err.Text(), kResourceNotExistKeywords);
}

}  // namespace clifetch
