/*
 * Checks how answers of the form service become payloads, typed errors and printed text. Two
 * readers unpack decoded answers; they agree on failed codes but differ on which data they accept.
 * The printing test starts from raw text and so covers decoding too. The request test puts a fake
 * client in place of the network, with its replies and failures set up by method and path before
 * the calls.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "../support/fake_api_client.h"
#include "../support/outcome.h"
#include "base/fmt.h"
#include "base/json.h"
#include "clifetch/apierror.h"
#include "commands/form/service.h"

namespace commands {
namespace {

using base::json::Value;

// Bad JSON is a non-fatal failure here, because ASSERT macros cannot be used in a function that
// returns a value; the caller goes on with a default value.
Value Decode(std::string_view text) {
  auto v = base::json::unwrapJSON(text);
  EXPECT_TRUE(v) << text;
  return v ? *v : Value();
}

// A numeric zero code, 0 or 0.0, yields data; other codes, even the string "0", are errors. With
// no code the readers take response if it is an object, then data if it is one, else the whole
// answer: {"response":[1],"data":[2]} holds two arrays, so it comes back entire.
TEST(FormService, EnvelopeReaders) {
  struct Case {
    const char* answer;
    const char* anyWant;     // the any-value reader's payload as compact JSON, or null for an error
    const char* objectWant;  // the object reader's payload, or null for an error
    const char* errWant;     // the error both readers give, or the object reader's alone
  } cases[] = {
      {R"({"code":0,"data":{"fmId":"abc"}})", R"({"fmId":"abc"})", R"({"fmId":"abc"})", nullptr},
      {R"({"code":0.0,"msg":"ok","data":{"a":1}})", R"({"a":1})", R"({"a":1})", nullptr},
      {R"({"code":0})", "null", nullptr, "响应 data 不是对象: null"},
      {R"({"code":0,"data":null})", "null", nullptr, "响应 data 不是对象: null"},
      {R"({"code":0,"data":[1,2]})", "[1,2]", nullptr, "响应 data 不是对象: [\n  1,\n  2\n]"},
      {R"({"code":0,"data":"x"})", R"("x")", nullptr, R"(响应 data 不是对象: "x")"},
      {R"({"code":10001,"msg":"x"})", nullptr, nullptr, "API 错误 (code=10001): x"},
      {R"({"code":"0","msg":"m"})", nullptr, nullptr, "API 错误 (code=0): m"},
      {R"({"code":2.7,"msg":"m"})", nullptr, nullptr, "API 错误 (code=2.7): m"},
      {R"({"code":null,"msg":7})", nullptr, nullptr, "API 错误 (code=<nil>): "},
      {R"({"code":1e6,"msg":"big"})", nullptr, nullptr, "API 错误 (code=1e+06): big"},
      {R"({"code":true,"data":{}})", nullptr, nullptr, "API 错误 (code=true): "},
      {R"({"response":{"a":1},"data":{"b":2}})", R"({"a":1})", R"({"a":1})", nullptr},
      {R"({"data":{"b":2}})", R"({"b":2})", R"({"b":2})", nullptr},
      {R"({"data":"x","name":"n"})", R"({"data":"x","name":"n"})", R"({"data":"x","name":"n"})", nullptr},
      {R"({"response":[1],"data":[2]})", R"({"data":[2],"response":[1]})", R"({"data":[2],"response":[1]})", nullptr},
      {"null", "{}", "{}", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    Value decoded = Decode(c.answer);
    auto any = unwrapFormDeckAnyStrict(decoded);
    auto object = unwrapFormDeckObjectStrict(decoded);
    if (c.anyWant) {
      ASSERT_TRUE(any) << any.error().Text();
      EXPECT_EQ(base::json::WriteCompact(*any), c.anyWant);
    } else {
      ASSERT_FALSE(any);
      EXPECT_EQ(any.error().Text(), c.errWant);
    }
    // The object reader is judged apart: for data [1,2] the any-value reader succeeds while this
    // one fails, so errWant can be set although anyWant is not null.
    if (c.objectWant) {
      ASSERT_TRUE(object) << object.error().Text();
      EXPECT_EQ(base::json::WriteCompact(*object), c.objectWant);
    } else {
      ASSERT_FALSE(object);
      EXPECT_EQ(object.error().Text(), c.errWant);
    }
  }
}

// A numeric code is cut toward zero and clamped to 64 bits: 2.7 gives 2, -2.7 gives -2, 1e30 gives
// INT64_MAX. The string "0" and a null code are both recorded as 0 and are still errors.
TEST(FormService, ErrorRecordKeepsTheCodeBeneathPrefixes) {
  struct Case {
    const char* answer;
    std::int64_t code;
  } cases[] = {
      {R"({"code":10001,"msg":"x"})", 10001},
      {R"({"code":"0"})", 0},
      {R"({"code":2.7})", 2},
      {R"({"code":-2.7})", -2},
      {R"({"code":null})", 0},
      {R"({"code":1e30})", INT64_MAX},
      {R"({"code":-1e30})", INT64_MIN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    auto r = unwrapFormDeckAnyStrict(Decode(c.answer));
    ASSERT_FALSE(r);
    // Two %w layers put the record two levels down, so FindAs has to walk the chain.
    base::Error wrapped = base::Errorf("外层: %w", base::Errorf("创建表单失败: %w", r.error()));
    const formDeckAPIError* e = wrapped.FindAs<formDeckAPIError>();
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->Code, c.code);
    EXPECT_TRUE(isFormDeckAPIErrorCode(wrapped, c.code));
    EXPECT_FALSE(isFormDeckAPIErrorCode(wrapped, c.code == 1 ? 2 : 1));
  }
  // Matching rests on the typed record: a plain error with the same wording is not recognised.
  EXPECT_FALSE(isFormDeckAPIErrorCode(base::NewError("API 错误 (code=10001): x"), 10001));
}

TEST(FormService, CodeAsFloat) {
  EXPECT_EQ(formDeckCodeAsFloat(Value(3.5)), std::make_pair(3.5, true));
  EXPECT_EQ(formDeckCodeAsFloat(Value::Integer(7)), std::make_pair(7.0, true));
  // The flag tells a failed conversion from a real 0.0. The string "0" is not parsed, and true
  // does not count as 1.
  for (const Value& v : {Value("0"), Value(true), Value(), Value(base::json::Array{}), Value(base::json::Object{})})
    EXPECT_EQ(formDeckCodeAsFloat(v), std::make_pair(0.0, false)) << base::json::WriteCompact(v);
}

TEST(FormService, RequestAddsTheHintOnlyToHTTP423) {
  clifetch::APIError locked;
  locked.StatusCode = 423;
  locked.SetFullText("CLI fetch 失败 (GET /form-deck/api/form/list): API 423 Locked");
  testsupport::FakeAPIClient client;
  client.Fail("GET", "/form-deck/api/form/list", clifetch::MakeAPIError(locked));
  // This error carries no status field, so the hint depends on finding HTTP 423 in its text.
  client.Fail("GET", "/form-deck/api/text", base::NewError("CLI fetch 失败 (GET /form-deck/api/text): HTTP 423"));
  client.Fail("GET", "/form-deck/api/other", base::NewError("CLI fetch 失败 (GET /form-deck/api/other): HTTP 500"));
  client.Reply("POST", "/form-deck/api/form/add", "not json at all");

  auto r = doFormDeckRequest(client, "GET", "/form-deck/api/form/list", "");
  ASSERT_FALSE(r);
  const std::string text = r.error().Text();
  // Without this check a missing newline would go unnoticed below: npos + 1 wraps to 0, and substr
  // would take the whole text.
  ASSERT_NE(text.find('\n'), std::string::npos);
  EXPECT_EQ(text.substr(0, text.find('\n')), "CLI fetch 失败 (GET /form-deck/api/form/list): API 423 Locked");
  EXPECT_TRUE(text.substr(text.find('\n') + 1).starts_with("提示: "));
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1);
  ASSERT_NE(r.error().FindAs<clifetch::APIError>(), nullptr);
  EXPECT_EQ(r.error().FindAs<clifetch::APIError>()->StatusCode, 423);

  auto byText = doFormDeckRequest(client, "GET", "/form-deck/api/text", "");
  ASSERT_FALSE(byText);
  EXPECT_NE(byText.error().Text().find("\n提示: "), std::string::npos);

  auto other = doFormDeckRequest(client, "GET", "/form-deck/api/other", "");
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error().Text(), "CLI fetch 失败 (GET /form-deck/api/other): HTTP 500");

  auto ok = doFormDeckRequest(client, "POST", "/form-deck/api/form/add", "{}");
  ASSERT_TRUE(ok);
  // The body is returned as received, so text that is not JSON is no error at this level.
  EXPECT_EQ(*ok, "not json at all");
  EXPECT_EQ(client.calls.back(), (testsupport::RecordedCall{"POST", "/form-deck/api/form/add", "{}"}));
}

TEST(FormService, PrintPretty) {
  struct Case {
    const char* text;
    const char* out;
    const char* err;  // null: success
  } cases[] = {
      {"<html>502 Bad Gateway</html>", "<html>502 Bad Gateway</html>\n", nullptr},
      {R"({"code":0,"data":{"name":"a<b>&c"}})", "{\n  \"name\": \"a\\u003cb\\u003e\\u0026c\"\n}\n", nullptr},
      {R"({"code":0,"data":[]})", "", "响应 data 不是对象: []"},
      {R"({"code":500,"msg":"内部错误"})", "", "API 错误 (code=500): 内部错误"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::ostringstream out;
    testsupport::ExpectOutcome(printPrettyFormDeckResponse(out, c.text), c.err);
    EXPECT_EQ(out.str(), c.out);
  }
}

}  // namespace
}  // namespace commands
