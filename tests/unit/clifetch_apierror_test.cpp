/*
 * Checks how a failed CLI run is turned into an error. The stderr text is split into an optional
 * structured line with a JSON payload and the remaining text, which is then cleaned. The message
 * prefers that text, then the payload's summary, then the process error. Each step is tested
 * alone, then all together through FailureFromRun, and the last error tests make sure the typed
 * error can still be found behind layers of wrapping.
 */
#include "clifetch/apierror.h"

#include <gtest/gtest.h>

#include "base/fmt.h"
#include "clifetch/invoke.h"

namespace clifetch {
namespace {

TEST(ClifetchAPIError, SummaryText) {
  struct Case {
    std::int64_t code;
    std::string status, method, path;
    std::int64_t business;
    std::string message, want;
  };
  // Zero business codes and empty messages are left out, and the bracket needs a method: a path
  // alone does not show. A status that already starts with the code is not doubled, so 404 with
  // "404 Not Found" prints the number once, while 400 with "Bad Request" gets it in front.
  const Case cases[] = {
      {404, "404 Not Found", "GET", "/api/x", 1012, "M", "API 404 Not Found (GET /api/x): businessStatus=1012, message=M"},
      {502, "", "", "", 0, "", "API 502"},
      {0, "", "", "", 0, "", "API 0"},
      {404, "404 Not Found", "", "/api/x", 0, "", "API 404 Not Found"},
      {404, "404", "GET", "/a", 0, "", "API 404 (GET /a)"},
      {500, "  Internal  ", "POST", "/p", 0, "boom", "API 500 Internal (POST /p): message=boom"},
      {400, "Bad Request", "", "", 7, "", "API 400 Bad Request: businessStatus=7"},
  };
  for (const auto& c : cases) {
    APIError e;
    e.StatusCode = c.code;
    e.Status = c.status;
    e.Method = c.method;
    e.Path = c.path;
    e.BusinessStatus = c.business;
    e.Message = c.message;
    EXPECT_EQ(e.SummaryText(), c.want);
    EXPECT_EQ(e.Text(), c.want);  // no full text: the summary is the error text
  }
}

TEST(ClifetchAPIError, StructuredPayloadIsReadStrictly) {
  auto full = ParseStructuredPayload(
      R"({"statusCode":404,"status":"404 Not Found","businessStatus":1012,"message":"数据集不存在",)"
      R"("method":"GET","path":"/api/x","details": {"b" : [1, 2.50],"a":null} ,"source":"server","extra":true})");
  ASSERT_TRUE(full);
  EXPECT_EQ(full->StatusCode, 404);
  EXPECT_EQ(full->Status, "404 Not Found");
  EXPECT_EQ(full->BusinessStatus, 1012);
  EXPECT_EQ(full->Message, "数据集不存在");
  EXPECT_EQ(full->Method, "GET");
  EXPECT_EQ(full->Path, "/api/x");
  EXPECT_EQ(full->Details, R"({"b" : [1, 2.50],"a":null})");  // verbatim, not re-serialised
  EXPECT_EQ(full->Source, "server");

  // One bad field rejects the whole payload. Fractions, numbers too large for the field and text
  // after the closing brace fail as well, while an unknown key such as "extra" above is ignored.
  for (const char* bad : {R"({"statusCode":"404"})", R"({"statusCode":404.5})", R"({"message":7})",
                          R"({"businessStatus":true})", R"([1])", R"({"statusCode":404)", R"({} trailing)",
                          R"({"statusCode":99999999999999999999})"})
    EXPECT_FALSE(ParseStructuredPayload(bad)) << bad;
  // A null is treated like a missing key, so the field keeps its zero value.
  auto nulls = ParseStructuredPayload(R"({"statusCode":null,"message":null})");
  ASSERT_TRUE(nulls);
  EXPECT_EQ(nulls->StatusCode, 0);
}

TEST(ClifetchAPIError, ExtractStructuredLine) {
  struct Case {
    std::string name, in;
    bool found;
    std::int64_t code;
    std::string rest;
  };
  const Case cases[] = {
      {"no marker", "Error: boom\n", false, 0, "Error: boom\n"},
      {"only the line", "VEXOCLI_API_ERROR_V1:{\"statusCode\":404}\n", true, 404, ""},
      {"padded with CR and blanks", "  VEXOCLI_API_ERROR_V1:   {\"statusCode\":401}\r\nError: x", true, 401, "Error: x"},
      {"first readable wins, later ones dropped",
       "a\nVEXOCLI_API_ERROR_V1:{\"statusCode\":1}\nb\nVEXOCLI_API_ERROR_V1:{\"statusCode\":2}\nc", true, 1, "a\nb\nc"},
      {"broken line stays", "VEXOCLI_API_ERROR_V1:{broken\nVEXOCLI_API_ERROR_V1:{\"statusCode\":3}", true, 3,
       "VEXOCLI_API_ERROR_V1:{broken"},
      {"wrong type stays", "VEXOCLI_API_ERROR_V1:{\"statusCode\":\"x\"}", false, 0,
       "VEXOCLI_API_ERROR_V1:{\"statusCode\":\"x\"}"},
      {"marker inside a line is no structured line", "note VEXOCLI_API_ERROR_V1:{\"statusCode\":5}", false, 0,
       "note VEXOCLI_API_ERROR_V1:{\"statusCode\":5}"},
      {"other lines kept untrimmed", "  one \nVEXOCLI_API_ERROR_V1:{}\n\ttwo\n", true, 0, "  one \n\ttwo\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The marker counts only at the start of a line, after optional blanks. The first readable
    // line becomes the error and later readable ones are removed too, so a, b and c remain. A line
    // that cannot be read stays in the rest, so its content is not lost.
    StructuredSplit s = ExtractStructuredError(c.in);
    EXPECT_EQ(s.apiError.has_value(), c.found);
    if (s.apiError) {
      EXPECT_EQ(s.apiError->StatusCode, c.code);
    }
    EXPECT_EQ(s.rest, c.rest);
  }
}

TEST(ClifetchAPIError, CleanStderr) {
  struct Case {
    std::string in, want;
  };
  // Outer blanks go first, including the full-width space, then one "Error: " prefix. The text is
  // cut at the first line that begins with "Usage:", but not when that is the very start, since
  // nothing would remain.
  const Case cases[] = {
      {"Error: unknown profile\nUsage:\n  vexocli fetch [flags]\n", "unknown profile"},
      {"Error:  two blanks\n", " two blanks"},  // only "Error: " goes; no second trim
      {"  \n Error: x \n", "x"},
      {"Error: Error: twice", "Error: twice"},
      {"line one\nline two\nUsage: a\nUsage: b", "line one\nline two"},
      {"Usage: at the start stays", "Usage: at the start stays"},
      {"error: lower case stays", "error: lower case stays"},
      {"\u3000全角空白\u3000", "全角空白"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(CleanCLIStderr(c.in), c.want) << c.in;
}

// Builds a run that started and ended with exit code 1. The first argument is what the process
// printed to stderr, the second is the error of the process itself, used when nothing useful was
// printed.
ProcessResult Failed(std::string err, std::string processError = "exit status 1") {
  ProcessResult r;
  r.started = true;
  r.exited = true;
  r.exitCode = 1;
  r.err = std::move(err);
  r.error = base::NewError(std::move(processError));
  return r;
}

TEST(ClifetchAPIError, FailureTexts) {
  struct Case {
    std::string name, op, stderrText, want;
    bool structured;
  };
  const Case cases[] = {
      {"plain message without usage", "fetch", "Error: dataset not found\nUsage:\n  vexocli fetch\n",
       "CLI fetch 失败 (GET /api/x): dataset not found", false},
      {"structured line only gives the summary", "fetch",
       "VEXOCLI_API_ERROR_V1:{\"statusCode\":404,\"status\":\"404 Not Found\",\"method\":\"GET\",\"path\":\"/api/x\","
       "\"businessStatus\":1012,\"message\":\"不存在\"}\n",
       "CLI fetch 失败 (GET /api/x): API 404 Not Found (GET /api/x): businessStatus=1012, message=不存在", true},
      {"structured line and other text: the text wins", "fetch upload",
       "VEXOCLI_API_ERROR_V1:{\"statusCode\":500}\nError: upload refused\n",
       "CLI fetch upload 失败 (GET /api/x): upload refused", true},
      {"nothing printed: the process error, wrapped", "fetch download", " \n",
       "CLI fetch download 失败 (GET /api/x): exit status 1", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    base::Error e = FailureFromRun(c.op, "GET", "/api/x", Failed(c.stderrText));
    EXPECT_EQ(e.Text(), c.want);
    const APIError* api = e.FindAs<APIError>();
    // The typed error is attached whenever a structured line was read, even if other stderr text
    // supplied the message.
    EXPECT_EQ(api != nullptr, c.structured);
    if (api) {
      // In a failure the full text includes the operation and request, not just the API summary.
      EXPECT_EQ(api->FullText(), c.want);
    }
  }
  // The process error stays reachable behind the wrapped text.
  ProcessResult run = Failed("", "signal: killed");
  base::Error e = FailureFromRun("fetch", "GET", "/p", run);
  EXPECT_TRUE(e.Is(run.error));
}

TEST(ClifetchAPIError, NewFetchFailureKeepsTheAPIErrorThroughWrapping) {
  APIError api;
  api.StatusCode = 403;
  base::Error e = NewFetchFailure("fetch", "POST", "/api/y", "", api);
  // With an empty message the summary of the API error fills in.
  EXPECT_EQ(e.Text(), "CLI fetch 失败 (POST /api/y): API 403");
  // Two layers of %w, as callers would add them: the typed error is still found, and the text
  // reads from the outermost layer inwards.
  base::Error wrapped = base::Errorf("外层: %w", base::Errorf("查询任务失败: %w", e));
  const APIError* found = wrapped.FindAs<APIError>();
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->StatusCode, 403);
  EXPECT_EQ(wrapped.Text(), "外层: 查询任务失败: CLI fetch 失败 (POST /api/y): API 403");
  // %v keeps only the text.
  EXPECT_EQ(base::Errorf("x: %v", e).FindAs<APIError>(), nullptr);
  // Without an API error there is only text, so the lookup finds nothing.
  EXPECT_EQ(NewFetchFailure("fetch", "GET", "/p", "plain", std::nullopt).FindAs<APIError>(), nullptr);
}

TEST(ClifetchAPIError, ResponseTextLosesOnlyTrailingLineFeeds) {
  EXPECT_EQ(ResponseText("{}\n\n"), "{}");
  // Removal stops at the first character that is not a line feed, so the carriage return stays.
  EXPECT_EQ(ResponseText("{}\r\n"), "{}\r");
  EXPECT_EQ(ResponseText("\n a \n"), "\n a ");
  EXPECT_EQ(ResponseText(""), "");
}

}  // namespace
}  // namespace clifetch
