/*
 * Turns the text of a batch file into checked field entries and works out the order in which they
 * can be created. Decoding fills plain entries from the JSON, and a second pass normalises them
 * and rejects the first one that breaks a rule. The sort then reads the references out of each
 * formula and links entries to one another by name or alias. It expects entries that have been
 * through the parser, because it compares names exactly as they stand.
 */
#include "commands/fields/batch_file.h"

#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <unordered_map>

#include "base/fmt.h"
#include "base/json.h"
#include "base/strings.h"
#include "clifetch/jsonscan.h"
#include "commands/fields/lookup.h"

namespace commands {
namespace {

using base::json::Value;

// The six members of an entry, by their JSON names.
struct memberSlot {
  std::string_view jsonName;
  // A pointer to member, so that one loop in decodeEntry can fill any of the text fields.
  std::string batchCalcField::*field;
};
constexpr memberSlot kMemberSlots[] = {
    {"name", &batchCalcField::Name},
    {"alias", &batchCalcField::Alias},
    {"fdType", &batchCalcField::FdType},
    {"formula", &batchCalcField::Formula},
    {"calculationType", &batchCalcField::CalculationType},
    {"annotation", &batchCalcField::Annotation},
};

// Compared with case and including the dot: [DYNAMIC_PARAMS.x] is left out of the references,
// while [DYNAMIC_PARAMS] counts as a field name.
constexpr std::string_view kParamPrefixes[] = {"DYNAMIC_PARAMS.", "WORKFLOW_PARAMS."};

// The raw texts of the elements of a top-level JSON array already known
// to be valid, in order.
std::vector<std::string_view> arrayElementTexts(std::string_view data) {
  std::vector<std::string_view> elements;
  std::size_t i = clifetch::SkipJSONSpace(data, 0);
  if (i >= data.size() || data[i] != '[') return elements;
  i = clifetch::SkipJSONSpace(data, i + 1);
  while (i < data.size() && data[i] != ']') {
    // The end is exclusive. For [{"a":1}, null] the first element runs from 1 to 8, and the loop
    // then steps over the comma and the space to reach null. The collected views point into `data`
    // and must not outlive it.
    std::size_t end = clifetch::JSONValueEnd(data, i);
    elements.push_back(data.substr(i, end - i));
    i = clifetch::SkipJSONSpace(data, end);
    if (i < data.size() && data[i] == ',') i = clifetch::SkipJSONSpace(data, i + 1);
  }
  return elements;
}

// Fills one entry from its object. Members that match a slot regardless of
// case are taken; when several do, the one written last in `elementText`
// wins, as a streaming decoder would leave it.
base::Result<void> decodeEntry(const base::json::Object& object, std::size_t number,
                               const std::function<std::string_view()>& elementText, batchCalcField& entry) {
  for (const memberSlot& slot : kMemberSlots) {
    const std::string wanted = base::ToLowerASCII(slot.jsonName);
    std::vector<std::pair<const base::json::Key*, const Value*>> found;
    for (const auto& [key, value] : object) {
      if (base::ToLowerASCII(key) != wanted) continue;
      // A null is passed over before the type check and never competes with a real value:
      // {"name":"a","NAME":null} gives "a".
      if (value.IsNull()) continue;
      if (!value.IsString())
        return base::Fail(base::Errorf("cannot unmarshal %s into the text member %q of element %d",
                                       jsonKindName(value.type()), key, number));
      found.emplace_back(&key, &value);
    }
    if (found.empty()) continue;
    const Value* chosen = found.front().second;
    // Only competing spellings need the source text, so the usual entry never triggers the scan
    // behind elementText.
    if (found.size() > 1) {
      const std::string_view text = elementText();
      const char* latest = nullptr;
      for (const auto& [key, value] : found) {
        auto raw = clifetch::RawMember(text, *key);
        // The address of a raw value stands for its position in the text, so the highest one was
        // written last. {"NAME":"a","name":"b"} gives "b".
        if (raw && (!latest || raw->data() > latest)) {
          latest = raw->data();
          chosen = value;
        }
      }
    }
    entry.*slot.field = chosen->AsString();
  }
  return {};
}

base::Result<std::vector<batchCalcField>> decodeBatchCalcFields(std::string_view data) {
  auto decoded = base::json::Parse(data);
  if (!decoded) return base::Fail(decoded.error());
  std::vector<batchCalcField> entries;
  if (decoded->IsNull()) return entries;
  if (!decoded->IsArray())
    return base::Fail(base::Errorf("cannot unmarshal %s into an array of field objects",
                                   jsonKindName(decoded->type())));
  // Filled at most once, on the first element with competing members, and then shared by the later
  // ones, so the array is not scanned again for each element.
  std::optional<std::vector<std::string_view>> elementTexts;
  const base::json::Array& elements = decoded->AsArray();
  for (std::size_t i = 0; i < elements.size(); ++i) {
    const Value& element = elements[i];
    batchCalcField entry;
    // A null element stays a blank entry and keeps its place, so the numbers in later messages
    // still match the file. The parser then rejects it for its missing name.
    if (!element.IsNull()) {
      if (!element.IsObject())
        return base::Fail(base::Errorf("cannot unmarshal %s into a field object (element %d)",
                                       jsonKindName(element.type()), i + 1));
      auto elementText = [&]() -> std::string_view {
        if (!elementTexts) elementTexts = arrayElementTexts(data);
        return i < elementTexts->size() ? (*elementTexts)[i] : std::string_view();
      };
      if (auto r = decodeEntry(element.AsObject(), i + 1, elementText, entry); !r) return base::Fail(r.error());
    }
    entries.push_back(std::move(entry));
  }
  return entries;
}

}  // namespace

base::Result<std::vector<batchCalcField>> parseBatchCalcFieldFile(std::string_view data) {
  auto decoded = decodeBatchCalcFields(data);
  if (!decoded)
    return base::Fail(base::Errorf("--file 必须是 JSON 数组（[{\"name\":...,\"formula\":...}]）: %w", decoded.error()));
  std::vector<batchCalcField> entries = std::move(*decoded);
  if (entries.empty()) return base::Fail(base::NewError("--file 中没有任何计算字段"));

  std::map<std::string, std::size_t, std::less<>> seen;  // display name -> entry number
  for (std::size_t i = 0; i < entries.size(); ++i) {
    batchCalcField& e = entries[i];
    const std::size_t n = i + 1;
    // The trimmed name is stored, since it is what references and display names are compared with.
    // The formula below is trimmed only for the emptiness test and keeps its original text.
    e.Name = std::string(base::TrimSpace(e.Name));
    if (e.Name.empty()) return base::Fail(base::Errorf("--file 第 %d 条缺少 name", n));
    if (base::TrimSpace(e.Formula).empty())
      return base::Fail(base::Errorf("--file 第 %d 条（%s）缺少 formula", n, e.Name));
    e.FdType = base::ToUpperText(e.FdType.empty() ? std::string_view("DOUBLE") : std::string_view(e.FdType));
    if (holdsAnyOf(e.Name, kReservedFieldNameChars))
      return base::Fail(base::Errorf(
          "--file 第 %d 条字段名 %q 含保留字符（%s 均不允许；方括号和反引号会让公式无法用 [字段名] 引用它，花括号会让该字段删不掉）",
          n, e.Name, spacedChars(kReservedFieldNameChars)));
    if (!e.Alias.empty() && holdsAnyOf(e.Alias, kReservedAliasChars))
      return base::Fail(base::Errorf("--file 第 %d 条 alias %q 含保留字符（%s 均不允许）", n, e.Alias,
                                     spacedChars(kReservedAliasChars)));
    // On a duplicate, try_emplace keeps the first entry's number, which lets the message name
    // both. An entry named "x" clashes with one whose alias is "x", whereas two entries with the
    // same name but different aliases pass.
    auto [it, added] = seen.try_emplace(e.displayName(), n);
    if (!added)
      return base::Fail(base::Errorf("--file 第 %d 条与第 %d 条的展示名都是 %q，展示名在数据集内必须唯一", n,
                                     it->second, e.displayName()));
  }
  return entries;
}

const re2::RE2& formulaRefPattern() {
  static const re2::RE2 pattern(R"(\[([^\[\]]+)\])");
  return pattern;
}

std::vector<std::string> extractFormulaRefs(std::string_view formula) {
  std::vector<std::string> refs;
  // These views point into `formula` and not into `refs`, whose strings may move as the vector
  // grows.
  std::unordered_set<std::string_view> taken;
  // A match starts at a "[": trying the pattern anchored at each one in turn
  // finds the same matches as a search, and each try ends at the next
  // bracket, so the whole scan stays linear.
  const re2::StringPiece input(formula.data(), formula.size());
  re2::StringPiece match;
  std::size_t pos = formula.find('[');
  while (pos != std::string_view::npos) {
    // A failed try moves on by one bracket only. In "[[a]" the try at 0 fails on the second
    // bracket, and the one at 1 matches "[a]".
    if (!formulaRefPattern().Match(input, pos, input.size(), re2::RE2::ANCHOR_START, &match, 1)) {
      pos = formula.find('[', pos + 1);
      continue;
    }
    // The position moves on before the filters below, so their `continue` cannot loop on the same
    // match.
    pos = formula.find('[', pos + match.size());
    const std::string_view text(match.data() + 1, match.size() - 2);
    bool parameter = false;
    for (std::string_view prefix : kParamPrefixes) parameter = parameter || text.starts_with(prefix);
    if (parameter || !taken.insert(text).second) continue;
    refs.emplace_back(text);
  }
  return refs;
}

base::Result<std::vector<batchCalcField>> topoSortBatchCalcFields(const std::vector<batchCalcField>& entries,
                                                                  const fieldNameSet& known) {
  const std::size_t n = entries.size();
  // A text that is the name or alias of two entries resolves to the later.
  std::unordered_map<std::string_view, std::size_t> index;
  index.reserve(n * 2);
  for (std::size_t i = 0; i < n; ++i) {
    index[entries[i].Name] = i;
    if (!entries[i].Alias.empty()) index[entries[i].Alias] = i;
  }

  std::vector<std::vector<std::size_t>> dependants(n);
  std::vector<std::size_t> unmet(n, 0);
  for (std::size_t j = 0; j < n; ++j) {
    for (const std::string& ref : extractFormulaRefs(entries[j].Formula)) {
      // The batch is consulted before the dataset, so a name found in both still makes this entry
      // wait for the batch field.
      if (auto it = index.find(ref); it != index.end()) {
        if (it->second == j) return base::Fail(base::Errorf("字段 %q 的公式引用了自己", entries[j].displayName()));
        dependants[it->second].push_back(j);
        // A formula using both the name and the alias of one entry counts it twice, but it is also
        // listed twice among the dependants, so the count still returns to zero.
        ++unmet[j];
        continue;
      }
      if (known.contains(ref)) continue;
      return base::Fail(base::Errorf(
          "字段 %q 的公式引用了 [%s]，该字段既不在数据集中也不在本批次内\n可执行 vexods dataset fields <dsId> 核对字段名",
          entries[j].displayName(), ref));
    }
  }

  // Entries are released first in, first out. If A refers to B while B and C refer to nothing in
  // the batch, the queue starts as B, C and the result is B, C, A.
  std::deque<std::size_t> ready;
  for (std::size_t i = 0; i < n; ++i)
    if (unmet[i] == 0) ready.push_back(i);
  std::vector<batchCalcField> ordered;
  ordered.reserve(n);
  while (!ready.empty()) {
    const std::size_t g = ready.front();
    ready.pop_front();
    ordered.push_back(entries[g]);
    for (std::size_t j : dependants[g])
      if (--unmet[j] == 0) ready.push_back(j);
  }
  if (ordered.size() == n) return ordered;

  std::string blocked;
  for (std::size_t i = 0; i < n; ++i) {
    // This lists whatever is still waiting, which includes entries outside the cycle: when A and B
    // refer to each other and C refers to A, all three are named.
    if (unmet[i] == 0) continue;
    if (!blocked.empty()) blocked += ", ";
    blocked += entries[i].displayName();
  }
  return base::Fail(base::Errorf("以下计算字段之间存在循环引用，无法确定创建顺序: %s", blocked));
}

}  // namespace commands
