// JSON decoding with its options, the typed reads and every writer. A decoded
// value written by any writer must decode again to the same value; strings
// and numbers of any bytes must survive the writers too.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/fmt.h"
#include "base/json.h"
#include "base/utf8.h"
#include "output/dryrun.h"
#include "output/prettyjson.h"
#include "fuzz_common.h"

namespace {

using namespace base::json;

// Walks the value with an explicit stack (it may be nested thousands deep)
// and checks that every typed read agrees with the value's type.
void CheckTypedReads(const Value& root) {
  std::vector<const Value*> stack{&root};
  while (!stack.empty()) {
    const Value* v = stack.back();
    stack.pop_back();
    fuzz::Check(v->IsBool() || !v->AsBool(), "AsBool of a non-bool is false");
    fuzz::Check(v->IsNumber() || v->AsNumber() == 0, "AsNumber of a non-number is 0");
    fuzz::Check(v->IsString() || v->AsString().empty(), "AsString of a non-string is empty");
    fuzz::Check(v->IsArray() || v->AsArray().empty(), "AsArray of a non-array is empty");
    fuzz::Check(v->IsObject() || v->AsObject().empty(), "AsObject of a non-object is empty");
    fuzz::Check(v->IsObject() || (*v)["response"].IsNull(), "a member of a non-object is null");
    if (v->IsObject()) {
      const Object& o = v->AsObject();
      for (const auto& [key, member] : o) {
        const Value* found = v->Find(key);
        fuzz::Check(found == &member, "Find returns the member");
        fuzz::Check(Has(o, key), "Has sees the member");
        fuzz::Check(GetString(o, key) == (member.IsString() ? member.AsString() : std::string()), "GetString");
        fuzz::Check(GetNumber(o, key) == (member.IsNumber() ? member.AsNumber() : 0.0), "GetNumber");
        fuzz::Check(GetBool(o, key) == (member.IsBool() && member.AsBool()), "GetBool");
        fuzz::Check((GetObject(o, key) != nullptr) == member.IsObject(), "GetObject");
        fuzz::Check((GetArray(o, key) != nullptr) == member.IsArray(), "GetArray");
        stack.push_back(&member);
      }
    }
    for (const Value& item : v->AsArray()) stack.push_back(&item);
  }
}

void CheckReadsBack(const Value& v, const std::string& text, const char* writer) {
  fuzz::Check(base::IsValidUTF8(text), writer, text);
  auto again = Parse(text);
  if (!again) fuzz::Fail(writer, again.error().Text() + "\n" + text);
  fuzz::Check(*again == v, writer, text);
}

void CheckDecoded(const Value& v) {
  CheckTypedReads(v);

  const std::string compact = WriteCompact(v);
  CheckReadsBack(v, compact, "compact writer output decodes to the same value");
  fuzz::Check(WriteCompact(*Parse(compact)) == compact, "compact writer is stable");
  fuzz::Check(compact.find_first_of("<>&\n") == std::string::npos, "compact output escapes <>& and has no line feed",
              compact);

  const std::string pretty = WritePretty(v);
  CheckReadsBack(v, pretty, "pretty writer output decodes to the same value");
  fuzz::Check(pretty.find_first_of("<>&") == std::string::npos, "pretty output escapes <>&", pretty);
  fuzz::Check(output::prettyJSON(v) == pretty, "prettyJSON is the pretty writer for decoded values");

  const std::string plain = WritePrettyUnescaped(v);
  CheckReadsBack(v, plain, "unescaped writer output decodes to the same value");

  (void)DefaultText(v);

  output::dryRunPlan plan;
  plan.command = "dataset update-setting";
  plan.target = v;
  plan.requests.push_back({"POST", "/api/data-source/x", v});
  plan.requests.push_back({"POST", "/api/data-source/y", std::nullopt});
  plan.notes = {"<&>"};
  const std::string planText = output::dryRunPlanText(plan);
  fuzz::Check(!planText.empty() && planText.back() == '\n', "plan ends with a line feed");
  auto decodedPlan = Parse(planText);
  if (!decodedPlan) fuzz::Fail("plan decodes", planText);
  fuzz::Check((*decodedPlan)["dryRun"].AsBool(), "plan says dryRun");
  fuzz::Check((*decodedPlan)["target"] == v, "plan target decodes to the value");
  const Array& requests = (*decodedPlan)["requests"].AsArray();
  fuzz::Check(requests.size() == 2 && requests[0]["body"] == v && !requests[1].Find("body"), "plan requests");
}

// Any bytes as a string value, and any 8 bytes as a number.
void CheckScalars(std::string_view data) {
  const Value s{std::string(data)};
  auto back = Parse(WriteCompact(s));
  fuzz::Check(back && back->IsString() && back->AsString() == base::ToValidUTF8(data),
              "a string of any bytes reads back as its valid UTF-8 form");
  auto backPlain = Parse(WritePrettyUnescaped(s));
  fuzz::Check(backPlain && backPlain->AsString() == base::ToValidUTF8(data), "unescaped string reads back");
  (void)DefaultText(s);

  if (data.size() >= sizeof(double)) {
    double d;
    std::memcpy(&d, data.data(), sizeof d);
    const std::string text = NumberText(d);
    if (std::isfinite(d)) {
      auto n = Parse(text);
      fuzz::Check(n && n->IsNumber() && n->AsNumber() == d, "the number text reads back to the same double", text);
      // The formatter's number forms: the shortest reads back, the fixed
      // one is what printf gives.
      const std::string shortest = base::FormatFloatShortest(d);
      fuzz::Check(std::strtod(shortest.c_str(), nullptr) == d, "the shortest form reads back", shortest);
      const int precision = static_cast<unsigned char>(data[0]) % 20;
      char want[512];
      std::snprintf(want, sizeof want, "%.*f", precision, d);
      if (std::fabs(d) < 1e300) fuzz::Check(base::FormatFloatFixed(d, precision) == want, "fixed form as printf", want);
    } else {
      fuzz::Check(text == "null", "a number JSON cannot hold is written as null", text);
      fuzz::Check(output::prettyJSON(Value(d)) == DefaultText(Value(d)), "prettyJSON falls back to the text form");
    }
  }
}

// The options change what is reported, never what a document decodes to:
// with member texts, each name and value text decodes to the member it
// stands for (the last of a name is the one kept); numbers out of range
// stop failing the document and nothing else does.
void CheckOptions(std::string_view text, const base::Result<Value>& v) {
  auto lenient = Parse(text, {.rejectOutOfRange = false});
  if (v) fuzz::Check(lenient && *lenient == *v, "a decoded document decodes the same without range errors");
  if (!v && lenient)
    fuzz::Check(v.error().Text().starts_with("cannot unmarshal number"), "only range errors are dropped",
                v.error().Text());

  // A value read from the start of the text ends where a document of it
  // alone would; the whole text decodes only when white space follows it.
  std::size_t end = text.size() + 1;
  auto first = Parse(text, {.valueEnd = &end});
  if (first) {
    fuzz::Check(end <= text.size(), "a value ends within the text");
    auto alone = Parse(text.substr(0, end));
    fuzz::Check(alone && *alone == *first, "a value read from the start decodes alone", std::string(text.substr(0, end)));
    fuzz::Check(v.has_value() == (text.find_first_not_of(" \t\n\r", end) == std::string_view::npos),
                "the whole text decodes when only white space follows its value");
  }
  if (v) fuzz::Check(first && *first == *v, "a decoded document reads as its first value");

  std::vector<MemberText> members{{"stale", "\"stale\"", "0"}};
  auto withTexts = Parse(text, {.memberTexts = &members});
  fuzz::Check(withTexts.has_value() == v.has_value(), "member texts change no verdict");
  if (!v) {
    fuzz::Check(withTexts.error().Text() == v.error().Text(), "member texts change no error");
    fuzz::Check(members.empty(), "a failed document has no member texts");
    return;
  }
  fuzz::Check(*withTexts == *v, "member texts change no value");
  if (!v->IsObject()) {
    fuzz::Check(members.empty(), "only an object has member texts");
    return;
  }
  const char* textEnd = text.data() + text.size();
  std::map<std::string, std::string_view> last;
  for (const MemberText& m : members) {
    fuzz::Check(m.rawName.data() >= text.data() && m.rawName.data() + m.rawName.size() <= textEnd &&
                    m.value.data() >= text.data() && m.value.data() + m.value.size() <= textEnd,
                "member texts lie in the document");
    auto name = Parse(m.rawName);
    fuzz::Check(name && name->IsString() && name->AsString() == m.name, "a raw name decodes to the name",
                std::string(m.rawName));
    fuzz::Check(Parse(m.value).has_value(), "a value text decodes alone", std::string(m.value));
    fuzz::Check(m.value.find_first_of(" \t\n\r") != 0 && m.value.find_last_of(" \t\n\r") != m.value.size() - 1,
                "a value text has no white space around it", std::string(m.value));
    last[m.name] = m.value;
  }
  fuzz::Check(last.size() == v->AsObject().size(), "every member has its texts");
  for (const auto& [name, value] : last)
    fuzz::Check(*Parse(value) == (*v)[name], "the last value text of a name is the member", std::string(value));
}

std::string PathStep(std::string_view name) { return std::to_string(name.size()) + ':' + std::string(name); }

// Takes over every array it is offered, keeping the items of the last array
// at each path.
struct TakeAllSink : ItemSink {
  TakeAllSink() { maxPathDepth = 2; }
  std::vector<std::string> paths;
  std::map<std::string, Array> items;
  int ArrayBegins(const std::vector<std::string_view>& path) override {
    std::string joined;
    for (std::string_view p : path) joined += PathStep(p);
    items[joined].clear();
    paths.push_back(joined);
    return static_cast<int>(paths.size() - 1);
  }
  void Item(int tag, Value&& item) override { items[paths[static_cast<std::size_t>(tag)]].push_back(std::move(item)); }
};

// An item sink changes no verdict and no error; the document decodes to the
// value with every array at most two members deep emptied, and the items of
// each array that stands were handed over.
void CheckItemSink(std::string_view text, const base::Result<Value>& v) {
  TakeAllSink sink;
  auto streamed = Parse(text, {.itemSink = &sink});
  fuzz::Check(streamed.has_value() == v.has_value(), "an item sink changes no verdict");
  if (!v) {
    fuzz::Check(streamed.error().Text() == v.error().Text(), "an item sink changes no error");
    return;
  }
  Value emptied = *v;
  if (emptied.IsObject()) {
    for (auto& [name, member] : emptied.MutObject()) {
      const Value* standing = v->Find(name);
      if (member.IsArray()) {
        fuzz::Check(sink.items[PathStep(name)] == standing->AsArray(), "the items of a standing array");
        member = Value(Array{});
      }
      if (!member.IsObject()) continue;
      for (auto& [inner, item] : member.MutObject()) {
        if (!item.IsArray()) continue;
        fuzz::Check(sink.items[PathStep(name) + PathStep(inner)] == (*standing)[inner].AsArray(),
                    "the items of a standing inner array");
        item = Value(Array{});
      }
    }
  }
  fuzz::Check(*streamed == emptied, "taken arrays are left empty", text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto v = Parse(text);
  auto unwrapped = base::json::unwrapJSON(text);
  fuzz::Check(unwrapped.has_value() == (v.has_value() && (v->IsObject() || v->IsNull())),
              "unwrapJSON accepts exactly the objects and null");
  if (!unwrapped) fuzz::Check(unwrapped.error().Text().starts_with("解析 JSON 失败: "), "unwrapJSON error text");
  if (v) {
    CheckDecoded(*v);
    const Value& payload = base::json::payloadOf(*v);
    fuzz::Check(&payload == &*v || payload.IsObject(), "payload is the response object or the whole value");
  } else {
    fuzz::Check(!v.error().Text().empty(), "a decode error has a text");
  }
  CheckOptions(text, v);
  CheckItemSink(text, v);
  CheckScalars(text);
  return 0;
}
