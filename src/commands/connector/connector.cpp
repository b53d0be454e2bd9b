#include "commands/connector/connector.h"

#include <memory>
#include <optional>

#include "base/fmt.h"
#include "base/json.h"
#include "cli/command.h"
#include "commands/root.h"
#include "output/prettyjson.h"
#include "output/table.h"

namespace commands {
namespace {

namespace json = base::json;

std::string_view connectorStatus(const json::Value& c) {
  const std::string_view status = c["status"].AsString();
  if (!status.empty()) return status;
  return c["enabled"].AsBool() ? "ENABLED" : "DISABLED";
}

// Where a list keeps its connectors: "response" when that is an array, else
// the payload's "connectors" array, else the top-level "connectors".
enum ConnectorPlace { kInResponse, kInPayload, kAtTopLevel, kPlaces };

// Makes the rows of every array where connectors may be while the list is
// decoded, so that no connector outlives its row; the decoded document then
// tells which array stands (the last member of a repeated name).
struct ConnectorRows : json::ItemSink {
  // A connector takes a hundred bytes of text or more, its row about half:
  // room for that many is made at once (room never used costs no memory),
  // so that a long list is not copied again and again as it grows.
  explicit ConnectorRows(std::size_t textSize) : roomFor(textSize / 100) { maxPathDepth = 2; }

  int ArrayBegins(const std::vector<std::string_view>& path) override {
    int place = -1;
    if (path.size() == 1 && path[0] == "response") place = kInResponse;
    else if (path.size() == 2 && path[0] == "response" && path[1] == "connectors") place = kInPayload;
    else if (path.size() == 1 && path[0] == "connectors") place = kAtTopLevel;
    if (place >= 0) {
      rows[place].clear();
      rows[place].reserve(roomFor, 4, roomFor * 48);
    }
    return place;
  }
  void Item(int place, json::Value&& c) override {
    if (c.IsObject())
      rows[place].push_back({c["cnId"].AsString(), c["name"].AsString(), c["cnType"].AsString(), connectorStatus(c)});
  }

  std::size_t roomFor;
  output::rowList rows[kPlaces];
};

std::optional<ConnectorPlace> connectorPlace(const json::Value& decoded) {
  if (const json::Value* r = decoded.Find("response")) {
    if (r->IsArray()) return kInResponse;
    if (r->IsObject()) {
      const json::Value* c = r->Find("connectors");
      return c && c->IsArray() ? std::optional(kInPayload) : std::nullopt;
    }
  }
  const json::Value* c = decoded.Find("connectors");
  return c && c->IsArray() ? std::optional(kAtTopLevel) : std::nullopt;
}

}  // namespace

// ===========================================================================
// connector list

base::Result<void> runConnectorList(Env& env) {
  auto client = env.client();
  if (!client) return base::Fail(client.error());
  auto text = (*client)->Do("GET", "/api/connectors", "");
  if (!text) return base::Fail(base::Errorf("获取连接器列表失败: %w", text.error()));
  // With --raw, an undecodable text, or no connector array, the text as it came.
  std::optional<ConnectorPlace> place;
  auto rows = std::make_unique<ConnectorRows>(text->size());
  if (!env.flags.raw)
    if (auto d = base::json::unwrapJSON(*text, {.itemSink = rows.get()})) place = connectorPlace(*d);
  if (!place) {
    env.out << *text << '\n';
    return {};
  }
  std::string().swap(*text);

  output::tabularData t;
  t.Title = "数据连接器列表";
  t.Headers = {"cnId", "名称", "类型", "状态"};
  t.Rows = std::move(rows->rows[*place]);
  rows.reset();
  t.Footer = base::Format("共 %d 个连接器", t.Rows.size());
  output::writeTable(env.out, t, env.flags.format);
  return {};
}

// ===========================================================================
// connector get <cnId>

base::Result<void> runConnectorGet(Env& env, std::string_view cnId) {
  auto client = env.client();
  if (!client) return base::Fail(client.error());
  auto text = (*client)->Do("GET", base::Format("/api/connector/%s", cnId), "");
  if (!text) return base::Fail(base::Errorf("获取连接器详情失败: %w", text.error()));
  if (!env.flags.raw) {
    if (auto decoded = base::json::unwrapJSON(*text)) {
      env.out << output::prettyJSON(base::json::payloadOf(*decoded)) << '\n';
      return {};
    }
  }
  env.out << *text << '\n';
  return {};
}

// ===========================================================================
// Command records and the registration step.

std::unique_ptr<cli::Command> newConnectorCmd() {
  auto connector = std::make_unique<cli::Command>("connector", "数据连接器管理");
  connector->longText = "查看系统中可用的数据连接器类型，如 MySQL、PostgreSQL、Oracle 等。";
  return connector;
}

void registerConnectorCommands(Program& p) {
  cli::Command& connector = *p.root->FindChild("connector");

  // No argument check: extra words are accepted and ignored.
  auto list = std::make_unique<cli::Command>("list", "列出所有可用的数据连接器");
  list->runE = p.Handler([](Env& env, cli::Command&, const cli::Args&) { return runConnectorList(env); });

  auto get = std::make_unique<cli::Command>("get <cn_id>", "获取连接器详情");
  get->runE = p.Handler([](Env& env, cli::Command&, const cli::Args& args) {
    return runConnectorGet(env, args.empty() ? std::string_view() : std::string_view(args.front()));
  });

  connector.AddCommand(std::move(list));
  connector.AddCommand(std::move(get));
}

}  // namespace commands
