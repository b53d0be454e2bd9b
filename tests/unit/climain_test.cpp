/*
 * Checks that usageStatsCommandPath joins the command names below the root with spaces, without
 * argument placeholders, and gives `vexods` for the root or a null pointer.
 */
#include <gtest/gtest.h>

#include "climain/main.h"

namespace climain {
namespace {

TEST(Climain, UsageStatsCommandPath) {
  cli::Command root("vexods", "");
  cli::Command& dataset = root.AddCommand("dataset", "");
  cli::Command& add = dataset.AddCommand("calc-field", "").AddCommand("add <ds_id>", "");
  EXPECT_EQ(usageStatsCommandPath(nullptr), "vexods");
  EXPECT_EQ(usageStatsCommandPath(&root), "vexods");
  EXPECT_EQ(usageStatsCommandPath(&dataset), "dataset");
  EXPECT_EQ(usageStatsCommandPath(&add), "dataset calc-field add");
}

}  // namespace
}  // namespace climain
