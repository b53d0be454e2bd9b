/*
 * Checks which text may stand as an ID in a URL path, how many arguments a command takes, and
 * which command gets which rule. A rule is a cli::ArgsValidator, built by a factory or, from a
 * table entry, by MakeValidator; AttachValidators puts the table's rules onto a command tree. The
 * tests climb that path from the bare ID check to the tree. Messages are compared whole, so
 * rewording one or reordering the checks fails here.
 */
#include <gtest/gtest.h>

#include <set>

#include "cli/args.h"
#include "cli/command.h"
#include "commands/validators.h"

namespace commands {
namespace {

// Folds success and failure into one string, so that a table row needs a single expected value.
std::string Outcome(const base::Result<void>& r) { return r ? "ok" : r.error().Text(); }

TEST(ValidateURLPathID, FirstFailingTestDecides) {
  struct Case {
    std::string value, want;
  };
  // The order is blank, then padding, then characters: "   " is also padded but gets the blank
  // message. A percent sign is refused because "a%2Fb" would decode to "a/b", two path segments.
  const Case cases[] = {
      {"ds_1", "ok"},
      {"", "dsId 不能为空"},
      {"   ", "dsId 不能为空"},
      {"\t\n", "dsId 不能为空"},
      {"\u3000", "dsId 不能为空"},           // ideographic space
      {" ds", "dsId 不能包含首尾空白字符"},
      {"ds\t", "dsId 不能包含首尾空白字符"},
      {"ds\n", "dsId 不能包含首尾空白字符"},
      {"\u00a0ds", "dsId 不能包含首尾空白字符"},  // no-break space
      {"ds\u2003", "dsId 不能包含首尾空白字符"},  // em space
      {" a/b ", "dsId 不能包含首尾空白字符"},     // padding is reported before characters
      {"a b", "ok"},
      {"a\tb", "ok"},
      {"a/b", "dsId 包含非法字符"},
      {"a?b", "dsId 包含非法字符"},
      {"a&b", "dsId 包含非法字符"},
      {"#", "dsId 包含非法字符"},
      {"a.b:c-d", "ok"},
      {"数据集", "ok"},
      // An ID never steps out of its path segment.
      {".", "dsId 包含非法字符"},
      {"..", "dsId 包含非法字符"},
      {"...", "ok"},
      {"a%2Fb", "dsId 包含非法字符"},
      {"%", "dsId 包含非法字符"},
  };
  for (const Case& c : cases) EXPECT_EQ(Outcome(validateURLPathID("dsId", c.value)), c.want) << c.value;
}

TEST(Validators, FactoriesCheckCountThenIDs) {
  cli::Command cmd("get <ds_id>", "");
  struct Case {
    cli::ArgsValidator v;
    cli::Args args;
    std::string want;
  };
  // With 0 as the last number only the first argument is checked as an ID. allArgsAsIDs checks
  // them in order and stops at the first failure: "f/2" is reported, and the padding of " f3" is
  // not.
  const Case cases[] = {
      {exactArgsWithID(1, "dsId", 0), {"ds1"}, "ok"},
      {exactArgsWithID(1, "dsId", 0), {}, "accepts 1 arg(s), received 0"},
      {exactArgsWithID(1, "dsId", 0), {"a/b", "c/d"}, "accepts 1 arg(s), received 2"},  // IDs not looked at
      {exactArgsWithID(1, "dsId", 0), {" "}, "dsId 不能为空"},
      {exactArgsWithID(2, "dsId", 0), {"ds1"}, "accepts 2 arg(s), received 1"},
      {exactArgsWithID(2, "dsId", 0), {"ds1", "/tmp/data/a.csv"}, "ok"},  // the file path is not an ID
      {exactArgsWithID(2, "dsId", 0), {"ds?", "a.csv"}, "dsId 包含非法字符"},
      {allArgsAsIDs(1, "fmId"), {}, "requires at least 1 arg(s), only received 0"},
      {allArgsAsIDs(1, "fmId"), {"f1", "f2"}, "ok"},
      {allArgsAsIDs(1, "fmId"), {"f1", "f/2", " f3"}, "fmId 包含非法字符"},
  };
  for (const Case& c : cases) EXPECT_EQ(Outcome(c.v(cmd, c.args)), c.want);
}

TEST(Validators, TableHoldsEveryCommandOnce) {
  const auto& table = ValidatorTable();
  // Fatal on a mismatch, since front() and back() below are undefined on an empty table. A command
  // added to the table changes this count.
  ASSERT_EQ(table.size(), 54u);
  EXPECT_STREQ(table.front().command, "form preview");
  EXPECT_STREQ(table.back().command, "form move");
  for (std::size_t i = 0; i < table.size(); ++i)
    for (std::size_t j = i + 1; j < table.size(); ++j) EXPECT_STRNE(table[i].command, table[j].command);
  // A label outside this set fails the test, so a new kind of ID has to be added here too.
  const std::set<std::string> labels = {"", "acId", "cnId", "dsId", "dirId", "fmId", "folderId"};
  for (const auto& entry : table) EXPECT_TRUE(labels.count(entry.label)) << entry.command;
}

TEST(Validators, TableEntriesBehaveAsNamed) {
  cli::Command cmd("x", "");
  struct Case {
    const char* command;
    cli::Args args;
    std::string want;
  };
  const Case cases[] = {
      {"dataset get", {"a", "b"}, "accepts 1 arg(s), received 2"},
      {"dataset get", {"a#"}, "dsId 包含非法字符"},
      {"dataset replace-data", {"ds1"}, "accepts 2 arg(s), received 1"},
      {"dataset replace-data", {"ds1", "dir/file.csv"}, "ok"},
      {"form move", {}, "requires at least 1 arg(s), only received 0"},
      {"form move", {"fm1", "fm/2"}, "fmId 包含非法字符"},
      {"account list", {"a", "b"}, "accepts at most 1 arg(s), received 2"},
      {"account list", {}, "ok"},
      {"account test", {"/"}, "cnId 包含非法字符"},
      {"form preview", {"my/form.js"}, "ok"},  // a file, no ID check
      {"form update", {"fm1"}, "accepts 2 arg(s), received 1"},
      {"form folder delete", {" "}, "folderId 不能为空"},
      {"dir rename", {".."}, "dirId 包含非法字符"},
  };
  for (const Case& c : cases) {
    // The key is the command's path without the program name, as in "form folder delete".
    const ValidatorEntry* entry = FindValidatorEntry(c.command);
    ASSERT_NE(entry, nullptr) << c.command;
    EXPECT_EQ(Outcome(MakeValidator(*entry)(cmd, c.args)), c.want) << c.command;
  }
  // A command without an entry gives nullptr, so callers must test the pointer before they
  // dereference it.
  EXPECT_EQ(FindValidatorEntry("dataset import"), nullptr);
  EXPECT_EQ(FindValidatorEntry("dir tree"), nullptr);
}

TEST(Validators, AttachOnlyToCommandsThatExist) {
  cli::Command root("vexods", "");
  // These references are used after more children join the same parent, so AddCommand must leave
  // existing commands where they are in memory.
  cli::Command& dataset = root.AddCommand("dataset", "");
  cli::Command& get = dataset.AddCommand("get <ds_id>", "");
  cli::Command& batchMove = dataset.AddCommand("batch-move", "");
  cli::Command& calc = dataset.AddCommand("calc-field", "");
  cli::Command& add = calc.AddCommand("add <ds_id>", "");
  cli::Command& tree = root.AddCommand("form", "").AddCommand("folder", "").AddCommand("tree", "");
  // A validator set by hand, on a command the table does not cover, has to survive the attaching.
  tree.args = cli::NoArgs();
  // Only "dataset get" and "dataset calc-field add" match. The other entries find no command in
  // this small tree, which is no error, and batch-move has no entry, so its args stay unset.
  EXPECT_EQ(AttachValidators(root), 2);
  EXPECT_TRUE(get.args);
  EXPECT_TRUE(add.args);
  EXPECT_FALSE(batchMove.args);
  EXPECT_FALSE(dataset.args);
  EXPECT_EQ(Outcome(tree.args(tree, {"x"})), "unknown command \"x\" for \"vexods form folder tree\"");
  EXPECT_EQ(Outcome(add.args(add, {""})), "dsId 不能为空");
}

}  // namespace
}  // namespace commands
