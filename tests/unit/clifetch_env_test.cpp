/*
 * Checks how a child's environment and argument list are put together, without starting a child.
 * The environment takes two steps: ApplyEnv joins the user's entries, the fixed and extra ones and
 * the request metadata into one list, and DedupEnv then keeps the last entry for a name. Position
 * in that list therefore decides which value wins. Results are compared as whole vectors, so order
 * counts as much as content.
 */
#include "clifetch/env.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "clifetch/invoke.h"

namespace clifetch {
namespace {

using Env = std::vector<std::string>;

// The version is empty on purpose: it must still be passed, as "LUMORA_REQUEST_CLIENT_VERSION=".
RequestMetadata Meta() { return {"vexods", "", "dataset.get", true}; }

TEST(ClifetchEnv, ChildEnvironment) {
  struct Case {
    std::string name;
    Env user;
    Env extra;
    RequestMetadata meta;
    Env want;
  };
  // In the last row A=1, the prod profile and the default structured-error 1 all give way to later
  // entries, so of the fixed ones just VEXOCLI_USAGE_STATS=0 is left. Names are compared whole:
  // LUMORA_REQUEST_COMMANDS survives although LUMORA_REQUEST_COMMAND is replaced.
  const Case cases[] = {
      {"usage stats forced off, structured errors on, metadata last",
       {"PATH=/bin", "VEXOCLI_USAGE_STATS=1", "HOME=/h"},
       {},
       Meta(),
       {"PATH=/bin", "HOME=/h", "VEXOCLI_USAGE_STATS=0", "VEXOCLI_STRUCTURED_ERROR=1", "LUMORA_REQUEST_CLIENT=vexods",
        "LUMORA_REQUEST_CLIENT_VERSION=", "LUMORA_REQUEST_COMMAND=dataset.get"}},
      {"the user's structured-error choice passes through",
       {"VEXOCLI_STRUCTURED_ERROR=0"},
       {},
       Meta(),
       {"VEXOCLI_STRUCTURED_ERROR=0", "VEXOCLI_USAGE_STATS=0", "LUMORA_REQUEST_CLIENT=vexods",
        "LUMORA_REQUEST_CLIENT_VERSION=", "LUMORA_REQUEST_COMMAND=dataset.get"}},
      {"an empty structured-error value counts as unset",
       {"VEXOCLI_STRUCTURED_ERROR="},
       {},
       Meta(),
       {"VEXOCLI_USAGE_STATS=0", "VEXOCLI_STRUCTURED_ERROR=1", "LUMORA_REQUEST_CLIENT=vexods",
        "LUMORA_REQUEST_CLIENT_VERSION=", "LUMORA_REQUEST_COMMAND=dataset.get"}},
      {"inherited metadata replaced, never passed twice",
       {"LUMORA_REQUEST_COMMAND=outer.cmd", "LUMORA_REQUEST_CLIENT=other", "LUMORA_REQUEST_CLIENT_VERSION=9",
        "LUMORA_REQUEST_COMMANDS=kept"},
       {},
       Meta(),
       {"LUMORA_REQUEST_COMMANDS=kept", "VEXOCLI_USAGE_STATS=0", "VEXOCLI_STRUCTURED_ERROR=1",
        "LUMORA_REQUEST_CLIENT=vexods", "LUMORA_REQUEST_CLIENT_VERSION=", "LUMORA_REQUEST_COMMAND=dataset.get"}},
      {"without metadata inherited entries stay",
       {"LUMORA_REQUEST_COMMAND=outer.cmd"},
       {},
       {},
       {"LUMORA_REQUEST_COMMAND=outer.cmd", "VEXOCLI_USAGE_STATS=0", "VEXOCLI_STRUCTURED_ERROR=1"}},
      {"extra entries after the fixed ones win over them",
       {"A=1", "VEXOCLI_PROFILE=prod"},
       {"VEXOCLI_PROFILE=test", "VEXOCLI_STRUCTURED_ERROR=0", "A=2"},
       {},
       {"VEXOCLI_USAGE_STATS=0", "VEXOCLI_PROFILE=test", "VEXOCLI_STRUCTURED_ERROR=0", "A=2"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Env got = DedupEnv(ApplyEnv(c.user, c.extra, c.meta), false);
    EXPECT_EQ(got, c.want);
  }
}

TEST(ClifetchEnv, DedupKeepsTheLastEntryPerName) {
  // A survivor stays at its own place, not that of the entry it replaces, so A=2 follows B=1.
  EXPECT_EQ(DedupEnv({"A=1", "B=1", "A=2", "C", "C=3"}, false), (Env{"B=1", "A=2", "C=3"}));
  EXPECT_EQ(DedupEnv({"Path=a", "PATH=b", "x=1"}, false), (Env{"Path=a", "PATH=b", "x=1"}));
  // With true, names are compared without regard to case, so PATH=b replaces Path=a.
  EXPECT_EQ(DedupEnv({"Path=a", "PATH=b", "x=1"}, true), (Env{"PATH=b", "x=1"}));
}

TEST(ClifetchEnv, FilteredEnvironDropsExactNamesOnly) {
  // The name ends at the first "=", so "B=A=1" belongs to B. A bare "A" counts as that name and is
  // dropped too.
  Env env = {"A=1", "AB=2", "A", "B=A=1"};
  EXPECT_EQ(FilteredEnviron(env, {"A"}), (Env{"AB=2", "B=A=1"}));
  EXPECT_EQ(FilteredEnviron(env, {}), env);
}

TEST(ClifetchEnv, HeaderArgumentsInByteOrderAfterStdin) {
  Headers h = {{"b", "2"}, {"a", "1"}, {"B", "3"}};
  // Byte order puts the capital B before a and b.
  EXPECT_EQ(RequestArgs("POST", "/api/x?q=1", "{}", h),
            (Env{"fetch", "POST", "/api/x?q=1", "--stdin", "--header", "B=3", "--header", "a=1", "--header", "b=2"}));
  EXPECT_EQ(RequestArgs("GET", "/api/x", "", {}), (Env{"fetch", "GET", "/api/x"}));
  // A single blank is still a body; just an empty one leaves --stdin out.
  EXPECT_EQ(RequestArgs("GET", "/api/x", " ", {}), (Env{"fetch", "GET", "/api/x", "--stdin"}));
  EXPECT_EQ(DownloadArgs("GET", "/f", "b", "/tmp/o", {{"k", "v=w"}}),
            (Env{"fetch", "GET", "/f", "--output", "/tmp/o", "--stdin", "--header", "k=v=w"}));
  EXPECT_EQ(UploadArgs("POST", "/up", {{"file", "/d/a.csv"}}, {{"type", "csv"}}, {}),
            (Env{"fetch", "POST", "/up", "--upload", "file=/d/a.csv", "--field", "type=csv"}));
  EXPECT_EQ(MergeHeaders({{"a", "client"}, {"c", "3"}}, {{"a", "call"}}), (Headers{{"a", "call"}, {"c", "3"}}));
}

}  // namespace
}  // namespace clifetch
