/*
 * Runs a table of dataset details through checkDatasetOperable and compares the full refusal text.
 * An absent, empty or non-object detail is refused as empty, and a hasPermission of false is
 * reported even when the type is WEB_SERVICE as well. The action passed in is refresh, which the
 * messages name at their end.
 */
#include <gtest/gtest.h>

#include <string>

#include "base/json.h"
#include "commands/dataset/guard.h"

namespace commands {
namespace {

TEST(DatasetGuard, CheckDatasetOperable) {
  const std::string empty = "数据集 ds1 详情为空，无法确认数据集类型，未提交刷新";
  const std::string denied = "当前账号无权读取数据集 ds1 详情（hasPermission=false），无法确认数据集类型，未提交刷新";
  const std::string noType = "数据集 ds1 详情缺少 displayType，无法确认数据集类型，未提交刷新";
  // The message quotes displayType even when config.sourceType caused the refusal, so a VEXO_INDEX
  // dataset can be named in it.
  auto webService = [](const char* displayType) {
    return std::string("数据集 ds1 是 WebService(API) 数据集（displayType=") + displayType +
           "），vexods 暂不支持对其执行刷新，未提交任何修改。\n"
           "  该类型的创建、预览、刷新、schema 同步和调度目前只能在 BI 网页端操作；不要用删除重建或其他类型的命令代替";
  };
  // Matching is strict: the string "false" is not a denial, lower-case web_service passes, and a
  // config of the wrong shape is ignored.
  struct Case {
    const char* detail;  // null: absent
    std::string want;    // empty: passes
  } cases[] = {
      {nullptr, empty},
      {"{}", empty},
      {"[1]", empty},
      {R"({"hasPermission":false,"displayType":"WEB_SERVICE"})", denied},
      {R"({"hasPermission":"false","displayType":"VEXO_INDEX"})", ""},
      {R"({"hasPermission":true})", noType},
      {R"({"displayType":""})", noType},
      {R"({"displayType":3})", noType},
      {R"({"displayType":"WEB_SERVICE"})", webService("WEB_SERVICE")},
      {R"({"displayType":"VEXO_INDEX","config":{"sourceType":"WEB_SERVICE"}})", webService("VEXO_INDEX")},
      {R"({"displayType":"web_service","config":{"sourceType":"web_service"}})", ""},
      {R"({"displayType":"VEXO_INDEX","config":"WEB_SERVICE"})", ""},
      {R"({"displayType":"VEXO_INDEX","config":{"sourceType":5}})", ""},
      {R"({"hasPermission":true,"displayType":"VEXO_FORM"})", ""},
  };
  for (const Case& c : cases) {
    base::json::Value detail;
    if (c.detail) {
      auto v = base::json::Parse(c.detail);
      ASSERT_TRUE(v) << c.detail;
      detail = *v;
    }
    auto r = checkDatasetOperable("ds1", detail, kOperableActionRefresh);
    const char* name = c.detail ? c.detail : "(absent)";
    if (c.want.empty()) {
      EXPECT_TRUE(r) << name << ": " << r.error().Text();
    } else {
      ASSERT_FALSE(r) << name;
      EXPECT_EQ(r.error().Text(), c.want) << name;
      // The refusal is an error of its own and wraps no other.
      EXPECT_TRUE(r.error().Cause().Empty()) << name;
    }
  }
}

}  // namespace
}  // namespace commands
