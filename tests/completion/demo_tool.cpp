// A small command tree for the shell-completion tests: groups, a leaf that
// takes files, flags with and without a list of values.
#include "cli/cli.h"
#include "cmdtree/cmdtree.h"

int main(int argc, char** argv) {
  cli::Command root("demo-tool", "completion test tree");
  root.PersistentFlags().String("format", "f", "auto", "output form").Choices({"auto", "json"});
  root.PersistentFlags().Bool("verbose", "v", false, "more lines");
  auto nothing = [](cli::Command&, const cli::Args&) {};

  cli::Command& dataset = root.AddCommand("dataset", "datasets");
  dataset.AddCommand("list", "list datasets").run = nothing;
  dataset.AddCommand("get <id>", "show a dataset").run = nothing;
  cli::Command& import = dataset.AddCommand("import <file>", "import a file");
  import.Flags().String("mode", "m", "append", "how to import").Choices({"append", "replace"});
  import.Flags().String("dir-id", "", "", "target directory");
  import.run = nothing;
  root.AddCommand("dir", "directories").AddCommand("tree", "show the tree").run = nothing;

  cmdtree::RejectUnknownSubcommands(root);
  cli::Args args(argv + 1, argv + argc);
  return cli::Execute(root, args, cli::SystemPlatform()).result ? 0 : 1;
}
