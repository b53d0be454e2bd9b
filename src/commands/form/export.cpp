// `form export`: the online form as an editable form script.
#include "base/fmt.h"
#include "commands/form/edit.h"
#include "commands/root.h"
#include "formdsl/export.h"
#include "usagestats/atomicfile.h"

namespace commands {

// The long text describes the round trip with form update, so it has to change along with the
// script format that either command accepts.
std::unique_ptr<cli::Command> newFormExportCmd(Program& p, std::shared_ptr<formExportFlags> flags) {
  auto cmd = std::make_unique<cli::Command>("export <fmId>", "导出线上表单为可编辑的 form.js（字段带 fdId 锚点）");
  cmd->longText =
      "把线上表单反编译为可编辑的 form.js，配合 form update 完成结构编辑闭环：\n"
      "\n"
      "  vexods form export <fmId> --out form.js   # 导出\n"
      "  # 编辑 form.js：改名/改配置保留 { fdId } 锚点；新增字段不带 fdId；\n"
      "  # 删除字段换成 removeField(\"字段名\")\n"
      "  vexods form update <fmId> form.js --dry-run\n"
      "  vexods form update <fmId> form.js\n"
      "\n"
      "CLI 暂不支持编辑的高级控件会导出为 keepField(...) 占位，update 时原样保留。";
  cmd->runE = p.Handler([flags](Env& env, cli::Command&, const cli::Args& args) {
    return runFormExport(env, args.at(0), *flags);
  });
  return cmd;
}

// The default is empty text, so without --out the handler takes its standard output branch.
void bindFormExportFlags(cli::Command& cmd, formExportFlags& flags) {
  cmd.Flags().String("out", "", "", "输出文件路径（缺省输出到 stdout）", &flags.out);
}

// The fetch and the conversion both finish before anything is written, so a failed export prints
// no partial script and leaves an existing file alone.
base::Result<void> runFormExport(Env& env, std::string_view fmId, const formExportFlags& flags) {
  auto client = env.client();
  if (!client) return base::Fail(client.error());
  auto form = fetchFormForEdit(**client, fmId);
  if (!form) return base::Fail(form.error());
  auto script = formdsl::ExportJS(*form);
  if (!script) return base::Fail(base::Errorf("导出表单 DSL 失败: %w", script.error()));
  // Only the script is written in this branch, with no summary line, so the output can be
  // redirected to a file and used as a form script.
  if (flags.out.empty() || flags.out == "-") {
    env.out << *script;
    return {};
  }
  // An edited script of the same name is replaced whole or not at all.
  if (auto written = usagestats::WriteFileAtomic(flags.out, *script, 0644); !written)
    return base::Fail(base::Errorf("写入 %s 失败: %w", flags.out, written.error()));
  // Reached only when the script went to a file, so the summary cannot mix with it. The field
  // count is the number of top-level definition entries.
  env.out << base::Format("已导出表单 %s (%s) 到 %s\n", (*form)["name"].AsString(), fmId, flags.out)
          << base::Format("字段数: %d\n", (*form)["definition"].AsArray().size());
  return {};
}

}  // namespace commands
