// The file upload with sheet selection, and the parse overrides with their
// two preview checks.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "base/json.h"
#include "commands/dataset/file_upload.h"
#include "commands/dataset/parse_overrides.h"
#include "../support/fake_api_client.h"
#include "../support/outcome.h"
#include "../support/parse_json.h"

namespace commands {
namespace {

namespace json = base::json;
using testsupport::FakeAPIClient;
using testsupport::ParseJSON;

// Parses and rewrites the text with the writer that the tests also use on real results. An
// expected literal can therefore be spread over lines and padded with spaces and still compare
// equal as a plain string.
std::string Compact(std::string_view text) { return json::WriteCompact(ParseJSON(text)); }

// The trailing slash matters: the file kind is appended as the last path segment, giving for
// example /api/import/upload-files/csv.
constexpr const char* kUpload = "/api/import/upload-files/";
constexpr const char* kConfirm = "/api/import/selected-sheets";

// ---- upload and sheet selection -------------------------------------------

TEST(FileUpload, SendsTheFileMapThenConfirmsTheSelectedTickets) {
  // One successful run. An empty sheet means that no --sheet was given.
  struct Case {
    const char* name;
    const char* kind;
    const char* sheet;
    const char* upload;        // the upload response
    const char* wantSelected;  // the confirmation's selectedSheets
  };
  // A csv ticket without sheetIds gains sheetIds [0] and sheets [0]; one that already has sheetIds
  // passes unchanged. For excel, the sheets object is replaced by a list holding the chosen label,
  // and sheetIds holds its position in elements: "B" among A, B, C gives 1. With two sheets
  // labelled "B" the later position, 1, wins. The stray 7 in the response array is skipped because
  // it is not an object.
  const Case cases[] = {
      {"csv ticket gets sheet 0", "csv", "", R"({"response":{"tickets":[{"fileName":"a.csv"}]}})",
       R"([{"fileName":"a.csv","sheetIds":[0],"sheets":[0]}])"},
      {"csv ticket with sheetIds is kept", "csv", "", R"({"tickets":[{"fileName":"a.csv","sheetIds":[3],"x":1}]})",
       R"([{"fileName":"a.csv","sheetIds":[3],"x":1}])"},
      {"tickets as a top-level response array", "csv", "", R"({"response":[7,{"fileName":"a.csv"}]})",
       R"([{"fileName":"a.csv","sheetIds":[0],"sheets":[0]}])"},
      {"one sheet chosen by itself", "excel", "",
       R"({"tickets":[{"t":"k","sheets":{"elements":[{"label":"Only"}]}}]})",
       R"([{"t":"k","sheetIds":[0],"sheets":["Only"]}])"},
      {"named sheet among three", "excel", "B",
       R"({"tickets":[{"sheets":{"elements":[{"label":"A"},{"label":"B"},{"label":"C"}]}}]})",
       R"([{"sheetIds":[1],"sheets":["B"]}])"},
      {"the last of two equal labels", "excel", "B",
       R"({"tickets":[{"sheets":{"elements":[{"label":"B"},{"label":"B"}]}}]})", R"([{"sheetIds":[1],"sheets":["B"]}])"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeAPIClient api;
    api.Reply("POST", std::string(kUpload) + c.kind, c.upload);
    // dsInfos mixes a nested array, an object and a number on purpose. The nested array is
    // flattened into the result and the 5 is dropped, which leaves a, b and c in that order.
    api.Reply("POST", kConfirm, R"({"response":{"dsInfos":[[{"dsName":"a"},{"dsName":"b"}],{"dsName":"c"},5]}})");
    auto r = uploadFileAndParseSheets(api, c.kind, {"dir/a.file"}, "", c.sheet);
    ASSERT_TRUE(r.has_value()) << r.error().Text();
    // Has to be fatal, since both calls are indexed below: the upload at 0 and the confirmation at
    // 1.
    ASSERT_EQ(api.calls.size(), 2u);
    // The form field is named by the file's position, and the path is passed on with its
    // directory.
    EXPECT_EQ(api.calls[0].files, (clifetch::FormFiles{{"file0", "dir/a.file"}}));
    // Compared as exact text, so this also shows that originDsId is left out altogether when the
    // origin is empty, not sent as an empty string.
    const std::string body = R"({"fileType":")" + std::string(c.kind) + R"(","merge":false,"selectedSheets":)" +
                             Compact(c.wantSelected) + "}";
    EXPECT_EQ(api.calls[1].body, body);
    // The caller gets back the same adjusted tickets that were sent for confirmation, not the raw
    // ones of the upload response.
    EXPECT_EQ(json::WriteCompact(json::Value(r->selectedSheets)), Compact(c.wantSelected));
    EXPECT_EQ(json::WriteCompact(json::Value(r->dsInfos)), R"([{"dsName":"a"},{"dsName":"b"},{"dsName":"c"}])");
  }
}

// A non-empty origin changes two things: more than one file is accepted, and the confirmation
// carries merge true with originDsId. With an empty origin the same two paths are refused, as the
// first row of Failures shows.
TEST(FileUpload, AnOriginMergesAndTakesSeveralFiles) {
  FakeAPIClient api;
  api.Reply("POST", "/api/import/upload-files/csv", R"({"tickets":[{"n":1},{"n":2}]})");
  api.Reply("POST", kConfirm, R"({"dsInfos":[{"dsName":"a"}]})");
  auto r = uploadFileAndParseSheets(api, "csv", {"a.csv", "b.csv"}, "ds1", "");
  ASSERT_TRUE(r.has_value()) << r.error().Text();
  EXPECT_EQ(api.calls[0].files, (clifetch::FormFiles{{"file0", "a.csv"}, {"file1", "b.csv"}}));
  // The sheet defaults are filled in ticket by ticket, so both entries get their own sheet 0.
  EXPECT_EQ(api.calls[1].body,
            Compact(R"({"fileType":"csv","merge":true,"originDsId":"ds1","selectedSheets":[
              {"n":1,"sheetIds":[0],"sheets":[0]},{"n":2,"sheetIds":[0],"sheets":[0]}]})"));
  // This reply has dsInfos at the top level, while the test above wraps it in "response"; both
  // forms are read.
  EXPECT_EQ(r->dsInfos.size(), 1u);
}

// A decodable confirmation that lacks dsInfos counts as success with an empty list, so a caller of
// uploadFileAndParseSheets has to handle having nothing to import.
TEST(FileUpload, ConfirmationWithoutDsInfosGivesNone) {
  FakeAPIClient api;
  api.Reply("POST", "/api/import/upload-files/csv", R"({"tickets":[{}]})");
  api.Reply("POST", kConfirm, R"({"response":{"other":1}})");
  auto r = uploadFileAndParseSheets(api, "csv", {"a.csv"}, "", "");
  ASSERT_TRUE(r.has_value());
  EXPECT_TRUE(r->dsInfos.empty());
}

// The call count in each row pins down where the run stopped: 0 means refused before any request,
// 1 means stopped after the upload, and 2 means the confirmation was sent as well.
TEST(FileUpload, Failures) {
  struct Case {
    const char* name;
    std::vector<std::string> paths;
    const char* kind;
    const char* sheet;
    const char* upload;   // null: the upload request fails
    const char* confirm;  // null: the confirmation request fails
    const char* want;
    std::size_t calls;
  };
  // Shared by the two rows whose messages list the available sheets, which appear in the order of
  // elements.
  const char* sheetsABC = R"({"tickets":[{"sheets":{"elements":[{"label":"A"},{"label":"B"},{"label":"C"}]}}]})";
  // Two pairs of rows differ only slightly. A sheets member that is not an object is reported as
  // missing sheet information, while an empty object is reported as having no importable sheet.
  // The confirmation "[1]" is valid JSON but not an object, and it fails as a decoding error just
  // like the upload text "oops".
  const Case cases[] = {
      {"two files without an origin", {"a.csv", "b.csv"}, "csv", "", "{}", "{}",
       "dataset import 每次只能上传一个文件，实际收到 2 个", 0},
      {"upload fails", {"a.csv"}, "csv", "", nullptr, "{}", "上传文件失败: boom", 1},
      {"upload not JSON", {"a.csv"}, "csv", "", "oops", "{}", "解析上传响应失败: 解析 JSON 失败: ", 1},
      {"no tickets", {"a.csv"}, "csv", "", R"({"response":{"tickets":[]}})", "{}", "上传成功但未返回文件信息", 1},
      {"excel without sheets", {"a.xlsx"}, "excel", "", R"({"tickets":[{"sheets":[1]}]})", "{}",
       "BI 后端未返回 Excel Sheet 信息", 1},
      {"excel with no sheet listed", {"a.xlsx"}, "excel", "", R"({"tickets":[{"sheets":{}}]})", "{}",
       "BI 后端未返回可导入的 Excel Sheet", 1},
      {"several sheets without --sheet", {"a.xlsx"}, "excel", "", sheetsABC, "{}",
       "Excel 文件包含多个 Sheet，必须使用 --sheet 指定一个；可选 Sheet: A, B, C", 1},
      {"sheet names are case-sensitive", {"a.xlsx"}, "excel", "b", sheetsABC, "{}",
       "Excel 中不存在 Sheet \"b\"；可选 Sheet: A, B, C", 1},
      {"confirmation fails", {"a.csv"}, "csv", "", R"({"tickets":[{}]})", nullptr, "确认数据表失败: boom", 2},
      {"confirmation not JSON", {"a.csv"}, "csv", "", R"({"tickets":[{}]})", "[1]", "解析确认响应失败: 解析 JSON 失败: ",
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeAPIClient api;
    const std::string upload = std::string(kUpload) + c.kind;
    if (c.upload)
      api.Reply("POST", upload, c.upload);
    else
      api.Fail("POST", upload, base::NewError("boom"));
    // The confirmation is scripted even for rows that never get that far, so the call count, not a
    // missing reply, proves that it was not sent.
    if (c.confirm)
      api.Reply("POST", kConfirm, c.confirm);
    else
      api.Fail("POST", kConfirm, base::NewError("boom"));
    // The wants for undecodable replies stop before the parser's own detail, so with false only
    // the start of the error text has to match.
    testsupport::ExpectOutcome(uploadFileAndParseSheets(api, c.kind, c.paths, "", c.sheet), c.want, false);
    EXPECT_EQ(api.calls.size(), c.calls);
  }
}

// Only a non-empty sheet name combined with a kind other than excel is refused; csv without
// --sheet passes.
TEST(FileUpload, SheetOptionAndDryRunLine) {
  EXPECT_TRUE(validateSheetOption("csv", "").has_value());
  EXPECT_TRUE(validateSheetOption("excel", "S").has_value());
  auto refused = validateSheetOption("csv", "S");
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().Text(), "--sheet 仅适用于 Excel 文件（.xlsx/.xls）");

  // Three calls share one stream but leave two lines, because the csv call prints nothing even
  // though a sheet name is passed.
  std::ostringstream out;
  printDryRunSheetSelection(out, "csv", "S");
  printDryRunSheetSelection(out, "excel", "S1");
  printDryRunSheetSelection(out, "excel", "");
  EXPECT_EQ(out.str(),
            "Sheet: S1（真实执行时由 BI 后端校验）\n"
            "Sheet: 单 Sheet 自动选择；多 Sheet 文件真实执行时必须通过 --sheet 指定\n");
}

// ---- parse overrides -------------------------------------------------------

TEST(ParseOverrides, ColTypeValues) {
  struct Case {
    std::vector<std::string> values;
    colTypeOverrides want;
    const char* err;   // null: accepted
    const char* warn;  // what goes to standard error
  };
  // The split is at the last equals sign, so "a=b=INT" gives column "a=b". Both halves are then
  // trimmed and the type is put in upper case. "=INT" fails at the split as a format error, while
  // " =INT" gets through it and fails after trimming as an empty name. For a repeated column the
  // later type wins, and the warning appears only if the normalized types differ: INT then int is
  // silent.
  const Case cases[] = {
      {{}, {}, nullptr, ""},
      {{"a=b=INT"}, {{"a=b", "INT"}}, nullptr, ""},
      {{" Year = int "}, {{"Year", "INT"}}, nullptr, ""},
      {{"Year=INT", "Year=LONG"}, {{"Year", "LONG"}}, nullptr,
       "⚠ --col-type 列 \"Year\" 被重复指定（INT → LONG），以后者为准\n"},
      {{"Year=INT", "Year=int"}, {{"Year", "INT"}}, nullptr, ""},
      {{"=INT"}, {}, "--col-type 格式应为 \"列名=类型\"，无法解析 \"=INT\"", ""},
      {{"Year"}, {}, "--col-type 格式应为 \"列名=类型\"，无法解析 \"Year\"", ""},
      {{" =INT"}, {}, "--col-type \" =INT\" 的列名为空", ""},
      {{"Year= "}, {}, "--col-type \"Year= \" 的类型为空", ""},
      {{"Year=decimal"}, {},
       "--col-type \"Year=decimal\" 的类型 \"DECIMAL\" 不受支持，可选: "
       "INT/LONG/SHORT/FLOAT/DOUBLE/STRING/DATE/TIMESTAMP/BOOL",
       ""},
  };
  for (const Case& c : cases) {
    // front() on an empty vector is undefined, so the row without values needs a label of its own.
    SCOPED_TRACE(c.values.empty() ? std::string("none") : c.values.front());
    std::ostringstream warn;
    auto r = parseColTypeOverrides(c.values, warn);
    testsupport::ExpectOutcome(r, c.err);
    // The parsed map exists only on success; the want of a refused row is a placeholder and is not
    // compared.
    if (r) {
      EXPECT_EQ(*r, c.want);
    }
    // Checked for refused rows too: a refusal goes into the returned error and writes nothing to
    // the warning stream.
    EXPECT_EQ(warn.str(), c.warn);
  }
}

TEST(ParseOverrides, MembersLaidOverEveryObjectDescription) {
  json::Array infos = {ParseJSON(R"({"dsName":"a","encoding":"old","column_types":{"Old":"INT"}})"), json::Value(3)};
  // The header row counts from 1 but customHeader counts from 0, so 3 becomes 2. The encoding is
  // put in upper case, column_types is replaced as a whole so that "Old" disappears, and the array
  // entry 3 stays as it is because it is not an object.
  applyImportParseOverrides(infos, 3, "gb18030", "USERDEFINE", {{"Year", "INT"}}, "x");
  EXPECT_EQ(json::WriteCompact(json::Value(infos)),
            Compact(R"([{"column_types":{"Year":"INT"},"customHeader":2,"delimiter":"USERDEFINE",
                         "delimiterValue":"x","dsName":"a","encoding":"GB18030"},3])"));

  json::Array plain = {ParseJSON(R"({"dsName":"a"})")};
  // Header row 1 and the empty arguments stand for defaults and add no member, so delimiter is the
  // only one written.
  applyImportParseOverrides(plain, 1, "", "TAB", {}, "");
  EXPECT_EQ(json::WriteCompact(json::Value(plain)), R"([{"delimiter":"TAB","dsName":"a"}])");
}

// The preview column without a name is ignored, so the known names are Year and Country. The
// misspelt "Yaer" must leave both the override map and the descriptions, or the import would still
// send it.
TEST(ParseOverrides, ColTypeNamesMissingFromThePreviewAreDropped) {
  FakeAPIClient api;
  api.Reply("POST", std::string(kImportPreviewPath),
            R"({"response":{"columns":[{"name":"Year"},{"name":"Country"},{"type":"x"}],"preview":[]}})");
  json::Array infos = {ParseJSON(R"({"dsName":"a"})")};
  colTypeOverrides overrides = {{"Year", "INT"}, {"Yaer", "INT"}};
  // The overrides have to be laid over the descriptions first, because the preview posts a
  // description as its body.
  applyImportParseOverrides(infos, 1, "", "", overrides, "");
  std::ostringstream warn;
  validateColTypeNames(api, infos, overrides, warn);
  // The request still holds "Yaer": names are dropped only after the preview has answered.
  EXPECT_EQ(api.calls.at(0).body, R"({"column_types":{"Yaer":"INT","Year":"INT"},"dsName":"a"})");
  EXPECT_EQ(overrides, (colTypeOverrides{{"Year", "INT"}}));
  EXPECT_EQ(json::WriteCompact(infos[0]), R"({"column_types":{"Year":"INT"},"dsName":"a"})");
  EXPECT_EQ(warn.str(),
            "⚠ --col-type 指定的列名在文件中不存在，已忽略这些覆盖（按服务端推断处理）: Yaer\n"
            "   可用列名: Country, Year\n");

  // None left: column_types goes.
  colTypeOverrides only = {{"Nope", "INT"}};
  json::Array one = {ParseJSON(R"({"dsName":"a","column_types":{"Nope":"INT"}})")};
  std::ostringstream quiet;
  // The reply scripted above answers this second preview too. "Nope" was the only override, so the
  // member is removed instead of being left as an empty object.
  validateColTypeNames(api, one, only, quiet);
  EXPECT_TRUE(only.empty());
  EXPECT_EQ(json::WriteCompact(one[0]), R"({"dsName":"a"})");
}

// Without a preview there are no names to compare with, and dropping the unknown ones would throw
// away all overrides. Both are kept instead; a failed request gives a warning, an undecodable
// reply gives none.
TEST(ParseOverrides, ColTypeNamesKeptWhenNoPreviewWasRead) {
  for (bool requestFails : {true, false}) {
    FakeAPIClient api;
    if (requestFails)
      api.Fail("POST", std::string(kImportPreviewPath), base::NewError("down"));
    else
      api.Reply("POST", std::string(kImportPreviewPath), "not json");
    json::Array infos = {ParseJSON(R"({"column_types":{"Yaer":"INT"}})")};
    colTypeOverrides overrides = {{"Yaer", "INT"}};
    std::ostringstream warn;
    validateColTypeNames(api, infos, overrides, warn);
    EXPECT_EQ(overrides.size(), 1u);
    EXPECT_EQ(json::WriteCompact(infos[0]), R"({"column_types":{"Yaer":"INT"}})");
    EXPECT_EQ(warn.str(), requestFails ? "⚠ --col-type 列名校验预览失败（继续导入）: down\n" : "");
  }
}

TEST(ParseOverrides, SingleColumnParses) {
  struct Case {
    const char* name;
    const char* info;
    const char* preview;  // null: the request fails
    const char* err;      // the refusal's start, else null
    const char* warn;
  };
  // A single column is refused only if its header contains a separator character, as in "a;b;c"; a
  // plain header such as "amount" merely warns. Two columns pass even when one name has a
  // semicolon. The label falls back to fileName when dsName is empty, and a tab in the header is
  // shown as \t. A preview that fails or cannot be read does not stop the import.
  const Case cases[] = {
      {"header with semicolons", R"({"dsName":"sales"})", R"({"columns":[{"name":"a;b;c"}]})",
       "文件 sales 解析结果只有 1 列，且表头 \"a;b;c\" 中包含分隔符字符，疑似表头行位置或分隔符配置错误。\n请检查：",
       ""},
      {"label from fileName, tab in header", R"({"dsName":"","fileName":"f.csv"})",
       R"({"response":{"columns":[{"name":"a\tb"}]}})", "文件 f.csv 解析结果只有 1 列，且表头 \"a\\tb\"", ""},
      {"plain single column warns", R"({"dsName":"sales"})", R"({"columns":[{"name":"amount"}]})", nullptr,
       "⚠ 文件 sales 解析结果只有 1 列（表头: amount），若与预期不符请用 --preview 检查解析参数\n"},
      {"two columns pass", R"({"dsName":"s"})", R"({"columns":[{"name":"a;b"},{"name":"c"}]})", nullptr, ""},
      {"no columns pass", R"({"dsName":"s"})", R"({"columns":[]})", nullptr, ""},
      {"undecodable passes", R"({"dsName":"s"})", "<html>", nullptr, ""},
      {"failed preview warns", R"({"dsName":"s"})", nullptr, nullptr, "⚠ 导入前预览校验失败（继续导入）: down\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeAPIClient api;
    if (c.preview)
      api.Reply("POST", std::string(kImportPreviewPath), c.preview);
    else
      api.Fail("POST", std::string(kImportPreviewPath), base::NewError("down"));
    std::ostringstream warn;
    // The string entry is not an object and gets no preview, which is why exactly one call is
    // expected below.
    auto r = validateImportParsedColumns(api, {ParseJSON(c.info), json::Value("skipped")}, warn);
    EXPECT_EQ(api.calls.size(), 1u);
    EXPECT_EQ(api.calls[0].body, Compact(c.info));
    testsupport::ExpectOutcome(r, c.err, false);
    EXPECT_EQ(warn.str(), c.warn);
  }
}

}  // namespace
}  // namespace commands
