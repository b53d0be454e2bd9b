/*
 * Builds small command trees by hand and checks how RejectUnknownSubcommands reshapes them: groups
 * gain a `runE`, children are sorted, and childless records stay as they were. The fallback is
 * also called directly through groupFallbackRunE, which prints the group's help when no word
 * follows and otherwise fails with an error about the first word.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "cli/command.h"
#include "cmdtree/cmdtree.h"

namespace cmdtree {
namespace {

TEST(Cmdtree, SortsChildrenAndMakesGroupsRunnable) {
  cli::Command root("prog", "");
  root.AddCommand("zeta", "").AddCommand("leaf", "").run = [](cli::Command&, const cli::Args&) {};
  root.AddCommand("alpha", "").runE = [](cli::Command&, const cli::Args&) -> base::Result<void> { return {}; };
  cli::Command& beta = root.AddCommand("beta", "");
  // Opts this group out of sorting, so `y` stays ahead of `x`; it is still made runnable.
  beta.sortChildren = false;
  beta.AddCommand("y", "").run = [](cli::Command&, const cli::Args&) {};
  beta.AddCommand("x", "").run = [](cli::Command&, const cli::Args&) {};
  root.AddCommand("empty", "");
  RejectUnknownSubcommands(root);
  std::vector<std::string> names;
  for (cli::Command* c : root.Children()) names.push_back(c->Name());
  EXPECT_EQ(names, (std::vector<std::string>{"alpha", "beta", "empty", "zeta"}));
  EXPECT_EQ(beta.Children()[0]->Name(), "y");
  EXPECT_TRUE(root.runE);
  EXPECT_TRUE(beta.runE);
  EXPECT_TRUE(root.Find({"zeta"})->runE);
  EXPECT_FALSE(root.Find({"empty"})->Runnable());  // no children: stays a plain record
  EXPECT_FALSE(root.Find({"alpha"})->HasChildren());
}

TEST(Cmdtree, FallbackHelpAndUnknownWords) {
  cli::Command root("vexods", "");
  cli::Command& group = root.AddCommand("dataset", "数据集");
  for (const char* name : {"list", "lint", "get"}) group.AddCommand(name, "").run = [](cli::Command&, const cli::Args&) {};
  group.AddCommand("hidden", "").hidden = true;
  // `back()` is the command added one line earlier. It gets a handler so that the hidden flag
  // alone keeps it out of the suggestions; `old` is set up the same way for deprecation.
  group.Children().back()->run = [](cli::Command&, const cli::Args&) {};
  group.AddCommand("old", "").deprecated = "use list";
  group.Children().back()->run = [](cli::Command&, const cli::Args&) {};
  group.AddCommand("nothing", "");  // neither runnable nor with children: never suggested
  RejectUnknownSubcommands(root);
  std::ostringstream out;
  root.SetOut(&out);

  ASSERT_TRUE(groupFallbackRunE(group, {}));
  EXPECT_EQ(out.str(), group.HelpText());

  struct Case {
    std::string word, want;
  };
  // Suggestions are prefix matches that ignore case, in sorted order: `LI` gives lint and list,
  // while `lst`, one letter short of `list`, gives none. `h`, `o` and `n` are prefixes of the
  // three commands that must not be suggested.
  const Case cases[] = {
      {"LI", "unknown command \"LI\" for \"vexods dataset\"\n\nDid you mean this?\n\tlint\n\tlist\n"
             "Run 'vexods dataset --help' for usage."},
      {"lst", "unknown command \"lst\" for \"vexods dataset\"\nRun 'vexods dataset --help' for usage."},
      {"h", "unknown command \"h\" for \"vexods dataset\"\nRun 'vexods dataset --help' for usage."},
      {"o", "unknown command \"o\" for \"vexods dataset\"\nRun 'vexods dataset --help' for usage."},
      {"n", "unknown command \"n\" for \"vexods dataset\"\nRun 'vexods dataset --help' for usage."},
      {"a\"b", "unknown command \"a\\\"b\" for \"vexods dataset\"\nRun 'vexods dataset --help' for usage."},
  };
  for (const Case& c : cases) {
    // The extra word shows that the error speaks of the first one alone.
    auto r = groupFallbackRunE(group, {c.word, "more"});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().Text(), c.want);
  }
}

}  // namespace
}  // namespace cmdtree
