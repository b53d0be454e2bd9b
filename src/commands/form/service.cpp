/*
 * Sends FormDeck requests and takes the answers apart in steps that callers chain.
 * doFormDeckRequest returns the raw text, which is decoded to JSON, and the strict unwrap
 * functions then strip the envelope or turn a refusing code into a formDeckAPIError. That error
 * can be wrapped on its way up, and isFormDeckAPIErrorCode still finds it by its code.
 */
#include "commands/form/service.h"

#include <cmath>
#include <limits>

#include "base/fmt.h"
#include "clifetch/classify.h"
#include "output/prettyjson.h"

namespace commands {

using base::json::Value;

namespace {

constexpr std::string_view kLockedHint =
    "表单填报服务返回 HTTP 423 (Locked)，通常表示当前 BI 环境未开启表单填报（数据填报）功能，请联系该环境的管理员确认";

base::Error newFormDeckAPIError(const Value& decoded) {
  auto e = std::make_shared<formDeckAPIError>();
  // The raw code is kept for the message because it need not be a number; Code is set only when it
  // is.
  e->RawCode = decoded["code"];
  if (auto [code, numeric] = formDeckCodeAsFloat(e->RawCode); numeric) e->Code = truncatedCode(code);
  if (const Value& msg = decoded["msg"]; msg.IsString()) e->Msg = msg.AsString();
  return base::Error(std::move(e));
}

}  // namespace

std::int64_t truncatedCode(double d) {
  constexpr double kLimit = 9223372036854775808.0;  // 2^63
  if (std::isnan(d)) return 0;
  // The bounds differ because 2^63 is one past the largest int64 while -2^63 fits exactly. Casting
  // a double outside the range is undefined, so it is clamped first; inside it, 1.9 becomes 1.
  if (d >= kLimit) return std::numeric_limits<std::int64_t>::max();
  if (d < -kLimit) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(d);
}

std::string formDeckAPIError::Text() const {
  return base::Format("API 错误 (code=%v): %s", base::json::DefaultText(RawCode), Msg);
}

base::Result<std::string> doFormDeckRequest(formAPIClient& client, std::string_view method, std::string_view path,
                                            std::string_view body) {
  auto text = client.Do(method, path, body);
  if (!text && clifetch::HasHTTPStatus(text.error(), 423))
    return base::Fail(base::Errorf("%w\n提示: %s", text.error(), kLockedHint));
  return text;
}

std::pair<double, bool> formDeckCodeAsFloat(const Value& code) {
  if (code.IsNumber()) return {code.AsNumber(), true};
  return {0, false};
}

base::Result<Value> unwrapFormDeckAnyStrict(const Value& decoded) {
  if (const Value* code = decoded.Find("code")) {
    auto [value, numeric] = formDeckCodeAsFloat(*code);
    // Only a numeric 0 is success: {"code":0,"data":[1]} gives the list, while a code of "0" as
    // text is an error.
    if (numeric && value == 0) return decoded["data"];
    return base::Fail(newFormDeckAPIError(decoded));
  }
  // Without a code, "response" goes before "data", and each counts only as an object; {"data":[1]}
  // is returned whole.
  if (const Value& response = decoded["response"]; response.IsObject()) return response;
  if (const Value& data = decoded["data"]; data.IsObject()) return data;
  // The literal null decodes as no object at all; it reads as an empty one.
  if (decoded.IsNull()) return Value(base::json::Object{});
  return decoded;
}

base::Result<Value> unwrapFormDeckObjectStrict(const Value& decoded) {
  auto payload = unwrapFormDeckAnyStrict(decoded);
  if (!payload) return payload;
  if (!payload->IsObject()) return base::Fail(base::Errorf("响应 data 不是对象: %s", output::prettyJSON(*payload)));
  return payload;
}

bool isFormDeckAPIErrorCode(const base::Error& err, std::int64_t code) {
  const formDeckAPIError* e = err.FindAs<formDeckAPIError>();
  return e && e->Code == code;
}

std::optional<Value> decodeFormDeckAnswerOrEcho(std::ostream& out, std::string_view text) {
  auto decoded = base::json::unwrapJSON(text);
  if (decoded) return std::move(*decoded);
  out << text << '\n';
  return std::nullopt;
}

base::Result<void> printPrettyFormDeckResponse(std::ostream& out, std::string_view text) {
  auto decoded = decodeFormDeckAnswerOrEcho(out, text);
  if (!decoded) return {};
  auto payload = unwrapFormDeckObjectStrict(*decoded);
  if (!payload) return base::Fail(payload.error());
  out << output::prettyJSON(*payload) << '\n';
  return {};
}

}  // namespace commands
