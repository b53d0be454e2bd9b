// The form-filling service ("/form-deck/api/..."): the one request function
// every form and form-folder command sends through, and the readers of the
// service's answer envelope {"code": 0, "msg": "...", "data": ...}. A code
// other than a numeric 0 becomes a formDeckAPIError, which stays reachable
// beneath every prefix a caller adds.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/json.h"
#include "clifetch/client.h"

namespace commands {

// The client view of every form-service function: Do alone is used.
using formAPIClient = clifetch::APIClient;

// The service's own error code, as an error node.
class formDeckAPIError : public base::ErrorNode {
 public:
  std::int64_t Code = 0;        // the numeric code truncated toward zero; 0 when not numeric
  base::json::Value RawCode;    // "code" exactly as decoded
  std::string Msg;              // "msg" when it is a text

  // "API 错误 (code=%v): %s"
  std::string Text() const override;
};

// Sends one request. An HTTP 423 failure gets a second line, "提示: " and
// the hint that the form-filling feature is likely off ("%w\n提示: %s"; the
// failure stays reachable); any other failure comes back unchanged, and a
// response text unchanged and undecoded.
base::Result<std::string> doFormDeckRequest(formAPIClient& client, std::string_view method, std::string_view path,
                                            std::string_view body);

// A code as a double, and whether it is numeric (a JSON number; texts,
// booleans, null, lists and objects are not).
std::pair<double, bool> formDeckCodeAsFloat(const base::json::Value& code);

// A numeric code or row count truncated toward zero, saturated: a value
// beyond the 64-bit range (1e30) must not be an undefined conversion; NaN
// gives 0.
std::int64_t truncatedCode(double d);

// The payload of a decoded answer: with a "code" member, "data" (null when
// absent) for a numeric 0 and a formDeckAPIError otherwise; without one, a
// "response" object, else a "data" object, else the whole object.
base::Result<base::json::Value> unwrapFormDeckAnyStrict(const base::json::Value& decoded);

// The same, and the payload must be an object: "响应 data 不是对象: %s" with
// the payload as indented JSON.
base::Result<base::json::Value> unwrapFormDeckObjectStrict(const base::json::Value& decoded);

// Whether `err` or an error it wraps is a formDeckAPIError with `code`.
bool isFormDeckAPIErrorCode(const base::Error& err, std::int64_t code);

// The answer decoded as a JSON object; for a text that is not JSON (an
// error page) none, after printing it as it came with a line break.
std::optional<base::json::Value> decodeFormDeckAnswerOrEcho(std::ostream& out, std::string_view text);

// Prints the payload object of an answer as indented JSON (escaping "<" ">"
// "&"), or a text that is not JSON as it came; an envelope error is returned
// and nothing is printed.
base::Result<void> printPrettyFormDeckResponse(std::ostream& out, std::string_view text);

}  // namespace commands
