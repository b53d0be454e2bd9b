// The flags a command registers, checked against a table of what the
// command's help promises.
#pragma once

#include <gtest/gtest.h>

#include <span>

#include "cli/command.h"

namespace testsupport {

struct FlagWant {
  const char* name;
  const char* shorthand;
  cli::FlagType type;
  const char* defaultText;  // as help shows it, "" for the zero value
  const char* usage;
};

// `cmd` has exactly the flags of `want`, none of them marked required.
inline void ExpectFlags(const cli::Command& cmd, std::span<const FlagWant> want) {
  EXPECT_EQ(cmd.Flags().All().size(), want.size()) << cmd.use;
  for (const FlagWant& w : want) {
    const cli::Flag* f = cmd.Flags().Lookup(w.name);
    if (!f) {
      ADD_FAILURE() << cmd.use << ": no flag --" << w.name;
      continue;
    }
    EXPECT_EQ(f->Shorthand(), w.shorthand) << w.name;
    EXPECT_EQ(f->Type(), w.type) << w.name;
    EXPECT_EQ(f->DefaultText(), w.defaultText) << w.name;
    EXPECT_EQ(f->Usage(), w.usage) << w.name;
    EXPECT_FALSE(f->Required()) << w.name;
  }
}

}  // namespace testsupport
