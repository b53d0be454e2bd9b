/*
 * Builds, shows and applies the plan for changing an account in place. The user's overrides are
 * merged into the settings read from the server and checked against the connector's field schema;
 * the outcome is an accountUpdatePlan with the new values in plain form. From it come the masked
 * dry run and the requests, which encode sensitive overrides in a copy. Applying means test, write
 * and read back, in that order, and the read-back is compared with the plan. The only state kept
 * between calls is the table of refused connectors.
 */
#include "commands/account/update.h"

#include <algorithm>

#include "base/fmt.h"
#include "base/strings.h"
#include "commands/account/account.h"
#include "commands/account/shared.h"
#include "commands/root.h"
#include "commands/validators.h"

namespace commands {

namespace json = base::json;

namespace {

constexpr std::string_view kMask = "***";

// A static local, so the set exists from the first call whatever the start-up order. The builder
// and the reader share it.
KeySet& unsupportedConnectorTable() {
  static KeySet table;
  return table;
}

std::string_view JSONTypeName(json::Type t) {
  switch (t) {
    case json::Type::kBool: return "bool";
    case json::Type::kNumber: return "number";
    case json::Type::kString: return "string";
    case json::Type::kArray: return "array";
    // null and object end up here, but the one caller lets both pass before it asks for a name.
    default: return "value";
  }
}

// Values never shown in the clear: the schema's encrypted settings, and a
// password whatever the schema says of it.
bool IsSensitive(const accountUpdatePlan& plan, std::string_view key) {
  return plan.EncryptedKeys.contains(key) || key == "password";
}

// The payload of an account or connector detail, told apart from the
// literal null.
base::Result<json::Value> DecodeDetail(std::string_view text, std::string_view invalidFormat,
                                       std::string_view emptyText) {
  auto decoded = base::json::unwrapJSON(text);
  if (!decoded) return base::Fail(base::Errorf(invalidFormat, decoded.error()));
  if (decoded->IsNull()) return base::Fail(base::NewError(std::string(emptyText)));
  return base::json::payloadOf(*decoded);
}

// The account name of a detail: its "name", else its settings' "name".
std::string AccountNameOf(const json::Object& detail, const json::Object& authConfig) {
  std::string name = json::GetString(detail, "name");
  return name.empty() ? json::GetString(authConfig, "name") : name;
}

std::string ValidatePath(std::string_view cnId) { return "/api/connector/" + std::string(cnId) + "/account/validate"; }

constexpr std::string_view kUpdatePath = "/api/account/update";

}  // namespace

// --- Package table ------------------------------------------------------------

const KeySet& accountUpdateUnsupportedConnectors() { return unsupportedConnectorTable(); }

void buildAccountUpdateUnsupportedConnectors(Program&) {
  // Until this has run the set is empty and refuses no connector; the host check in
  // planAccountUpdate applies all the same. The whole set is assigned, so a second run leaves the
  // same content.
  unsupportedConnectorTable() = {"mongodb", "saperp",    "sapbw",  "ftp",       "server_file",
                                 "universe", "adls",     "adls_gen2", "gcs",    "access",
                                 "netsuite", "vexo-form", "realtime", "spark"};
}

// --- Overrides ------------------------------------------------------------------

base::Result<json::Object> accountUpdateOverrides(std::string_view configText,
                                                  const std::vector<shortcutFlag>& flags) {
  json::Object overrides;
  std::string_view config = base::TrimSpace(configText);
  if (!config.empty()) {
    auto decoded = json::Parse(config);
    if (!decoded) return base::Fail(base::Errorf("解析 --config JSON 失败: %w", decoded.error()));
    // The literal null passes and adds no overrides, just like a blank --config.
    if (!decoded->IsObject() && !decoded->IsNull()) {
      base::Error e = base::NewError(base::Format("cannot unmarshal %s into object", JSONTypeName(decoded->type())));
      return base::Fail(base::Errorf("解析 --config JSON 失败: %w", e));
    }
    // Members in byte order, so the first refused one is named.
    for (const auto& [key, value] : decoded->AsObject()) {
      // These keys identify the account and are not settings; merging them would put them inside
      // authConfig.
      if (key == "uId" || key == "acId" || key == "cnId")
        return base::Fail(
            base::Errorf("--config 中不允许包含 %s：update 不支持更换账号 ID、连接器类型或所有者", key));
      if (key == "name") return base::Fail(base::NewError("--config 中不允许包含 name，请改用 --name 参数"));
      overrides[key] = value;
    }
  }
  // Flags come last so that they overwrite: --config '{"port":"3307"}' together with --port 3308
  // gives the port "3308".
  for (const shortcutFlag& f : flags)
    if (f.value) overrides[f.name] = *f.value;
  return overrides;
}

base::Result<json::Object> collectAccountUpdateOverrides(const cli::Command& cmd) {
  std::vector<shortcutFlag> flags;
  for (const char* name : {"host", "port", "database", "user", "password", "schema"}) {
    shortcutFlag f{name, std::nullopt};
    // A flag that was not given stays absent and keeps the current setting, while one given as
    // empty text becomes an override with an empty string.
    if (cmd.Changed(name)) f.value = cmd.GetString(name);
    flags.push_back(std::move(f));
  }
  return accountUpdateOverrides(cmd.GetString("config"), flags);
}

// --- Schema -------------------------------------------------------------------------

bool authSchemaField::activeIn(const json::Object& config, const authSchemaFieldsByName& byName) const {
  if (!DependsOn || DependsOn->empty()) return true;
  for (const auto& [key, expected] : *DependsOn) {
    std::optional<json::Value> current;
    const json::Value* member = nullptr;
    if (auto it = config.find(key); it != config.end()) member = &it->second;
    if (member) current = *member;
    // null and the empty string count as unset, like a missing key, and give way to the schema
    // default. Say DependsOn is {"mode": "direct"}, the config has "mode": "" and the default is
    // "direct": the texts match and the field applies.
    const bool unset = !member || member->IsNull() || (member->IsString() && member->AsString().empty());
    if (unset) {
      if (auto f = byName.find(key); f != byName.end()) current = f->second.DefaultValue;
    }
    // Values are compared by their text, not by their JSON type. With neither a value nor a
    // default the text is "<nil>".
    const std::string currentText = current ? json::DefaultText(*current) : "<nil>";
    if (currentText == json::DefaultText(expected)) return true;
  }
  // One matching pair would have been enough, so a further condition can only make a field apply
  // more often, not less.
  return false;
}

std::vector<authSchemaField> flattenAuthSchemaFields(const json::Array& fields) {
  std::vector<authSchemaField> out;
  // Depth first without recursion: a stack of (array, next index).
  std::vector<std::pair<const json::Array*, std::size_t>> stack = {{&fields, 0}};
  while (!stack.empty()) {
    // arr and i refer into the top stack entry, which the push_back below may move. So i is
    // advanced before the push, and neither name is used after it.
    auto& [arr, i] = stack.back();
    if (i == arr->size()) {
      stack.pop_back();
      continue;
    }
    const json::Value& element = (*arr)[i++];
    if (!element.IsObject()) continue;
    const json::Object& o = element.AsObject();
    // An element with a "fields" array is a group: its members are listed in its place and its own
    // name is ignored. [a, {"fields": [b, c]}, d] gives a, b, c, d.
    if (const json::Array* group = json::GetArray(o, "fields")) {
      stack.push_back({group, 0});
      continue;
    }
    std::string name = json::GetString(o, "name");
    if (name.empty()) continue;
    authSchemaField f;
    f.Name = std::move(name);
    f.Required = json::GetBool(o, "required");
    f.Encrypted = json::GetBool(o, "encrypted");
    if (const json::Value* d = element.Find("defaultValue")) f.DefaultValue = *d;
    if (const json::Object* dep = json::GetObject(o, "dependsOn")) f.DependsOn = *dep;
    out.push_back(std::move(f));
  }
  return out;
}

std::vector<authSchemaField> authSchemaFieldsOf(const json::Value& connectorDetail) {
  const json::Object* schema = json::GetObject(connectorDetail.AsObject(), "authSchema");
  // A missing schema is no error here; the empty list makes planAccountUpdate refuse the
  // connector.
  if (!schema) return {};
  const json::Array* fields = json::GetArray(*schema, "fields");
  if (!fields) return {};
  return flattenAuthSchemaFields(*fields);
}

authSchemaFieldsByName fieldsByName(const std::vector<authSchemaField>& fields) {
  authSchemaFieldsByName byName;
  for (const authSchemaField& f : fields) byName[f.Name] = f;  // a repeated name: the later wins
  return byName;
}

std::string formatDependsOn(const std::optional<json::Object>& dependsOn) {
  if (!dependsOn || dependsOn->empty()) return "-";
  std::vector<std::string> pairs;
  for (const auto& [key, value] : *dependsOn) pairs.push_back(base::Format("%s=%s", key, json::DefaultText(value)));
  // The finished texts are sorted, so {"b": "2", "a": "1"} reads "a=1 或 b=2". The joining word
  // means "or", in line with activeIn, where one pair is enough.
  std::sort(pairs.begin(), pairs.end());
  return JoinTexts(pairs, " 或 ");
}

// --- The plan -------------------------------------------------------------------------

base::Result<accountUpdateCurrent> checkAccountForUpdate(std::string_view acId, const json::Value& detail,
                                                         const KeySet& unsupportedConnectors) {
  const json::Object& d = detail.AsObject();
  accountUpdateCurrent current;
  current.cnId = json::GetString(d, "cnId");
  if (current.cnId.empty()) return base::Fail(base::NewError("账号详情缺少 cnId，无法继续"));
  if (unsupportedConnectors.contains(current.cnId))
    return base::Fail(base::Errorf("连接器类型 %s 的账号编辑 CLI 暂不支持", current.cnId));
  const std::string readAcId = json::GetString(d, "acId");
  // A detail without acId is accepted; only an ID that differs stops the update. The read-back
  // check follows the same rule.
  if (!readAcId.empty() && readAcId != acId)
    return base::Fail(base::Errorf("回读 acId 为 %q，期望 %q，停止更新", readAcId, acId));
  const json::Object* authConfig = json::GetObject(d, "authConfig");
  if (!authConfig) return base::Fail(base::NewError("账号详情缺少 authConfig，无法继续"));
  current.authConfig = *authConfig;
  current.name = AccountNameOf(d, *authConfig);
  if (current.name.empty()) return base::Fail(base::NewError("账号详情缺少名称，无法继续"));
  // The connector ID goes into the next request's path.
  if (auto ok = validateURLPathID("cnId", current.cnId); !ok) return base::Fail(ok.error());
  return current;
}

base::Result<accountUpdatePlan> planAccountUpdate(std::string_view acId, const accountUpdateCurrent& current,
                                                  const std::vector<authSchemaField>& fields,
                                                  const json::Object& overrides, std::string_view newName) {
  const authSchemaFieldsByName byName = fieldsByName(fields);
  // A "host" field is what marks a basic database connector here. An empty schema is refused as
  // well.
  if (fields.empty() || !byName.contains("host"))
    return base::Fail(base::Errorf("连接器类型 %s 不是基础数据库连接，账号编辑 CLI 暂不支持", current.cnId));

  // Unknown keys are gathered so that one message names them all, along with the supported fields.
  // After this check each override key is in byName, which the later byName.at(key) relies on.
  std::vector<std::string> unknown;
  for (const auto& [key, value] : overrides)
    if (!byName.contains(key)) unknown.push_back(key);
  if (!unknown.empty()) {
    std::vector<std::string> names;
    for (const authSchemaField& f : fields) names.push_back(f.Name);
    return base::Fail(base::Errorf("连接器 %s 不支持字段: %s（支持的字段: %s）", current.cnId,
                                   JoinTexts(unknown, ", "), JoinTexts(names, ", ")));
  }

  accountUpdatePlan plan;
  plan.AcID = std::string(acId);
  plan.CnID = current.cnId;
  plan.OldName = current.name;
  // The plan starts from the complete current settings, because the object sent replaces the
  // stored one and a key left out would be lost.
  plan.MergedConfig = current.authConfig;
  // The name travels beside authConfig in the requests; a copy left inside could still hold the
  // old name after a rename.
  plan.MergedConfig.erase("name");
  for (const auto& [key, value] : overrides) {
    plan.MergedConfig[key] = value;
    plan.ChangedKeys.push_back(key);  // the object's order is byte order
    plan.OverriddenKey.insert(key);
  }
  for (const authSchemaField& f : fields)
    if (f.Encrypted) plan.EncryptedKeys.insert(f.Name);

  // This looks at the merged settings, so an override that brings in "${" is refused, and one that
  // replaces such a URL passes this check.
  if (auto url = plan.MergedConfig.find("jdbcUrl");
      url != plan.MergedConfig.end() && url->second.AsString().find("${") != std::string::npos)
    return base::Fail(base::NewError(
        "该账号的 jdbcUrl 使用了 ${...} 占位符参数，后端不回读占位符值，CLI 暂不支持编辑此类账号"));

  // Conditions are tested after the merge, so one call can switch the mode and set a field that
  // only the new mode uses. Tested against the old settings, that field would be refused.
  for (const std::string& key : plan.ChangedKeys) {
    const authSchemaField& f = byName.at(key);
    if (!f.activeIn(plan.MergedConfig, byName))
      return base::Fail(base::Errorf("字段 %q 在当前连接配置下不生效（依赖条件 %s 未满足），拒绝提交以免持久化无效值",
                                     key, formatDependsOn(f.DependsOn)));
  }

  for (const authSchemaField& f : fields) {
    // What gets past this line is an encrypted field that applies and that the user did not give.
    // Its stored value cannot be read, so a required one must be given again, while an optional
    // one at most raises a warning.
    if (!f.Encrypted || plan.OverriddenKey.contains(f.Name) || !f.activeIn(plan.MergedConfig, byName)) continue;
    if (f.Required) {
      const char* flag = f.Name == "password" ? "password" : "config";
      return base::Fail(base::Errorf("必须通过 --%s 重新提供敏感字段 %q：后端不回读该字段，编辑账号时无法沿用旧值",
                                     flag, f.Name));
    }
    if (!plan.MergedConfig.contains(f.Name) && f.Name != "jdbcUrlParams")
      plan.Warnings.push_back(base::Format("敏感字段 %q 未提供，将以空值提交（该字段非必填）", f.Name));
  }

  if (base::TrimSpace(newName).empty()) {
    // A blank name means no rename: the current name is submitted as read, without trimming or a
    // length check.
    plan.Name = current.name;
  } else {
    auto name = normalizeAccountName(newName);
    if (!name) return base::Fail(name.error());
    plan.Name = std::move(*name);
  }
  return plan;
}

json::Object encodeSensitiveConfig(const json::Object& config, const KeySet& encryptedKeys,
                                   const KeySet& overriddenKeys) {
  json::Object out = config;
  // Only values given by the user are encoded; one that came from the server goes back as read.
  // The work is done on a copy, so plan.MergedConfig stays plain and the test and the write each
  // encode once: "abc" is sent as "YWJj" in both requests.
  for (auto& [key, value] : out)
    if (encryptedKeys.contains(key) && overriddenKeys.contains(key) && value.IsString() && !value.AsString().empty())
      value = encodeBase64(value.AsString());
  return out;
}

json::Object accountUpdatePlan::updateRequestBody() const {
  return {{"acId", AcID},
          {"cnId", CnID},
          {"name", Name},
          {"authConfig", encodeSensitiveConfig(MergedConfig, EncryptedKeys, OverriddenKey)}};
}

accountUpdateDryRun accountUpdateDryRunPlan(const accountUpdatePlan& plan, bool skipTest) {
  json::Object changed;
  for (const std::string& key : plan.ChangedKeys)
    changed[key] = IsSensitive(plan, key) ? json::Value(kMask) : plan.MergedConfig.at(key);
  json::Object masked = plan.MergedConfig;
  // Sensitive settings are masked here even if they were not changed and only came along with the
  // current settings.
  for (auto& [key, value] : masked)
    if (IsSensitive(plan, key)) value = kMask;

  accountUpdateDryRun dry;
  dry.target = json::Object{{"acId", plan.AcID}, {"cnId", plan.CnID}, {"name", plan.Name}, {"changedFields", changed}};
  // The list has to mirror applyAccountUpdate: the test first unless it is skipped, then the
  // update. The test is listed without its body.
  if (!skipTest) dry.requests.push_back({"POST", ValidatePath(plan.CnID), std::nullopt});
  dry.requests.push_back({"POST", std::string(kUpdatePath),
                          json::Object{{"acId", plan.AcID},
                                       {"cnId", plan.CnID},
                                       {"name", plan.Name},
                                       {"authConfig", std::move(masked)}}});
  dry.notes = {"敏感字段在输出中已脱敏为 ***，真实请求会按后端约定编码提交",
               "更新为原地覆盖：acId 保持不变，引用数据集、权限和调度不受影响"};
  if (!skipTest) dry.notes.push_back("真实执行前会先做连接测试，失败则不做任何修改");
  return dry;
}

base::Result<void> checkAccountUpdateReadBack(const accountUpdatePlan& plan, const json::Value& detail) {
  const json::Object& d = detail.AsObject();
  const std::string readAcId = json::GetString(d, "acId");
  if (!readAcId.empty() && readAcId != plan.AcID)
    return base::Fail(base::Errorf("账号更新请求已提交，但回读 acId 为 %q，期望保持 %q", readAcId, plan.AcID));
  const json::Object* authConfig = json::GetObject(d, "authConfig");
  if (!authConfig) return base::Fail(base::NewError("账号更新请求已提交，但回读账号详情缺少 authConfig"));
  const std::string readName = AccountNameOf(d, *authConfig);
  if (readName != plan.Name)
    return base::Fail(base::Errorf("账号更新请求已提交，但回读名称为 %q，期望 %q", readName, plan.Name));

  std::vector<std::string> diffs;
  // Only changed keys are compared, and the differences are collected so that one error names them
  // all.
  for (const std::string& key : plan.ChangedKeys) {
    if (plan.EncryptedKeys.contains(key)) continue;  // never returned by the server
    std::string want = json::DefaultText(plan.MergedConfig.at(key));
    auto it = authConfig->find(key);
    std::string got = it == authConfig->end() ? "<nil>" : json::DefaultText(it->second);
    if (want == got) continue;
    // Masking comes after the comparison; done before it, two different passwords would look
    // equal. It matters for a password that the schema does not mark as encrypted, since encrypted
    // keys were skipped above.
    if (IsSensitive(plan, key)) want = got = std::string(kMask);
    diffs.push_back(base::Format("%s: 期望 %q, 回读 %q", key, want, got));
  }
  if (!diffs.empty())
    return base::Fail(base::Errorf("账号更新请求已提交，但回读字段与期望不一致: %s", JoinTexts(diffs, "; ")));
  return {};
}

// --- With the server ----------------------------------------------------------------

base::Result<json::Value> fetchAccountDetailForUpdate(clifetch::APIClient& client, std::string_view acId) {
  auto text = client.Do("GET", "/api/account/" + std::string(acId), "");
  if (!text) return base::Fail(base::Errorf("获取账号详情失败: %w", text.error()));
  return DecodeDetail(*text, "账号详情不是合法 JSON: %w", "账号详情响应为空");
}

base::Result<std::vector<authSchemaField>> fetchConnectorAuthSchemaFields(clifetch::APIClient& client,
                                                                          std::string_view cnId) {
  auto text = client.Do("GET", "/api/connector/" + std::string(cnId), "");
  if (!text) return base::Fail(base::Errorf("获取连接器 %s 详情失败: %w", cnId, text.error()));
  auto detail = DecodeDetail(*text, "连接器详情不是合法 JSON: %w", "连接器详情响应为空");
  if (!detail) return base::Fail(detail.error());
  return authSchemaFieldsOf(*detail);
}

base::Result<accountUpdatePlan> buildAccountUpdatePlan(clifetch::APIClient& client, std::string_view acId,
                                                       const json::Object& overrides, std::string_view newName) {
  auto detail = fetchAccountDetailForUpdate(client, acId);
  if (!detail) return base::Fail(detail.error());
  // This check stands before the second request because the connector ID comes from the first
  // response. Both requests only read, so a dry run can build its plan here too.
  auto current = checkAccountForUpdate(acId, *detail, accountUpdateUnsupportedConnectors());
  if (!current) return base::Fail(current.error());
  auto fields = fetchConnectorAuthSchemaFields(client, current->cnId);
  if (!fields) return base::Fail(fields.error());
  return planAccountUpdate(acId, *current, *fields, overrides, newName);
}

base::Result<void> applyAccountUpdate(clifetch::APIClient& client, const accountUpdatePlan& plan, bool skipTest) {
  if (!skipTest) {
    const json::Object body = {{"name", plan.Name},
                               {"authConfig", encodeSensitiveConfig(plan.MergedConfig, plan.EncryptedKeys,
                                                                    plan.OverriddenKey)}};
    // A failed test returns before the update is sent, which is why the message can say that
    // nothing was changed.
    if (auto r = client.Do("POST", ValidatePath(plan.CnID), json::WriteCompact(body)); !r)
      return base::Fail(base::Errorf("连接测试未通过，账号未做任何修改: %w", r.error()));
  }
  if (auto r = client.Do("POST", kUpdatePath, json::WriteCompact(plan.updateRequestBody())); !r)
    return base::Fail(base::Errorf("更新账号失败: %w", r.error()));
  // The write has been accepted at this point, so the errors from here on, those of the check
  // included, say that the request was submitted.
  auto readBack = fetchAccountDetailForUpdate(client, plan.AcID);
  if (!readBack) return base::Fail(base::Errorf("账号更新请求已提交，但回读确认失败: %w", readBack.error()));
  return checkAccountUpdateReadBack(plan, *readBack);
}

}  // namespace commands
