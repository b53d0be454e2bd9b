/*
 * Builds the command tree and runs it. NewProgram makes the root, attaches the top-level groups,
 * and runs or queues the steps that fill them, with the argument validators last. In a run,
 * parsing fills the program's flags, the pre-run hook stores the command path, and the handler
 * wrapper then builds an Env from both. The default client factory reads that path when called, so
 * the hook has to come before a handler asks for a client.
 */
#include "commands/root.h"

#include "base/fmt.h"
#include "cmdtree/cmdtree.h"
#include "commands/startup.h"
#include "commands/validators.h"

namespace commands {

std::unique_ptr<cli::Command> newRootCmd(Program& p) {
  auto root = std::make_unique<cli::Command>("vexods", "Lumora BI 数据源与数据集管理 CLI");
  root->longText =
      "专为 AI 使用设计的命令行工具，用于管理 Lumora BI 的数据连接器（Connector）、连接账户（Account）、"
      "数据集（DataSource）和目录结构。\n"
      "\n"
      "认证由底层 CLI 负责：vexocli 使用 'vexocli auth use <profile>' 选定的当前环境，"
      "vexocli-lite 读取环境变量 VEXOCLI_BASE_URL 和 VEXOCLI_TOKEN。"
      "可用 VEXOCLI_PATH 指定其可执行文件，或将 vexocli-lite / vexocli 放入 PATH。";
  // Holds the program by reference, so the Program must stay at one address for as long as its
  // tree is used; NewProgram creates it on the heap for this.
  root->persistentPreRun = [&p](cli::Command& cmd, const cli::Args& args) { rootPersistentPreRun(p, cmd, args); };
  return root;
}

void registerRootFlags(Program& p) {
  cli::FlagSet& flags = p.root->PersistentFlags();
  flags.Bool("raw", "", false, "输出原始 JSON（跳过解析和格式化）", &p.flags.raw);
  flags.String("format", "f", "auto", "输出格式: auto, table, csv, expanded, json", &p.flags.format)
      .Choices({"auto", "table", "csv", "expanded", "json"});
  flags.Bool("verbose", "v", false, "显示详细信息", &p.flags.verbose);
}

void rootPersistentPreRun(Program& p, cli::Command& cmd, const cli::Args&) {
  cmd.Root().silenceUsage = true;
  p.currentCommandPath = CommandPath(cmd);
}

// Recurses up to the root, which gives "". For "dataset list" the parent's path is "dataset" and
// the result "dataset.list"; the empty test keeps a dot from leading the first name.
std::string CommandPath(const cli::Command& cmd) {
  if (!cmd.Parent()) return "";
  std::string parent = CommandPath(*cmd.Parent());
  return parent.empty() ? cmd.Name() : parent + "." + cmd.Name();
}

base::Result<clifetch::Client> getAPIClient(std::string_view commandPath) {
  auto client = clifetch::New({clifetch::WithRequestMetadata("vexods", commandPath)});
  if (!client) return base::Fail(base::Errorf("初始化 CLI 客户端失败: %w", client.error()));
  return client;
}

Env Program::MakeEnv(const cli::Command& cmd) {
  ClientFactory factory = client;
  // A factory set on the program takes precedence. The default one captures the program, not the
  // path, and makes a new client at each call.
  if (!factory) {
    factory = [this]() -> base::Result<std::shared_ptr<clifetch::APIClient>> {
      auto c = getAPIClient(currentCommandPath);
      if (!c) return base::Fail(c.error());
      return std::make_shared<clifetch::Client>(std::move(*c));
    };
  }
  return Env{cmd.OutOrStdout(), cmd.ErrOrStderr(), std::move(factory), *clock, flags};
}

cli::RunE Program::Handler(EnvHandler h) {
  return [this, h = std::move(h)](cli::Command& cmd, const cli::Args& args) {
    // The Env lives only for this call, so a handler must not keep a reference to it.
    Env env = MakeEnv(cmd);
    return h(env, cmd, args);
  };
}

std::unique_ptr<Program> NewProgram() {
  auto p = std::make_unique<Program>();
  p->root = newRootCmd(*p);
  for (const StartupStep& step : PackageTableSteps()) step.run(*p);
  // Groups go in before the registration steps, because the loop below looks each one up by name
  // and uses the result at once.
  for (GroupRecord group : GroupRecords()) p->root->AddCommand(group());
  Program& program = *p;
  for (const StartupStep& step : RegistrationSteps()) {
    if (!step.group) {
      step.run(program);
      continue;
    }
    // Captures the Program itself, since the local pointer p is gone when the queued step runs.
    p->root->FindChild(step.group)->AddChildrenLater([&program, run = step.run](cli::Command&) { run(program); });
  }
  // Comes after the steps are queued, so that validators queued on the same group find its
  // commands already registered.
  AttachValidators(*p->root);
  return p;
}

Program& ProcessProgram() {
  // Kept to the end of the process: taking the command tree apart at exit
  // would only cost time.
  static Program* const program = NewProgram().release();
  return *program;
}

cli::ExecuteResult ExecuteC(Program& p, const cli::Args& args, const cli::Platform& platform) {
  cmdtree::RejectUnknownSubcommands(*p.root);
  return cli::Execute(*p.root, args, platform);
}

cli::ExecuteResult ExecuteC(const cli::Args& args) {
  return ExecuteC(ProcessProgram(), args, cli::SystemPlatform());
}

}  // namespace commands
