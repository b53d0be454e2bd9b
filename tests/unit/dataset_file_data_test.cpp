/*
 * Checks what surrounds replacing or appending a dataset's rows from a file: the command flags,
 * the confirmation, the comparison of the file's header with the dataset, and the reports made
 * afterwards. Column definitions come in as a JSON array, and those that are calculated or grouped
 * are left out before headers or dedup columns are compared with them. Files are written to a
 * temporary directory and server replies come from a fake client, so no test depends on another.
 * Messages are compared whole, since users act on the advice in them.
 */
#include <gtest/gtest.h>

#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "../support/fake_api_client.h"
#include "../support/flag_records.h"
#include "../support/parse_json.h"
#include "base/json.h"
#include "clifetch_test_util.h"
#include "commands/dataset/file_data.h"
#include "commands/dataset/mutation_confirm.h"
#include "commands/root.h"

namespace commands {
namespace {

namespace json = base::json;
using clifetch::testing::TempDir;
using testsupport::ParseJSON;

// Physical: 订单ID, 金额 (a blank around it), 日期 (an empty consolidation).
const char* kColumns = R"([
  {"name":"订单ID"},
  {"name":"利润率","formula":"[金额]/2"},
  {"name":" 金额 ","formula":""},
  {"name":"区域组","consolidation":{"a":1}},
  {"name":"过滤组","fieldFilterSettings":{"x":[]}},
  {"name":"日期","consolidation":{},"fieldFilterSettings":{}},
  {"name":""},
  "x"
])";

TEST(FileData, FlagRecords) {
  using T = cli::FlagType;
  using testsupport::FlagWant;
  // skip-post-verify exists for the replacement alone, and distinct-by in the next table for the
  // append alone. The shared flags have their own help texts in each command, so neither table can
  // stand in for the other.
  const FlagWant replace[] = {
      {"dry-run", "", T::kBool, "", "仅校验 schema 并输出替换计划，不执行实际替换"},
      {"yes", "", T::kBool, "", "确认执行替换（不加则只打印执行计划并以非零退出码结束）"},
      {"skip-schema-check", "", T::kBool, "", "跳过 CSV schema 校验（允许列名/列数不一致）"},
      {"skip-post-verify", "", T::kBool, "", "跳过替换后的全列 null 校验"},
      {"encoding", "", T::kString, "", "CSV 编码（如 UTF-8、GB18030，缺省由服务端自动探测；仅对 CSV 有效）"},
      {"delimiter", "", T::kString, "", "CSV 分隔符（COMMA/TAB/SEMICOLON/PIPE/SPACE 或单个字符；仅对 CSV 有效）"},
      {"sheet", "", T::kString, "", "Excel Sheet 名称（多 Sheet 文件必填）"},
  };
  const FlagWant append[] = {
      {"dry-run", "", T::kBool, "", "仅校验并输出执行计划，不实际追加"},
      {"yes", "", T::kBool, "", "确认执行追加（不加则只打印执行计划并以非零退出码结束）"},
      {"skip-schema-check", "", T::kBool, "", "跳过 CSV header 与目标数据集列名的一致性校验"},
      {"distinct-by", "", T::kString, "", "去重列（逗号分隔的物理列名），追加后按这些列去重且保留新数据"},
      {"encoding", "", T::kString, "", "CSV 文件编码（如 UTF-8, GB18030），默认服务端自动探测"},
      {"delimiter", "", T::kString, "", "CSV 分隔符（如 ',' ';' '\\t'），默认服务端自动探测"},
      {"sheet", "", T::kString, "", "Excel Sheet 名称（多 Sheet 文件必填）"},
  };
  struct Case {
    const char* command;
    // The span lets two tables of any length share one struct. It refers to the arrays above
    // without copying them, so they must stay in scope for the loop.
    std::span<const FlagWant> want;
  } cases[] = {{"replace-data", replace}, {"append-data", append}};
  // The flags are read from the program's real command tree, so a command that is not registered
  // fails here too.
  auto p = NewProgram();
  for (const Case& c : cases) {
    cli::Command* cmd = p->root->Find({"dataset", c.command});
    ASSERT_NE(cmd, nullptr) << c.command;
    testsupport::ExpectFlags(*cmd, c.want);
    // One argument is too few and two are accepted. The file named here is not created, so this
    // step does not depend on its existence.
    EXPECT_FALSE(cmd->args(*cmd, {"ds1"})) << c.command;
    EXPECT_TRUE(cmd->args(*cmd, {"ds1", "a/b.csv"})) << c.command;
  }
}

TEST(FileData, ConfirmationGate) {
  // There are three outcomes: a success holding true means write, a success holding false means
  // that the plan was all that was asked for, and an error means that consent is missing. A dry
  // run wins over yes, so both flags together write nothing.
  struct Case {
    bool dryRun, yes;
    const char* action;
    bool goOn, fails;
    const char* out;
  } cases[] = {
      {true, true, "替换", false, false, "\n未执行任何写操作。去掉 --dry-run 并在用户确认后追加 --yes 以实际替换。\n"},
      {true, false, "追加", false, false, "\n未执行任何写操作。去掉 --dry-run 并在用户确认后追加 --yes 以实际追加。\n"},
      {false, true, "替换", true, false, ""},
      {false, false, "追加", false, true, "\n未执行追加，等待用户确认。\n"},
  };
  for (const Case& c : cases) {
    std::ostringstream out;
    auto r = confirmDataMutation(out, c.dryRun, c.yes, c.action);
    EXPECT_EQ(out.str(), c.out);
    // The value may be read on a success and the error on a failure, so the test stops here if the
    // outcome is of the wrong kind.
    ASSERT_EQ(!r, c.fails);
    if (r) {
      EXPECT_EQ(*r, c.goOn);
    } else {
      // The one error value, every time.
      EXPECT_TRUE(r.error().Is(errMutationNotConfirmed()));
      EXPECT_EQ(r.error().Text(), "未执行写操作：请把上方执行计划交给用户确认，用户明确同意后追加 --yes 执行");
    }
  }
}

TEST(FileData, PhysicalColumnsAndTruncation) {
  // A column drops out if it has a non-empty formula, consolidation or filter setting, has an
  // empty name or is no object. An empty formula or an empty object does not count, which keeps
  // the second and third names. Names keep their blanks, so comparing them is left to the callers.
  EXPECT_EQ(physicalColumnNames(ParseJSON(kColumns).AsArray()),
            (std::vector<std::string>{"订单ID", " 金额 ", "日期"}));
  const std::vector<std::string> twelve = {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l"};
  EXPECT_EQ(truncateSlice(twelve, 12), twelve);
  // The marker comes as an extra element after the ten that are kept, with 12 - 10 = 2 left out.
  // At the exact limit, as in the check before, nothing is added.
  EXPECT_EQ(truncateSlice(twelve, 10),
            (std::vector<std::string>{"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "...(2 more)"}));
  EXPECT_EQ(textListForm(truncateSlice({"x", "y"}, 1)), "[x ...(1 more)]");
}

TEST(FileData, HeaderDelimiter) {
  TempDir dir;
  // The wanted delimiter is a whole code point, because a given one may take several bytes in
  // UTF-8, like the full-width comma in the last case.
  struct Case {
    const char* content;
    const char* given;
    char32_t want;
  } cases[] = {
      {"a;b\n1;2\n", "", ';'},     // the one candidate that fits
      {"a;b\n1;2\n", "|", '|'},    // a given delimiter wins
      {"a\n1\n", "", ','},         // none fits: the comma
      {"a,b;c\n1,2;3\n", "", ','},  // two fit: the comma
      {"a，b\n", "，", U'，'},
  };
  for (const Case& c : cases)
    EXPECT_EQ(csvHeaderDelimiter(dir.Write("f.csv", c.content), c.given), c.want) << c.content;
  // A file that cannot be opened gives the comma here and no error; the schema check is what
  // reports it.
  EXPECT_EQ(csvHeaderDelimiter(dir / "none.csv", ""), U',');
}

TEST(FileData, SchemaMatch) {
  TempDir dir;
  // Two columns are left to compare, as x has a formula. The blank after the second name is there
  // for the trimming.
  const json::Array columns = ParseJSON(R"([{"name":"订单ID"},{"name":"金额 "},{"name":"x","formula":"1"}])").AsArray();
  // This advice follows each mismatch of names or counts, but not the errors about a header that
  // cannot be read.
  const std::string skip = "\n使用 --skip-schema-check 可跳过此校验（风险: 替换后数据可能全部为 null）";
  using E = datafile::Encoding;
  // Blanks around a name are ignored in the comparison on both sides, but the message shows the
  // dataset's name with its blank. Case matters. Bytes that are not valid in the chosen encoding
  // are shown as \x escapes. In the case with another count, a header with a semicolon is read
  // with the comma, so it is one field against two columns, and the counts are reported instead of
  // the names.
  struct Case {
    const char* name;
    std::string content;
    char32_t delimiter;
    E encoding;
    std::string want;  // "ok" or the error
  } cases[] = {
      {"names match once trimmed, byte-order mark left out", "\xEF\xBB\xBF订单ID, 金额\n1,2\n", ',', E::kUTF8, "ok"},
      {"a quoted field holds the delimiter", "\"订单ID\";\"金额\"\n", ';', E::kUTF8, "ok"},
      {"read with the given delimiter", "订单ID|金额\n", '|', E::kUTF8, "ok"},
      {"decoded from GBK", "\xB6\xA9\xB5\xA5ID,\xBD\xF0\xB6\xEE\n", ',', E::kGBK, "ok"},
      {"GBK bytes read as they are",
       "\xB6\xA9\xB5\xA5ID,\xBD\xF0\xB6\xEE\n", ',', E::kUTF8,
       "schema 不一致: 2 列名不匹配\n  列 1: CSV=\"\\xb6\\xa9\\xb5\\xa5ID\", 目标=\"订单ID\"\n"
       "  列 2: CSV=\"\\xbd\\xf0\\xb6\\xee\", 目标=\"金额 \"" + skip},
      {"names differ in case", "订单id,金额\n", ',', E::kUTF8,
       "schema 不一致: 1 列名不匹配\n  列 1: CSV=\"订单id\", 目标=\"订单ID\"" + skip},
      {"another count", "订单ID;金额\n", ',', E::kUTF8,
       "schema 不一致: CSV 有 1 列, 目标数据集有 2 列。\n  CSV 列: [订单ID;金额]\n  目标列: [订单ID 金额 ]" + skip},
      {"an empty file", "", ',', E::kUTF8, "无法解析 CSV header: 文件中没有任何记录"},
      {"a file of one byte-order mark", "\xEF\xBB\xBF", ',', E::kUTF8, "无法解析 CSV header: 文件中没有任何记录"},
      {"a delimiter the reader cannot use", "a\"b\n", '"', E::kUTF8,
       "无法解析 CSV header: CSV 分隔符 '\"' 不可用（不能是 NUL、双引号、回车、换行或 U+FFFD）"},
  };
  for (const Case& c : cases) {
    // Each case overwrites the same file, so nothing is left over from the case before.
    auto r = validateCSVSchemaMatch(dir.Write("h.csv", c.content), columns, c.delimiter, c.encoding);
    EXPECT_EQ(r ? std::string("ok") : r.error().Text(), c.want) << c.name;
  }

  auto missing = validateCSVSchemaMatch(dir / "none.csv", columns, ',', E::kUTF8);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Text(), "无法读取 CSV 文件: open " + (dir / "none.csv") + ": no such file or directory");
  // A dataset without columns is not compared, and the file not opened.
  EXPECT_TRUE(validateCSVSchemaMatch(dir / "none.csv", {}, ',', E::kUTF8));

  // Twelve columns against three header fields: both lists cut at ten.
  json::Array twelve;
  for (int i = 1; i <= 12; ++i) twelve.push_back(json::Object{{"name", "c" + std::to_string(i)}});
  auto cut = validateCSVSchemaMatch(dir.Write("h.csv", "a,b,c\n"), twelve, ',', E::kUTF8);
  ASSERT_FALSE(cut);
  EXPECT_EQ(cut.error().Text(), "schema 不一致: CSV 有 3 列, 目标数据集有 12 列。\n  CSV 列: [a b c]\n"
                                "  目标列: [c1 c2 c3 c4 c5 c6 c7 c8 c9 c10 ...(2 more)]" + skip);
}

TEST(FileData, AllNullColumns) {
  // The second entry has no name and the third is no object. Both still take up a position, so the
  // columns after them stay lined up with the row values.
  const json::Array columns = ParseJSON(R"([{"name":"a"},{},"c",{"name":"d"}])").AsArray();
  // Empty texts, zeros and false count as values; rows that are no arrays
  // count for nothing; short rows only for the positions they have.
  const json::Array rows = ParseJSON(R"([[null,"",null],{"x":1},[null,null,0],7])").AsArray();
  // The second position has an empty text in the first row and the third has a 0 in the third row,
  // so both count as filled. The first is null wherever it appears, and the fourth does not appear
  // in any row, which also counts as all null.
  EXPECT_EQ(findAllNullColumns(rows, columns), (std::vector<std::string>{"a", "d"}));
  // Columns without a usable name are reported by their position counted from 0, hence col_1 for
  // the second.
  EXPECT_EQ(findAllNullColumns(ParseJSON("[[null,null,null,null]]").AsArray(), columns),
            (std::vector<std::string>{"a", "col_1", "col_2", "d"}));
}

TEST(FileData, PostVerifyWarning) {
  const std::vector<std::string> six = {"a", "b", "c", "d", "e", "f"};
  // Reading 40 of 40 rows covers the whole table, so the strong wording is used. Of the six names
  // five are shown and one is counted, and 6/8 is the empty columns over all columns.
  EXPECT_EQ(formatPostVerifyWarning(six, 8, 40, 40, "ds1"),
            "⚠️  警告: 已全量检查 40 行，6/8 列全部为 null: [a b c d e ...(1 more)]\n"
            "   全表确认无非空值，替换很可能实际失败（静默 null）。建议在 BI 网页中确认数据是否正确。\n");
  const std::string hint =
      "   低非空率的稀疏列（如可选时间字段）可能被误报。回滚/重传前请先独立核实:\n"
      "     vexocli ds preview ds1 --limit 200   # 检查告警列是否确实全为 null\n";
  // Here 500 of 10000 rows were read, so an empty column may just be sparse. The text becomes a
  // hint that tells the user to check before undoing anything.
  EXPECT_EQ(formatPostVerifyWarning({"col_2"}, 3, 500, 10000, "ds1"),
            "⚠️  提示: 前 500 行抽样中 1/3 列未发现非空值: [col_2]（全表共 10000 行）\n" + hint);
  // No total row count: a sample, however many rows were read.
  EXPECT_EQ(formatPostVerifyWarning({"x"}, 1, 3, 0, "ds1"),
            "⚠️  提示: 前 3 行抽样中 1/1 列未发现非空值: [x]（全表共 0 行）\n" + hint);
}

TEST(FileData, DistinctColumns) {
  const json::Array columns = ParseJSON(kColumns).AsArray();
  // Names are listed as they are stored, so the blank before the second name adds to the one after
  // the comma.
  const std::string physical = "\n可选物理列: 订单ID,  金额 , 日期";
  // Pieces between commas are trimmed, empty ones skipped and repeated ones dropped, with the
  // first position kept: the date, the order ID and the date again give the date and then the
  // order ID. A blank text means that no dedup is wanted, but commas without a name between them
  // are an error, so a mistyped option does not quietly become a plain append.
  struct Case {
    const char* text;
    std::string want;  // the columns joined by "|", or the error
  } cases[] = {
      {"", ""},
      {" ", ""},
      {"订单ID , 订单ID,", "订单ID"},
      {"日期,订单ID,日期", "日期|订单ID"},
      {"利润率", "--distinct-by 中的列 \"利润率\" 不是目标数据集的物理列（计算/分组字段不能做去重主键）" + physical},
      {"订单ID,区域组", "--distinct-by 中的列 \"区域组\" 不是目标数据集的物理列（计算/分组字段不能做去重主键）" + physical},
      {"订单id", "--distinct-by 中的列 \"订单id\" 不是目标数据集的物理列（计算/分组字段不能做去重主键）" + physical},
      // A column whose name has blanks around it cannot be named: pieces are trimmed.
      {"金额", "--distinct-by 中的列 \"金额\" 不是目标数据集的物理列（计算/分组字段不能做去重主键）" + physical},
      {",, ,", "--distinct-by 未解析出任何有效列名"},
  };
  for (const Case& c : cases) {
    auto got = parseAppendDistinctColumns(c.text, columns);
    std::string text;
    if (got) {
      for (const std::string& s : *got) text += (text.empty() ? "" : "|") + s;
    } else {
      text = got.error().Text();
    }
    EXPECT_EQ(text, c.want) << c.text;
  }
}

TEST(FileData, AppendRowDelta) {
  // The count before the append is 100 in each case. A fraction is cut off, so 125.7 is shown as
  // 125 and +25. The count may stand inside response or at the top, but must be a number: the text
  // "130" prints nothing, just like a failed or unreadable reply. The function returns no error
  // for these, so the report cannot turn a finished append into a failure.
  struct Case {
    const char* name;
    const char* reply;  // null: the read fails
    bool distinct;
    const char* want;
  } cases[] = {
      {"a plain append", R"({"response":{"rowCount":130}})", false, "  行数变化: 100 → 130（+30）\n"},
      {"with dedup", R"({"response":{"rowCount":125.7}})", true,
       "  行数变化: 100 → 125（+25）\n  （启用了按列去重，新增行数可能小于文件行数）\n"},
      {"no change", R"({"rowCount":100})", false, "  行数变化: 100 → 100（+0）\n"},
      {"fewer rows keep their sign, no dedup note", R"({"rowCount":90})", true, "  行数变化: 100 → 90（-10）\n"},
      {"no row count", R"({"response":{"rowCount":"130"}})", false, ""},
      {"undecodable", "busy", false, ""},
      {"failed read", nullptr, false, ""},
  };
  for (const Case& c : cases) {
    testsupport::FakeAPIClient client;
    // A null reply stands for a request that fails, which differs from a reply that arrives but
    // cannot be decoded.
    if (c.reply) {
      client.Reply("GET", "/api/data-source/ds1", c.reply);
    } else {
      client.Fail("GET", "/api/data-source/ds1", base::NewError("x"));
    }
    std::ostringstream out;
    reportAppendRowDelta(client, "ds1", 100, c.distinct, out);
    EXPECT_EQ(out.str(), c.want) << c.name;
  }
}

}  // namespace
}  // namespace commands
