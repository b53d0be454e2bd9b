// The bridge client against the built fake sibling and small script siblings.
#include "clifetch/client.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "base/fmt.h"
#include "clifetch/apierror.h"
#include "clifetch/classify.h"
#include "clifetch_test_util.h"

namespace clifetch {
namespace {

using nlohmann::json;
using testing::kFakeSibling;
using testing::ReadLog;
using testing::ScopedEnv;
using testing::TempDir;
using Clock = std::chrono::steady_clock;

// Runs a Client against the fake sibling. Fake() has to come before the first request, since it
// writes the scenario and sets the two variables through which the fake finds its scenario and
// log.
class ClifetchClient : public ::testing::Test {
 protected:
  // Serves `responses` (the fake's scenario routes) to a client of the fake.
  Client Fake(const json& responses) {
    scenario_.emplace("FAKE_VEXOCLI_SCENARIO", d.Write("scenario.json", json{{"responses", responses}}.dump()).c_str());
    log_.emplace("FAKE_VEXOCLI_LOG", (d / "fake.log").c_str());
    Client c(kFakeSibling, CLIKind::kCustom);
    // The option is a callable that changes the client it is given, so it can be applied here
    // directly instead of through New().
    WithRequestMetadata("vexods", "dataset.get")(c);
    return c;
  }
  std::vector<json> Calls() { return ReadLog(d / "fake.log"); }

  TempDir d;
  // Optional because the values are known only once Fake() runs. Declared after d, so they are
  // destroyed before the folder they point into.
  std::optional<ScopedEnv> scenario_, log_;
};

TEST_F(ClifetchClient, RequestArgumentsInputAndResponseText) {
  // Trailing line feeds are cut from a response and the cut stops at any other character, so
  // "\r\n\n\n" leaves "\r". A lone line feed becomes an empty body, which is still a success.
  Client c = Fake(json::array({
      {{"method", "GET"}, {"path", "/api/data-source/ds_1"}, {"stdout", "{\"a\":1}\r\n\n\n"}},
      {{"method", "POST"}, {"path", "/api/data-source/ds_1/rename?x=1&y=2"}, {"stdout", "\n"}},
  }));
  auto got = c.Do("GET", "/api/data-source/ds_1", "");
  ASSERT_TRUE(got) << got.error().Text();
  EXPECT_EQ(*got, "{\"a\":1}\r");

  // The call's b=2 replaces the client's "b". The merged headers are passed in byte order, which
  // puts X-Client before a and b.
  c.DefaultHeaders() = {{"X-Client", "default"}, {"b", "client"}};
  got = c.DoWithHeaders("POST", "/api/data-source/ds_1/rename?x=1&y=2", " {\"name\":\"新\"} ", {{"b", "2"}, {"a", "1"}});
  ASSERT_TRUE(got) << got.error().Text();
  EXPECT_EQ(*got, "");

  auto calls = Calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0]["argv"], json({"fetch", "GET", "/api/data-source/ds_1"}));
  EXPECT_EQ(calls[0]["stdin"], "");
  EXPECT_EQ(calls[1]["argv"], json({"fetch", "POST", "/api/data-source/ds_1/rename?x=1&y=2", "--stdin", "--header",
                                    "X-Client=default", "--header", "a=1", "--header", "b=2"}));
  // The body goes through unchanged, outer blanks included. In the first call an empty body meant
  // no --stdin flag and no input.
  EXPECT_EQ(calls[1]["stdin"], " {\"name\":\"新\"} ");
}

TEST_F(ClifetchClient, ChildEnvironment) {
  // These outer values must all lose: the child gets the client's own entries in their place.
  ScopedEnv stats("VEXOCLI_USAGE_STATS", "1");
  ScopedEnv command("LUMORA_REQUEST_COMMAND", "outer.command");
  ScopedEnv version("LUMORA_REQUEST_CLIENT_VERSION", "7");
  // The first request runs with this variable unset and gets the default 1. The second runs with
  // "0", which counts as the user's choice and is kept.
  std::optional<ScopedEnv> structured;
  structured.emplace("VEXOCLI_STRUCTURED_ERROR", nullptr);
  Client c = Fake(json::array({{{"path", "/p"}, {"stdout", "ok"}}}));
  ASSERT_TRUE(c.Do("GET", "/p", ""));
  structured.emplace("VEXOCLI_STRUCTURED_ERROR", "0");
  ASSERT_TRUE(c.Do("GET", "/p", ""));

  auto calls = Calls();
  ASSERT_EQ(calls.size(), 2u);
  // The version is passed as an empty value because the metadata has none. Leaving the entry out
  // would let the outer "7" through.
  EXPECT_EQ(calls[0]["env"], json({{"VEXOCLI_USAGE_STATS", "0"},
                                   {"VEXOCLI_STRUCTURED_ERROR", "1"},
                                   {"LUMORA_REQUEST_CLIENT", "vexods"},
                                   {"LUMORA_REQUEST_CLIENT_VERSION", ""},
                                   {"LUMORA_REQUEST_COMMAND", "dataset.get"}}));
  EXPECT_EQ(calls[1]["env"]["VEXOCLI_STRUCTURED_ERROR"], "0");
  // The fake reports a name it received twice under dup_env.
  for (const auto& call : calls) EXPECT_FALSE(call.contains("dup_env")) << call.dump();
}

TEST_F(ClifetchClient, ExtraEntriesOverrideWithoutDuplicates) {
  ScopedEnv profile("VEXOCLI_PROFILE", "prod");
  Client c = Fake(json::array({{{"path", "/p"}, {"stdout", "ok"}}}));
  // Extra entries beat the inherited ones and even the usage-stats value the client otherwise
  // forces to 0.
  c.ExtraEnv() = {"VEXOCLI_PROFILE=test", "VEXOCLI_USAGE_STATS=1"};
  // Rewrites the scenario that Fake() stored, under the same path, to have one more variable
  // logged. It must happen before the request.
  json scenario = {{"log_env", {"VEXOCLI_PROFILE"}}, {"responses", {{{"path", "/p"}, {"stdout", "ok"}}}}};
  d.Write("scenario.json", scenario.dump());
  ASSERT_TRUE(c.Do("GET", "/p", ""));
  auto calls = Calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0]["env"]["VEXOCLI_PROFILE"], "test");
  EXPECT_EQ(calls[0]["env"]["VEXOCLI_USAGE_STATS"], "1");
  EXPECT_FALSE(calls[0].contains("dup_env"));
}

TEST_F(ClifetchClient, StructuredErrorRidesThroughWrapping) {
  Client c = Fake(json::array({
      {{"path", "/api/data-source/ds_9"},
       {"stderr",
        "VEXOCLI_API_ERROR_V1: {\"statusCode\":404,\"status\":\"404 Not Found\",\"businessStatus\":1012,"
        "\"message\":\"数据集不存在\",\"method\":\"GET\",\"path\":\"/api/data-source/ds_9\",\"details\":{\"id\":1}}\r\n"},
       {"exit", 1}},
  }));
  auto got = c.Do("GET", "/api/data-source/ds_9", "");
  ASSERT_FALSE(got);
  // The text is rebuilt from the structured fields, not copied from stderr. Method and path show
  // up twice, once from the client's wrapper and once from the API summary.
  const std::string want =
      "CLI fetch 失败 (GET /api/data-source/ds_9): API 404 Not Found (GET /api/data-source/ds_9): "
      "businessStatus=1012, message=数据集不存在";
  EXPECT_EQ(got.error().Text(), want);
  // Wrapping with %w keeps the chain, so the APIError can still be found and classified under the
  // new text.
  base::Error wrapped = base::Errorf("获取数据集详情失败: %w", got.error());
  const APIError* api = wrapped.FindAs<APIError>();
  ASSERT_NE(api, nullptr);
  EXPECT_EQ(api->Details, "{\"id\":1}");
  EXPECT_TRUE(HasHTTPStatus(wrapped, {404}));
  EXPECT_TRUE(IsResourceNotExist(wrapped));
  EXPECT_FALSE(IsResourceNotExist(base::Errorf("获取数据集详情失败: %v", base::NewError("x"))));
}

TEST_F(ClifetchClient, PlainFailuresAndSuccessWithStderr) {
  // A failure's message is the stderr text without "Error: " and the usage block, or the exit
  // status when stderr is empty. With exit status 0 stderr does not matter.
  Client c = Fake(json::array({
      {{"path", "/usage"}, {"stderr", "Error: unknown flag: --bogus\nUsage:\n  vexocli fetch [flags]\n"}, {"exit", 1}},
      {{"path", "/silent"}, {"exit", 4}},
      {{"path", "/noisy-success"}, {"stdout", "body\n"}, {"stderr", "Error: warning only\n"}},
  }));
  auto usage = c.Do("GET", "/usage", "");
  ASSERT_FALSE(usage);
  EXPECT_EQ(usage.error().Text(), "CLI fetch 失败 (GET /usage): unknown flag: --bogus");
  EXPECT_EQ(usage.error().FindAs<APIError>(), nullptr);
  auto silent = c.Do("GET", "/silent", "");
  ASSERT_FALSE(silent);
  EXPECT_EQ(silent.error().Text(), "CLI fetch 失败 (GET /silent): exit status 4");
  auto noisy = c.Do("GET", "/noisy-success", "");
  ASSERT_TRUE(noisy);
  EXPECT_EQ(*noisy, "body");
}

TEST_F(ClifetchClient, UploadAndDownload) {
  Client c = Fake(json::array({
      {{"method", "POST"}, {"path", "/api/upload"}, {"stdout", "{\"ok\":true}\n"}},
      {{"method", "GET"}, {"path", "/api/export"}, {"stdout", "exported\n"}},
      {{"path", "/api/upload-fails"}, {"exit", 1}},
      {{"path", "/api/export-fails"}, {"stderr", "Error: gone\n"}, {"exit", 1}},
  }));
  // The blank in the name checks that the path reaches the child as one argument, with no shell
  // splitting.
  std::string data = d.Write("a b.csv", "x,y\n");
  auto up = c.DoMultipart("POST", "/api/upload", {{"file", data}}, {{"sheet", "第 1 页"}, {"type", "csv"}});
  ASSERT_TRUE(up) << up.error().Text();
  EXPECT_EQ(*up, "{\"ok\":true}");
  auto down = c.DoDownload("GET", "/api/export", "", d / "out.txt");
  ASSERT_TRUE(down) << down.error().Text();
  // A download keeps its final line feed, unlike a body returned by Do().
  EXPECT_EQ(testing::ReadFile(d / "out.txt"), "exported\n");

  auto upFail = c.DoMultipart("POST", "/api/upload-fails", {}, {});
  ASSERT_FALSE(upFail);
  EXPECT_EQ(upFail.error().Text(), "CLI fetch upload 失败 (POST /api/upload-fails): exit status 1");
  auto downFail = c.DoDownloadWithHeaders("GET", "/api/export-fails", "{}", d / "o2", {{"h", "v"}});
  ASSERT_FALSE(downFail);
  EXPECT_EQ(downFail.error().Text(), "CLI fetch download 失败 (GET /api/export-fails): gone");

  auto calls = Calls();
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[0]["argv"], json({"fetch", "POST", "/api/upload", "--upload", "file=" + data, "--field",
                                    "sheet=第 1 页", "--field", "type=csv"}));
  EXPECT_EQ(calls[0]["stdin"], "");
  EXPECT_EQ(calls[3]["argv"],
            json({"fetch", "GET", "/api/export-fails", "--output", d / "o2", "--stdin", "--header", "h=v"}));
  EXPECT_EQ(calls[3]["stdin"], "{}");
}

// The stored error is reported by each form of request before a child is started, which the empty
// log confirms.
TEST_F(ClifetchClient, InitialisationErrorStartsNoChild) {
  Client c = Fake(json::array({{{"path", "/p"}, {"stdout", "ok"}}}));
  c.SetInitError(base::NewError("boom"));
  auto got = c.Do("GET", "/p", "");
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Text(), "CLI fetch 初始化失败: boom");
  EXPECT_FALSE(c.DoMultipart("POST", "/p", {}, {}));
  EXPECT_FALSE(c.DoDownload("GET", "/p", "", d / "x"));
  EXPECT_TRUE(Calls().empty());
}

TEST_F(ClifetchClient, NewResolvesAndAppliesOptions) {
  {
    ScopedEnv path("VEXOCLI_PATH", kFakeSibling.c_str());
    // Client, version and command are trimmed of surrounding blanks, tabs and line feeds.
    auto c = New({WithRequestMetadataVersion("  vexods ", " 1.2 ", "\tdataset.list\n")});
    ASSERT_TRUE(c) << c.error().Text();
    EXPECT_EQ(c->BinPath(), kFakeSibling);
    EXPECT_EQ(c->Kind(), CLIKind::kCustom);
    EXPECT_TRUE(c->Metadata().enabled);
    EXPECT_EQ(c->Metadata().client, "vexods");
    EXPECT_EQ(c->Metadata().clientVersion, "1.2");
    EXPECT_EQ(c->Metadata().command, "dataset.list");
    EXPECT_TRUE(c->Ready());
  }
  // A VEXOCLI_PATH that leads nowhere makes New() fail with the quoted path. It does not go on to
  // look for a sibling elsewhere.
  ScopedEnv path("VEXOCLI_PATH", (d / "missing/vexocli").c_str());
  auto missing = New();
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Text(), base::Format("VEXOCLI_PATH=%q 不存在", d / "missing/vexocli"));
}

// Script siblings for the faults a real child can show.
class ClifetchScriptSibling : public ::testing::Test {
 protected:
  // Writes the body as an executable script named vexocli, so real process faults can be produced.
  Client Sibling(const std::string& body) { return Client(d.Script("vexocli", body), CLIKind::kVexocli); }
  TempDir d;
};

// The script's shell kills itself, so there is no exit status and the signal is named instead.
TEST_F(ClifetchScriptSibling, KilledBySignal) {
  auto got = Sibling("kill -KILL $$\n").Do("GET", "/p", "");
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Text(), "CLI fetch 失败 (GET /p): signal: killed");
}

TEST_F(ClifetchScriptSibling, MegabytesOnBothStreams) {
  // The child fills both output streams at once and does not read its 2 MiB of input. Pipes hold
  // far less, so a client that drained one stream after the other, or wrote all the input first,
  // would hang. Input left unread must not turn a successful exit into an error.
  Client c = Sibling("head -c 3000000 /dev/zero | tr '\\0' e >&2 & head -c 4000000 /dev/zero | tr '\\0' o; wait\n");
  auto got = c.Do("POST", "/p", std::string(2 << 20, 'i'));
  ASSERT_TRUE(got) << got.error().Text().substr(0, 200);
  EXPECT_EQ(got->size(), 4000000u);

  Client failing = Sibling("cat >/dev/null; head -c 3000000 /dev/zero | tr '\\0' e >&2; echo >&2; echo tail >&2; exit 2\n");
  auto failed = failing.Do("POST", "/p", std::string(2 << 20, 'i'));
  ASSERT_FALSE(failed);
  // The extra 5 bytes are the line feed from the bare echo and the word "tail". The last line feed
  // is trimmed.
  EXPECT_EQ(failed.error().Text().size(), std::string("CLI fetch 失败 (POST /p): ").size() + 3000000 + 5);
}

TEST_F(ClifetchScriptSibling, OutputHeldOpenAfterExitEndsAfterTwoSeconds) {
  // The script exits at once, but the background sleep inherits its output and holds it open for
  // 10 seconds. Waiting for end of file would take that long, so the client gives up after about
  // two seconds and reports an error despite the clean exit.
  Client c = Sibling("echo '{}'; sleep 10 & exit 0\n");
  auto start = Clock::now();
  auto got = c.Do("GET", "/p", "");
  double took = std::chrono::duration<double>(Clock::now() - start).count();
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Text(), "CLI fetch 失败 (GET /p): exec: WaitDelay expired before I/O complete");
  EXPECT_GE(took, 1.9);
  EXPECT_LT(took, 6.0);
}

TEST_F(ClifetchScriptSibling, CancelKillsTheRequest) {
  // With exec the sleep replaces the shell, so the kill hits the process that holds the output
  // open.
  Client c = Sibling("exec sleep 30\n");
  CancelToken token;
  std::thread canceller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    token.Cancel();
  });
  auto start = Clock::now();
  auto got = c.DoContext(token, "GET", "/slow", "");
  // Joined before the first ASSERT, which returns on failure: destroying a thread that is still
  // joinable ends the whole program. The join also keeps token alive until Cancel() has returned.
  canceller.join();
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Text(), "CLI fetch 失败 (GET /slow): signal: killed");
  EXPECT_LT(std::chrono::duration<double>(Clock::now() - start).count(), 5.0);
}

TEST_F(ClifetchScriptSibling, ExecutableThatCannotStart) {
  // The file exists without execute permission, so the failure comes from starting the child and
  // not from an exit status.
  Client c(d.Write("not-executable", "data"), CLIKind::kCustom);
  auto got = c.Do("GET", "/p", "");
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Text(),
            base::Format("CLI fetch 失败 (GET /p): fork/exec %s: permission denied", d / "not-executable"));
}

}  // namespace
}  // namespace clifetch
