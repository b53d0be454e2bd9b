/*
 * Drives DoBatch against a fake sibling executable and checks both directions of the line
 * protocol: the JSON lines written to the child's stdin, and the results or errors made from its
 * stdout. A test writes a scenario file, runs a batch, then reads back the log the fake left, so
 * the scenario must be in place before the call. The fixture joins the two sides through
 * environment variables that point into a temporary folder. The last test starts no child and
 * checks the text matching and the per-path memory that decide whether batch mode is tried.
 */
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../support/scoped_env.h"
#include "clifetch/apierror.h"
#include "clifetch/batch.h"

namespace clifetch {
namespace {

using nlohmann::json;

// A client of the fake sibling under a path of its own, so the process-wide
// memory of siblings without batch mode starts empty for each test.
class BatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Static, so the number goes on rising over all fixtures of the process and no link name comes
    // back.
    static std::atomic<int> n{0};
    bin_ = dir_.File("vexocli-batch-" + std::to_string(n++));
    ASSERT_EQ(symlink(VEXO_TEST_BINARY_DIR "/tests/fake-sibling/fake-vexocli", bin_.c_str()), 0);
    env_.Set("FAKE_VEXOCLI_SCENARIO", dir_.File("scenario.json"));
    env_.Set("FAKE_VEXOCLI_LOG", dir_.File("log.jsonl"));
  }

  // Replaces the whole scenario, so one client can get different answers between two calls.
  void Scenario(const json& routes) { testsupport::WriteText(dir_.File("scenario.json"), json{{"responses", routes}}.dump()); }

  // Deletes the log and its state file after reading, so the next call sees just the children
  // started since. With no log left, the result has to be an empty list, which the check after an
  // empty batch relies on.
  std::vector<json> Calls() {
    std::vector<json> calls;
    std::istringstream in(testsupport::ReadText(dir_.File("log.jsonl")));
    for (std::string line; std::getline(in, line);) calls.push_back(json::parse(line));
    unlink(dir_.File("log.jsonl").c_str());
    unlink(dir_.File("log.jsonl.state").c_str());
    return calls;
  }

  Client MakeClient() { return Client(bin_, CLIKind::kVexocli); }

  testsupport::ScopedEnv env_;
  testsupport::TempDir dir_;
  std::string bin_;
};

TEST_F(BatchTest, RunsAllRequestsThroughOneChild) {
  // The layout is uneven on purpose: extra blanks stand before the third response and an open
  // brace trails after it. The reader has to take JSON values one by one and stop at the third, as
  // there were three requests.
  std::string out =
      R"({"id":"1","ok":true,"body":"{\"a\":1}"})"
      "\n"
      R"({"id":"2","ok":false,"error":"boom","apiError":{"statusCode":404,"businessStatus":1012,"message":"M","details":{"z":1, "a":[1.0]}}})"
      "\n  "
      R"({"id":"3","ok":false,"skipped":true})"
      " anything after the last response is ignored {";
  Scenario(json::array({{{"args", {"fetch", "--batch"}}, {"stdout", out}}}));
  Client c = MakeClient();
  c.DefaultHeaders()["X-A"] = "1";
  std::vector<BatchRequest> reqs = {
      {"GET", "/a", "", {}, ""},
      {"get", "/b", "<x>&", {{"X-B", "2"}}, ""},
      {"POST", "/c", "", {}, "/tmp/out.bin"},
  };
  auto got = DoBatch(c, reqs, false);
  ASSERT_TRUE(got) << got.error().Text();
  ASSERT_EQ(got->size(), 3u);
  EXPECT_EQ((*got)[0].body, R"({"a":1})");
  EXPECT_TRUE((*got)[0].err.Empty());

  // The error text shows the method in upper case, although the request said "get" and the child's
  // input below keeps "get".
  EXPECT_EQ((*got)[1].err.Text(), "CLI fetch 失败 (GET /b): boom");
  const APIError* api = (*got)[1].err.FindAs<APIError>();
  ASSERT_NE(api, nullptr);
  EXPECT_EQ(api->StatusCode, 404);
  EXPECT_EQ(api->BusinessStatus, 1012);
  // Details stay the raw source text. Parsing and dumping them again would sort the keys and lose
  // the blank after the comma.
  EXPECT_EQ(api->Details, R"({"z":1, "a":[1.0]})");

  EXPECT_TRUE((*got)[2].skipped);
  // A failed response without an error text gets this fixed reason, and being skipped does not
  // change that.
  EXPECT_EQ((*got)[2].err.Text(), "CLI fetch 失败 (POST /c): unknown batch error");
  EXPECT_EQ((*got)[2].err.FindAs<APIError>(), nullptr);

  auto calls = Calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0]["argv"], json({"fetch", "--batch"}));
  EXPECT_EQ(calls[0]["stdin"].get<std::string>(),
            "{\"id\":\"1\",\"method\":\"GET\",\"path\":\"/a\",\"headers\":{\"X-A\":\"1\"}}\n"
            "{\"id\":\"2\",\"method\":\"get\",\"path\":\"/b\",\"body\":\"\\u003cx\\u003e\\u0026\","
            "\"headers\":{\"X-A\":\"1\",\"X-B\":\"2\"}}\n"
            "{\"id\":\"3\",\"method\":\"POST\",\"path\":\"/c\",\"headers\":{\"X-A\":\"1\"},\"output\":\"/tmp/out.bin\"}\n");
  EXPECT_EQ(calls[0]["env"]["VEXOCLI_USAGE_STATS"], "0");

  // No requests: no child at all.
  auto none = DoBatch(c, {}, true);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
  // The earlier Calls() removed the log, so an entry here could come only from the empty batch.
  EXPECT_TRUE(Calls().empty());
}

TEST_F(BatchTest, ProtocolErrorsGiveNoResults) {
  struct Case {
    std::string out;
    std::string error;  // the expected text, or its beginning when it ends in "…"
  };
  const std::string r1 = R"({"id":"1","ok":true})", r2 = R"({"id":"2","ok":true})";
  // Responses must come in request order: r2 first fails on its id, although id 2 exists. A bare
  // null parses as a response with an empty id and fails there too, while an array, a wrongly
  // typed "ok" or a cut-off object is a parse error.
  const Case cases[] = {
      {r1 + "\n" + r2 + "\n", "CLI fetch --batch 协议错误: 期望 3 个响应，只收到 2 个"},
      {"", "CLI fetch --batch 协议错误: 期望 3 个响应，只收到 0 个"},
      {r2 + r1, "CLI fetch --batch 协议错误: 第 1 个响应 id=\"2\"，期望 \"1\""},
      {r1 + " {oops} " + r2, "CLI fetch --batch 协议错误: 解析第 2 个响应失败: …"},
      {R"({"id":"1","ok":"yes"})", "CLI fetch --batch 协议错误: 解析第 1 个响应失败: …"},
      {r1 + " [1] ", "CLI fetch --batch 协议错误: 解析第 2 个响应失败: …"},
      {r1 + " null", "CLI fetch --batch 协议错误: 第 2 个响应 id=\"\"，期望 \"2\""},
      {r1 + R"( {"id":"2")", "CLI fetch --batch 协议错误: 解析第 2 个响应失败: …"},
  };
  Client c = MakeClient();
  std::vector<BatchRequest> reqs = {{"GET", "/1", "", {}, ""}, {"GET", "/2", "", {}, ""}, {"GET", "/3", "", {}, ""}};
  for (const Case& k : cases) {
    Scenario(json::array({{{"args", {"fetch", "--batch", "--stop-on-error"}}, {"stdout", k.out}}}));
    auto got = DoBatch(c, reqs, true);
    ASSERT_FALSE(got) << k.out;
    std::string text = got.error().Text();
    const std::string ellipsis = "…";
    // The parser's own wording is left open: a text ending in the ellipsis is compared as a
    // prefix, with the ellipsis bytes cut off first.
    if (k.error.size() >= ellipsis.size() && k.error.compare(k.error.size() - ellipsis.size(), ellipsis.size(), ellipsis) == 0)
      EXPECT_EQ(text.rfind(k.error.substr(0, k.error.size() - ellipsis.size()), 0), 0u) << text;
    else
      EXPECT_EQ(text, k.error) << k.out;
  }
}

TEST_F(BatchTest, ChildFailuresOtherThanAMissingBatchMode) {
  Client c = MakeClient();
  std::vector<BatchRequest> reqs = {{"GET", "/1", "", {}, ""}};
  // The usage block alone must not be taken for a missing batch mode. Just the text between
  // "Error: " and "Usage:" reaches the message.
  Scenario(json::array({{{"args", {"fetch", "--batch"}}, {"stderr", "Error: boom\nUsage:\n  vexocli fetch\n"}, {"exit", 2}}}));
  auto got = DoBatch(c, reqs, false);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Text(), "CLI fetch --batch 失败: boom");

  Scenario(json::array({{{"args", {"fetch", "--batch"}}, {"exit", 1}}}));
  got = DoBatch(c, reqs, false);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Text().rfind("CLI fetch --batch 失败: ", 0), 0u);
  EXPECT_GT(got.error().Text().size(), std::string("CLI fetch --batch 失败: ").size());
  // Had either failure marked this path, later batches would silently run one by one.
  EXPECT_FALSE(IsBatchUnsupported(bin_));
}

TEST_F(BatchTest, SiblingWithoutBatchModeRunsOneByOneAndIsRemembered) {
  Scenario(json::array({
      {{"args", {"fetch", "--batch", "--stop-on-error"}},
       {"stderr", "Error: unknown flag: --batch\nUsage:\n  vexocli fetch <method> <path>\n"},
       {"exit", 1}},
      {{"method", "GET"}, {"path", "/a"}, {"stdout", "A\n\n"}},
      {{"method", "GET"}, {"path", "/b"}, {"stderr", "Error: nope\n"}, {"exit", 1}},
      {{"method", "GET"}, {"path", "/c"}, {"stdout", "C"}},
  }));
  Client c = MakeClient();
  std::vector<BatchRequest> reqs = {
      {"GET", "/a", "", {}, ""}, {"GET", "/b", "", {}, ""}, {"get", "/c", "", {}, ""}, {"GET", "/d", "", {}, ""}};
  auto got = DoBatch(c, reqs, true);
  ASSERT_TRUE(got) << got.error().Text();
  ASSERT_EQ(got->size(), 4u);
  EXPECT_EQ((*got)[0].body, "A");
  EXPECT_EQ((*got)[1].err.Text(), "CLI fetch 失败 (GET /b): nope");
  EXPECT_FALSE((*got)[1].skipped);
  EXPECT_TRUE((*got)[2].skipped);
  // The number is the failed request's position counted from 1, so /b gives 2. Both requests after
  // it carry the same reason.
  EXPECT_EQ((*got)[2].err.Text(),
            "CLI fetch 失败 (GET /c): skipped: aborted after request 2 failed (--stop-on-error)");
  EXPECT_EQ((*got)[3].err.Text(),
            "CLI fetch 失败 (GET /d): skipped: aborted after request 2 failed (--stop-on-error)");
  auto calls = Calls();
  // Three children: the refused batch, then /a and /b. The stop flag still holds in one-by-one
  // mode, so /c and /d start none.
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0]["argv"], json({"fetch", "--batch", "--stop-on-error"}));
  EXPECT_EQ(calls[1]["argv"], json({"fetch", "GET", "/a"}));
  EXPECT_EQ(calls[2]["argv"], json({"fetch", "GET", "/b"}));
  EXPECT_TRUE(IsBatchUnsupported(bin_));

  // Later batches of this process go one by one at once.
  got = DoBatch(c, {{"GET", "/c", "", {}, ""}}, false);
  ASSERT_TRUE(got);
  EXPECT_EQ((*got)[0].body, "C");
  calls = Calls();
  // One child means that the batch flag was not tried again.
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0]["argv"], json({"fetch", "GET", "/c"}));
}

TEST(ClifetchBatch, RecognisesSiblingsWithoutBatchMode) {
  EXPECT_TRUE(BatchFlagUnsupported("Unknown flag: --batch"));
  EXPECT_TRUE(BatchFlagUnsupported("unknown shorthand flag: 'b' in -b"));
  EXPECT_TRUE(BatchFlagUnsupported("accepts between 2 and 3 arg(s), received 1"));
  // U+212A is the Kelvin sign, whose lower case is a plain k, so the text folds to "unknown flag:
  // --batch".
  EXPECT_TRUE(BatchFlagUnsupported("UN\u212ANOWN FLAG: --BATCH"));  // lower-cased beyond ASCII
  // Another unknown flag says nothing about batch mode and must not switch it off.
  EXPECT_FALSE(BatchFlagUnsupported("unknown flag: --stdin"));
  EXPECT_FALSE(IsBatchUnsupported("/nowhere/vexocli"));
  // The mark lasts for the whole process, so this uses a path that the fixture's tests do not
  // share. The longer path below shows that paths match whole, not by prefix.
  MarkBatchUnsupported("/nowhere/vexocli");
  EXPECT_TRUE(IsBatchUnsupported("/nowhere/vexocli"));
  EXPECT_FALSE(IsBatchUnsupported("/nowhere/vexocli-lite"));
}

}  // namespace
}  // namespace clifetch
