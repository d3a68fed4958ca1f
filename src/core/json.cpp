#include "core/json.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <limits>
#include <type_traits>

#include "core/text.h"

namespace core {

using namespace std::string_view_literals;
namespace {

constexpr std::size_t kMaxDepth = 128;

struct LineColumn {
  std::size_t line = 1;
  std::size_t column = 0;
};

LineColumn locate(std::string_view text, std::size_t position) {
  LineColumn lc;
  const std::size_t end = std::min(position, text.size());
  for (std::size_t i = 0; i < end; ++i) {
    if (text[i] == '\n') {
      ++lc.line;
      lc.column = 0;
    } else {
      ++lc.column;
    }
  }
  if (lc.column == 0) lc.column = 1;
  return lc;
}

// Builds JsonValue trees from nlohmann's SAX events.
class TreeBuilder {
 public:
  explicit TreeBuilder(std::string_view text) : text_(text) {}

  bool null() { return add(JsonValue()); }
  bool boolean(bool b) { return add(JsonValue::boolean(b)); }
  bool number_integer(std::int64_t i) { return add(JsonValue::integer(i)); }
  bool number_unsigned(std::uint64_t u) { return add(JsonValue::unsigned_integer(u)); }
  bool number_float(double d, const std::string&) { return add(JsonValue::floating(d)); }
  bool string(std::string& s) { return add(JsonValue::string(std::move(s))); }
  bool binary(Json::binary_t&) { return fail("syntax error"); }
  bool start_object(std::size_t) { return open(true); }
  bool key(std::string& k) {
    stack_.back().key = std::move(k);
    return true;
  }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(false); }
  bool end_array() { return close(); }
  bool parse_error(std::size_t position, const std::string&, const Json::exception& ex) {
    const std::string what = ex.what();
    const LineColumn lc = locate(text_, position);
    const std::string where =
        " at line " + std::to_string(lc.line) + " column " + std::to_string(lc.column);
    if (what.find("unexpected end of input") != std::string::npos) {
      error_ = "EOF while parsing" + where;
    } else if (what.find("expected end of input") != std::string::npos) {
      error_ = "trailing characters" + where;
    } else if (what.find("number overflow") != std::string::npos) {
      // A number beyond what a double holds (1e999): the text is JSON.
      error_ = "number out of range" + where;
    } else if (what.find("UTF-8") != std::string::npos ||
               what.find("surrogate") != std::string::npos) {
      error_ = "invalid UTF-8" + where;
    } else {
      error_ = "syntax error" + where;
    }
    return false;
  }

  const std::string& error() const { return error_; }
  JsonValue take() { return std::move(root_); }

 private:
  struct Frame {
    bool object;
    std::vector<JsonValue> items;
    std::vector<JsonValue::Member> members;
    std::string key;
  };

  bool fail(std::string e) {
    error_ = std::move(e);
    return false;
  }
  bool open(bool object) {
    if (stack_.size() >= kMaxDepth) return fail("recursion limit exceeded");
    stack_.push_back(Frame{object, {}, {}, {}});
    return true;
  }
  bool close() {
    Frame f = std::move(stack_.back());
    stack_.pop_back();
    return add(f.object ? JsonValue::object(std::move(f.members))
                        : JsonValue::array(std::move(f.items)));
  }
  bool add(JsonValue v) {
    if (stack_.empty()) {
      root_ = std::move(v);
    } else if (stack_.back().object) {
      stack_.back().members.emplace_back(std::move(stack_.back().key), std::move(v));
    } else {
      stack_.back().items.push_back(std::move(v));
    }
    return true;
  }

  std::string_view text_;
  std::vector<Frame> stack_;
  JsonValue root_;
  std::string error_;
};

Error invalid_type(const JsonValue& v, std::string_view expected) {
  return err("invalid type: " + std::string(v.type_name()) + ", expected " + std::string(expected));
}

}  // namespace

JsonValue JsonValue::boolean(bool b) {
  JsonValue v;
  v.kind_ = Kind::kBool;
  v.b_ = b;
  return v;
}
JsonValue JsonValue::integer(std::int64_t i) {
  JsonValue v;
  v.kind_ = Kind::kInt;
  v.i_ = i;
  return v;
}
JsonValue JsonValue::unsigned_integer(std::uint64_t u) {
  JsonValue v;
  v.kind_ = Kind::kUint;
  v.u_ = u;
  return v;
}
JsonValue JsonValue::floating(double d) {
  JsonValue v;
  v.kind_ = Kind::kFloat;
  v.d_ = d;
  return v;
}
JsonValue JsonValue::string(std::string s) {
  JsonValue v;
  v.kind_ = Kind::kString;
  v.s_ = std::move(s);
  return v;
}
JsonValue JsonValue::array(std::vector<JsonValue> items) {
  JsonValue v;
  v.kind_ = Kind::kArray;
  v.items_ = std::move(items);
  return v;
}
JsonValue JsonValue::object(std::vector<Member> members) {
  JsonValue v;
  v.kind_ = Kind::kObject;
  v.members_ = std::move(members);
  return v;
}

JsonValue JsonValue::from(const Json& j) {
  switch (j.type()) {
    case Json::value_t::boolean:
      return boolean(j.get<bool>());
    case Json::value_t::number_integer:
      return integer(j.get<std::int64_t>());
    case Json::value_t::number_unsigned:
      return unsigned_integer(j.get<std::uint64_t>());
    case Json::value_t::number_float:
      return floating(j.get<double>());
    case Json::value_t::string:
      return string(j.get<std::string>());
    case Json::value_t::array: {
      std::vector<JsonValue> items;
      for (const auto& e : j) items.push_back(from(e));
      return array(std::move(items));
    }
    case Json::value_t::object: {
      std::vector<Member> members;
      for (const auto& [k, e] : j.items()) members.emplace_back(k, from(e));
      return object(std::move(members));
    }
    default:
      return JsonValue();
  }
}

const JsonValue* JsonValue::find(std::string_view key) const {
  for (const auto& [k, v] : members_) {
    if (k == key) return &v;
  }
  return nullptr;
}

Json JsonValue::to_json() const {
  switch (kind_) {
    case Kind::kNull:
      return nullptr;
    case Kind::kBool:
      return b_;
    case Kind::kInt:
      return i_;
    case Kind::kUint:
      return u_;
    case Kind::kFloat:
      return d_;
    case Kind::kString:
      return s_;
    case Kind::kArray: {
      Json a = Json::array();
      for (const auto& e : items_) a.push_back(e.to_json());
      return a;
    }
    case Kind::kObject: {
      Json o = Json::object();
      for (const auto& [k, e] : members_) o[k] = e.to_json();
      return o;
    }
  }
  return nullptr;
}

std::string_view JsonValue::type_name() const {
  switch (kind_) {
    case Kind::kNull:
      return "null";
    case Kind::kBool:
      return "boolean";
    case Kind::kInt:
    case Kind::kUint:
      return "integer";
    case Kind::kFloat:
      return "floating point";
    case Kind::kString:
      return "string";
    case Kind::kArray:
      return "sequence";
    case Kind::kObject:
      return "map";
  }
  return "value";
}

Result<JsonValue> parse_json(std::string_view text) {
  // A byte-order mark is not JSON whitespace.
  if (text.starts_with("\xEF\xBB\xBF")) return err("syntax error at line 1 column 1");
  // The underlying lexer takes a NUL byte for the end of the input, which
  // would let anything after one pass unread. Read up to the NUL: a complete
  // value there means the NUL is trailing text; a value cut short by it
  // means the NUL stands where no character may.
  if (const std::size_t nul = text.find('\0'); nul != std::string_view::npos) {
    auto head = parse_json(text.substr(0, nul));
    const LineColumn lc = locate(text, nul + 1);
    const std::string where =
        " at line " + std::to_string(lc.line) + " column " + std::to_string(lc.column);
    if (head.ok()) return err("trailing characters" + where);
    if (head.error().starts_with("EOF while parsing")) return err("syntax error" + where);
    return head;
  }
  TreeBuilder builder(text);
  bool ok = false;
  try {
    ok = Json::sax_parse(text, &builder, Json::input_format_t::json, /*strict=*/true);
  } catch (const std::exception&) {
    ok = false;
  }
  if (!ok) {
    if (builder.error().empty()) return err("syntax error");
    return err(builder.error());
  }
  return builder.take();
}

Result<RecordFields> RecordFields::read(const JsonValue& v, std::string_view record,
                                        std::span<const FieldSpec> fields) {
  RecordFields out;
  out.fields_ = fields;
  out.values_.assign(fields.size(), nullptr);
  if (v.is_object()) {
    for (const auto& [k, value] : v.members()) {
      for (std::size_t i = 0; i < fields.size(); ++i) {
        if (k != fields[i].key) continue;
        if (out.values_[i] != nullptr) return err("duplicate field `" + k + "`");
        out.values_[i] = &value;
        break;
      }
    }
  } else if (v.is_array()) {
    const auto& items = v.items();
    std::size_t required = 0;
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (fields[i].required) required = i + 1;
    }
    if (items.size() > fields.size() || items.size() < required) {
      return err("invalid length " + std::to_string(items.size()) + ", expected " +
                 std::string(record) + " with " + std::to_string(fields.size()) + " elements");
    }
    for (std::size_t i = 0; i < items.size(); ++i) out.values_[i] = &items[i];
  } else {
    return invalid_type(v, record);
  }
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (fields[i].required && out.values_[i] == nullptr) {
      return err("missing field `" + std::string(fields[i].key) + "`");
    }
  }
  return out;
}

const FieldSpec* RecordFields::spec(std::string_view key) const {
  for (const FieldSpec& f : fields_) {
    if (f.key == key) return &f;
  }
  return nullptr;
}

const JsonValue* RecordFields::get(std::string_view key) const {
  for (std::size_t i = 0; i < fields_.size(); ++i) {
    if (fields_[i].key == key) return values_[i];
  }
  return nullptr;
}

Result<std::string> read_string(const JsonValue& v) {
  if (!v.is_string()) return invalid_type(v, "a string");
  return v.as_string();
}

Result<bool> read_bool(const JsonValue& v) {
  if (v.kind() != JsonValue::Kind::kBool) return invalid_type(v, "a boolean");
  return v.as_bool();
}

Result<std::int64_t> read_i64(const JsonValue& v) {
  if (v.kind() == JsonValue::Kind::kInt) return v.as_int();
  if (v.kind() == JsonValue::Kind::kUint) {
    if (v.as_uint() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return err("invalid value: integer out of range, expected i64");
    }
    return static_cast<std::int64_t>(v.as_uint());
  }
  return invalid_type(v, "i64");
}

Result<std::uint32_t> read_u32(const JsonValue& v) {
  std::uint64_t u = 0;
  if (v.kind() == JsonValue::Kind::kInt) {
    if (v.as_int() < 0) return err("invalid value: integer out of range, expected u32");
    u = static_cast<std::uint64_t>(v.as_int());
  } else if (v.kind() == JsonValue::Kind::kUint) {
    u = v.as_uint();
  } else {
    return invalid_type(v, "u32");
  }
  if (u > std::numeric_limits<std::uint32_t>::max()) {
    return err("invalid value: integer out of range, expected u32");
  }
  return static_cast<std::uint32_t>(u);
}

Result<double> read_f64(const JsonValue& v) {
  switch (v.kind()) {
    case JsonValue::Kind::kInt:
      return static_cast<double>(v.as_int());
    case JsonValue::Kind::kUint:
      return static_cast<double>(v.as_uint());
    case JsonValue::Kind::kFloat:
      return v.as_float();
    default:
      return invalid_type(v, "f64");
  }
}

Result<std::vector<std::string>> read_string_list(const JsonValue& v) {
  if (!v.is_array()) return invalid_type(v, "a sequence");
  std::vector<std::string> out;
  out.reserve(v.items().size());
  for (const auto& e : v.items()) {
    if (!e.is_string()) return invalid_type(e, "a string");
    out.push_back(e.as_string());
  }
  return out;
}

Result<std::vector<std::pair<std::string, std::string>>> read_string_map(const JsonValue& v) {
  if (!v.is_object()) return invalid_type(v, "a map");
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& [k, e] : v.members()) {
    if (!e.is_string()) return invalid_type(e, "a string");
    bool replaced = false;
    for (auto& entry : out) {
      if (entry.first == k) {
        entry.second = e.as_string();
        replaced = true;
        break;
      }
    }
    if (!replaced) out.emplace_back(k, e.as_string());
  }
  return out;
}

namespace {

constexpr std::uint64_t kRawSubtype = 0x71;  // marks raw_json's text

// The bytes of a raw value as the writers' output, so a large text is
// written straight into the value that carries it, not copied there. The
// storage is sized ahead (from a hint) and written through a pointer:
// need(n) makes room for the next pieces (it seldom has to grow), put()
// stores them without a check. finish() cuts it to what was written.
class ByteText {
 public:
  ByteText(std::vector<std::uint8_t>& bytes, std::size_t hint) : bytes_(bytes) {
    bytes_.resize(std::max<std::size_t>(hint, 64));
    at_ = bytes_.data();
  }
  [[gnu::always_inline]] void need(std::size_t n) {
    if (static_cast<std::size_t>(bytes_.data() + bytes_.size() - at_) < n) grow(n);
  }
  struct Bytes16 {
    std::uint8_t b[16];
  };
  // Most pieces are a few bytes (a key, a line break and its indent):
  // stored in place rather than through a call.
  [[gnu::always_inline]] void put(const char* p, std::size_t n) {
    if (n > 32) {
      std::memcpy(at_, p, n);
    } else if (n >= 16) {
      copy_ends<Bytes16>(p, n);
    } else if (n >= 8) {
      copy_ends<std::uint64_t>(p, n);
    } else if (n >= 4) {
      copy_ends<std::uint32_t>(p, n);
    } else if (n > 0) {
      at_[0] = static_cast<std::uint8_t>(p[0]);
      at_[n / 2] = static_cast<std::uint8_t>(p[n / 2]);
      at_[n - 1] = static_cast<std::uint8_t>(p[n - 1]);
    }
    at_ += n;
  }
  [[gnu::always_inline]] void put(std::string_view s) { put(s.data(), s.size()); }
  [[gnu::always_inline]] void put(char c) { *at_++ = static_cast<std::uint8_t>(c); }
  // Eight bytes of `p` (room made for them).
  [[gnu::always_inline]] void put8(const char* p) {
    std::memcpy(at_, p, 8);
    at_ += 8;
  }
  // The last `rest` (< 8) of the eight bytes at `p`, the others being the
  // last ones stored (stored again, the same).
  [[gnu::always_inline]] void put_last8(const char* p, std::size_t rest) {
    std::memcpy(at_ + rest - 8, p, 8);
    at_ += rest;
  }

  // As the generic writers' output: each piece makes its own room.
  void append(const char* p, std::size_t n) {
    need(n);
    put(p, n);
  }
  void append(std::size_t n, char c) {
    need(n);
    std::memset(at_, c, n);
    at_ += n;
  }
  ByteText& operator+=(std::string_view s) {
    append(s.data(), s.size());
    return *this;
  }
  ByteText& operator+=(char c) {
    need(1);
    put(c);
    return *this;
  }
  void finish() { bytes_.resize(static_cast<std::size_t>(at_ - bytes_.data())); }

 private:
  // The first and the last sizeof(Word) of n bytes (sizeof(Word) <= n <= twice that).
  template <class Word>
  void copy_ends(const char* p, std::size_t n) {
    Word head, tail;
    std::memcpy(&head, p, sizeof head);
    std::memcpy(&tail, p + n - sizeof tail, sizeof tail);
    std::memcpy(at_, &head, sizeof head);
    std::memcpy(at_ + n - sizeof tail, &tail, sizeof tail);
  }
  void grow(std::size_t n) {
    const auto used = static_cast<std::size_t>(at_ - bytes_.data());
    bytes_.resize(std::max(bytes_.size() * 2, used + n));
    at_ = bytes_.data() + used;
  }
  std::vector<std::uint8_t>& bytes_;
  std::uint8_t* at_;
};

// How one level of JSON string escaping writes each character that needs
// it, as nlohmann's writer does: the short escapes, \u00XX (lower-case hex)
// for the other control characters, everything else as it is.
struct Escapes {
  bool nested;  // the text stands inside a second string literal
  std::string_view quote, backslash, b, t, n, f, r, u00;
};
constexpr Escapes kEscapedOnce{false,   "\\\""sv, "\\\\"sv, "\\b"sv,  "\\t"sv,
                               "\\n"sv, "\\f"sv,  "\\r"sv,  "\\u00"sv};
// Inside a string that itself stands inside a JSON string literal: escaped
// once for the inner text, once more for the outer.
constexpr Escapes kEscapedTwice{true,      "\\\\\\\""sv, "\\\\\\\\"sv, "\\\\b"sv,  "\\\\t"sv,
                                "\\\\n"sv, "\\\\f"sv,    "\\\\r"sv,    "\\\\u00"sv};

// Whether any of the sizeof(Word) bytes at `p` (eight, or four) is a
// control character, '"' or '\\' (each test flags a byte that is zero after
// the subtraction or the exclusive or; a borrow can only flag bytes after a
// byte truly flagged).
template <class Word = std::uint64_t>
inline bool any_escaped(const char* p) {
  constexpr Word kOnes = static_cast<Word>(0x0101010101010101ULL);
  constexpr Word kHigh = static_cast<Word>(0x8080808080808080ULL);
  Word w;
  std::memcpy(&w, p, sizeof w);
  const Word quote = w ^ (kOnes * '"');
  const Word backslash = w ^ (kOnes * '\\');
  const Word control = (w - kOnes * 0x20) & ~w;
  return (((quote - kOnes) & ~quote) | ((backslash - kOnes) & ~backslash) | control) & kHigh;
}

// Appends `s` as the inside of a string literal, escaped as `e` says.
// Invalid UTF-8 gets the writer's replacement characters (then, for two
// levels, the second escape); `utf8` says it is known to be valid.
template <class Out>
void append_escaped(Out& out, std::string_view s, const Escapes& e, bool utf8 = false) {
  if (!utf8 && !is_valid_utf8(s)) {
    const std::string once =
        Json(std::string(s)).dump(-1, ' ', false, Json::error_handler_t::replace);
    const std::string_view inside = std::string_view(once).substr(1, once.size() - 2);
    if (!e.nested) {
      out += inside;
      return;
    }
    for (char c : inside) {
      if (c == '"' || c == '\\') out += '\\';
      out += c;
    }
    return;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::size_t plain = 0;  // start of the run copied as it is
  for (std::size_t i = 0; i < s.size(); ++i) {
    // Eight characters at a time while none of them needs an escape.
    while (i + 8 <= s.size() && !any_escaped(s.data() + i)) i += 8;
    if (i == s.size()) break;
    const auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(s.data() + plain, i - plain);
    plain = i + 1;
    switch (c) {
      case '"':
        out += e.quote;
        break;
      case '\\':
        out += e.backslash;
        break;
      case '\b':
        out += e.b;
        break;
      case '\t':
        out += e.t;
        break;
      case '\n':
        out += e.n;
        break;
      case '\f':
        out += e.f;
        break;
      case '\r':
        out += e.r;
        break;
      default:
        out += e.u00;
        out += kHex[c >> 4];
        out += kHex[c & 0xF];
    }
  }
  out.append(s.data() + plain, s.size() - plain);
}

template <class Out>
void append_twice_escaped(Out& out, std::string_view s, bool utf8 = false) {
  append_escaped(out, s, kEscapedTwice, utf8);
}
// The same, stored eight characters at a time up to the first character
// that needs an escape (the rest as above).
void append_twice_escaped(ByteText& out, std::string_view s, bool utf8 = false) {
  if (!utf8) return append_escaped(out, s, kEscapedTwice);
  out.need(s.size());
  const std::size_t n = s.size();
  // A short text (most keys) by two overlapping words of four.
  if (n >= 4 && n < 8 && !any_escaped<std::uint32_t>(s.data()) &&
      !any_escaped<std::uint32_t>(s.data() + n - 4)) {
    return out.put(s);
  }
  std::size_t i = 0;
  for (; i + 8 <= n && !any_escaped(s.data() + i); i += 8) out.put8(s.data() + i);
  // The rest of a longer one by the eight characters that end it.
  if (i >= 8 && i < n && i + 8 > n && !any_escaped(s.data() + n - 8)) {
    return out.put_last8(s.data() + n - 8, n - i);
  }
  for (; i < n; ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x20 || c == '"' || c == '\\')
      return append_escaped(out, s.substr(i), kEscapedTwice, true);
    out.put(s[i]);
  }
}

// A line break of the pretty text (escaped: backslash, n) and the next
// line's indent, in one piece.
constexpr std::size_t kBreakIndents = 256;
constexpr auto kBreak = [] {
  std::array<char, 2 + kBreakIndents> b{};
  b.fill(' ');
  b[0] = '\\';
  b[1] = 'n';
  return b;
}();
template <class Out>
void append_break(Out& out, std::size_t indent) {
  const std::size_t first = std::min(indent, kBreakIndents);
  out.append(kBreak.data(), 2 + first);
  if (indent > first) out.append(indent - first, ' ');
}

template <class Out>
void append_quoted_key(Out& out, std::string_view key, bool utf8 = false) {
  out += "\\\""sv;
  append_twice_escaped(out, key, utf8);
  out += "\\\": "sv;
}
// A member's line up to its value: the separator, the break, the indent
// and the key.
template <class Out>
void append_member_key(Out& out, bool first, std::size_t indent, std::string_view key, bool utf8) {
  if (!first) out += ',';
  append_break(out, indent);
  append_quoted_key(out, key, utf8);
}
void append_member_key(ByteText& out, bool first, std::size_t indent, std::string_view key,
                       bool utf8) {
  const std::size_t spaces = std::min(indent, kBreakIndents);
  out.need(1 + 2 + spaces + 3);
  if (!first) out.put(',');
  out.put(kBreak.data(), 2 + spaces);
  if (indent > spaces) out.append(indent - spaces, ' ');
  out.put("\\\""sv);
  append_twice_escaped(out, key, utf8);
  out.need(4);
  out.put("\\\": "sv);
}

// The decimal digits of an integer on the tape, without allocating.
class TapeDigits {
 public:
  TapeDigits(const JsonTape& t, JsonTape::Index i)
      : end_(t.kind(i) == JsonTape::Kind::kUint
                 ? std::to_chars(chars_.begin(), chars_.end(), t.unsigned_integer(i)).ptr
                 : std::to_chars(chars_.begin(), chars_.end(), t.integer(i)).ptr) {}
  std::string_view view() const {
    return {chars_.data(), static_cast<std::size_t>(end_ - chars_.data())};
  }

 private:
  std::array<char, 24> chars_{};
  const char* end_;
};

// nlohmann's pretty layout (two blanks per level), escaped for a string,
// from a tape: the generic value orders keys ascending and
// keeps the later of repeated ones, so each object's members are sorted
// (stably) and all but the last of equal keys left out. `scratch` holds the
// members of the objects being written, each object's after its parent's.
template <class Out>
void append_quoted_pretty(Out& out, const JsonTape& t, JsonTape::Index i, std::size_t indent,
                          std::vector<JsonTape::Index>& scratch) {
  using Kind = JsonTape::Kind;
  switch (t.kind(i)) {
    case Kind::kObject: {
      const std::size_t base = scratch.size();
      for (auto c = t.first_child(i); c < t.end(i); c = t.next(c)) scratch.push_back(c);
      if (scratch.size() == base) {
        out += "{}"sv;
        return;
      }
      const auto members = std::span(scratch).subspan(base);
      // Keys mostly differ in their first byte: told apart without a call.
      const auto before = [&t](JsonTape::Index a, JsonTape::Index b) {
        const std::string_view x = t.key(a), y = t.key(b);
        if (!x.empty() && !y.empty() && x.front() != y.front()) {
          return static_cast<unsigned char>(x.front()) < static_cast<unsigned char>(y.front());
        }
        return x < y;
      };
      if (members.size() <= 16) {
        for (std::size_t k = 1; k < members.size(); ++k) {
          const auto m = members[k];
          std::size_t j = k;
          for (; j > 0 && before(m, members[j - 1]); --j) members[j] = members[j - 1];
          members[j] = m;
        }
      } else {
        std::stable_sort(members.begin(), members.end(), before);
      }
      std::size_t kept = 0;
      for (std::size_t k = 0; k < members.size(); ++k) {
        if (k + 1 < members.size() && t.key(members[k]) == t.key(members[k + 1])) continue;
        members[kept++] = members[k];
      }
      scratch.resize(base + kept);
      out += '{';
      for (std::size_t k = 0; k < kept; ++k) {
        const auto m = scratch[base + k];
        append_member_key(out, k == 0, indent + 2, t.key(m), t.texts_are_utf8());
        append_quoted_pretty(out, t, m, indent + 2, scratch);
      }
      scratch.resize(base);
      append_break(out, indent);
      out += '}';
      return;
    }
    case Kind::kArray: {
      if (t.first_child(i) == t.end(i)) {
        out += "[]"sv;
        return;
      }
      out += '[';
      for (auto c = t.first_child(i); c < t.end(i); c = t.next(c)) {
        if (c > t.first_child(i)) out += ',';
        append_break(out, indent + 2);
        append_quoted_pretty(out, t, c, indent + 2, scratch);
      }
      append_break(out, indent);
      out += ']';
      return;
    }
    case Kind::kString:
      out += "\\\""sv;
      append_twice_escaped(out, t.string(i), t.texts_are_utf8());
      out += "\\\""sv;
      return;
    case Kind::kBool:
      out += t.boolean(i) ? "true"sv : "false"sv;
      return;
    case Kind::kInt:
    case Kind::kUint:
      out += TapeDigits(t, i).view();
      return;
    case Kind::kFloat:
      out += Json(t.floating(i)).dump(-1, ' ', false, Json::error_handler_t::replace);
      return;
    case Kind::kNull:
      out += "null"sv;
      return;
  }
}

// The compact text of `j`, appended, through the value's public interface:
// nlohmann's own writer makes an output adapter and a 512-byte indent
// buffer on every call, which costs a stdio message more than its text.
// It writes what dump(-1, ' ', false, replace) writes; the rare kinds
// (floating point, binary) go through dump itself. In an ordered value a
// raw_json value is written as its text.
constexpr std::size_t kClosingRoom = 64;

// Where a raw_json text stands in the written text, when it is left out of it.
using RawCuts = std::vector<std::pair<std::size_t, std::string_view>>;

template <class J>
void write_compact(std::string& out, const J& j, RawCuts* cuts = nullptr) {
  using Type = typename J::value_t;
  switch (j.type()) {
    case Type::null:
      out += "null"sv;
      return;
    case Type::boolean:
      out += j.template get<bool>() ? "true"sv : "false"sv;
      return;
    case Type::number_integer:
    case Type::number_unsigned: {
      std::array<char, 24> digits{};
      const auto end =
          j.type() == Type::number_unsigned
              ? std::to_chars(digits.begin(), digits.end(), j.template get<std::uint64_t>()).ptr
              : std::to_chars(digits.begin(), digits.end(), j.template get<std::int64_t>()).ptr;
      out.append(digits.data(), end);
      return;
    }
    case Type::string:
      out += '"';
      append_escaped(out, j.template get_ref<const std::string&>(), kEscapedOnce);
      out += '"';
      return;
    case Type::array: {
      out += '[';
      bool first = true;
      for (const auto& v : j) {
        if (!first) out += ',';
        first = false;
        write_compact(out, v, cuts);
      }
      out += ']';
      return;
    }
    case Type::object: {
      out += '{';
      bool first = true;
      for (auto it = j.begin(); it != j.end(); ++it) {
        if (!first) out += ',';
        first = false;
        out += '"';
        append_escaped(out, it.key(), kEscapedOnce);
        out += "\":"sv;
        write_compact(out, it.value(), cuts);
      }
      out += '}';
      return;
    }
    case Type::binary:
      if constexpr (std::is_same_v<J, OrderedJson>) {
        const auto& bytes = j.get_binary();
        if (bytes.has_subtype() && bytes.subtype() == kRawSubtype) {
          if (cuts != nullptr) {
            cuts->emplace_back(
                out.size(),
                std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
            return;
          }
          // A raw text is usually the bulk of its line: the line's storage
          // grows once, to hold it and what closes the line.
          out.reserve(out.size() + bytes.size() + kClosingRoom);
          out.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
          return;
        }
      }
      break;
    default:
      break;
  }
  out += j.dump(-1, ' ', false, J::error_handler_t::replace);
}

}  // namespace

std::string quoted_pretty_object(
    std::span<const std::pair<std::string_view, const Json*>> members) {
  std::vector<JsonTape> tapes;
  tapes.reserve(members.size());
  std::vector<std::pair<std::string_view, JsonTapeValue>> taped;
  taped.reserve(members.size());
  for (const auto& [name, value] : members) {
    taped.emplace_back(name, JsonTapeValue{&tapes.emplace_back(JsonTape::from(*value)), 0});
  }
  return quoted_pretty_tape_object(taped);
}

namespace {

template <class Out>
void write_quoted_pretty_object(
    Out& out, std::span<const std::pair<std::string_view, JsonTapeValue>> members) {
  if (members.empty()) {
    out += "\"{}\""sv;
    return;
  }
  out += "\"{"sv;
  std::vector<JsonTape::Index> scratch;
  for (std::size_t i = 0; i < members.size(); ++i) {
    append_member_key(out, i == 0, 2, members[i].first, false);
    append_quoted_pretty(out, *members[i].second.tape, members[i].second.index, 2, scratch);
  }
  out += "\\n}\""sv;
}

// The length append_quoted_pretty writes for value `i` at `indent`, from
// the tape's structure alone: exact but for strings' escapes (counted as
// none), repeated keys (counted twice) and fractions (counted at their
// longest), so the storage sized from it seldom grows.
std::size_t quoted_pretty_size(const JsonTape& t, JsonTape::Index i, std::size_t indent) {
  using Kind = JsonTape::Kind;
  switch (t.kind(i)) {
    case Kind::kObject:
    case Kind::kArray: {
      if (t.first_child(i) == t.end(i)) return 2;  // {} or []
      const bool object = t.kind(i) == Kind::kObject;
      std::size_t n = 3 + indent + 1;  // "{\n" … indent "}"
      for (auto c = t.first_child(i); c < t.end(i); c = t.next(c)) {
        n += indent + 2 + 3;                   // the child's indent and ",\n"
        if (object) n += t.key(c).size() + 6;  // \"key\":
        n += quoted_pretty_size(t, c, indent + 2);
      }
      return n;
    }
    case Kind::kString:
      return t.string(i).size() + 4;
    case Kind::kBool:
      return 5;
    case Kind::kNull:
      return 4;
    case Kind::kInt:
    case Kind::kUint:
      return TapeDigits(t, i).view().size();
    case Kind::kFloat:
      return 24;
  }
  return 24;
}

std::size_t quoted_pretty_hint(
    std::span<const std::pair<std::string_view, JsonTapeValue>> members) {
  std::size_t hint = 8;
  for (const auto& m : members) {
    hint += 2 + 3 + m.first.size() + 6 + quoted_pretty_size(*m.second.tape, m.second.index, 2);
  }
  // Room for a few escapes.
  return hint + hint / 64;
}

}  // namespace

std::string quoted_pretty_tape_object(
    std::span<const std::pair<std::string_view, JsonTapeValue>> members) {
  std::string out;
  out.reserve(quoted_pretty_hint(members));
  write_quoted_pretty_object(out, members);
  return out;
}

OrderedJson raw_quoted_pretty_tape_object(
    std::span<const std::pair<std::string_view, JsonTapeValue>> members) {
  OrderedJson::binary_t::container_type bytes;
  ByteText out(bytes, quoted_pretty_hint(members));
  write_quoted_pretty_object(out, members);
  out.finish();
  return OrderedJson::binary(std::move(bytes), kRawSubtype);
}

OrderedJson raw_json(std::string_view text) {
  OrderedJson::binary_t::container_type bytes(text.size());
  if (!text.empty()) std::memcpy(bytes.data(), text.data(), text.size());
  return OrderedJson::binary(std::move(bytes), kRawSubtype);
}

CompactPieces::CompactPieces(const OrderedJson& j) { write_compact(text_, j, &cuts_); }

std::vector<std::string_view> CompactPieces::pieces() const {
  std::vector<std::string_view> out;
  out.reserve(2 * cuts_.size() + 1);
  const std::string_view text = text_;
  std::size_t from = 0;
  for (const auto& [at, raw] : cuts_) {
    out.push_back(text.substr(from, at - from));
    out.push_back(raw);
    from = at;
  }
  out.push_back(text.substr(from));
  return out;
}

std::string dump_compact(const Json& j) {
  std::string out;
  write_compact(out, j);
  return out;
}
std::string dump_compact(const OrderedJson& j) {
  std::string out;
  write_compact(out, j);
  return out;
}
void append_compact(std::string& out, const OrderedJson& j) { write_compact(out, j); }
void append_compact(std::string& out, const Json& j) { write_compact(out, j); }
std::string dump_pretty(const Json& j) {
  return j.dump(2, ' ', false, Json::error_handler_t::replace);
}
std::string dump_pretty(const OrderedJson& j) {
  return j.dump(2, ' ', false, OrderedJson::error_handler_t::replace);
}

OrderedJson ordered(const Json& j) { return OrderedJson(j); }

}  // namespace core
