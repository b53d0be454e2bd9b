#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>

#include "../support/outcome.h"
#include "base/json.h"
#include "commands/form/browse.h"

namespace commands {
namespace {

using testsupport::ExpectOutcome;

constexpr const char* kHeader = "fmId,名称,类型,目录\n";

TEST(FormList, PayloadShapesAndKeyword) {
  struct Case {
    const char* answer;
    const char* keyword;  // null: none
    const char* out;      // as CSV when a table, else the JSON printed
  } cases[] = {
      {R"({"code":0,"data":[{"fmId":"a","name":"甲","fmType":"FORM","folderId":"f"}]})", nullptr,
       "fmId,名称,类型,目录\na,甲,FORM,f\n"},
      {R"({"code":0,"data":{"items":[{"id":"b","name":"乙","parentId":"p"}]}})", nullptr, "fmId,名称,类型,目录\nb,乙,,p\n"},
      {R"({"code":0,"data":{"forms":[{"fmId":"","id":"c","folderId":"","parentId":"q"}],"total":1}})", nullptr,
       "fmId,名称,类型,目录\nc,,,q\n"},
      // A single member that is not a list falls through to the named ones.
      {R"({"code":0,"data":{"forms":"x"}})", nullptr, "{\n  \"forms\": \"x\"\n}\n"},
      {R"({"code":0,"data":{"total":3,"contents":[],"data":[{"fmId":"d"}]}})", nullptr, kHeader},
      {R"({"code":0,"data":{"total":3,"data":[{"fmId":"d","name":7},5,null]}})", nullptr, "fmId,名称,类型,目录\nd,,,\n"},
      {R"({"code":0,"data":"文本"})", nullptr, "\"文本\"\n"},
      // Without a code and without a "response" object the whole answer is
      // the payload, here an object of one member that holds a list.
      {R"({"response":[{"fmId":"e"}]})", nullptr, "fmId,名称,类型,目录\ne,,,\n"},
      {R"({"response":{"forms":[{"fmId":"e","name":"华东销售表"}]}})", "销售", "fmId,名称,类型,目录\ne,华东销售表,,\n"},
      // The keyword is a byte substring: case and blanks count, a missing name never holds it.
      {R"({"code":0,"data":[{"fmId":"1","name":"sales report"},{"fmId":"2"},{"fmId":"3","name":" Sales"}]})", "Sales",
       "fmId,名称,类型,目录\n3, Sales,,\n"},
      {R"({"code":0,"data":[{"fmId":"1","name":"a"}]})", "", "fmId,名称,类型,目录\n1,a,,\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    std::ostringstream out;
    cli::Args args;
    if (c.keyword) args.push_back(c.keyword);
    ExpectOutcome(printFormList(out, "csv", c.answer, args), nullptr);
    EXPECT_EQ(out.str(), c.out);
  }
}

TEST(FormList, EnvelopeErrorsPassUnchanged) {
  std::ostringstream out;
  ExpectOutcome(printFormList(out, "auto", R"({"code":2.5,"msg":"m","data":[]})", {}), "API 错误 (code=2.5): m");
  ExpectOutcome(printFormList(out, "auto", R"({"code":"0","data":[]})", {}), "API 错误 (code=0): ");
  EXPECT_EQ(out.str(), "");
}

TEST(FormTree, TheLastObjectGetsTheClosingConnector) {
  auto nodes = base::json::Parse(R"([
    {"id":"1","name":"A","child":[{"id":"x","name":"X","type":"FORM"},"junk",7]},
    {"id":"2","title":"B","fileType":"DIRECTORY","child":{"id":"no"},"contents":[{"fmId":"y","name":"Y","fileType":"REPORT"}]},
    null])");
  ASSERT_TRUE(nodes);
  std::string b;
  renderFormTree(b, nodes->AsArray(), "> ");
  EXPECT_EQ(b,
            "> ├── 📁 A  (1)\n"
            "> │   └── 📋 X  (x)\n"
            "> └── 📁 B  (2)\n"
            ">     └── 📋 Y  (y)\n");
}

TEST(FormTree, ADeepTreeDrawsEveryLevel) {
  // As deep as the JSON reader allows a tree to be nested.
  constexpr int kLevels = 4990;
  std::string text = R"({"code":0,"data":{"child":)";
  for (int i = 0; i < kLevels; ++i) text += R"([{"id":"n","child":)";
  text += "[]";
  for (int i = 0; i < kLevels; ++i) text += "}]";
  text += "}}";
  std::ostringstream out;
  ExpectOutcome(printFormFolderTree(out, text), nullptr);
  const std::string drawn = out.str();
  EXPECT_EQ(std::count(drawn.begin(), drawn.end(), '\n'), kLevels + 1);
  std::string lastLine = drawn.substr(drawn.rfind('\n', drawn.size() - 2) + 1);
  EXPECT_EQ(lastLine.size(), 4 * (kLevels - 1) + std::string("└── 📁   (n)\n").size());
}

TEST(FormTree, AnswersWithoutATree) {
  struct Case {
    const char* answer;
    const char* out;
    const char* err;
  } cases[] = {
      {"<html>", "<html>\n", nullptr},
      {R"({"code":0,"data":{"child":[]}})", "表单目录树\n", nullptr},
      {R"({"code":0,"data":{"name":"根"}})", "{\n  \"name\": \"根\"\n}\n", nullptr},
      {R"({"code":0})", "", "响应 data 不是对象: null"},
      {R"({"code":10001,"msg":"off"})", "", "API 错误 (code=10001): off"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    std::ostringstream out;
    ExpectOutcome(printFormFolderTree(out, c.answer), c.err);
    EXPECT_EQ(out.str(), c.out);
  }
}

}  // namespace
}  // namespace commands
