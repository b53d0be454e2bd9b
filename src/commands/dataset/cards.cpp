/*
 * Lists the cards that use a dataset, one table row per card on a page. runDatasetCards fetches
 * the response and hands its payload to buildDatasetCardsTable, which flattens pages into rows.
 * When the response can't be decoded or holds no page list, the command prints what it received
 * instead of failing.
 */
#include "commands/dataset/dataset.h"

#include "base/fmt.h"
#include "commands/dataset/shared.h"
#include "commands/root.h"
#include "output/prettyjson.h"

namespace commands {

using base::json::Value;

// ---- dataset cards --------------------------------------------------------

std::unique_ptr<cli::Command> newDatasetCardsCmd(Program& p) {
  auto cmd = std::make_unique<cli::Command>("cards <ds_id>", "查看使用该数据集的卡片列表");
  cmd->runE = p.Handler([](Env& env, cli::Command&, const cli::Args& args) {
    return runDatasetCards(env, args.at(0));
  });
  return cmd;
}

base::Result<output::tabularData> buildDatasetCardsTable(std::string_view dsId, const Value& payload) {
  const Value* pages = payload.Find("readableCards");
  // An empty array passes this test and gives a table with no rows and a count of 0; a missing or
  // non-array field is an error.
  if (!pages || !pages->IsArray()) return base::Fail(base::NewError("响应中无 readableCards 字段"));
  output::tabularData t;
  t.Title = base::Format("使用数据集 %s 的卡片", dsId);
  t.Headers = {"cdId", "名称", "类型", "所在页面", "pgId"};
  for (const Value& page : pages->AsArray()) {
    if (!page.IsObject()) continue;
    // Built once per page and repeated on its cards' rows. Steps without a name are skipped before
    // the separator is added, so "A", "", "B" becomes "A>B".
    std::string pagePath;
    if (const base::json::Array* path = base::json::GetArray(page.AsObject(), "pgPath")) {
      for (const Value& step : *path) {
        if (!step.IsObject()) continue;
        std::string name = base::json::GetString(step.AsObject(), "name");
        if (name.empty()) continue;
        if (!pagePath.empty()) pagePath += '>';
        pagePath += name;
      }
    }
    const base::json::Array* cards = base::json::GetArray(page.AsObject(), "cards");
    if (!cards) continue;
    for (const Value& card : *cards) {
      if (!card.IsObject()) continue;
      const base::json::Object& o = card.AsObject();
      std::string type;
      if (const base::json::Object* content = base::json::GetObject(o, "content"))
        type = base::json::GetString(*content, "chartType");
      // Fallback for a card that has no content object or an empty chartType there.
      if (type.empty()) type = base::json::GetString(o, "cdType");
      t.Rows.push_back({base::json::GetString(o, "cdId"), base::json::GetString(o, "name"), type, pagePath,
                        base::json::GetString(o, "pgId")});
    }
  }
  // Counts rows, so a card listed under two pages counts twice. Hidden cards are added separately:
  // 3 rows with unReadableCnt 2 read as 3 cards plus 2 without permission.
  t.Footer = base::Format("共 %d 个卡片", t.Rows.size());
  if (const Value* hidden = payload.Find("unReadableCnt"); hidden && hidden->IsNumber()) {
    // A count is whole; a fraction would only print as a count of zero.
    if (std::int64_t n = wholeNumber(hidden->AsNumber()); n > 0)
      t.Footer += base::Format("（另有 %d 个卡片无权限查看）", n);
  }
  return t;
}

base::Result<void> runDatasetCards(Env& env, std::string_view dsId) {
  auto client = env.client();
  if (!client) return base::Fail(client.error());
  auto text = (*client)->Do("GET", "/api/data-source/" + std::string(dsId) + "/cards", "");
  if (!text) return base::Fail(base::Errorf("获取卡片列表失败: %w", text.error()));
  // Comes before decoding, so raw output doesn't depend on the response being valid JSON.
  if (env.flags.raw) return printText(env, *text);
  auto decoded = base::json::unwrapJSON(*text);
  if (!decoded) return printText(env, *text);
  const Value& payload = base::json::payloadOf(*decoded);
  auto table = buildDatasetCardsTable(dsId, payload);
  // The table error is dropped here and the payload shown in its place, so an unexpected response
  // shape still counts as success.
  if (!table) {
    env.out << output::prettyJSON(payload) << '\n';
    return {};
  }
  output::writeTable(env.out, *table, env.flags.format);
  return {};
}

}  // namespace commands
