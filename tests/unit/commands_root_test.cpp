/*
 * Runs the program from NewProgram in-process through ExecuteC, with output captured and
 * FakeClient standing in for the real one. Arguments are parsed and validated first, then a hook
 * on the root records the command path, and only then does the Handler wrapper call the command
 * body with an Env. The error tests stop a run at different points of that path and compare what
 * was printed. The last tests use the real client factory and steer it through VEXOCLI_PATH, which
 * changes the environment of the whole test process.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

#include "base/fmt.h"
#include "cli/args.h"
#include "commands/root.h"
#include "commands/startup.h"
#include "commands/validators.h"

namespace commands {
namespace {

// Answers with the method and path it was given, so a handler's output shows which request it
// made.
class FakeClient : public clifetch::APIClient {
 public:
  base::Result<std::string> Do(std::string_view method, std::string_view path, std::string_view) override {
    return std::string(method) + " " + std::string(path);
  }
  base::Result<std::string> DoMultipart(std::string_view, std::string_view, const clifetch::FormFiles&,
                                        const clifetch::FormFields&) override {
    return std::string();
  }
};

// The program with a small dataset group registered the way command source
// files do it, run in-process.
struct Fixture {
  std::unique_ptr<Program> p = NewProgram();
  std::ostringstream out, err;
  std::vector<std::string> seen;  // what handlers saw

  Fixture() {
    p->root->SetOut(&out);
    p->root->SetErr(&err);
    // Replaces the default factory, so commands in a Fixture need neither a CLI binary nor
    // VEXOCLI_PATH.
    p->client = [] { return base::Result<std::shared_ptr<clifetch::APIClient>>(std::make_shared<FakeClient>()); };
    // The fixture's own small group stands in for the registered one.
    if (cli::Command* registered = p->root->FindChild("dataset")) p->root->RemoveCommand(*registered);
    cli::Command& dataset = p->root->AddCommand("dataset", "管理数据集");
    cli::Command& get = dataset.AddCommand("get <ds_id>", "查看数据集详情");
    // The handler captures `this` to reach `seen` and `p`, so a Fixture must stay where it was
    // built.
    get.runE = p->Handler([this](Env& env, cli::Command&, const cli::Args& args) -> base::Result<void> {
      auto client = env.client();
      if (!client) return base::Fail(client.error());
      auto body = (*client)->Do("GET", "/api/data-source/" + args[0], "");
      env.out << *body << "\n";
      // Packs flags and path into one string, so a single comparison covers them all.
      seen.push_back(base::Format("raw=%t format=%s verbose=%t path=%s", env.flags.raw, env.flags.format,
                                  env.flags.verbose, p->currentCommandPath));
      return {};
    });
    cli::Command& calc = dataset.AddCommand("calc-field", "管理数据集计算字段");
    // Fails inside the body, after validation, to set a runtime error apart from a usage error.
    calc.AddCommand("add <ds_id>", "新建数据集计算字段").runE =
        p->Handler([](Env&, cli::Command&, const cli::Args&) -> base::Result<void> {
          return base::Fail(base::NewError("服务端拒绝"));
        });
    // Has to follow the registrations above: the replacement `get` takes its argument check from
    // here.
    AttachValidators(*p->root);
  }

  // A run leaves state in the program, such as `silenceUsage`, the command path and the captured
  // output, so the tests build a new Fixture for each command line that they check in full.
  cli::ExecuteResult Run(cli::Args args) { return ExecuteC(*p, args, cli::Platform{}); }
};

TEST(Root, RecordAndGlobalFlags) {
  auto p = NewProgram();
  cli::Command& root = *p->root;
  EXPECT_EQ(root.use, "vexods");
  EXPECT_EQ(root.shortText, "Lumora BI 数据源与数据集管理 CLI");
  EXPECT_NE(root.longText.find("VEXOCLI_PATH"), std::string::npos);
  EXPECT_FALSE(root.args);
  // The bare record is not runnable; that a call without arguments still prints help is checked
  // separately below.
  EXPECT_FALSE(root.Runnable());
  EXPECT_TRUE(root.persistentPreRun);
  EXPECT_EQ(root.suggestionDistance, 0);
  struct Case {
    const char* name;
    const char* shorthand;
    const char* usage;
  };
  const Case flags[] = {{"raw", "", "输出原始 JSON（跳过解析和格式化）"},
                        {"format", "f", "输出格式: auto, table, csv, expanded, json"},
                        {"verbose", "v", "显示详细信息"}};
  for (const Case& c : flags) {
    cli::Flag* f = root.PersistentFlags().Lookup(c.name);
    ASSERT_NE(f, nullptr) << c.name;
    EXPECT_EQ(f->Shorthand(), c.shorthand);
    EXPECT_EQ(f->Usage(), c.usage);
  }
  EXPECT_EQ(p->flags.format, "auto");
  // The registration step named `root` has to be the last in the list.
  EXPECT_STREQ(RegistrationSteps().back().name, "root");
}

TEST(Root, GroupsAreBuiltWhenReachedWithTheirValidators) {
  auto p = NewProgram();
  cli::Command& root = *p->root;
  std::vector<std::string> groups;
  for (cli::Command* c : root.Children()) {
    groups.push_back(c->Name());
    // Groups start as stubs whose subcommands are built once a lookup goes below them.
    EXPECT_TRUE(c->ChildrenPending()) << c->Name();
  }
  EXPECT_EQ(groups, (std::vector<std::string>{"account", "connector", "dataset", "dir", "form"}));
  EXPECT_EQ(root.FindChild("ds"), root.FindChild("dataset"));
  // The dataset steps of other files run after the group's own, in order.
  cli::Command* batchAdd = root.Find({"dataset", "calc-field", "batch-add"});
  ASSERT_NE(batchAdd, nullptr);
  EXPECT_TRUE(root.Find({"dataset", "append-data"}));
  EXPECT_TRUE(root.Find({"dataset", "get"})->args);  // validator stored when the group was built
  // Must stay ahead of the next line, whose lookup builds `form`. Until then it shows that
  // building `dataset` leaves other groups alone.
  EXPECT_TRUE(root.FindChild("form")->ChildrenPending());
  EXPECT_TRUE(root.Find({"form", "folder", "delete"})->args);
}

TEST(Root, HandlerGetsFlagsClientAndCommandPath) {
  Fixture f;
  // Global flags are accepted before, between and after the command words, and the format value
  // keeps its case.
  auto r = f.Run({"-f", "JSON", "dataset", "--raw", "get", "ds_1", "-v"});
  ASSERT_TRUE(r.result) << r.result.error().Text();
  EXPECT_EQ(f.out.str(), "GET /api/data-source/ds_1\n");
  EXPECT_EQ(f.seen, std::vector<std::string>{"raw=true format=JSON verbose=true path=dataset.get"});
  // Set once the handler is reached, so an error from the body is printed without the usage text.
  EXPECT_TRUE(f.p->root->silenceUsage);
}

TEST(Root, ErrorsAndUsageText) {
  {
    Fixture f;
    // The argument count is checked before the hook runs, hence the usage text in the output and
    // the empty command path.
    auto r = f.Run({"dataset", "get"});
    ASSERT_FALSE(r.result);
    EXPECT_EQ(f.err.str(), "Error: accepts 1 arg(s), received 0\n" + r.command->UsageText() + "\n");
    EXPECT_EQ(f.p->currentCommandPath, "");  // the hook has not run
  }
  {
    Fixture f;
    // One argument, so the count is right; the validator rejects the slash, which would otherwise
    // add a segment to the request path.
    auto r = f.Run({"dataset", "get", "a/b"});
    ASSERT_FALSE(r.result);
    EXPECT_EQ(f.err.str(), "Error: dsId 包含非法字符\n" + r.command->UsageText() + "\n");
  }
  {
    Fixture f;
    // The error comes from the body, so the message stands alone and the command path is already
    // recorded.
    auto r = f.Run({"dataset", "calc-field", "add", "ds1"});
    ASSERT_FALSE(r.result);
    EXPECT_EQ(f.err.str(), "Error: 服务端拒绝\n");
    EXPECT_EQ(f.p->currentCommandPath, "dataset.calc-field.add");
  }
  {
    Fixture f;
    // Inside a group suggestions need a prefix match, and `gte` is no prefix of `get`. At the
    // root, in the next block, `datset` still leads to `dataset` despite the missing letter.
    auto r = f.Run({"dataset", "gte"});
    ASSERT_FALSE(r.result);
    EXPECT_EQ(f.err.str(), "Error: unknown command \"gte\" for \"vexods dataset\"\nRun 'vexods dataset --help' for usage.\n");
  }
  {
    Fixture f;
    auto r = f.Run({"datset"});
    ASSERT_FALSE(r.result);
    EXPECT_EQ(f.err.str(), "Error: unknown command \"datset\" for \"vexods\"\n\nDid you mean this?\n\tdataset\n\n"
                           "Run 'vexods --help' for usage.\n");
  }
}

TEST(Root, BareRootAndGroupPrintHelp) {
  for (cli::Args args : {cli::Args{}, cli::Args{"dataset"}, cli::Args{"dataset", "calc-field"}}) {
    // Built anew in each round because the output stream accumulates.
    Fixture f;
    auto r = f.Run(args);
    ASSERT_TRUE(r.result);
    EXPECT_EQ(f.out.str(), r.command->HelpText());
    EXPECT_EQ(f.err.str(), "");
  }
  Fixture f;
  // The help command passes through the same hook, so its name is recorded as the path.
  ASSERT_TRUE(f.Run({"help"}).result);
  EXPECT_EQ(f.p->currentCommandPath, "help");
}

// Names are joined with dots and the root contributes nothing, so the root's own path is empty.
TEST(Root, CommandPathBelowTheRoot) {
  Fixture f;
  EXPECT_EQ(CommandPath(*f.p->root), "");
  EXPECT_EQ(CommandPath(*f.p->root->Find({"dataset"})), "dataset");
  EXPECT_EQ(CommandPath(*f.p->root->Find({"dataset", "calc-field", "add"})), "dataset.calc-field.add");
}

TEST(Root, GetAPIClient) {
  const char* old = std::getenv("VEXOCLI_PATH");
  // Copied before `setenv`, which may invalidate the pointer from `getenv`.
  std::string saved = old ? old : "";
  setenv("VEXOCLI_PATH", "/nonexistent/vexocli", 1);
  auto bad = getAPIClient("dataset.get");
  ASSERT_FALSE(bad);
  // `rfind` with position 0 can match at the start alone, so this is a prefix test.
  EXPECT_EQ(bad.error().Text().rfind("初始化 CLI 客户端失败: ", 0), 0u) << bad.error().Text();
  EXPECT_NE(bad.error().Text().find("/nonexistent/vexocli"), std::string::npos);

  // An existing executable is enough here: the test reads the client's metadata and sends no
  // request.
  setenv("VEXOCLI_PATH", "/bin/true", 1);
  auto good = getAPIClient("dataset.list");
  ASSERT_TRUE(good) << good.error().Text();
  EXPECT_EQ(good->Metadata().client, "vexods");
  EXPECT_EQ(good->Metadata().command, "dataset.list");
  EXPECT_EQ(good->Metadata().clientVersion, "");
  if (old) setenv("VEXOCLI_PATH", saved.c_str(), 1); else unsetenv("VEXOCLI_PATH");
}

TEST(Root, ProgramClientDefaultsToTheBridge) {
  auto p = NewProgram();
  // Set by hand because MakeEnv is called directly and no hook has run.
  p->currentCommandPath = "dataset.get";
  setenv("VEXOCLI_PATH", "/nonexistent/vexocli", 1);
  Env env = p->MakeEnv(*p->root);
  auto c = env.client();
  // Cleared only after `client()` has returned, so the broken path is in force while the factory
  // runs.
  unsetenv("VEXOCLI_PATH");
  ASSERT_FALSE(c);
  EXPECT_EQ(c.error().Text().rfind("初始化 CLI 客户端失败: ", 0), 0u);
}

}  // namespace
}  // namespace commands
