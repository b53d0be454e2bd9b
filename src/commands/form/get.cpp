// `form get <fmId>`: one form's record as indented JSON.
#include "base/fmt.h"
#include "commands/form/browse.h"
#include "commands/form/create.h"
#include "commands/form/service.h"
#include "commands/root.h"
#include "commands/validators.h"

namespace commands {

std::unique_ptr<cli::Command> newFormGetCmd(Program& p) {
  auto cmd = std::make_unique<cli::Command>("get <fmId>", "获取表单详情");
  cmd->runE = p.Handler([](Env& env, cli::Command&, const cli::Args& args) {
    // The view points into `args`, which outlives the call; a missing argument becomes an empty
    // view.
    return runFormGet(env, args.empty() ? std::string_view() : std::string_view(args[0]));
  });
  return cmd;
}

base::Result<void> runFormGet(Env& env, std::string_view fmId) {
  // The ID becomes part of the request path, so it is checked before a client is obtained.
  if (auto ok = validateURLPathID("fmId", fmId); !ok) return ok;
  auto client = env.client();
  if (!client) return base::Fail(client.error());
  auto text = readFormView(env, **client, std::string(kFormPathPrefix) + std::string(fmId), "获取表单详情失败");
  if (!text) return base::Fail(text.error());
  if (!*text) return {};  // printed as it came
  // Text that is not JSON is echoed and counts as success; a payload that is not an object is an
  // error.
  return printPrettyFormDeckResponse(env.out, **text);
}

}  // namespace commands
