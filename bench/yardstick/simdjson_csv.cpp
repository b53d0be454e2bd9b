// The yardstick: parse a response with simdjson and write its connectors as
// CSV (`csv FILE`), or parse it and print it again (`print FILE`).
#include <simdjson.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

static void cell(std::string& out, std::string_view s) {
  if (s.find_first_of(",\"\r\n") == std::string_view::npos) return void(out.append(s));
  out += '"';
  for (char c : s) out.append(c == '"' ? 2 : 1, c);
  out += '"';
}

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  simdjson::dom::parser parser;
  simdjson::dom::element doc;
  if (parser.load(argv[2]).get(doc)) return 1;
  std::string out;
  if (std::strcmp(argv[1], "print") == 0) {
    out = simdjson::to_string(doc);
  } else {
    out = "cnId,名称,类型,状态\n";
    for (simdjson::dom::element c : doc["response"].get_array()) {
      std::string_view status = c["status"].get_string().value_unsafe();
      if (c["status"].error()) status = c["enabled"].get_bool().value_unsafe() ? "ENABLED" : "DISABLED";
      for (const char* key : {"cnId", "name", "cnType"}) {
        std::string_view v;
        if (c[key].get(v)) v = {};
        cell(out, v);
        out += ',';
      }
      cell(out, status);
      out += '\n';
    }
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}
