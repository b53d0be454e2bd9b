// The JSON decoder: one pass, no recursion (open containers live on an
// explicit stack), numbers as doubles, invalid UTF-8 in strings replaced.
#include <charconv>
#include <cstdint>
#include <cstring>
#include <cmath>
#include <iterator>
#include <system_error>
#include <vector>

#include "base/fmt.h"
#include "base/json.h"
#include "base/json_bytes.h"
#include "base/utf8.h"

namespace base::json {
namespace {

constexpr const char* kEndOfInput = "unexpected end of JSON input";

struct ByteClasses {
  bool stringSpecial[256];
  bool space[256];
  constexpr ByteClasses() : stringSpecial(), space() {
    for (int c = 0; c < 256; ++c) stringSpecial[c] = c < 0x20 || c == '"' || c == '\\' || c >= 0x80;
    for (unsigned char c : {' ', '\t', '\n', '\r'}) space[c] = true;
  }
};
constexpr ByteClasses kClasses;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A byte as the error messages show it: 'x', with escapes for the unprintable.
std::string QuoteChar(unsigned char c) { return QuoteRune(c); }

class Parser {
 public:
  Parser(std::string_view s, const ParseOptions& options)
      : s_(s),
        maxDepth_(options.maxDepth),
        rejectOutOfRange_(options.rejectOutOfRange),
        valueEnd_(options.valueEnd),
        sink_(options.itemSink) {}

  Result<Value> Run();

 private:
  // An open container; its members or items so far sit on the shared
  // stacks from `start` on (an object's last member still waits for its
  // value).
  struct Frame {
    bool isObject;
    std::size_t start;
    int sinkTag = -1;  // an array whose items go to the sink
  };

  bool AtEnd() const { return pos_ >= s_.size(); }
  unsigned char Cur() const { return static_cast<unsigned char>(s_[pos_]); }
  void SkipSpace() {
    while (pos_ < s_.size() && kClasses.space[Cur()]) ++pos_;
  }
  bool Invalid(std::string_view where) {
    err_ = "invalid character " + QuoteChar(Cur()) + " " + std::string(where);
    return false;
  }
  bool EndOfInput() {
    err_ = kEndOfInput;
    return false;
  }

  bool ParseString(std::string_view& out);
  bool ParseEscape(std::string& out);
  bool ParseNumber(double& out);
  bool ParseLiteral(std::string_view word);
  bool ParseKey();
  int SinkTag(const std::vector<Frame>& stack);

  std::string_view s_;
  int maxDepth_;
  std::size_t pos_ = 0;
  std::string err_;
  std::string rangeErr_;  // reported only when the syntax is sound
  std::string scratch_;   // a string with escapes or invalid bytes, decoded
  std::vector<Object::value_type> members_;
  std::vector<Value> items_;
  bool rejectOutOfRange_;
  std::size_t* valueEnd_;
  ItemSink* sink_;
  std::vector<std::string_view> path_;
};

// A string literal at pos_. `out` is a view of the input when the literal
// holds neither escapes nor invalid UTF-8, else of the decoded text in
// scratch_ (valid until the next string).
bool Parser::ParseString(std::string_view& out) {
  ++pos_;  // opening quote
  const std::size_t begin = pos_;
  bool copying = false;
  for (;;) {
    const std::size_t start = pos_;
    // Eight bytes at a time while none of them needs a look of its own.
    while (pos_ + 8 <= s_.size()) {
      std::uint64_t x;
      std::memcpy(&x, s_.data() + pos_, 8);
      if (NeedsALook(x)) break;
      pos_ += 8;
    }
    while (pos_ < s_.size() && !kClasses.stringSpecial[Cur()]) ++pos_;
    if (copying) scratch_.append(s_.data() + start, pos_ - start);
    if (AtEnd()) return EndOfInput();
    const unsigned char c = Cur();
    if (c == '"') {
      out = copying ? std::string_view(scratch_) : s_.substr(begin, pos_ - begin);
      ++pos_;
      return true;
    }
    if (c < 0x20) return Invalid("in string literal");
    if (c >= 0x80) {
      // Text in a script of multi-byte runes, such as Chinese, in one go.
      const std::size_t run = ValidMultiByteRun(s_, pos_);
      if (run > 0) {
        if (copying) scratch_.append(s_.data() + pos_, run);
        pos_ += run;
        continue;
      }
    }
    if (!copying) {
      scratch_.assign(s_.data() + begin, pos_ - begin);
      copying = true;
    }
    if (c == '\\') {
      if (!ParseEscape(scratch_)) return false;
      continue;
    }
    DecodedRune d = DecodeRune(s_, pos_);  // invalid
    AppendRune(scratch_, kReplacementRune);
    pos_ += d.size;
  }
}

bool Parser::ParseEscape(std::string& out) {
  switch (DecodeStringEscape(s_, pos_, out)) {
    case EscapeStatus::kOk: return true;
    case EscapeStatus::kEndOfInput:
    case EscapeStatus::kEndInHex: return EndOfInput();
    case EscapeStatus::kBadHex: return Invalid("in \\u hexadecimal character escape");
    case EscapeStatus::kBadEscape: return Invalid("in string escape code");
  }
  return false;
}

bool Parser::ParseNumber(double& out) {
  const std::size_t start = pos_;
  if (Cur() == '-') {
    ++pos_;
    if (AtEnd()) return EndOfInput();
  }
  if (Cur() == '0') {
    ++pos_;
  } else if (IsDigit(s_[pos_])) {
    while (pos_ < s_.size() && IsDigit(s_[pos_])) ++pos_;
  } else {
    return Invalid("in numeric literal");
  }
  if (pos_ < s_.size() && s_[pos_] == '.') {
    ++pos_;
    if (AtEnd()) return EndOfInput();
    if (!IsDigit(s_[pos_])) return Invalid("after decimal point in numeric literal");
    while (pos_ < s_.size() && IsDigit(s_[pos_])) ++pos_;
  }
  if (pos_ < s_.size() && (s_[pos_] == 'e' || s_[pos_] == 'E')) {
    ++pos_;
    if (pos_ < s_.size() && (s_[pos_] == '+' || s_[pos_] == '-')) ++pos_;
    if (AtEnd()) return EndOfInput();
    if (!IsDigit(s_[pos_])) return Invalid("in exponent of numeric literal");
    while (pos_ < s_.size() && IsDigit(s_[pos_])) ++pos_;
  }
  const char* first = s_.data() + start;
  const char* last = s_.data() + pos_;
  auto res = std::from_chars(first, last, out);
  if (res.ec == std::errc::result_out_of_range) {
    // Tell overflow from underflow by the decimal magnitude of the literal.
    std::string_view t(first, static_cast<std::size_t>(last - first));
    const bool neg = t.front() == '-';
    if (neg) t.remove_prefix(1);
    const std::size_t e = t.find_first_of("eE");
    std::string_view mant = t.substr(0, e);
    long long exp = 0;
    if (e != std::string_view::npos) {
      std::string_view es = t.substr(e + 1);
      const bool eneg = !es.empty() && es.front() == '-';
      if (!es.empty() && (es.front() == '-' || es.front() == '+')) es.remove_prefix(1);
      for (char c : es) exp = exp < 100000000 ? exp * 10 + (c - '0') : exp;
      if (eneg) exp = -exp;
    }
    const std::size_t dot = mant.find('.');
    std::string_view ip = mant.substr(0, dot);
    long long mag;
    if (ip != "0") {
      mag = static_cast<long long>(ip.size()) - 1;
    } else {
      std::string_view fp = dot == std::string_view::npos ? std::string_view() : mant.substr(dot + 1);
      std::size_t nz = fp.find_first_not_of('0');
      mag = nz == std::string_view::npos ? -1000000000LL : -static_cast<long long>(nz) - 1;
    }
    if (mag + exp > 0) {
      if (rangeErr_.empty())
        rangeErr_ = "cannot unmarshal number " + std::string(first, last) + " into a double";
      out = 0;
    } else {
      out = neg ? -0.0 : 0.0;
    }
  }
  return true;
}

bool Parser::ParseLiteral(std::string_view word) {
  for (std::size_t i = 0; i < word.size(); ++i, ++pos_) {
    if (AtEnd()) return EndOfInput();
    if (s_[pos_] != word[i])
      return Invalid(Format("in literal %s (expecting %s)", word, QuoteChar(static_cast<unsigned char>(word[i]))));
  }
  return true;
}

// At the first byte after "{" or ",": reads `"key" :` as a new member
// that waits for its value.
bool Parser::ParseKey() {
  SkipSpace();
  if (AtEnd()) return EndOfInput();
  if (Cur() != '"') return Invalid("looking for beginning of object key string");
  std::string_view key;
  if (!ParseString(key)) return false;
  members_.emplace_back(Key(key), Value());
  SkipSpace();
  if (AtEnd()) return EndOfInput();
  if (Cur() != ':') return Invalid("after object key");
  ++pos_;
  return true;
}

// The sink's tag for an array that opens under the open containers in
// `stack`: only below a top-level object, through objects alone.
int Parser::SinkTag(const std::vector<Frame>& stack) {
  if (!sink_ || stack.empty() || stack.size() > sink_->maxPathDepth) return -1;
  for (const Frame& f : stack)
    if (!f.isObject) return -1;
  path_.clear();
  for (std::size_t i = 0; i < stack.size(); ++i) {
    // A frame's pending member is the last one before the next frame's.
    const std::size_t end = i + 1 < stack.size() ? stack[i + 1].start : members_.size();
    path_.push_back(members_[end - 1].first.view());
  }
  return sink_->ArrayBegins(path_);
}

Result<Value> Parser::Run() {
  std::vector<Frame> stack;
  Value value;
  for (;;) {
    // A value starts here.
    SkipSpace();
    if (AtEnd()) {
      EndOfInput();
      break;
    }
    const unsigned char c = Cur();
    bool complete = true;
    if (c == '{' || c == '[') {
      if (maxDepth_ > 0 && stack.size() >= static_cast<std::size_t>(maxDepth_)) {
        err_ = "exceeded max depth";
        break;
      }
      ++pos_;
      SkipSpace();
      if (AtEnd()) {
        EndOfInput();
        break;
      }
      const char close = c == '{' ? '}' : ']';
      const int tag = c == '[' ? SinkTag(stack) : -1;
      if (Cur() == static_cast<unsigned char>(close)) {
        ++pos_;
        value = c == '{' ? Value(Object{}) : Value(Array{});
      } else if (c == '{') {
        stack.push_back(Frame{true, members_.size()});
        if (!ParseKey()) break;
        complete = false;
      } else {
        stack.push_back(Frame{false, items_.size(), tag});
        complete = false;
      }
    } else if (c == '"') {
      std::string_view s;
      if (!ParseString(s)) break;
      value = Value(s);
    } else if (c == '-' || IsDigit(static_cast<char>(c))) {
      double d = 0;
      if (!ParseNumber(d)) break;
      value = Value(d);
    } else if (c == 't' || c == 'f' || c == 'n') {
      std::string_view word = c == 't' ? "true" : c == 'f' ? "false" : "null";
      if (!ParseLiteral(word)) break;
      value = c == 'n' ? Value() : Value(c == 't');
    } else {
      Invalid("looking for beginning of value");
      break;
    }
    if (!complete) continue;

    // Hand finished values to their containers until one wants another value.
    bool wantValue = false;
    while (!wantValue) {
      if (stack.empty()) {
        if (valueEnd_) {
          *valueEnd_ = pos_;
        } else {
          SkipSpace();
          if (!AtEnd()) {
            Invalid("after top-level value");
            break;
          }
        }
        if (!rangeErr_.empty() && rejectOutOfRange_) return Fail(NewError(rangeErr_));
        return value;
      }
      const Frame f = stack.back();
      if (f.isObject)
        members_.back().second = std::move(value);
      else if (f.sinkTag >= 0)
        sink_->Item(f.sinkTag, std::move(value));
      else
        items_.push_back(std::move(value));
      SkipSpace();
      if (AtEnd()) {
        EndOfInput();
        break;
      }
      const unsigned char n = Cur();
      if (n == ',') {
        ++pos_;
        if (f.isObject && !ParseKey()) break;
        wantValue = true;
      } else if (n == (f.isObject ? '}' : ']')) {
        ++pos_;
        if (f.isObject) {
          value = Value(Object::FromMembers(members_.data() + f.start, members_.data() + members_.size()));
          members_.resize(f.start);
        } else if (f.sinkTag >= 0) {
          value = Value(Array{});
        } else {
          if (f.start == 0) {
            // The outermost open array: its items are all there is, so the
            // stack itself becomes the array (a large list is not copied).
            value = Value(std::move(items_));
            items_ = {};
          } else {
            value = Value(Array(std::make_move_iterator(items_.begin() + static_cast<std::ptrdiff_t>(f.start)),
                                std::make_move_iterator(items_.end())));
            items_.resize(f.start);
          }
        }
        stack.pop_back();
      } else {
        Invalid(f.isObject ? "after object key:value pair" : "after array element");
        break;
      }
    }
    if (!wantValue) break;
  }
  return Fail(NewError(err_));
}

// The members of a top-level object that the decoder has read without fault:
// the decoder reads each name and value again from where the object's
// punctuation leaves off, and tells where it ends.
void FindMemberTexts(std::string_view text, std::vector<MemberText>& out) {
  auto skipSpace = [&](std::size_t p) {
    while (p < text.size() && kClasses.space[static_cast<unsigned char>(text[p])]) ++p;
    return p;
  };
  std::size_t pos = skipSpace(0);
  if (text[pos] != '{') return;
  pos = skipSpace(pos + 1);
  if (text[pos] == '}') return;
  for (;;) {
    std::size_t end = 0;
    const ParseOptions one{.maxDepth = 0, .rejectOutOfRange = false, .valueEnd = &end};
    const auto name = Parse(text.substr(pos), one);
    const std::string_view rawName = text.substr(pos, end);
    pos = skipSpace(skipSpace(pos + end) + 1);  // past the colon
    if (!name || !Parse(text.substr(pos), one)) {  // not after a sound read
      out.clear();
      return;
    }
    out.push_back({std::string(name->AsString()), rawName, text.substr(pos, end)});
    pos = skipSpace(pos + end);
    if (text[pos] == '}') return;
    pos = skipSpace(pos + 1);  // past the comma
  }
}

}  // namespace

Result<Value> Parse(std::string_view text, const ParseOptions& options) {
  if (!options.memberTexts) return Parser(text, options).Run();
  options.memberTexts->clear();
  ParseOptions whole = options;
  whole.memberTexts = nullptr;
  auto v = Parse(text, whole);
  if (v && v->IsObject()) FindMemberTexts(text, *options.memberTexts);
  return v;
}

EscapeStatus DecodeStringEscape(std::string_view s, std::size_t& pos, std::string& out) {
  ++pos;  // backslash
  if (pos >= s.size()) return EscapeStatus::kEndOfInput;
  switch (s[pos]) {
    case '"': out += '"'; break;
    case '\\': out += '\\'; break;
    case '/': out += '/'; break;
    case 'b': out += '\b'; break;
    case 'f': out += '\f'; break;
    case 'n': out += '\n'; break;
    case 'r': out += '\r'; break;
    case 't': out += '\t'; break;
    case 'u': {
      ++pos;
      char32_t r = 0;
      for (int i = 0; i < 4; ++i) {
        if (pos >= s.size()) return EscapeStatus::kEndInHex;
        int h = HexValue(s[pos]);
        if (h < 0) return EscapeStatus::kBadHex;
        r = r * 16 + static_cast<char32_t>(h);
        ++pos;
      }
      if (r >= 0xD800 && r < 0xDC00) {
        // A high surrogate counts only when a low one follows at once.
        char32_t lo = 0;
        bool pair = pos + 6 <= s.size() && s[pos] == '\\' && s[pos + 1] == 'u';
        for (int i = 0; pair && i < 4; ++i) {
          int h = HexValue(s[pos + 2 + i]);
          if (h < 0) pair = false;
          else lo = lo * 16 + static_cast<char32_t>(h);
        }
        if (pair && lo >= 0xDC00 && lo < 0xE000) {
          r = 0x10000 + ((r - 0xD800) << 10) + (lo - 0xDC00);
          pos += 6;
        } else {
          r = kReplacementRune;
        }
      } else if (r >= 0xDC00 && r < 0xE000) {
        r = kReplacementRune;
      }
      AppendRune(out, r);
      return EscapeStatus::kOk;
    }
    default: return EscapeStatus::kBadEscape;
  }
  ++pos;
  return EscapeStatus::kOk;
}

}  // namespace base::json
