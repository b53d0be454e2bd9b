/*
 * Pins down the JSON value type, its decoder and its writers by exact text. Most cases send a
 * document through Parse and back out through WriteCompact, so the compact form doubles as the way
 * to inspect a value, and a change to it shows up in many tests at once. Error wording, member
 * order and number forms are compared literally and are thus part of the contract. Values nested
 * 100,000 deep check that building, comparing, writing and destroying do not recurse, several of
 * them on a thread with a small stack.
 */
#include "base/json.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <random>

namespace base::json {
namespace {

// Records a failure without stopping the test and then hands back null, so after a failed parse
// the caller's next comparison usually fails too. The first message is the one that names the
// cause.
Value MustParse(std::string_view text) {
  auto v = Parse(text);
  EXPECT_TRUE(v.has_value()) << text << ": " << (v ? "" : v.error().Text());
  return v ? *v : Value();
}

TEST(JSONNumber, WriterForms) {
  struct Case {
    double v;
    const char* want;
  };
  // The rows straddle the switch to exponent form: 1e20 is written out in 21 digits while 1e21
  // becomes "1e+21", and 1e-6 stays "0.000001" while 1e-7 becomes "1e-7". Negative zero keeps its
  // sign. NaN and infinity have no JSON form and turn into null.
  const Case cases[] = {
      {3, "3"},
      {0.5, "0.5"},
      {-2.5, "-2.5"},
      {0, "0"},
      {-0.0, "-0"},
      {1e21, "1e+21"},
      {1e20, "100000000000000000000"},
      {1e15, "1000000000000000"},
      {123456789012345680.0, "123456789012345680"},
      {1152921504606846976.0, "1152921504606847000"},  // 2^60: shortest digits, not the exact value
      {1e-6, "0.000001"},
      {0.00001, "0.00001"},
      {1e-7, "1e-7"},
      {1.5e-7, "1.5e-7"},
      {-1e-10, "-1e-10"},
      {1e100, "1e+100"},
      {1.2345e25, "1.2345e+25"},
      {0.1 + 0.2, "0.30000000000000004"},
      {123456789.125, "123456789.125"},
      {5e-324, "5e-324"},
      {1.7976931348623157e308, "1.7976931348623157e+308"},
      {std::nan(""), "null"},
      {INFINITY, "null"},
  };
  for (const auto& c : cases) EXPECT_EQ(NumberText(c.v), c.want) << c.want;
}

TEST(JSONNumber, ShortestFormReadsBackExactly) {
  // The fixed seed makes each run try the same numbers, so a failure can be repeated.
  std::mt19937_64 rng(42);
  for (int i = 0; i < 20000; ++i) {
    std::uint64_t bits = rng();
    double d;
    // Reading random bits as a double reaches the whole exponent range, subnormals included. NaN
    // and infinity are skipped because they are written as null and could not read back as
    // numbers.
    std::memcpy(&d, &bits, sizeof d);
    if (!std::isfinite(d)) continue;
    // Raw bit patterns mostly have extreme exponents, so every third round makes a number of
    // ordinary size instead. Shifting by 11 leaves 53 bits, which a double holds exactly, and the
    // scale runs from 2^-40 to 2^39, which brings in the plain decimal forms.
    if (i % 3 == 0) d = std::ldexp(static_cast<double>(bits >> 11), static_cast<int>(bits % 80) - 40);
    std::string text = NumberText(d);
    auto back = Parse(text);
    ASSERT_TRUE(back.has_value()) << text;
    EXPECT_EQ(back->AsNumber(), d) << text;
    // Needed beside the comparison above, because -0.0 == 0.0 holds and a lost sign would go
    // unnoticed.
    EXPECT_EQ(std::signbit(back->AsNumber()), std::signbit(d)) << text;
  }
}

TEST(JSONWrite, StringEscapes) {
  const std::string s = std::string("<a>&\"\\\n\t\r\b\f\x01\x1f\x7f") + "\xE2\x80\xA8\xE2\x80\xA9" + "中文😀" +
                        "\xff" + "/";
  EXPECT_EQ(WriteCompact(s),
            "\"\\u003ca\\u003e\\u0026\\\"\\\\\\n\\t\\r\\b\\f\\u0001\\u001f\x7f\\u2028\\u2029中文😀\\ufffd/\"");
  // Turning HTML escaping off frees just <, > and &. The line separators U+2028 and U+2029 are
  // still escaped.
  EXPECT_EQ(WritePrettyUnescaped(s),
            "\"<a>&\\\"\\\\\\n\\t\\r\\b\\f\\u0001\\u001f\x7f\\u2028\\u2029中文😀\\ufffd/\"");
  // A lone string has no layout, so the two writers must agree, which shows that WritePretty
  // escapes HTML as the compact form does.
  EXPECT_EQ(WritePretty(s), WriteCompact(s));
}

TEST(JSONWrite, CompactAndPrettyLayout) {
  Object inner{{"z", 1}, {"a", Array{}}, {"m", Object{}}};
  // Members are given out of order on purpose and come out sorted by byte: "Z" (0x5A) before "a"
  // (0x61), and the two-byte name starting with 0xC3 after the ASCII ones. Empty containers stay
  // on one line even in the indented form.
  Object o{{"b", Array{1, "x", nullptr, true}}, {"a", inner}, {"\xC3\xA9", false}, {"Z", 2.5}};
  EXPECT_EQ(WriteCompact(o), "{\"Z\":2.5,\"a\":{\"a\":[],\"m\":{},\"z\":1},\"b\":[1,\"x\",null,true],\"\xC3\xA9\":false}");
  EXPECT_EQ(WritePretty(o),
            "{\n"
            "  \"Z\": 2.5,\n"
            "  \"a\": {\n"
            "    \"a\": [],\n"
            "    \"m\": {},\n"
            "    \"z\": 1\n"
            "  },\n"
            "  \"b\": [\n"
            "    1,\n"
            "    \"x\",\n"
            "    null,\n"
            "    true\n"
            "  ],\n"
            "  \"\xC3\xA9\": false\n"
            "}");
  EXPECT_EQ(WritePretty(Value()), "null");
  EXPECT_EQ(WritePretty(Object{}), "{}");
  EXPECT_EQ(WritePretty(Array{}), "[]");
}

TEST(JSONWrite, RecordsKeepDeclaredOrder) {
  std::string out;
  Writer w(out, {.indent = true, .escapeHTML = false});
  w.BeginObject();
  w.Key("zeta");
  w.Number(1);
  w.Key("alpha");
  // Keys given straight to the writer keep the order of the calls, "zeta" before "alpha", but an
  // Object written as a value has its own sorted order, so "x" comes out before "y".
  w.Write(Object{{"y", "<"}, {"x", Array{}}});
  std::string quoted;
  AppendQuoted(quoted, "名\n", false);
  // QuotedKey takes a name that already has its quotes and escapes. Passing this text to Key
  // instead would quote it a second time.
  w.QuotedKey(quoted);
  w.Bool(true);
  w.EndObject();
  EXPECT_EQ(out, "{\n  \"zeta\": 1,\n  \"alpha\": {\n    \"x\": [],\n    \"y\": \"<\"\n  },\n  \"名\\n\": true\n}");
  EXPECT_TRUE(w.Ok());
  // NumberText turns NaN into null without a word, whereas the writer remembers it, so Ok has to
  // be asked after writing. The output was compared before this call, so what a NaN appends is not
  // fixed here.
  w.Number(NAN);
  EXPECT_FALSE(w.Ok());
}

TEST(JSONParse, ValidDocuments) {
  struct Case {
    const char* in;
    const char* compact;
  };
  // Numbers are read as doubles, so 12345678901234567890 comes back as 12345678901234567000, and
  // 1e-400 underflows to 0 without being an error. Bad UTF-8 is replaced byte by byte: the cut-off
  // pair e4 b8 gives two replacement characters, while in c3 28 only the c3 is replaced and the
  // "(" survives.
  const Case cases[] = {
      {" {\"b\":1, \"a\" : [true,false,null,\"s\"]} \n\t", "{\"a\":[true,false,null,\"s\"],\"b\":1}"},
      {"{\"k\":1,\"k\":2}", "{\"k\":2}"},  // the later duplicate wins
      {"-0", "-0"},
      {"1E2", "100"},
      {"1.5e+3", "1500"},
      {"0.000001", "0.000001"},
      {"12345678901234567890", "12345678901234567000"},
      {"1e-400", "0"},
      {"\"\\\"\\\\\\/\\b\\f\\n\\r\\t\\u0041\\u00e9\\u4e2d\"", "\"\\\"\\\\/\\b\\f\\n\\r\\tAé中\""},
      {"\"\\ud83d\\ude00\"", "\"😀\""},
      {"\"\\ud800\"", "\"\xEF\xBF\xBD\""},                // lone high surrogate
      {"\"\\ud800\\u0041\"", "\"\xEF\xBF\xBD" "A\""},     // not followed by a low one
      {"\"\\udc00x\"", "\"\xEF\xBF\xBDx\""},              // lone low surrogate
      {"\"a\xff" "b\xe4\xb8\"", "\"a\xEF\xBF\xBD" "b\xEF\xBF\xBD\xEF\xBF\xBD\""},  // invalid UTF-8
      {"{\"\xc3\x28\":1}", "{\"\xEF\xBF\xBD(\":1}"},
      {"[[],{},[{}]]", "[[],{},[{}]]"},
  };
  for (const auto& c : cases) EXPECT_EQ(WriteCompact(MustParse(c.in)), c.compact) << c.in;
  EXPECT_TRUE(MustParse("null").IsNull());
  EXPECT_TRUE(MustParse("{}").IsObject());
  // Underflow keeps the sign, giving -0 rather than 0.
  EXPECT_TRUE(std::signbit(MustParse("-1e-400").AsNumber()));
}

TEST(JSONParse, StringsReadAlikeWhereverTheirSpecialBytesFall) {
  // The decoder skips plain bytes eight at a time: a quote, an escape, a
  // control byte, a rune or an invalid byte at each place around a block.
  struct Special {
    std::string in;
    std::string decoded;  // empty: the literal is an error
  };
  // 0x1F is the last control byte that must be refused. "!" (0x21) and "[" (0x5B) sit right beside
  // the quote (0x22) and the backslash (0x5C), so a block test that is off by one would mistake
  // them for special bytes.
  const Special specials[] = {{"\\n", "\n"}, {"\xC3\xA9", "\xC3\xA9"}, {"\xFF", "\xEF\xBF\xBD"},
                              {"\x01", ""},     {"\x1F", ""},                 {"\x7F", "\x7F"},
                              {"!", "!"},       {"[", "["},                   {"\\\"", "\""}};
  for (std::size_t at = 0; at < 20; ++at) {
    // Head and tail together hold 19 plain bytes, so as `at` runs from 0 to 19 the special text
    // visits each offset across more than two blocks of eight. At 19 the tail is empty and the
    // closing quote follows directly.
    const std::string head(at, 'a'), tail(19 - at, 'b');
    // Here the closing quote itself is the special byte, met after 0 to 19 plain ones.
    EXPECT_EQ(MustParse("\"" + head + "\"").AsString(), head) << at;
    for (const Special& sp : specials) {
      auto v = Parse("\"" + head + sp.in + tail + "\"");
      if (sp.decoded.empty()) {
        EXPECT_FALSE(v) << at << " " << sp.in;
        continue;
      }
      ASSERT_TRUE(v) << at << " " << sp.in;
      EXPECT_EQ(v->AsString(), head + sp.decoded + tail) << at << " " << sp.in;
    }
  }
}

TEST(JSONParse, Errors) {
  struct Case {
    // A std::string rather than a char pointer, because one input holds a NUL byte and is built
    // with an explicit length of 5.
    std::string in;
    const char* want;
  };
  // Text that merely stops reports an unexpected end, while a wrong byte is named along with the
  // place where it was met. In "01" the number ends after the zero, so the 1 counts as trailing
  // text. A byte order mark is not skipped: its first byte, 0xEF, is shown as the character
  // U+00EF, which is C3 AF in UTF-8. 1e400 is well formed and fails on range alone.
  const Case cases[] = {
      {"", "unexpected end of JSON input"},
      {"   ", "unexpected end of JSON input"},
      {"{\"a\":1", "unexpected end of JSON input"},
      {"[1,", "unexpected end of JSON input"},
      {"\"abc", "unexpected end of JSON input"},
      {"-", "unexpected end of JSON input"},
      {"tr", "unexpected end of JSON input"},
      {"x", "invalid character 'x' looking for beginning of value"},
      {"\xEF\xBB\xBF{}", "invalid character '\xC3\xAF' looking for beginning of value"},
      {"{} {}", "invalid character '{' after top-level value"},
      {"01", "invalid character '1' after top-level value"},
      {"{\"a\" 1}", "invalid character '1' after object key"},
      {"{\"a\":1 \"b\":2}", "invalid character '\"' after object key:value pair"},
      {"{,}", "invalid character ',' looking for beginning of object key string"},
      {"{\"a\":1,}", "invalid character '}' looking for beginning of object key string"},
      {"[1 2]", "invalid character '2' after array element"},
      {"[1,]", "invalid character ']' looking for beginning of value"},
      {"-a", "invalid character 'a' in numeric literal"},
      {"1.e5", "invalid character 'e' after decimal point in numeric literal"},
      {"1e+", "unexpected end of JSON input"},
      {"1ex", "invalid character 'x' in exponent of numeric literal"},
      {"nul", "unexpected end of JSON input"},
      {"nulx", "invalid character 'x' in literal null (expecting 'l')"},
      {"\"a\nb\"", "invalid character '\\n' in string literal"},
      {"\"\\x\"", "invalid character 'x' in string escape code"},
      {"\"\\u12g4\"", "invalid character 'g' in \\u hexadecimal character escape"},
      {std::string("\"a\0b\"", 5), "invalid character '\\x00' in string literal"},
      {"1e400", "cannot unmarshal number 1e400 into a double"},
      {"[1e400, x]", "invalid character 'x' looking for beginning of value"},  // syntax first
  };
  for (const auto& c : cases) {
    auto v = Parse(c.in);
    ASSERT_FALSE(v.has_value()) << c.in;
    EXPECT_EQ(v.error().Text(), c.want) << c.in;
  }
}

TEST(JSONParse, MemberTextsAsWritten) {
  const std::string text =
      " { \"s\" : \"\\ud83d\\ude00\\ud800\", \"n\":-0.5e+3 ,\"o\": {\"a\": [1, {\"s\": 2}]},\n"
      "\"i\": 9223372036854775807, \"\\u0073\" :1, \"e\":[ ], \"x\":{}} ";
  std::vector<MemberText> members;
  auto v = Parse(text, {.memberTexts = &members});
  ASSERT_TRUE(v) << v.error().Text();
  struct Want {
    const char* name;
    const char* rawName;
    const char* value;
  };
  const Want want[] = {{"s", "\"s\"", "\"\\ud83d\\ude00\\ud800\""}, {"n", "\"n\"", "-0.5e+3"},
                       {"o", "\"o\"", "{\"a\": [1, {\"s\": 2}]}"},   {"i", "\"i\"", "9223372036854775807"},
                       {"s", "\"\\u0073\"", "1"},                   {"e", "\"e\"", "[ ]"},
                       {"x", "\"x\"", "{}"}};
  ASSERT_EQ(members.size(), std::size(want));
  for (std::size_t i = 0; i < members.size(); ++i) {
    EXPECT_EQ(members[i].name, want[i].name) << i;
    EXPECT_EQ(members[i].rawName, want[i].rawName) << i;
    EXPECT_EQ(members[i].value, want[i].value) << i;
    // Since the value texts point into the parsed text, that text must outlive the list.
    EXPECT_GE(members[i].value.data(), text.data());  // views into the text
    EXPECT_LE(members[i].value.data() + members[i].value.size(), text.data() + text.size());
  }
  EXPECT_EQ(MustParse(members[0].value).AsString(), "😀\xEF\xBF\xBD");
  EXPECT_EQ(*v, MustParse(text));                   // the value is decoded as without texts
  EXPECT_EQ((*v)["s"], Value(1));                   // the last of repeated names counts

  // However deep a member, with the depth left unlimited.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  // Kept in a variable because members[0].value is read after Parse returns; a temporary string
  // would be gone by then.
  const std::string deepText = "{\"d\":" + deep + "}";
  // A maxDepth of 0 lifts the cap; under the default, nesting this deep fails with "exceeded max
  // depth".
  ASSERT_TRUE(Parse(deepText, {.maxDepth = 0, .memberTexts = &members}));
  ASSERT_EQ(members.size(), 1u);
  // Comparing inside EXPECT_TRUE keeps a failure from printing two strings of 200,000 characters.
  EXPECT_TRUE(members[0].value == deep);

  // Other documents have no member texts; a failed one leaves none behind.
  for (const char* other : {"[{\"a\": 1}]", "\"s\"", "null", "{}"}) {
    // The list starts with a stale entry, so a Parse that left it untouched would be caught. An
    // empty list at the start would hide that.
    members.assign(1, MemberText{"stale", "\"stale\"", "0"});
    EXPECT_TRUE(Parse(other, {.memberTexts = &members})) << other;
    EXPECT_TRUE(members.empty()) << other;
  }
  for (const char* bad : {"{\"a\":01}", "{\"a\":1,}", "\"\x01\"", "[1 2]", "{\"a\" 1}", "tru", "{\"a\":1} x",
                          "{\"a\":1e400}"}) {
    members.assign(1, MemberText{"stale", "\"stale\"", "0"});
    auto r = Parse(bad, {.memberTexts = &members});
    ASSERT_FALSE(r) << bad;
    // Asking for member texts must not change which error is reported.
    EXPECT_EQ(r.error().Text(), Parse(bad).error().Text()) << bad;
    EXPECT_TRUE(members.empty()) << bad;
  }
}

TEST(JSONParse, ValueAtTheStartOfALongerText) {
  struct Case {
    const char* in;
    const char* compact;
    std::size_t end;
  };
  // `end` is the offset just past the value, counted from the start of the text with leading
  // spaces included. In the first row two spaces are followed by 17 bytes of array, giving 19, and
  // the comma and brace inside the string do not end anything. What follows the value is no error
  // here: "{}{}" stops at 2.
  const Case cases[] = {
      {"  [1, {\"a\": \"x,}\"}] , rest", "[1,{\"a\":\"x,}\"}]", 19},
      {"\"k\\\"\" : 1", "\"k\\\"\"", 5},
      {"12345,", "12345", 5},
      {"-0.5e+3}", "-500", 7},
      {"true}", "true", 4},
      {"{}{}", "{}", 2},
  };
  for (const auto& c : cases) {
    std::size_t end = 0;
    auto v = Parse(c.in, {.valueEnd = &end});
    ASSERT_TRUE(v) << c.in << ": " << v.error().Text();
    EXPECT_EQ(WriteCompact(*v), c.compact) << c.in;
    EXPECT_EQ(end, c.end) << c.in;
  }
  std::size_t end = 0;
  for (const char* bad : {"", "  ", "[1,", "tru", "{\"a\" 1}", ",1"})
    EXPECT_EQ(Parse(bad, {.valueEnd = &end}).error().Text(), Parse(bad).error().Text()) << bad;
  // The trailing x is not read, so the range error is the one returned. In "[1e400, x]" the bad
  // byte lies inside the value, and there the syntax error wins.
  EXPECT_EQ(Parse("1e400 x", {.valueEnd = &end}).error().Text(), "cannot unmarshal number 1e400 into a double");
  EXPECT_EQ(Parse(std::string(kMaxDepth + 1, '[') + " x", {.valueEnd = &end}).error().Text(), "exceeded max depth");
}

TEST(JSONParse, OutOfRangeNumbersCanBeLetThrough) {
  const ParseOptions lenient{.rejectOutOfRange = false};
  std::vector<MemberText> members;
  // With the range check off, 1e400 and -1e400 are stored as 0, which the value alone cannot tell
  // from a real zero. The member texts still hold the digits as written, so a caller who needs the
  // number has to look there.
  auto v = Parse(R"({"a": 1e400, "b": [-1e400], "c": 1e-400})", {.memberTexts = &members, .rejectOutOfRange = false});
  ASSERT_TRUE(v) << v.error().Text();
  EXPECT_EQ(WriteCompact(*v), R"({"a":0,"b":[0],"c":0})");
  ASSERT_EQ(members.size(), 3u);
  EXPECT_EQ(members[0].value, "1e400");
  EXPECT_EQ(members[1].value, "[-1e400]");
  // Syntax errors still fail, and every other rule holds.
  EXPECT_EQ(Parse("[1e400, x]", lenient).error().Text(), "invalid character 'x' looking for beginning of value");
  // Leniency covers number range and leaves the nesting cap in force.
  EXPECT_EQ(Parse(std::string(kMaxDepth + 1, '['), lenient).error().Text(), "exceeded max depth");
}

// Records each array it is offered (the path joined by "/") and takes over
// those whose path is listed, writing each item compactly.
struct RecordingSink : ItemSink {
  std::vector<std::string> wanted;
  std::vector<std::string> offered;
  std::vector<std::string> items;
  // The index returned is the tag that comes back with each item of that array. A result of -1
  // declines the array, which then stays in the decoded value.
  int ArrayBegins(const std::vector<std::string_view>& path) override {
    std::string joined;
    for (std::string_view p : path) joined += (joined.empty() ? "" : "/") + std::string(p);
    offered.push_back(joined);
    for (std::size_t i = 0; i < wanted.size(); ++i)
      if (wanted[i] == joined) return static_cast<int>(i);
    return -1;
  }
  void Item(int tag, Value&& item) override { items.push_back(std::to_string(tag) + ":" + WriteCompact(item)); }
};

TEST(JSONParse, ItemSinkTakesOverChosenArrays) {
  RecordingSink sink;
  // Limits offers to paths of two names, so the array at f/g/h is passed over.
  sink.maxPathDepth = 2;
  sink.wanted = {"a", "b/c"};
  auto v = Parse(R"({"a": [1, {"x": [2]}, [3]], "b": {"c": [], "d": [4]}, "e": [{"a": [5]}], "f": {"g": {"h": [6]}}, "a": [7]})",
                 {.itemSink = &sink});
  ASSERT_TRUE(v) << v.error().Text();
  // Taken arrays are left empty; the others, and arrays inside items, stay.
  EXPECT_EQ(WriteCompact(*v), R"({"a":[],"b":{"c":[],"d":[4]},"e":[{"a":[5]}],"f":{"g":{"h":[6]}}})");
  // "e" is offered but the "a" inside its object is not, as arrays within arrays get no offer, and
  // the same goes for the "x" inside a taken item. The repeated "a" is offered again when it is
  // reached.
  EXPECT_EQ(sink.offered, (std::vector<std::string>{"a", "b/c", "b/d", "e", "a"}));
  // Tag 0 stands for "a", and the second "a" adds to it, so 7 arrives after the items of the
  // first. The array b/c was taken as well but is empty and yields no item.
  EXPECT_EQ(sink.items, (std::vector<std::string>{"0:1", R"(0:{"x":[2]})", "0:[3]", "0:7"}));

  // A top level that is not an object offers nothing; items already handed
  // over stay handed over when the text fails later on.
  RecordingSink top;
  top.wanted = {"a"};
  ASSERT_TRUE(Parse(R"([[1], {"a": [2]}])", {.itemSink = &top}));
  EXPECT_TRUE(top.offered.empty());
  auto bad = Parse(R"({"a": [1, 2, x]})", {.itemSink = &top});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().Text(), "invalid character 'x' looking for beginning of value");
  // 1 and 2 were delivered before the x was read. A sink's user must therefore be ready to drop
  // items once Parse fails.
  EXPECT_EQ(top.items, (std::vector<std::string>{"0:1", "0:2"}));
}

TEST(JSONParse, NestingDepthIsCapped) {
  // `depth` containers, the innermost empty.
  auto nested = [](int depth, std::string_view open, std::string_view close) {
    std::string s;
    for (int i = 1; i < depth; ++i) s += open;
    // The innermost container uses just the first character of `open`, leaving out the key, so a
    // depth of 3 gives {"a":{"a":{}}} for objects and [[[]]] for arrays.
    s += open[0];
    s += close;
    for (int i = 1; i < depth; ++i) s += close;
    return s;
  };
  auto ok = Parse(nested(kMaxDepth, "[", "]"));
  ASSERT_TRUE(ok.has_value());
  auto okObj = Parse(nested(kMaxDepth, "{\"a\":", "}"));
  ASSERT_TRUE(okObj.has_value());
  EXPECT_EQ(WriteCompact(*ok).size(), static_cast<std::size_t>(2 * kMaxDepth));
  EXPECT_EQ(*ok, *Parse(nested(kMaxDepth, "[", "]")));
  // One level past the cap checks the exact limit, and 100,000 checks that far deeper input ends
  // in the same orderly error.
  for (int depth : {kMaxDepth + 1, 100000}) {
    for (auto [open, close] : {std::pair{"[", "]"}, std::pair{"{\"a\":", "}"}}) {
      auto v = Parse(nested(depth, open, close));
      ASSERT_FALSE(v.has_value());
      EXPECT_EQ(v.error().Text(), "exceeded max depth");
    }
  }
  // Unclosed deep input fails the same way without exhausting the stack.
  EXPECT_FALSE(Parse(std::string(100000, '[')).has_value());
}

// Runs `fn` on a thread with a 1 MiB stack, where recursion over a deep
// value would overflow.
void RunOnSmallStack(void (*fn)()) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 1 << 20);
  pthread_t t;
  // pthread_create passes a single void pointer, so the function travels as one and is cast back
  // on the new thread. A failed ASSERT here leaves this helper but does not stop the test that
  // called it.
  ASSERT_EQ(pthread_create(
                &t, &attr, [](void* f) -> void* { reinterpret_cast<void (*)()>(f)(); return nullptr; },
                reinterpret_cast<void*>(fn)),
            0);
  // Waiting here makes sure the expectations inside `fn` have run before the calling test ends.
  pthread_join(t, nullptr);
  pthread_attr_destroy(&attr);
}

TEST(JSONValue, DeepValuesAreHandledWithoutRecursion) {
  RunOnSmallStack([] {
    // The nesting cap belongs to Parse; values built by hand may go deeper, so the other
    // operations have to cope with any depth the program creates.
    const int depth = 100000;
    Value v = Array{};
    Value v2 = Array{};
    for (int i = 0; i < depth; ++i) {
      v = Value(Array{std::move(v)});
      v2 = Value(Array{std::move(v2)});
    }
    Value w = Object{};
    for (int i = 0; i < depth; ++i) w = Value(Object{{"k", std::move(w)}});
    // 100,000 wraps around one empty array make 100,001 bracket pairs, hence 2 * depth + 2
    // characters. DefaultText has the same length because lists of one item need no separator.
    EXPECT_EQ(WriteCompact(v).size(), static_cast<std::size_t>(2 * depth + 2));
    EXPECT_EQ(DefaultText(v).size(), static_cast<std::size_t>(2 * depth + 2));
    // v2 was built separately from v, so the two share no storage and the comparison has to walk
    // down to the bottom.
    EXPECT_TRUE(v2 == v);
    EXPECT_FALSE(v == w);
    // Destruction of v, v2 and w here must not overflow the stack.
  });
}

TEST(JSONParse, DeepInputOnSmallStack) {
  RunOnSmallStack([] {
    std::string s(100000, '[');
    EXPECT_FALSE(Parse(s).has_value());
    // Exactly kMaxDepth levels must still parse on the small stack. The text has no spaces, so
    // writing the value compactly has to give it back unchanged.
    s = std::string(static_cast<std::size_t>(kMaxDepth), '[') + std::string(static_cast<std::size_t>(kMaxDepth), ']');
    auto v = Parse(s);
    ASSERT_TRUE(v.has_value());
    EXPECT_EQ(WriteCompact(*v), s);
  });
}

TEST(JSONValue, TypedReads) {
  Value o = MustParse(R"({"s":"x","n":2,"b":true,"a":[1],"o":{"k":"v"},"z":null,"ns":"2"})");
  // A reference into `o`, so `o` must stay alive and unchanged while the reads below use it.
  const Object& obj = o.AsObject();
  EXPECT_EQ(GetString(obj, "s"), "x");
  EXPECT_EQ(GetString(obj, "n"), "");
  EXPECT_EQ(GetNumber(obj, "n"), 2);
  // A read of the wrong kind gives the empty result and does not convert: "2" as a string reads as
  // 0, just as the number 2 reads as an empty string.
  EXPECT_EQ(GetNumber(obj, "ns"), 0);
  EXPECT_TRUE(GetBool(obj, "b"));
  EXPECT_FALSE(GetBool(obj, "s"));
  EXPECT_EQ(GetArray(obj, "a")->size(), 1u);
  EXPECT_EQ(GetArray(obj, "o"), nullptr);
  EXPECT_EQ(GetObject(obj, "o")->size(), 1u);
  EXPECT_EQ(GetObject(obj, "z"), nullptr);
  // GetObject returns a null pointer for "z", whose value is null, as it does for a value of
  // another kind. Has is what shows that the name is present.
  EXPECT_TRUE(Has(obj, "z"));
  EXPECT_FALSE(Has(obj, "missing"));
  EXPECT_EQ(o["o"]["k"].AsString(), "v");
  EXPECT_TRUE(o["missing"]["deeper"].IsNull());
  // Shows that the chained look-up above added nothing, unlike operator[] on an Object, which
  // inserts a null member.
  EXPECT_EQ(o.Find("missing"), nullptr);
  EXPECT_TRUE(Value("x").AsObject().empty());
  EXPECT_TRUE(Value(1).AsArray().empty());
  EXPECT_EQ(Value(true).AsNumber(), 0);
  // A moved-from value reads as null.
  Value moved = o;
  Value into = std::move(moved);
  EXPECT_TRUE(moved.IsNull());
  EXPECT_EQ(into, o);
}

TEST(JSONValue, CopiesDoNotShareWrites) {
  Value a = Object{{"list", Array{1, 2}}};
  Value b = a;
  // The write goes two levels down. Copying just the outer object would not be enough, because `a`
  // would then see the 3 in a list it still shared.
  b.MutObject()["list"].MutArray().push_back(3);
  b.MutObject()["new"] = "x";
  EXPECT_EQ(WriteCompact(a), "{\"list\":[1,2]}");
  EXPECT_EQ(WriteCompact(b), "{\"list\":[1,2,3],\"new\":\"x\"}");
  Value s = "text";
  // Asking for a writable array on a value of another kind discards the old content and starts
  // from an empty array, so the text is lost.
  s.MutArray().push_back(nullptr);
  EXPECT_EQ(WriteCompact(s), "[null]");
  // Assigning a member to its own container keeps the member alive.
  Value c = Object{{"inner", Object{{"k", 1}}}};
  c = c["inner"];
  EXPECT_EQ(WriteCompact(c), "{\"k\":1}");
  Value d = Array{Array{1}};
  // The source lives inside the array that the assignment replaces, so it has to be taken out
  // before the old array is released.
  d = std::move(d.MutArray()[0]);
  EXPECT_EQ(WriteCompact(d), "[1]");
}

TEST(JSONValue, ObjectCopiesShareUntilOneChanges) {
  Object a{{"k", 1}, {"list", Array{1}}};
  Object b = a;
  const Object& ca = a;
  // If this address is the same after b's changes, a's members were neither copied nor moved.
  // Reading through the const reference keeps the test from asking `a` for write access itself.
  const Value* before = &ca.find("k")->second;
  b["k"] = 2;          // b takes a block of its own
  b.erase("list");
  EXPECT_EQ(&ca.find("k")->second, before);  // a's block untouched
  EXPECT_EQ(WriteCompact(Value(a)), "{\"k\":1,\"list\":[1]}");
  EXPECT_EQ(WriteCompact(Value(b)), "{\"k\":2}");
  Value v(a);
  Object& m = v.MutObject();  // copied off a's block now
  m["new"] = true;
  EXPECT_EQ(a.size(), 2u);
  EXPECT_EQ(WriteCompact(v), "{\"k\":1,\"list\":[1],\"new\":true}");
  Object grown;
  // Names sort as text, so "10" stands before "2" and the insertions land at varying places near
  // the front while the storage grows.
  for (int i = 99; i >= 0; --i) grown[std::to_string(i)] = i;  // inserts in front, through growth
  ASSERT_EQ(grown.size(), 100u);
  EXPECT_EQ(grown.begin()->first.view(), "0");
  EXPECT_EQ(grown.at("57").AsNumber(), 57);
  a = a;  // self-assignment keeps the members
  a = std::move(b);
  EXPECT_EQ(WriteCompact(Value(a)), "{\"k\":2}");
}

TEST(JSONValue, RoundTrip) {
  const std::string doc =
      R"({"a":[1,-2.5,1e+21,1e-7,0.000001,"中文 <&>","\u2028",{"x":null}],"b":{},"c":[],"d":true,"e":"\"\\"})";
  Value v = MustParse(doc);
  EXPECT_EQ(MustParse(WriteCompact(v)), v);
  EXPECT_EQ(MustParse(WritePretty(v)), v);
  EXPECT_EQ(MustParse(WritePrettyUnescaped(v)), v);
  // Checks the text as well as the value: writing, reading and writing again must settle on the
  // same bytes.
  EXPECT_EQ(WriteCompact(MustParse(WriteCompact(v))), WriteCompact(v));
}

TEST(JSONValue, DefaultText) {
  struct Case {
    Value v;
    const char* want;
  };
  // This form differs from JSON: strings have no quotes even inside lists, null is "<nil>", and
  // exponents have at least two digits. It also switches sooner, as 123456 stays plain while 1e6
  // becomes "1e+06", and 0.00001 becomes "1e-05" where NumberText writes "0.00001".
  const Case cases[] = {
      {"plain <text>", "plain <text>"},
      {true, "true"},
      {3, "3"},
      {1e6, "1e+06"},
      {1234567, "1.234567e+06"},
      {0.00001, "1e-05"},
      {0.0001, "0.0001"},
      {123456, "123456"},
      {Value(), "<nil>"},
      {Array{1, "a", nullptr, Array{}}, "[1 a <nil> []]"},
      {Object{{"b", 2}, {"a", Array{"x", "y"}}, {"c", Object{}}}, "map[a:[x y] b:2 c:map[]]"},
  };
  for (const auto& c : cases) EXPECT_EQ(DefaultText(c.v), c.want) << c.want;
}

// Integers (as form scripts give them) are numbers whose text forms are
// plain decimals, where the same double may take exponent form.
TEST(JSONValue, IntegersAreNumbersWithDecimalText) {
  // This is 2^53 + 1, which a double would round to 9007199254740992, so it shows whether the
  // exact integer survives.
  const Value big = Value::Integer(9007199254740993);  // not a double
  const Value million = Value::Integer(1000000);
  EXPECT_TRUE(million.IsNumber());
  EXPECT_TRUE(million.IsInteger());
  EXPECT_FALSE(Value(1e6).IsInteger());
  EXPECT_EQ(million.type(), Type::kNumber);
  EXPECT_EQ(million.AsNumber(), 1e6);
  EXPECT_EQ(million.AsInteger(), 1000000);
  // A number held as a fractional double reads as 0 here and is not cut down to 2.
  EXPECT_EQ(Value(2.5).AsInteger(), 0);

  EXPECT_EQ(DefaultText(million), "1000000");
  EXPECT_EQ(DefaultText(Value(1e6)), "1e+06");
  EXPECT_EQ(DefaultText(Value(Array{Value::Integer(-7), big})), "[-7 9007199254740993]");
  EXPECT_EQ(WriteCompact(Value(Object{{"n", big}, {"m", Value::Integer(INT64_MIN)}})),
            R"({"m":-9223372036854775808,"n":9007199254740993})");

  // Equal to the double of the same value; two integers compare exactly.
  EXPECT_EQ(million, Value(1e6));
  // As doubles these two would be equal, so the comparison must use the integers themselves.
  EXPECT_NE(big, Value::Integer(9007199254740992));
  EXPECT_EQ(MustParse(WriteCompact(million)), million);

  // Copies and deep values behave as for every other kind.
  Value nested = Array{million};
  for (int i = 0; i < 100000; ++i) nested = Array{std::move(nested)};
  Value copy = nested;
  EXPECT_EQ(copy, nested);
}


// Values are 16 bytes: strings up to 14 bytes and names up to 15 are kept in
// place, longer ones apart; both must read back whole on either side of that
// line, through copies, moves and an object's reordering.
TEST(JSONValue, ShortAndLongTextsInPlaceAndApart) {
  static_assert(sizeof(Value) == 16);
  // The lengths lie on both sides of the limits, 14 for values and 15 for names, with 0 and 100 as
  // the extremes.
  for (std::size_t n : {0, 1, 13, 14, 15, 16, 100}) {
    std::string text(n, 'x');
    // An embedded NUL checks that the length is stored and not found by searching for a
    // terminator.
    if (n > 2) text[1] = '\0';
    const Value v(text);
    Value copy = v;
    Value moved = std::move(copy);
    // Starting as an integer makes the assignment replace another kind, so a leftover integer mark
    // would show in the IsInteger check below.
    Value assigned = Value::Integer(7);
    assigned = moved;
    EXPECT_EQ(v.AsString(), text) << n;
    EXPECT_EQ(moved.AsString(), text) << n;
    EXPECT_EQ(assigned.AsString(), text) << n;
    EXPECT_FALSE(assigned.IsInteger());

    Object o{{text, Value::Integer(static_cast<std::int64_t>(n))}, {"m", v}};
    o["0"] = Value(text);  // a member inserted in front moves the others
    o.erase("0");
    ASSERT_TRUE(o.contains(text)) << n;
    EXPECT_EQ(o.at(text).AsInteger(), static_cast<std::int64_t>(n));
    EXPECT_EQ(o.at("m").AsString(), text);
    EXPECT_EQ(MustParse(WriteCompact(Value(o))), Value(o)) << n;
  }
}

TEST(JSONValue, ObjectMembersStaySortedAndUnique) {
  Object o{{"b", 1}, {"a", 2}, {"b", 3}};  // of repeated names the first counts
  EXPECT_EQ(WriteCompact(Value(o)), R"({"a":2,"b":1})");
  EXPECT_FALSE(o.insert({"a", 9}).second);
  // `second` tells whether a member was added, not whether a value changed: it is false here
  // although "a" ends up as 9.
  EXPECT_FALSE(o.insert_or_assign("a", 9).second);
  EXPECT_TRUE(o.emplace("c", Value::Integer(4)).second);
  // Reading a missing name through operator[] adds it with a null value, which is why "aa" appears
  // in the text below and can be erased once.
  EXPECT_TRUE(o["aa"].IsNull());
  EXPECT_EQ(WriteCompact(Value(o)), R"({"a":9,"aa":null,"b":1,"c":4})");
  EXPECT_EQ(o.erase("aa"), 1u);
  EXPECT_EQ(o.erase("aa"), 0u);
  EXPECT_EQ(o.find("zz"), o.end());
  // The decoder takes the last of repeated names, wherever they stand.
  EXPECT_EQ(WriteCompact(MustParse(R"({"k":1,"a":0,"k":2,"b":{"x":1,"x":[3]}})")), R"({"a":0,"b":{"x":[3]},"k":2})");
}

}  // namespace
}  // namespace base::json
