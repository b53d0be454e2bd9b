/*
 * Exercises the command line library from flag parsing up to help text and shell completion. Most
 * command tests build a small command tree, run a line of words through it, and compare the
 * returned result with the captured output, error stream and call log. The order of the steps is
 * what many of them protect: flags are parsed and arguments counted first, then the persistent
 * hook runs, then required flags are checked, and the handler comes last. Flag parsing, argument
 * validators and completion are also called directly, without a full run.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "base/fmt.h"
#include "cli/cli.h"
#include "cmdtree/cmdtree.h"

namespace cli {
namespace {

// A tree shaped like the program's: a root with persistent flags and a hook
// that switches usage off, groups made runnable by the fallback handler.
struct Tree {
  std::unique_ptr<Command> root = std::make_unique<Command>("vexods", "root short");
  // The root holds pointers to these two streams and the callbacks capture this, so a Tree has to
  // stay where it was constructed.
  std::ostringstream out, err;
  std::vector<std::string> calls;
  std::string format;
  // Read when a handler runs, not when it is made, so a test can set it after construction.
  bool handlerFails = false;

  // lazy: the dataset group's subcommands are built when first needed.
  explicit Tree(bool lazy = false) {
    root->longText = "Root long text.";
    root->PersistentFlags().Bool("raw", "", false, "raw output");
    root->PersistentFlags().String("format", "f", "auto", "output form", &format).Choices({"auto", "json"});
    root->PersistentFlags().Bool("verbose", "v", false, "more lines");
    // The hook sets the flag on the root whichever command runs. Errors found before it, such as a
    // wrong argument count, still print the usage text; errors after it print only their message.
    root->persistentPreRun = [this](Command& cmd, const Args& args) {
      cmd.Root().silenceUsage = true;
      calls.push_back("hook " + cmd.CommandPath() + Join(args));
    };
    root->SetOut(&out);
    root->SetErr(&err);

    Command& group = root->AddCommand("dataset", "datasets");
    if (lazy)
      group.AddChildrenLater([this](Command& dataset) { AddDatasetCommands(dataset); });
    else
      AddDatasetCommands(group);

    Command& account = root->AddCommand("account", "accounts");
    account.AddCommand("list", "list accounts").runE = Recorder();
    root->AddCommand("dir", "directories").AddCommand("tree", "tree").runE = Recorder();
    // Runs once the groups exist. In a lazy tree the dataset group has no children yet at this
    // point, but it must still answer bare and unknown words like an eager one.
    cmdtree::RejectUnknownSubcommands(*root);
  }

  void AddDatasetCommands(Command& dataset) {
    Command& list = dataset.AddCommand("list [keyword]", "list datasets");
    list.args = MaximumNArgs(1);
    list.runE = Recorder();
    Command& get = dataset.AddCommand("get <ds_id>", "show one dataset");
    get.args = ExactArgs(1);
    get.runE = Recorder();
    Command& del = dataset.AddCommand("delete <ds_id>", "delete one dataset");
    del.args = ExactArgs(1);
    del.Flags().Bool("yes", "y", false, "confirm");
    // Required means present on the command line, not filled in: an empty value satisfies the
    // check.
    del.Flags().String("dir-id", "", "", "target directory").Require();
    del.Flags().String("reason", "", "", "why").Require();
    del.runE = Recorder();
    dataset.AddCommand("hidden-one", "not listed").hidden = true;
    // back() is the hidden command added just above, so no other command may be added between
    // these two statements. It is left out of help and completion but still counts as a child.
    dataset.Children().back()->runE = Recorder();
  }

  // Puts a blank before each word, so the result can follow a command path directly: {"ds1"} gives
  // " ds1" and an empty list gives "".
  static std::string Join(const Args& args) {
    std::string s;
    for (auto& a : args) s += " " + a;
    return s;
  }

  RunE Recorder() {
    return [this](Command& cmd, const Args& args) -> base::Result<void> {
      // Logged before the failure switch is looked at, so a handler that fails still shows up in
      // calls.
      calls.push_back("run " + cmd.CommandPath() + Join(args));
      if (handlerFails) return base::Fail(base::NewError("server said no"));
      return {};
    };
  }

  // Output and calls pile up over several runs of one Tree, which is why tests that compare whole
  // texts start with a fresh one.
  ExecuteResult Run(Args args, Platform platform = {}) { return Execute(*root, args, platform); }
};

TEST(CliFlags, FormsOfTheCommandLine) {
  struct Case {
    Args args;
    std::string want;  // the values after the parse, or the error text
  };
  // A value flag takes the next word even if it starts with a dash, as in "--limit -7". In a
  // cluster, boolean letters take no word, so "-ynjoined" sets y and gives the rest, "joined", to
  // n. A boolean takes a value only after an equals sign. A lone "-" is positional, and after "--"
  // so is everything else.
  const Case cases[] = {
      {{}, "yes=false name= limit=0 tags=[a] set=[] pos=[]"},
      {{"--yes", "--name", "x", "--limit", "5"}, "yes=true name=x limit=5 tags=[a] set=[] pos=[]"},
      {{"--yes=false", "--name=a=b", "--limit=-3"}, "yes=false name=a=b limit=-3 tags=[a] set=[] pos=[]"},
      {{"--limit", "-7"}, "yes=false name= limit=-7 tags=[a] set=[] pos=[]"},
      {{"-n", "v1", "-l-2"}, "yes=false name=v1 limit=-2 tags=[a] set=[] pos=[]"},
      {{"-nvalue", "-y"}, "yes=true name=value limit=0 tags=[a] set=[] pos=[]"},
      {{"-yn", "joined"}, "yes=true name=joined limit=0 tags=[a] set=[] pos=[]"},
      {{"-ynjoined"}, "yes=true name=joined limit=0 tags=[a] set=[] pos=[]"},
      {{"-y=false", "-n="}, "yes=false name= limit=0 tags=[a] set=[] pos=[]"},
      {{"--tags", "b,c", "--tags", "\"d,e\",f"}, "yes=false name= limit=0 tags=[b|c|d,e|f] set=[] pos=[]"},
      {{"--tags", ""}, "yes=false name= limit=0 tags=[] set=[] pos=[]"},
      {{"--tags", "\"say \"\"hi\"\"\""}, "yes=false name= limit=0 tags=[say \"hi\"] set=[] pos=[]"},
      {{"--set", "a,b", "--set", "c"}, "yes=false name= limit=0 tags=[a] set=[a,b|c] pos=[]"},
      {{"--set", ""}, "yes=false name= limit=0 tags=[a] set=[] pos=[]"},
      {{"p1", "--yes", "p2", "-", "--", "--name", "-y"},
       "yes=true name= limit=0 tags=[a] set=[] pos=[p1|p2|-|--name|-y]"},
      {{"--nope"}, "unknown flag: --nope"},
      {{"-x"}, "unknown shorthand flag: 'x' in -x"},
      {{"-yx"}, "unknown shorthand flag: 'x' in -yx"},
      {{"-é"}, "unknown shorthand flag: 'é' in -é"},
      {{"--name"}, "flag needs an argument: --name"},
      {{"-n"}, "flag needs an argument: 'n' in -n"},
      {{"--limit", "ten"}, "invalid argument \"ten\" for \"-l, --limit\" flag: not an integer"},
      {{"--limit", "99999999999999999999"}, "invalid argument \"99999999999999999999\" for \"-l, --limit\" flag: value out of range"},
      {{"--yes=maybe"}, "invalid argument \"maybe\" for \"-y, --yes\" flag: not a boolean"},
      {{"--tags", "a\"b"}, "invalid argument \"a\\\"b\" for \"-t, --tags\" flag: parse error at column 2: bare \" in non-quoted field"},
      {{"---x"}, "bad flag syntax: ---x"},
  };
  for (const Case& c : cases) {
    FlagSet fs;
    fs.Bool("yes", "y", false, "");
    fs.String("name", "n", "", "");
    fs.Int("limit", "l", 0, "");
    // A list value is read as a CSV record, and the first use replaces the default where later
    // ones append: "b,c" followed by "\"d,e\",f" drops "a" and gives the four items b, c, "d,e"
    // and f.
    fs.StringList("tags", "t", {"a"}, "");
    // Unlike the list above, a value here is kept whole: "a,b" stays one item.
    fs.StringArray("set", "s", {}, "");
    // The parser works on plain pointers to flags owned by fs, and the values are read back from
    // fs afterwards, so fs has to outlive the parse.
    std::vector<Flag*> flags;
    for (auto& f : fs.All()) flags.push_back(f.get());
    auto parsed = FlagParser(flags).Parse(c.args);
    std::string got;
    if (!parsed) {
      got = parsed.error().Text();
    } else {
      // The bar keeps items apart that contain commas themselves. A list with one empty item
      // prints as [] too, so the row with an empty --set value cannot tell that from an empty
      // list.
      auto join = [](const std::vector<std::string>& v) {
        std::string s;
        for (std::size_t i = 0; i < v.size(); ++i) s += (i ? "|" : "") + v[i];
        return "[" + s + "]";
      };
      // On success the parse result holds the positional words, printed last as pos.
      got = base::Format("yes=%t name=%s limit=%d tags=%s set=%s pos=%s", fs.Lookup("yes")->Bool(),
                         fs.Lookup("name")->String(), fs.Lookup("limit")->Int(), join(fs.Lookup("tags")->List()),
                         join(fs.Lookup("set")->List()), join(*parsed));
    }
    std::string argsText;
    for (auto& a : c.args) argsText += "[" + a + "]";
    EXPECT_EQ(got, c.want) << argsText;
  }
}

TEST(CliFlags, ChangedEvenWhenEmptyAndBoundVariables) {
  FlagSet fs;
  std::string bound = "x";
  std::int64_t n = 0;
  fs.String("name", "", "def", "", &bound);
  fs.Int("count", "", 4, "", &n);
  fs.String("other", "", "", "");
  // Declaring a flag already writes its default to the bound variable, so "x" is gone before any
  // parsing.
  EXPECT_EQ(bound, "def");
  EXPECT_EQ(n, 4);
  std::vector<Flag*> flags;
  for (auto& f : fs.All()) flags.push_back(f.get());
  // "--name=" gives an empty value, which still counts as changed and overwrites the default
  // "def". That is how a caller can tell an emptied flag from one that was left out.
  ASSERT_TRUE(FlagParser(flags).Parse({"--name=", "--count", "-1"}));
  EXPECT_TRUE(fs.Lookup("name")->Changed());
  EXPECT_EQ(bound, "");
  EXPECT_EQ(n, -1);
  EXPECT_FALSE(fs.Lookup("other")->Changed());
}

TEST(CliFlags, Float64Values) {
  struct Case {
    const char* text;
    std::string want;  // the value in shortest form, or the error
  } cases[] = {
      {"0.8", "0.8"},   {"+2", "2"},     {"-1e-3", "-0.001"}, {"1E2", "100"}, {"NaN", "NaN"},
      {"-inf", "-Inf"}, {"", "invalid argument \"\" for \"--ratio\" flag: not a number"},
      {"0.5x", "invalid argument \"0.5x\" for \"--ratio\" flag: not a number"},
      {"+-1", "invalid argument \"+-1\" for \"--ratio\" flag: not a number"},
      {"1e999", "invalid argument \"1e999\" for \"--ratio\" flag: value out of range"},
  };
  // The whole text must be a number, so "0.5x" fails. Infinity is accepted when spelled out, but
  // "1e999" is a range error and does not turn into infinity.
  for (const Case& c : cases) {
    FlagSet fs;
    double bound = 0;
    Flag& f = fs.Float64("ratio", "", 0.5, "", &bound);
    EXPECT_EQ(f.TypeName(), "float64");
    EXPECT_EQ(f.DefaultText(), "0.5");
    EXPECT_EQ(bound, 0.5);
    auto r = FlagParser({&f}).Parse({"--ratio", c.text});
    // Comparing text rather than doubles lets the NaN row work, since NaN is not equal to itself.
    EXPECT_EQ(r ? base::FormatFloatShortest(bound) : r.error().Text(), c.want) << c.text;
  }
}

TEST(CliExecute, PersistentFlagsBeforeAndAfterTheSubcommand) {
  // A persistent flag of the root may stand before the group, between group and subcommand, or
  // after both.
  for (Args args : {Args{"-f", "json", "dataset", "list"}, Args{"dataset", "-f", "json", "list"},
                    Args{"dataset", "list", "--format=json"}, Args{"--format", "json", "dataset", "list"}}) {
    Tree t;
    auto r = t.Run(args);
    ASSERT_TRUE(r.result) << r.result.error().Text();
    EXPECT_EQ(r.command->CommandPath(), "vexods dataset list");
    EXPECT_EQ(t.format, "json");
    // No words follow the paths, which shows that the flag and its value were not passed on as
    // arguments.
    EXPECT_EQ(t.calls, (std::vector<std::string>{"hook vexods dataset list", "run vexods dataset list"}));
  }
}

TEST(CliExecute, ChildFlagsAreReadByNameWithInheritedOnes) {
  Tree t;
  auto r = t.Run({"dataset", "delete", "ds1", "-y", "--dir-id", "", "--reason=r", "-v"});
  ASSERT_TRUE(r.result) << r.result.error().Text();
  Command& del = *r.command;
  // A command reads its own flags and those inherited from the root through the same calls. A flag
  // that was not given, like format here, returns its default.
  EXPECT_TRUE(del.GetBool("yes"));
  EXPECT_TRUE(del.Changed("dir-id"));
  EXPECT_EQ(del.GetString("dir-id"), "");
  EXPECT_TRUE(del.GetBool("verbose"));
  EXPECT_FALSE(del.Changed("raw"));
  EXPECT_EQ(del.GetString("format"), "auto");
}

TEST(CliExecute, UnknownFirstWordWithSuggestions) {
  Tree t;
  auto r = t.Run({"datset"});
  ASSERT_FALSE(r.result);
  // No subcommand matched, so the root itself is reported as the command.
  EXPECT_EQ(r.command, t.root.get());
  EXPECT_EQ(r.result.error().Text(), "unknown command \"datset\" for \"vexods\"\n\nDid you mean this?\n\tdataset\n");
  // The error text already ends with a line feed after the suggestion, and printing adds another,
  // hence the blank line before the hint.
  EXPECT_EQ(t.err.str(),
            "Error: unknown command \"datset\" for \"vexods\"\n\nDid you mean this?\n\tdataset\n\n"
            "Run 'vexods --help' for usage.\n");
  EXPECT_EQ(t.out.str(), "");
  EXPECT_TRUE(t.calls.empty());  // the hook has not run
}

TEST(CliExecute, RootSuggestionsByDistanceTwoAndPrefix) {
  struct Case {
    std::string word, block;
  };
  // The Tree does not add a completion command itself, so the row for "c" also shows that a run
  // brings in the default commands before it looks for suggestions.
  const Case cases[] = {
      {"di", "\tdir\n"},                    // prefix (and distance 1)
      {"DATASET", "\tdataset\n"},           // case ignored
      {"acount", "\taccount\n"},
      {"c", "\tcompletion\n"},              // prefix; help is never suggested
      {"xyzzy", ""},
      {"hepl", ""},
  };
  for (const Case& c : cases) {
    Tree t;
    auto r = t.Run({c.word});
    ASSERT_FALSE(r.result);
    std::string want = "unknown command \"" + c.word + "\" for \"vexods\"";
    // Without a match the text ends after the root's name, with no empty suggestion heading.
    if (!c.block.empty()) want += "\n\nDid you mean this?\n" + c.block;
    EXPECT_EQ(r.result.error().Text(), want) << c.word;
  }
}

TEST(CliExecute, GroupsAnswerBareAndUnknownWords) {
  {
    Tree t;
    auto r = t.Run({"dataset"});
    ASSERT_TRUE(r.result);
    // A bare group is no failure: its help goes to the normal output and the error stream stays
    // empty.
    EXPECT_EQ(t.out.str(), r.command->HelpText());
    EXPECT_NE(t.out.str().find("Available Commands:\n  delete"), std::string::npos);
    EXPECT_EQ(t.out.str().find("hidden-one"), std::string::npos);
    EXPECT_EQ(t.err.str(), "");
  }
  {
    Tree t;
    // Command names are matched with case, so this is unknown, but the differing case is enough
    // for a suggestion. The report has no blank line before the hint, unlike the root's.
    auto r = t.Run({"dataset", "LIST"});
    ASSERT_FALSE(r.result);
    EXPECT_EQ(t.err.str(),
              "Error: unknown command \"LIST\" for \"vexods dataset\"\n\nDid you mean this?\n\tlist\n"
              "Run 'vexods dataset --help' for usage.\n");
  }
  {
    Tree t;
    // One letter is missing, yet no suggestion appears: groups are stricter here than the root,
    // which does suggest "account" for "acount".
    auto r = t.Run({"dataset", "lst"});
    ASSERT_FALSE(r.result);
    EXPECT_EQ(t.err.str(), "Error: unknown command \"lst\" for \"vexods dataset\"\nRun 'vexods dataset --help' for usage.\n");
  }
}

TEST(CliExecute, ChildrenBuiltOnFirstNeedBehaveAsIfBuiltAtOnce) {
  const std::vector<Args> lines = {
      {"--help"},          {"dataset"},          {"dataset", "--help"},    {"ds", "list"},
      {"dataset", "lst"},  {"dataset", "LIST"},  {"dataset", "get"},       {"dataset", "get", "a", "-v"},
      {"help", "dataset"}, {"help", "dataset", "delete"},                  {"dataset", "delete", "x"},
      {"datast"},          {"dataset", "hidden-one"},                      {"__complete", "dataset", ""},
  };
  // Each line runs once on a tree built at once and once on a lazy one, and everything visible
  // must agree: success, selected command, both streams and the call log.
  for (const Args& line : lines) {
    Tree eager, lazy(true);
    eager.root->Find({"dataset"})->aliases = {"ds"};
    // FindChild finds the group without building its children, so setting the alias does not spoil
    // the lazy case. The block below relies on the same thing when it asks for ChildrenPending.
    lazy.root->FindChild("dataset")->aliases = {"ds"};
    auto a = eager.Run(line);
    auto b = lazy.Run(line);
    const std::string words = Tree::Join(line);
    EXPECT_EQ(a.result.has_value(), b.result.has_value()) << words;
    // The commands belong to two separate trees, so their paths are compared and not their
    // pointers.
    EXPECT_EQ(a.command->CommandPath(), b.command->CommandPath()) << words;
    EXPECT_EQ(eager.out.str(), lazy.out.str()) << words;
    EXPECT_EQ(eager.err.str(), lazy.err.str()) << words;
    EXPECT_EQ(eager.calls, lazy.calls) << words;
  }
  {
    Tree t(true);
    ASSERT_TRUE(t.Run({"--help"}).result);
    EXPECT_NE(t.out.str().find("  dataset     datasets"), std::string::npos);
    // The root's help needs only the group's own name and short text, and running a sibling
    // command does not need the children either. Only a line that goes into the group builds them.
    EXPECT_TRUE(t.root->FindChild("dataset")->ChildrenPending());
    ASSERT_TRUE(t.Run({"account", "list"}).result);
    EXPECT_TRUE(t.root->FindChild("dataset")->ChildrenPending());
    ASSERT_TRUE(t.Run({"dataset", "list"}).result);
    EXPECT_FALSE(t.root->FindChild("dataset")->ChildrenPending());
    // The four are list, get, delete and hidden-one.
    EXPECT_EQ(t.root->FindChild("dataset")->Children().size(), 4u);  // built once
  }
}

TEST(CliExecute, ValidatorErrorPrintsUsageHandlerErrorDoesNot) {
  {
    Tree t;
    auto r = t.Run({"dataset", "get"});
    ASSERT_FALSE(r.result);
    // The argument count is checked before the hook, so usage is not yet silenced and nothing has
    // been logged.
    EXPECT_EQ(t.err.str(), "Error: accepts 1 arg(s), received 0\n" + r.command->UsageText() + "\n");
    EXPECT_TRUE(t.calls.empty());
  }
  {
    Tree t;
    t.handlerFails = true;
    auto r = t.Run({"dataset", "get", "ds1"});
    ASSERT_FALSE(r.result);
    // By now the hook has silenced usage, so only the message is printed. Both the hook and the
    // handler are in the log.
    EXPECT_EQ(t.err.str(), "Error: server said no\n");
    EXPECT_EQ(t.calls.size(), 2u);
  }
  {
    Tree t;
    auto r = t.Run({"dataset", "list", "--undeclared"});
    ASSERT_FALSE(r.result);
    // The usage text is that of the leaf: the command is already selected when the unknown flag is
    // met.
    EXPECT_EQ(t.err.str(), "Error: unknown flag: --undeclared\n" + r.command->UsageText() + "\n");
    EXPECT_TRUE(t.calls.empty());
  }
}

TEST(CliExecute, HelpFlagWinsOverValidatorAndSkipsTheHook) {
  // The third line has three arguments where one is allowed, and the second has none, yet both
  // must show help instead of a count error.
  for (Args args : {Args{"dataset", "get", "ds1", "--help"}, Args{"dataset", "get", "-h"},
                    Args{"dataset", "get", "a", "b", "c", "-h"}, Args{"help", "dataset", "get"}}) {
    Tree t;
    auto r = t.Run(args);
    ASSERT_TRUE(r.result);
    Command* get = t.root->Find({"dataset", "get"});
    EXPECT_EQ(t.out.str(), get->HelpText());
    EXPECT_EQ(t.err.str(), "");
    // The "help" form runs a command of its own, which may log a hook call, so for it the test
    // asks only that no dataset handler ran. The flag forms must log nothing.
    for (const std::string& call : t.calls) {
      EXPECT_EQ(call.find("run vexods dataset"), std::string::npos);
    }
    if (args[0] != "help") {
      EXPECT_TRUE(t.calls.empty());
    }
  }
}

TEST(CliExecute, RequiredFlagsAfterTheHook) {
  Tree t;
  auto r = t.Run({"dataset", "delete", "ds1"});
  ASSERT_FALSE(r.result);
  EXPECT_EQ(r.result.error().Text(), "required flag(s) \"dir-id\", \"reason\" not set");
  EXPECT_EQ(t.err.str(), "Error: required flag(s) \"dir-id\", \"reason\" not set\n");  // hook silenced usage
  // The hook is in the log but the handler is not, which places the required flag check between
  // the two.
  EXPECT_EQ(t.calls, std::vector<std::string>{"hook vexods dataset delete ds1"});

  Tree t2;
  // Both flags are given with empty values, and that is enough.
  EXPECT_TRUE(t2.Run({"dataset", "delete", "ds1", "--dir-id=", "--reason", ""}).result);
}

TEST(CliExecute, HelpCommandAndUnknownTopic) {
  Tree t;
  auto r = t.Run({"help", "nothing"});
  // An unknown topic still counts as success; the notice and the root's usage go to the error
  // stream.
  EXPECT_TRUE(r.result);
  EXPECT_EQ(t.err.str(), "Unknown help topic \"nothing\"\n" + t.root->UsageText());
  Tree t2;
  ASSERT_TRUE(t2.Run({"help"}).result);
  EXPECT_EQ(t2.out.str(), t2.root->HelpText());
}

TEST(CliExecute, DesktopStartWaitsAndStops) {
  Tree t;
  base::FakeClock clock;
  // The parent process name and the clock are handed in, so the test can pretend a desktop start
  // and read the five second pause from the fake clock.
  Platform desktop{[] { return std::string("explorer.exe"); }, &clock};
  auto r = t.Run({"dataset", "list"}, desktop);
  EXPECT_TRUE(r.startedFromDesktop);
  EXPECT_FALSE(r.result);
  EXPECT_EQ(t.err.str(), "This is a command line tool.\n\nYou need to open cmd.exe and run it from there.\n");
  EXPECT_EQ(clock.Slept(), std::chrono::seconds(5));
  // The start is refused before the hook, so the requested command leaves no trace.
  EXPECT_TRUE(t.calls.empty());

  Tree t2;
  Platform shell{[] { return std::string("bash"); }, &clock};
  EXPECT_FALSE(t2.Run({"dataset", "list"}, shell).startedFromDesktop);
  EXPECT_EQ(t2.calls.size(), 2u);
}

TEST(CliExecute, ParentExecutableNameOfThisProcess) {
  // Whatever runs the tests is not the Windows desktop, and has a name.
  std::string name = ParentExecutableName();
  EXPECT_FALSE(name.empty());
  EXPECT_NE(name, "explorer.exe");
}

TEST(CliHelp, LayoutOfAGroupAndALeaf) {
  Tree t;
  // Help text is read here without a run, so the default commands have to be added by hand.
  AddDefaultCommands(*t.root);
  Command* del = t.root->Find({"dataset", "delete"});
  // Flags are sorted by long name, and those without a shorthand are indented so that the long
  // names line up. Boolean flags show no type, and empty or false defaults are not mentioned.
  EXPECT_EQ(del->HelpText(),
            "delete one dataset\n"
            "\n"
            "Usage:\n"
            "  vexods dataset delete <ds_id> [flags]\n"
            "\n"
            "Flags:\n"
            "      --dir-id string   target directory\n"
            "  -h, --help            help for delete\n"
            "      --reason string   why\n"
            "  -y, --yes             confirm\n"
            "\n"
            "Global Flags:\n"
            "  -f, --format string   output form (default \"auto\")\n"
            "      --raw             raw output\n"
            "  -v, --verbose         more lines\n");
  Command* dataset = t.root->Find({"dataset"});
  dataset->aliases = {"ds"};
  // Usage text is help text without the description on top. The group has two usage lines because
  // it can be run bare as well as with a subcommand.
  EXPECT_EQ(dataset->UsageText(),
            "Usage:\n"
            "  vexods dataset [flags]\n"
            "  vexods dataset [command]\n"
            "\n"
            "Aliases:\n"
            "  dataset, ds\n"
            "\n"
            "Available Commands:\n"
            "  delete      delete one dataset\n"
            "  get         show one dataset\n"
            "  list        list datasets\n"
            "\n"
            "Flags:\n"
            "  -h, --help   help for dataset\n"
            "\n"
            "Global Flags:\n"
            "  -f, --format string   output form (default \"auto\")\n"
            "      --raw             raw output\n"
            "  -v, --verbose         more lines\n"
            "\n"
            "Use \"vexods dataset [command] --help\" for more information about a command.\n");
}

TEST(CliHelp, AliasesSelectCommandsExactly) {
  Tree t;
  t.root->Find({"dataset"})->aliases = {"ds"};
  // The alias only selects the command; its path still shows the real name.
  auto r = t.Run({"ds", "list"});
  ASSERT_TRUE(r.result);
  EXPECT_EQ(r.command->CommandPath(), "vexods dataset list");
  Tree t2;
  EXPECT_FALSE(t2.Run({"data", "list"}).result);  // no prefix matching
}

TEST(CliArgs, CountChecks) {
  Command cmd("tree", "");
  Command& child = cmd.AddCommand("leaf", "");
  struct Case {
    ArgsValidator v;
    Args args;
    std::string want;
  };
  const Case cases[] = {
      {ExactArgs(1), {}, "accepts 1 arg(s), received 0"},
      {ExactArgs(2), {"a"}, "accepts 2 arg(s), received 1"},
      {ExactArgs(1), {"a"}, ""},
      {MaximumNArgs(1), {"a", "b"}, "accepts at most 1 arg(s), received 2"},
      {MaximumNArgs(1), {}, ""},
      {MinimumNArgs(1), {}, "requires at least 1 arg(s), only received 0"},
      {MinimumNArgs(1), {"a", "b"}, ""},
      {NoArgs(), {"extra"}, "unknown command \"extra\" for \"tree leaf\""},
      {NoArgs(), {}, ""},
  };
  for (const Case& c : cases) {
    // Validators are called directly, with no parsing or hook. They get the command because NoArgs
    // names its full path in the error. An empty want means the arguments are accepted.
    auto r = c.v(child, c.args);
    EXPECT_EQ(r ? "" : r.error().Text(), c.want);
  }
}

TEST(CliCompletion, Candidates) {
  struct Case {
    Args words;
    std::string toComplete;
    std::vector<std::string> want;
    int directive;
  };
  // The words before the cursor choose what is offered: after "-f" come the values of that flag,
  // after a group its visible subcommands. Flags and their values are stepped over, so "-f json
  // dataset" still ends in the group. For "--format=a" the candidate repeats the flag name, since
  // it replaces the whole word. A single dash offers shorthands too, two dashes only long names.
  const Case cases[] = {
      {{}, "", {"account\taccounts", "completion\tGenerate the shell completion script", "dataset\tdatasets",
                "dir\tdirectories", "help\tHelp about any command"}, kCompleteNoFiles},
      {{}, "d", {"dataset\tdatasets", "dir\tdirectories"}, kCompleteNoFiles},
      {{"dataset"}, "", {"delete\tdelete one dataset", "get\tshow one dataset", "list\tlist datasets"}, kCompleteNoFiles},
      {{"-f", "json", "dataset"}, "g", {"get\tshow one dataset"}, kCompleteNoFiles},
      {{"-f"}, "", {"auto", "json"}, kCompleteNoFiles},
      {{"dataset", "--format"}, "j", {"json"}, kCompleteNoFiles},
      {{"dataset"}, "--format=a", {"--format=auto"}, kCompleteNoFiles},
      {{"dataset", "delete"}, "--d", {"--dir-id\ttarget directory"}, kCompleteNoFiles},
      {{"dataset", "delete"}, "-", {"--dir-id\ttarget directory", "--format\toutput form", "-f\toutput form",
                                     "--help\thelp for delete", "-h\thelp for delete", "--raw\traw output",
                                     "--reason\twhy", "--verbose\tmore lines", "-v\tmore lines", "--yes\tconfirm",
                                     "-y\tconfirm"}, kCompleteNoFiles},
      {{"dataset", "delete", "--dir-id"}, "", {}, kCompleteDefault},   // any value: files may do
      {{"dataset", "get"}, "", {}, kCompleteDefault},                  // a leaf's argument
      {{"help"}, "da", {"dataset\tdatasets"}, kCompleteNoFiles},
      {{"help", "dataset"}, "", {"delete\tdelete one dataset", "get\tshow one dataset", "list\tlist datasets"},
       kCompleteNoFiles},
      {{"completion"}, "", {"bash\tGenerate the completion script for bash", "fish\tGenerate the completion script for fish",
                            "powershell\tGenerate the completion script for powershell",
                            "zsh\tGenerate the completion script for zsh"}, kCompleteNoFiles},
  };
  for (const Case& c : cases) {
    Tree t;
    // Needed for the rows about help and completion, as Complete is called here without a run.
    AddDefaultCommands(*t.root);
    Completion got = Complete(*t.root, c.words, c.toComplete);
    std::string label;
    for (auto& w : c.words) label += w + " ";
    EXPECT_EQ(got.candidates, c.want) << label << "|" << c.toComplete;
    EXPECT_EQ(got.directive, c.directive) << label << "|" << c.toComplete;
  }
}

TEST(CliCompletion, RequestCommandOutput) {
  Tree t;
  auto r = t.Run({"__complete", "dataset", "-f", ""});
  ASSERT_TRUE(r.result);
  // Candidates come one per line, followed by a colon and the directive number.
  EXPECT_EQ(t.out.str(), "auto\njson\n:4\n");
  Tree t2;
  ASSERT_TRUE(t2.Run({"__completeNoDesc", "dat"}).result);
  // This form drops the tab and the description, so only "dataset" is left.
  EXPECT_EQ(t2.out.str(), "dataset\n:4\n");
  Tree t3;
  ASSERT_TRUE(t3.Run({"completion", "bash"}).result);
  EXPECT_EQ(t3.out.str(), BashScript("vexods"));
  EXPECT_NE(t3.out.str().find("complete -F __vexods_complete vexods"), std::string::npos);
}

}  // namespace
}  // namespace cli
