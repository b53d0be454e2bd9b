/*
 * Table tests for the predicates that sort an error by HTTP status, business status, dataset task
 * conflict or missing resource. The rows show a shared rule: a non-zero status field of an
 * APIError anywhere in the chain outranks whatever the text says, and the text is searched when
 * that field is 0 or no APIError is found. Small helpers build such errors and wrap them, and each
 * row hands one error to the predicates under test.
 */
#include "clifetch/classify.h"

#include <gtest/gtest.h>

#include "base/fmt.h"
#include "clifetch/apierror.h"

namespace clifetch {
namespace {

// The full text is kept apart from the message, so a row can leave the fields empty and still give
// the text search something to find.
base::Error API(std::int64_t code, std::int64_t business, std::string message, std::string fullText = "") {
  APIError e;
  e.StatusCode = code;
  e.BusinessStatus = business;
  e.Message = std::move(message);
  e.SetFullText(std::move(fullText));
  return MakeAPIError(std::move(e));
}

// Buried two wraps deep, as callers pass it on.
base::Error Deep(base::Error e) { return base::Errorf("外层: %w", base::Errorf("查询任务失败: %w", e)); }

TEST(ClifetchClassify, HTTPStatus) {
  struct Case {
    std::string name;
    base::Error err;
    std::vector<int> codes;
    bool want;
  };
  // The reason phrase needs a non-digit before the code: "x401 Unauthorized" matches and "1401
  // unauthorized" does not, but the search goes on and finds a later 401. After a prefix such as
  // "API " no end boundary is asked for, so 4031 matches 403. A number too large to hold is passed
  // over.
  const Case cases[] = {
      {"structured status decides alone", Deep(API(500, 0, "401 unauthorized")), {401}, false},
      {"structured status matches", Deep(API(403, 0, "")), {401, 403}, true},
      {"status 0 falls back to the text", Deep(API(0, 0, "", "CLI fetch 失败 (GET /x): HTTP 401")), {401}, true},
      {"api prefix, any digits after", base::NewError("API 4031 oops"), {403}, true},
      {"http prefix, case folded", base::NewError("got HTTP 404"), {404}, true},
      {"reason phrase at a digit boundary", base::NewError("x401 Unauthorized"), {401}, true},
      {"reason phrase after a digit is no match", base::NewError("1401 unauthorized"), {401}, false},
      {"reason phrase later in the text", base::NewError("1401 unauthorized; 401 Unauthorized"), {401}, true},
      {"locked phrase", base::NewError("423 Locked"), {423}, true},
      {"json status", base::NewError(R"(body {"status" : 429})"), {429}, true},
      {"status equals", base::NewError("status=401"), {401}, true},
      {"status code", base::NewError("unexpected status code 502"), {502}, true},
      {"huge number skipped", base::NewError("status=99999999999999999999999"), {401}, false},
      {"unrelated", base::NewError("plain failure"), {401, 403}, false},
      {"no codes", base::NewError("HTTP 401"), {}, false},
      {"no error", base::Error(), {401}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(HasHTTPStatus(c.err, std::span<const int>(c.codes)), c.want);
  }
  // Codes can also be given as plain arguments or as a braced list, with the same result as the
  // span.
  EXPECT_TRUE(HasHTTPStatus(base::NewError("HTTP 403"), 401, 403));
  EXPECT_TRUE(HasHTTPStatus(base::NewError("HTTP 403"), {401, 403}));
}

TEST(ClifetchClassify, BusinessStatus) {
  struct Case {
    std::string name;
    base::Error err;
    int code;
    bool want;
  };
  // Formatting with %v flattens the chain, so in that row 1012 has to be read out of the summary
  // text. "status code 1012" is left to the HTTP check and must not match here.
  const Case cases[] = {
      {"structured", Deep(API(400, 5001, "")), 5001, true},
      {"structured other", Deep(API(400, 1012, "status=5001")), 5001, false},
      {"summary passed on as text", base::Errorf("x: %v", API(404, 1012, "")), 1012, true},
      {"bi api text, lower-cased first", base::NewError("BI API 错误 (5001): 任务正在执行中"), 5001, true},
      {"json status", base::NewError(R"({"status":6001})"), 6001, true},
      {"status code text is HTTP only", base::NewError("status code 1012"), 1012, false},
      {"no status", base::NewError("plain"), 1002, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(HasBusinessStatus(c.err, {c.code}), c.want);
  }
}

TEST(ClifetchClassify, TaskConflictAndResourceMissing) {
  struct Case {
    std::string name;
    base::Error err;
    bool conflict, candidate, missing;
  };
  // A conflict needs the words and a business status of 5001 or none: with 1012 the same words
  // count for nothing. 5001 without the words is just a candidate. A missing resource needs both
  // 1012 and the words, so neither "denied" with 1012 nor "does not exist" without a status is
  // enough. A message of blanks counts as empty and sends the search to the full text.
  const Case cases[] = {
      {"conflict message with another business status", Deep(API(400, 1012, "任务正在执行中")), false, false, false},
      {"conflict message, no business status", Deep(API(400, 0, "Task Is Currently Running")), true, true, false},
      {"5001 alone is a candidate", Deep(API(400, 5001, "busy")), false, true, false},
      {"5001 with the keyword", Deep(API(400, 5001, "DatasetTaskConflict")), true, true, false},
      {"blank message searches the full text", API(400, 0, "  ", "CLI fetch 失败: task is currently running"), true,
       true, false},
      {"text only", base::NewError("refresh: 任务正在执行中"), true, true, false},
      {"missing resource", Deep(API(404, 1012, "Dataset doesn't exist")), false, false, true},
      {"1012 without the words", Deep(API(404, 1012, "denied")), false, false, false},
      {"does-not-exist without a status", base::NewError("dataset does not exist"), false, false, false},
      {"text with status and words", base::NewError("status=1012 数据集不存在"), false, false, true},
      {"no error", base::Error(), false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(IsDatasetTaskConflict(c.err), c.conflict);
    EXPECT_EQ(IsDatasetTaskConflictCandidate(c.err), c.candidate);
    EXPECT_EQ(IsResourceNotExist(c.err), c.missing);
  }
}

}  // namespace
}  // namespace clifetch
