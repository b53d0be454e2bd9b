// connector list over any response text, in every output form: what it
// prints must be what reading the whole document first and then making the
// rows gives (the command makes its rows while the text is decoded).
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "base/fmt.h"
#include "base/json.h"
#include "clifetch/client.h"
#include "commands/connector/connector.h"
#include "commands/env.h"
#include "fuzz_common.h"
#include "output/table.h"

namespace {

namespace json = base::json;

// Answers every request, plain or multipart, with the same text as a successful result and ignores
// the method, path and body. No call fails, so the runs differ only in the body the command has to
// decode.
class OneAnswer : public clifetch::APIClient {
 public:
  explicit OneAnswer(std::string text) : text_(std::move(text)) {}
  base::Result<std::string> Do(std::string_view, std::string_view, std::string_view) override { return text_; }
  base::Result<std::string> DoMultipart(std::string_view, std::string_view, const clifetch::FormFiles&,
                                        const clifetch::FormFields&) override {
    return text_;
  }

 private:
  std::string text_;
};

// The list's connectors as the whole decoded document holds them.
const json::Array* ConnectorArray(const json::Value& decoded) {
  // A "response" object settles the search: without an array under its "connectors" the result is
  // null, even if the document also has "connectors" at its top level. A "response" of any other
  // kind, such as a string, falls through to the top level.
  if (const json::Value* r = decoded.Find("response")) {
    if (r->IsArray()) return &r->AsArray();
    if (r->IsObject()) {
      const json::Value* c = r->Find("connectors");
      return c && c->IsArray() ? &c->AsArray() : nullptr;
    }
  }
  const json::Value* c = decoded.Find("connectors");
  return c && c->IsArray() ? &c->AsArray() : nullptr;
}

std::string Expected(const std::string& text, bool raw, std::string_view format) {
  // Raw mode is modelled as a failed decode, so that raw output, undecodable text and a document
  // without a connector array all end in the same fallback, the text plus a line feed.
  auto decoded = raw ? base::Result<json::Value>(base::Fail(base::NewError("raw"))) : json::unwrapJSON(text);
  const json::Array* connectors = decoded ? ConnectorArray(*decoded) : nullptr;
  if (!connectors) return text + "\n";
  output::tabularData t;
  t.Title = "数据连接器列表";
  t.Headers = {"cnId", "名称", "类型", "状态"};
  for (const json::Value& c : *connectors) {
    // Elements that are not objects give no row, and the footer counts rows rather than elements:
    // [{}, 3] makes one row and a footer of 1.
    if (!c.IsObject()) continue;
    std::string_view status = c["status"].AsString();
    if (status.empty()) status = c["enabled"].AsBool() ? "ENABLED" : "DISABLED";
    t.Rows.push_back({c["cnId"].AsString(), c["name"].AsString(), c["cnType"].AsString(), status});
  }
  t.Footer = base::Format("共 %d 个连接器", t.Rows.size());
  return output::renderTable(t, format);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const char* const forms[] = {"auto", "csv", "expanded", "json"};
  // The low two bits pick the output form and the next bit raw mode, so a byte of 6 means raw with
  // "expanded". The higher bits have no effect.
  const std::uint8_t mode = data[0];
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  const bool raw = (mode & 4) != 0;
  const char* format = forms[mode & 3];

  std::ostringstream out, err;
  commands::Env env{out, err,
                    [&]() -> base::Result<std::shared_ptr<clifetch::APIClient>> {
                      return std::make_shared<OneAnswer>(text);
                    },
                    base::RealClock(), {}};
  env.flags.raw = raw;
  env.flags.format = format;
  auto r = commands::runConnectorList(env);
  fuzz::Check(r.has_value(), "connector list succeeds on any answer");
  fuzz::Check(out.str() == Expected(text, raw, format), "rows made while decoding match the whole document's", text);
  fuzz::Check(err.str().empty(), "nothing on standard error");
  return 0;
}
